// End-to-end runs of the program in a fresh working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace fs = std::filesystem;

namespace {

const char kResource[] = "resource text\n";
const char kProvider[] = "provider text\n";
const char kTest[] = "test text\n";
const char kWidget[] = R"({"id": "widget", "properties": {"port": {"type": "integer"}}})";

using testing_support::ProgramResult;

class Run : public ::testing::Test {
 protected:
  // A test may call TearDown() and SetUp() to start again in a new empty directory.
  void SetUp() override {
    work_.emplace();
    ASSERT_TRUE(work_->ok());
  }
  void TearDown() override { work_.reset(); }

  std::string path(const std::string& rel) const { return work_->path(rel); }
  void write(const std::string& rel, const std::string& text) { work_->write(rel, text); }
  std::string read(const std::string& rel) const { return work_->read(rel); }
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(path(rel))); }
  // The usual working directory: three templates, the output directory and one schema.
  void standardSetup() {
    write("resource.tmpl", kResource);
    write("provider.tmpl", kProvider);
    write("resource_test.tmpl", kTest);
    fs::create_directory(path("quilvaron"));
    write("schemas/net/widget.json", kWidget);
  }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (fs::exists(path("quilvaron")))
      for (const auto& e : fs::recursive_directory_iterator(path("quilvaron")))
        names.push_back(fs::relative(e.path(), path("quilvaron")).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ProgramResult run(const std::vector<std::string>& args) { return work_->run(QV_BINARY, args); }

  std::optional<testing_support::WorkDir> work_;
};

// The message of a fatal log line, or a marker when the text is not exactly one such line.
std::string fatalMessage(const std::string& err) {
  static const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n$)");
  std::smatch m;
  if (!std::regex_match(err, m, line)) return "<not a fatal line: " + err + ">";
  return m[1];
}

