// Whole runs on a copy of the bundled example: generate-all.sh over its manifest, and the
// text of key-field numbers, texts, names and other values in the generated acceptance test
// (tests/example/hcl_test.sh reads the configuration back with an HCL parser).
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

// The key of the i-th of several key fields: prefix and two digits, so the generated map
// order is the order of the list.
std::string keyName(const char* prefix, size_t i) {
  return prefix + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// Generates the widget with -k holding one key field per JSON value, named by keyName, and
// returns the generated acceptance test.
std::string generatedTest(const WorkDir& work, const char* prefix, const std::vector<std::string>& values) {
  std::string keyFields = "{";
  for (size_t i = 0; i < values.size(); ++i)
    keyFields += std::string(i ? ", " : "") + "\"" + keyName(prefix, i) + "\": " + values[i];
  keyFields += "}";
  const ProgramResult r = work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-k", keyFields});
  EXPECT_EQ(r.status, 0) << r.err;
  return work.read("quilvaron/resource_widget_test.go");
}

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
  std::vector<std::string> values;
  for (const Case& c : cases) values.push_back(c.json);
  const std::string test = generatedTest(work, "n", values);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].json);
    const std::string key = keyName("n", i);
    EXPECT_NE(test.find("\n  " + key + "          = " + cases[i].text + "\n"), std::string::npos) << test;
    EXPECT_NE(test.find("resource.TestCheckResourceAttr(\"quilvaron_widget.foo\", \"" + key + "\", \"" +
                        cases[i].text + "\"),\n"),
              std::string::npos)
        << test;
  }
}

// Key-field texts stand in an HCL quoted string inside the raw string of the test's
// configuration: nothing in them may end the raw string early (a back quote), be dropped by it
// (a carriage return) or be read by HCL as an interpolation ("${", "%{"). Plain texts keep
// the quoted form they always had; null, lists and objects are written in HCL's own syntax,
// object keys quoted like texts.
TEST(ExampleTexts, KeyFieldTextsCannotBreakTheConfiguration) {
  struct Case {
    const char* json;  // the value as written in -k
    const char* hcl;   // as it must appear in the configuration, quotes included
  };
  const std::vector<Case> cases = {
      {R"("w1")", R"("w1")"},
      {R"("a`b")", R"("a\u0060b")"},
      {R"("``")", R"("\u0060\u0060")"},
      {R"("${var.x}")", R"("$${var.x}")"},
      {R"("%{if x}")", R"("%%{if x}")"},
      {R"("$ % $$ {")", R"("$ % $$ {")"},
      {R"("say \"hi\" \\ end")", R"("say \"hi\" \\ end")"},
      {R"("a\nb\rc\td")", R"("a\nb\rc\td")"},
      {R"("\u0000\u0001\u001f\u007f")", R"("\u0000\u0001\u001f\u007f")"},
      {R"("\ufeffé")", R"("\ufeffé")"},
      {R"("café ok")", R"("café ok")"},
      {R"(["a`", "${b}"])", R"(["a\u0060", "$${b}"])"},
      {R"({"k`": null, "${": [true]})", R"({"$${" = [true], "k\u0060" = null})"},
      {"null", "null"},
  };
  WorkDir work;
  ASSERT_TRUE(work.ok());
  copyExample(work, "");
  std::vector<std::string> values;
  for (const Case& c : cases) values.push_back(c.json);
  const std::string test = generatedTest(work, "t", values);
  const size_t open = test.find("const testAccWidget_basic = `\n");
  ASSERT_NE(open, std::string::npos) << test;
  const size_t body = open + std::string("const testAccWidget_basic = `").size();
  const size_t close = test.find('`', body);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(test.substr(close), "`\n") << "the raw string ends early: " << test.substr(close);
  const std::string config = test.substr(body, close - body);
  EXPECT_EQ(config.find('\r'), std::string::npos);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].json);
    const std::string key = keyName("t", i);
    EXPECT_NE(config.find("\n  " + key + "          = " + cases[i].hcl + "\n"), std::string::npos) << config;
  }
}

// Key-field names stand unquoted in the same raw string, and HCL has no quoted form of an
// argument name: a name it would not read as one as it is (here with a back quote, a carriage
// return, or text that closes the block) stops the run before anything is written. Names
// of letters, digits, "_" and "-" are written as they are.
TEST(ExampleTexts, KeyFieldNamesThatAreNoIdentifiersAreRefused) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  copyExample(work, "");
  for (const char* keyFields :
       {R"({"a`b": 1})", R"({"c\rd": 2})", R"({"x = 1 } resource \"quilvaron_evil\" \"e\" { y": 1})"}) {
    SCOPED_TRACE(keyFields);
    const ProgramResult r =
        work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-k", keyFields});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stop: a key-field or binding name is not an HCL identifier"), std::string::npos) << r.err;
    EXPECT_EQ(work.read("quilvaron/resource_widget_test.go"), "");
  }
  const ProgramResult r = work.run(QV_BINARY, {"-i", "schemas/net/widget.json", "-d", "widgetname", "-k",
                                               R"({"_a-9": 1, "plain": 3})"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string test = work.read("quilvaron/resource_widget_test.go");
  EXPECT_NE(test.find("\n  _a-9         = 1\n  plain        = 3\n}"), std::string::npos) << test;
}
