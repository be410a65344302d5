// Whole runs on a copy of the bundled example: generate-all.sh over its manifest, and the
// text of key-field numbers in the generated acceptance test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::WorkDir;

namespace {

// Copies example/ into the folder `to` of the work directory, with an empty quilvaron/ (files
// generated in the source tree stay behind).
void copyExample(const WorkDir& work, const std::string& to) {
  const fs::path dest = to.empty() ? fs::path(work.dir()) : fs::path(work.path(to));
  fs::copy(fs::path(QV_SOURCE_DIR) / "example", dest, fs::copy_options::recursive);
  fs::remove_all(dest / "quilvaron");
  fs::create_directory(dest / "quilvaron");
}

// Runs example/generate-all.sh from the work directory with QUILVARON_GEN set to `gen`.
ProgramResult generateAll(const WorkDir& work, const std::string& gen,
                          const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"QUILVARON_GEN=" + gen, "bash", "example/generate-all.sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return work.run("/usr/bin/env", argv);
}

const std::vector<std::string> kGateway = {"-i", "schemas/net/gateway.json", "-d", "gatewayname", "-k",
                                           R"({"gatewayname": "gw1", "address": "10.0.0.1", "mtu": 1500})"};
const std::vector<std::string> kBoundWidget = {
    "-i", "schemas/net/widget.json", "-d", "widgetname", "-b", "schemas/net/gateway_widget_binding.json",
    "-n", "gateway", "-k", R"({"widgetname": "w1", "port": 8080, "enabled": true})",
    "-K", R"({"gatewayname": "gw1", "mtu": 1500})"};

}  // namespace

// Every line of the manifest is one generator run; the files are those of single runs with the
// same options, the bound widget of the last line replaces the plain one of the first, and
// provider.go is the last run's.
TEST(GenerateAll, RunsEveryManifestLine) {
  WorkDir work, single;
  ASSERT_TRUE(work.ok() && single.ok());
  copyExample(work, "example");
  const ProgramResult r = generateAll(work, QV_BINARY);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");

  copyExample(single, "");
  for (const auto* args : {&kGateway, &kBoundWidget}) {
    const ProgramResult s = single.run(QV_BINARY, *args);
    ASSERT_EQ(s.status, 0) << s.err;
  }
  for (const char* f : {"resource_gateway.go", "resource_gateway_test.go", "resource_widget.go",
                        "resource_widget_test.go", "provider.go"}) {
    SCOPED_TRACE(f);
    const std::string got = work.read(std::string("example/quilvaron/") + f);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, single.read(std::string("quilvaron/") + f));
  }
  const std::string provider = work.read("example/quilvaron/provider.go");
  EXPECT_NE(provider.find("\"quilvaron_widget\": resourceQuilvaronWidget(),"), std::string::npos) << provider;
  EXPECT_EQ(provider.find("quilvaron_gateway"), std::string::npos) << provider;
}

// The first failing line stops the script with its place and status; later lines do not run.
TEST(GenerateAll, StopsAtFirstFailure) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  copyExample(work, "example");
  work.write("runs.manifest",
             "# comment\n"
             "\n"
             "-i schemas/net/gateway.json -d gatewayname\n"
             "-i schemas/net/nosuch.json -d name\n"
             "-i schemas/net/widget.json -d widgetname -k '{\"port\": 1}'\n");
  ProgramResult r = generateAll(work, QV_BINARY, {"runs.manifest"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("runs.manifest:4: quilvaron-gen failed with exit status 1: "
                       "-i schemas/net/nosuch.json -d name\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(work.path("example/quilvaron/resource_gateway.go")));
  EXPECT_FALSE(fs::exists(work.path("example/quilvaron/resource_widget.go")));

  r = generateAll(work, work.path("nosuch-gen"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("generate-all.sh: no generator at " + work.path("nosuch-gen")), std::string::npos)
      << r.err;
}

// Key-field numbers are doubles; the example prints whole ones without exponent and
// fractions in their fewest digits, in the HCL block and in the attribute checks alike.
TEST(ExampleNumbers, KeyFieldNumbersPrintExactly) {
  struct Case {
    const char* json;  // the number as written in -k
    const char* text;  // as it must appear in the generated test
  };
  const std::vector<Case> cases = {
      {"0", "0"},
      {"-0", "-0"},
      {"1", "1"},
      {"80", "80"},
      {"-3", "-3"},
      {"12345678", "12345678"},
      {"1e6", "1000000"},
      {"1e16", "10000000000000000"},
      {"99999999999999984", "99999999999999984"},
      {"1e17", "100000000000000000"},
      {"-1e17", "-100000000000000000"},
      {"1e20", "100000000000000000000"},
      {"12345678901234567890", "12345678901234567168"},
      {"0.1", "0.1"},
      {"2.5", "2.5"},
      {"-0.5", "-0.5"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"123456.5", "123456.5"},
      {"1e-5", "1e-05"},
      {"123456789.5", "123456789.5"},
      {"-1234567.1", "-1234567.1"},
      {"1234567.8901234567", "1234567.8901234567"},
      {"12345678901234.56", "12345678901234.56"},
      {"4503599627370495.5", "4503599627370495.5"},
  };
  WorkDir work;
  ASSERT_TRUE(work.ok());
  copyExample(work, "");
  // Keys n00, n01, ... keep the table's order in the generated map order.
  std::string keyFields = "{";
  for (size_t i = 0; i < cases.size(); ++i)
    keyFields += std::string(i ? ", " : "") + "\"n" + (i < 10 ? "0" : "") + std::to_string(i) + "\": " + cases[i].json;
  keyFields += "}";
  const ProgramResult r = work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-k", keyFields});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string test = work.read("quilvaron/resource_widget_test.go");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].json);
    const std::string key = std::string("n") + (i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_NE(test.find("\n  " + key + "          = " + cases[i].text + "\n"), std::string::npos) << test;
    EXPECT_NE(test.find("resource.TestCheckResourceAttr(\"quilvaron_widget.foo\", \"" + key + "\", \"" +
                        cases[i].text + "\"),\n"),
              std::string::npos)
        << test;
  }
}