TEST_F(Run, RendersThreeFilesInOrder) {
  standardSetup();
  // Stale outputs are truncated and keep their permissions.
  write("quilvaron/provider.go", std::string(100, 'x'));
  chmod(path("quilvaron/provider.go").c_str(), 0600);
  ProgramResult r = run({"-i", "schemas/net/widget.json", "-d", "widgetname", "-k", R"({"widgetname":"w1"})"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(outputs(), (std::vector<std::string>{"provider.go", "resource_widget.go", "resource_widget_test.go"}));
  EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource);
  EXPECT_EQ(read("quilvaron/provider.go"), kProvider);
  EXPECT_EQ(read("quilvaron/resource_widget_test.go"), kTest);
  struct stat st;
  ASSERT_EQ(stat(path("quilvaron/provider.go").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Run, LongerStaleOutputsEndWhereTheRenderingEnds) {
  // Every file longer than its new content; the second rendering fails after two bytes.
  standardSetup();
  write("provider.tmpl", "ab{{template \"nosuch\"}}cd");
  const std::string stale(100000, 's');
  for (const char* f : {"quilvaron/resource_widget.go", "quilvaron/provider.go", "quilvaron/resource_widget_test.go"})
    write(f, stale);
  ProgramResult r = run({"-i", "schemas/net/widget.json", "-d", "widgetname"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource);
  EXPECT_EQ(read("quilvaron/provider.go"), "ab");
  EXPECT_EQ(read("quilvaron/resource_widget_test.go"), stale);  // never reached
}

TEST_F(Run, OutputNamesFollowTheIdentifier) {
  struct Case {
    std::string id;
    std::vector<std::string> subdirs;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"", {}, {"provider.go", "resource_.go", "resource__test.go"}},
      {"group/item", {"resource_group"}, {"provider.go", "resource_group", "resource_group/item.go", "resource_group/item_test.go"}},
      {"x/../y", {}, {"provider.go", "y.go", "y_test.go"}},
      {"Web_Widget", {}, {"provider.go", "resource_Web_Widget.go", "resource_Web_Widget_test.go"}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    for (const std::string& d : c.subdirs) fs::create_directory(path("quilvaron/" + d));
    write("s.json", "{\"id\": \"" + c.id + "\"}");
    ProgramResult r = run({"-i", "s.json"});
    EXPECT_EQ(r.status, 0) << c.id;
    EXPECT_EQ(r.err, "") << c.id;
    EXPECT_EQ(outputs(), c.files) << c.id;
  }
}

TEST_F(Run, TemplateSetFailuresComeFirst) {
  // No template files and no -i: the template failure is reported, not the missing input.
  // (Hint lines may follow the error's line; tests/cli/hints_test.cpp checks them.)
  ProgramResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "open resource.tmpl: no such file or directory\n");

  standardSetup();
  fs::remove(path("resource_test.tmpl"));
  fs::create_directory(path("resource_test.tmpl"));
  r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "read resource_test.tmpl: is a directory\n");
  EXPECT_TRUE(outputs().empty());

  // A parse failure is reported even without -i, on a line of its own.
  fs::remove(path("resource_test.tmpl"));
  write("resource_test.tmpl", kTest);
  write("provider.tmpl", "ok\n{{if}");
  r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("template: provider.tmpl:2: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(outputs().empty());
}

TEST_F(Run, MissingInputIsFatal) {
  standardSetup();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-i="}, {"-d", "x", "-b", "s.json", "-n", "n"}}) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fatalMessage(r.err), "No input schema file provided");
    EXPECT_TRUE(outputs().empty());
  }
}

TEST_F(Run, OptionErrorsTouchNothing) {
  ProgramResult r = run({"-I", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n', 40) + 1),
            std::string("flag provided but not defined: -I\nUsage of ") + QV_BINARY + ":\n");
  r = run({"--help", "-i", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind(std::string("Usage of ") + QV_BINARY + ":\n", 0), 0u);
  EXPECT_EQ(r.out, "");
}

TEST_F(Run, SchemaFailuresStopBeforeAnyOutput) {
  struct Case {
    std::string content;  // written to schemas/bad.json
    std::string error;
  };
  const std::string parse = "Failed to parse the input JSON schema with error  ";
  const Case cases[] = {
      {"", parse + "unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", parse + "invalid character '\xC3\xAF' looking for beginning of value"},
      {"{} {}", parse + "invalid character '{' after top-level value"},
      {std::string("\0\xff\x13garbage", 10), parse + "invalid character '\\x00' looking for beginning of value"},
      {R"({"type": ["string", "null"]})", parse + "cannot decode array into field Schema.type of type string at type"},
      {std::string(1000000, '['), parse + "exceeded max nesting depth of 10000"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    write("quilvaron/provider.go", "old");
    write("schemas/bad.json", c.content);
    ProgramResult r = run({"-i", "schemas/bad.json"});
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, c.error + "\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{"provider.go"});
    EXPECT_EQ(read("quilvaron/provider.go"), "old");
  }
  const std::string readFail = "Failed to read the input file with error  ";
  ProgramResult r = run({"-i", "missing.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, readFail + "open missing.json: no such file or directory\n");
  r = run({"-i", "schemas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, readFail + "read schemas: is a directory\n");
  if (geteuid() != 0) {  // root reads regardless of permission bits
    chmod(path("schemas/bad.json").c_str(), 0);
    r = run({"-i", "schemas/bad.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, readFail + "open schemas/bad.json: permission denied\n");
  }
  EXPECT_EQ(read("quilvaron/provider.go"), "old");
}

TEST_F(Run, BindingSchemaIsReadOnlyWithBothOptions) {
  standardSetup();
  const std::vector<std::string> base = {"-i", "schemas/net/widget.json"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  };
  ProgramResult r = with({"-b", "missing.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = with({"-n", "pool"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  fs::remove_all(path("quilvaron"));
  fs::create_directory(path("quilvaron"));
  r = with({"-n", "pool", "-b", "missing.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to read the input file with error  open missing.json: no such file or directory\n");
  write("bad.json", "{\"id\": 3}");
  r = with({"-n", "pool", "-b", "bad.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to parse the input JSON schema with error  cannot decode number into field Schema.id of type string at id\n");
  EXPECT_TRUE(outputs().empty());

  write("schemas/lb/pool_member.json", R"({"id": "pool_member"})");
  r = with({"-n", "pool", "-b", "schemas/lb/pool_member.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(outputs().size(), 3u);
}

TEST_F(Run, OutputCreationFailures) {
  struct Case {
    std::string id;
    std::string message;
  };
  const Case cases[] = {
      {"group/item", "execution failed: open quilvaron/resource_group/item.go: no such file or directory"},
      {"a/../../b", "execution failed: open b.go: output path leaves the output directory"},
      {"a/../../../b", "execution failed: open ../b.go: output path leaves the output directory"},
      {std::string("a\\u0000b"), std::string("execution failed: open quilvaron/resource_a") + '\0' + "b.go: invalid argument"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    write("s.json", "{\"id\": \"" + c.id + "\"}");
    ProgramResult r = run({"-i", "s.json"});
    EXPECT_EQ(r.status, 1) << c.id;
    EXPECT_EQ(fatalMessage(r.err), c.message) << c.id;
    EXPECT_TRUE(outputs().empty()) << c.id;
    EXPECT_FALSE(exists("b.go")) << c.id;
    EXPECT_FALSE(exists("quilvaron/resource_a")) << c.id;
  }

  // No output directory at all.
  TearDown();
  SetUp();
  standardSetup();
  fs::remove(path("quilvaron"));
  ProgramResult r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fatalMessage(r.err), "execution failed: open quilvaron/resource_widget.go: no such file or directory");
  EXPECT_FALSE(exists("quilvaron"));
}

TEST_F(Run, FailedRowLeavesEarlierRowsCompleteAndLaterRowsUntouched) {
  standardSetup();
  fs::create_directory(path("quilvaron/provider.go"));
  write("quilvaron/resource_widget_test.go", "older copy");
  ProgramResult r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fatalMessage(r.err), "execution failed: open quilvaron/provider.go: is a directory");
  EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource);
  EXPECT_EQ(read("quilvaron/resource_widget_test.go"), "older copy");
}

TEST_F(Run, RenderingFailureKeepsWhatWasRendered) {
  struct Case {
    std::string provider;  // provider.tmpl
    std::string rendered;  // what provider.go holds afterwards
  };
  const Case cases[] = {
      {"before {{neq .KeyFields .KeyFieldsBound}} after", "before "},
      // Unbounded recursion ends in the engine's depth report, not in a crash.
      {"{{define \"r\"}}x{{template \"r\" .}}{{end}}{{template \"r\" .}}", std::string(100000, 'x')},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    write("provider.tmpl", c.provider);
    write("quilvaron/resource_widget_test.go", "older copy");
    ProgramResult r = run({"-i", "schemas/net/widget.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fatalMessage(r.err).rfind("execution failed: template: provider.tmpl:1:", 0), 0u) << r.err;
    EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource);
    EXPECT_EQ(read("quilvaron/provider.go"), c.rendered);
    EXPECT_EQ(read("quilvaron/resource_widget_test.go"), "older copy");
  }
}

TEST_F(Run, WriteFailureIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  standardSetup();
  fs::create_symlink("/dev/full", path("quilvaron/resource_widget.go"));
  ProgramResult r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fatalMessage(r.err), "execution failed: write quilvaron/resource_widget.go: no space left on device");
  EXPECT_FALSE(exists("quilvaron/provider.go"));
}

TEST_F(Run, LargeSchemaDecodes) {
  standardSetup();
  std::string big = R"({"id": "big", "description": ")" + std::string(4 << 20, 'd') + R"(", "properties": {)";
  for (int i = 0; i < 100000; ++i) {
    if (i) big += ',';
    big += "\"p" + std::to_string(i) + R"(": {"type": "string", "enum": ["a", "b"], "title": "\u00e9t\u00e9"})";
  }
  big += "}}";
  write("big.json", big);
  ProgramResult r = run({"-i", "big.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(outputs().size(), 3u);
}

}  // namespace
