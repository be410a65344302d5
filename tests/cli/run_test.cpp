// End-to-end runs of the program in a fresh working directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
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
  // Runs a shell command line in the working directory (for limits set with ulimit).
  ProgramResult runShell(const std::string& script) { return work_->run("/bin/sh", {"-c", script}); }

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
  // A file size limit of one block fails the writes past it, whether or not the signal the
  // limit raises was ignored before the program started (it ignores the signal itself).
  for (const std::string trap : {"trap '' XFSZ; ", ""}) {
    TearDown();
    SetUp();
    standardSetup();
    write("resource.tmpl", std::string(3000, 'r'));
    ProgramResult r = runShell(trap + "ulimit -f 1; exec " + QV_BINARY + " -i schemas/net/widget.json");
    EXPECT_EQ(r.status, 1) << trap;
    EXPECT_EQ(fatalMessage(r.err), "execution failed: write quilvaron/resource_widget.go: file too large") << trap;
    const std::string kept = read("quilvaron/resource_widget.go");  // what fitted below the limit
    EXPECT_LT(kept.size(), 3000u);
    EXPECT_EQ(kept, std::string(kept.size(), 'r'));
    EXPECT_FALSE(exists("quilvaron/provider.go"));
  }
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

// Starts the generator in dir without waiting for it; its output goes nowhere, its standard
// error to errFile when one is given (as nobody when unprivileged, see tests/program_run.h).
pid_t startProgram(const std::string& dir, const std::vector<std::string>& args, const std::string& errFile = "",
                   bool unprivileged = false) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (chdir(dir.c_str()) != 0 || null < 0 || (unprivileged && !testing_support::dropPrivileges())) _exit(127);
    int err = errFile.empty() ? null : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(QV_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QV_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int waitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Like waitStatus, but a run still going after 30 s is killed (the status then says so).
int waitStatusBounded(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  return waitStatus(pid);
}

TEST_F(Run, LinksBelowTheOutputFolderAreNotFollowed) {
  struct Case {
    std::string link, target, id, message;
  };
  const std::string loop = ": too many levels of symbolic links";
  const Case cases[] = {
      {"provider.go", "../victim", "widget", "execution failed: open quilvaron/provider.go" + loop},
      {"resource_widget.go", "../outside.go", "widget", "execution failed: open quilvaron/resource_widget.go" + loop},
      {"resource_sub", "../elsewhere", "sub/x", "execution failed: open quilvaron/resource_sub/x.go" + loop},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    write("victim", "victim");
    fs::create_directory(path("elsewhere"));
    fs::create_symlink(c.target, path("quilvaron/" + c.link));
    write("s.json", "{\"id\": \"" + c.id + "\"}");
    ProgramResult r = run({"-i", "s.json"});
    EXPECT_EQ(r.status, 1) << c.link;
    EXPECT_EQ(fatalMessage(r.err), c.message) << c.link;
    EXPECT_EQ(read("victim"), "victim") << c.link;
    EXPECT_FALSE(exists("outside.go")) << c.link;
    EXPECT_TRUE(fs::is_empty(path("elsewhere"))) << c.link;
    EXPECT_FALSE(exists("quilvaron/resource_" + c.id + "_test.go")) << c.link;  // later rows untouched
  }
  // The row before a refused link is complete.
  TearDown();
  SetUp();
  standardSetup();
  fs::create_symlink("../victim", path("quilvaron/provider.go"));
  run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource);

  // The output folder itself may be a link.
  fs::rename(path("quilvaron"), path("real"));
  fs::remove(path("real/provider.go"));
  fs::create_directory_symlink("real", path("quilvaron"));
  ProgramResult r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("real/provider.go"), kProvider);
}

TEST_F(Run, OutputsThatAreNotRegularFilesFailWithoutBlocking) {
  for (const std::string kind : {"fifo", "socket"}) {
    TearDown();
    SetUp();
    standardSetup();
    const std::string target = path("quilvaron/provider.go");
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
    } else {
      int sock = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      ASSERT_LT(target.size(), sizeof addr.sun_path);
      target.copy(addr.sun_path, target.size());
      ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      close(sock);
    }
    ProgramResult r = run({"-i", "schemas/net/widget.json"});
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(fatalMessage(r.err), "execution failed: open quilvaron/provider.go: invalid argument") << kind;
    EXPECT_EQ(read("quilvaron/resource_widget.go"), kResource) << kind;
    EXPECT_FALSE(exists("quilvaron/resource_widget_test.go")) << kind;
  }
}

TEST_F(Run, TemplatesRenderAsParsedWhenAnOutputOverwritesTheirFile) {
  // provider.go is a hard link to resource_test.tmpl: rendering provider.go rewrites the
  // template file before the third row renders it. Small and large template files are read
  // in different ways.
  for (size_t padding : {size_t(0), size_t(3) << 20}) {
    TearDown();
    SetUp();
    standardSetup();
    const std::string text = std::string(padding, 'p') + "original {{.TfName}}\n";
    write("resource_test.tmpl", text);
    ASSERT_EQ(link(path("resource_test.tmpl").c_str(), path("quilvaron/provider.go").c_str()), 0);
    ProgramResult r = run({"-i", "schemas/net/widget.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("resource_test.tmpl"), kProvider);
    EXPECT_EQ(read("quilvaron/resource_widget_test.go"), std::string(padding, 'p') + "original widget\n") << padding;
  }
}

TEST_F(Run, KilledRunLeavesOnlyTheBeginningOfTheNewText) {
  // A rendering far longer than the test waits for, over a longer old file.
  standardSetup();
  std::string schema = R"({"id": "widget", "properties": {)";
  for (int i = 0; i < 30; ++i) schema += std::string(i ? "," : "") + "\"p" + std::to_string(i) + R"(": {"type": "string"})";
  write("schemas/net/widget.json", schema + "}}");
  write("resource.tmpl",
        "{{range .Fields}}{{range $.Fields}}{{range $.Fields}}{{range $.Fields}}{{range $.Fields}}"
        "nnnnnnn\n{{end}}{{end}}{{end}}{{end}}{{end}}");
  const std::string old = path("quilvaron/resource_widget.go");
  write("quilvaron/resource_widget.go", std::string(32 << 20, 'o'));
  pid_t pid = startProgram(work_->dir(), {"-i", "schemas/net/widget.json"});
  struct stat st {};
  for (int i = 0; i < 20000; ++i) {  // up to 20 s for the first megabyte of new text
    if (stat(old.c_str(), &st) == 0 && st.st_size >= (1 << 20) && st.st_size < (32 << 20)) break;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  EXPECT_EQ(waitStatus(pid), 1000 + SIGKILL);
  const std::string left = read("quilvaron/resource_widget.go");
  EXPECT_GE(left.size(), size_t(1) << 20);
  EXPECT_EQ(left.find('o'), std::string::npos) << "old bytes after the new text";
  EXPECT_EQ(left.find_first_not_of("n\n"), std::string::npos);
  EXPECT_FALSE(exists("quilvaron/provider.go"));
}

TEST_F(Run, ParallelRunsIntoOneFolderNeverMixTheirFiles) {
  // Two object types whose provider.go differ in every line; each run writes about 300 KB.
  standardSetup();
  std::string props;
  for (int i = 0; i < 200; ++i) props += std::string(i ? "," : "") + "\"p" + std::to_string(i) + R"(": {"type": "string"})";
  for (const char* id : {"alpha", "beta"})
    write(std::string(id) + ".json", std::string(R"({"id": ")") + id + R"(", "properties": {)" + props + "}}");
  write("provider.tmpl", "{{range .Fields}}{{range $.Fields}}{{$.TfName}}\n{{end}}{{end}}");
  std::string expected[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(run({"-i", k ? "beta.json" : "alpha.json"}).status, 0);
    expected[k] = read("quilvaron/provider.go");
  }
  ASSERT_NE(expected[0].size(), expected[1].size());
  for (int pair = 0; pair < 20; ++pair) {
    pid_t a = startProgram(work_->dir(), {"-i", "alpha.json"});
    pid_t b = startProgram(work_->dir(), {"-i", "beta.json"});
    EXPECT_EQ(waitStatus(a), 0);
    EXPECT_EQ(waitStatus(b), 0);
    const std::string provider = read("quilvaron/provider.go");
    EXPECT_TRUE(provider == expected[0] || provider == expected[1]) << "pair " << pair << ": " << provider.size() << " bytes";
    EXPECT_EQ(read("quilvaron/resource_alpha.go"), kResource);
    EXPECT_EQ(read("quilvaron/resource_beta_test.go"), kTest);
  }
}

TEST_F(Run, DeepTemplatesUnderTightLimitsEndInAReport) {
  if (QV_SANITIZED) GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits leave";
  // Address-space limits that leave no room for the large rendering thread (the smaller one
  // leaves none for any thread at all): the depth guard still ends the run with a report.
  standardSetup();
  write("provider.tmpl", "{{define \"r\"}}x{{template \"r\" .}}{{end}}{{template \"r\" .}}");
  for (const char* limit : {"200000", "12000"}) {
    ProgramResult r = runShell(std::string("ulimit -v ") + limit + "; ulimit -s 1024; exec " + QV_BINARY +
                               " -i schemas/net/widget.json");
    EXPECT_EQ(r.status, 1) << limit;
    const std::string message = fatalMessage(r.err);
    EXPECT_EQ(message.rfind("execution failed: template: provider.tmpl:1:", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(": nesting too deep") ||
                message.ends_with(": exceeded maximum template depth (100000)")) << message;
  }
}

TEST_F(Run, RunsTakeTurnsAndSayOnceThatTheyWait) {
  // The test holds the lock a run needs: the folder's own, or, in a folder the run can search
  // but not read, that of the lock file inside it (made here by the test, so the run finds a
  // file of another user's). The run waits, says so once, and goes on when the lock is let go.
  const std::string waiting = "waiting for another run to finish writing quilvaron/\n";
  for (mode_t mode : {0755u, 0311u}) {
    TearDown();
    SetUp();
    standardSetup();
    work_->handOver();
    const bool viaFile = mode == 0311;
    // Not inherited by the run, which would otherwise hold the lock it waits for.
    int held = viaFile ? open(path("quilvaron/.quilvaron-gen.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                       : open(path("quilvaron").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    chmod(path("quilvaron").c_str(), mode);
    pid_t pid = startProgram(work_->dir(), {"-i", "schemas/net/widget.json"}, path("err.txt"), true);
    for (int i = 0; i < 1000 && read("err.txt") != waiting; ++i) usleep(10000);
    EXPECT_EQ(read("err.txt"), waiting) << mode;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << mode << ": the run did not wait";
    EXPECT_FALSE(exists("quilvaron/resource_widget.go")) << mode;
    close(held);
    EXPECT_EQ(waitStatusBounded(pid), 0) << mode;
    EXPECT_EQ(read("err.txt"), waiting) << mode;
    EXPECT_EQ(read("quilvaron/provider.go"), kProvider) << mode;
    chmod(path("quilvaron").c_str(), 0755);
  }
}

TEST_F(Run, AFolderThatCannotBeLockedIsNotWritten) {
  struct Case {
    mode_t mode;   // of quilvaron/, which the run can search but not read
    bool linked;   // the lock file is a symbolic link
    std::string message;
  };
  const Case cases[] = {
      {0111, false, "execution failed: lock quilvaron: permission denied"},  // no lock file can be made
      {0311, true, "execution failed: lock quilvaron: too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    standardSetup();
    write("victim", "victim");
    write("quilvaron/resource_widget.go", "old");
    if (c.linked) fs::create_symlink("../victim", path("quilvaron/.quilvaron-gen.lock"));
    work_->handOver();
    chmod(path("quilvaron/resource_widget.go").c_str(), 0666);
    chmod(path("quilvaron").c_str(), c.mode);
    ProgramResult r = run({"-i", "schemas/net/widget.json"});
    chmod(path("quilvaron").c_str(), 0755);
    EXPECT_EQ(r.status, 1) << c.mode;
    EXPECT_EQ(fatalMessage(r.err), c.message) << c.mode;
    EXPECT_EQ(read("quilvaron/resource_widget.go"), "old") << c.mode;
    EXPECT_EQ(read("victim"), "victim") << c.mode;
  }
}

TEST_F(Run, AWriteOnlyOutputFileIsRewritten) {
  standardSetup();
  write("quilvaron/provider.go", "old provider");
  work_->handOver();
  chmod(path("quilvaron/provider.go").c_str(), 0222);
  ProgramResult r = run({"-i", "schemas/net/widget.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  chmod(path("quilvaron/provider.go").c_str(), 0644);
  EXPECT_EQ(read("quilvaron/provider.go"), kProvider);
}

// True when the process pid has the file at path mapped.
bool maps(pid_t pid, const std::string& path) {
  return testing_support::slurpFile("/proc/" + std::to_string(pid) + "/maps").find(path) != std::string::npos;
}

TEST_F(Run, SchemaShortenedWhileReadIsReportedAsShortened) {
  // The run is stopped once it has mapped the schema, which is then cut short in the middle
  // of a page: the cut-off part of that page reads as zero bytes, the pages after it are gone.
  // Whichever the reading meets first, the report is the shortening, never a syntax error.
  standardSetup();
  const std::string text = R"({"id": "widget", "description": ")" + std::string(64 << 20, 'd') + R"("})";
  for (int attempt = 0; attempt < 5; ++attempt) {
    write("big.json", text);
    pid_t pid = startProgram(work_->dir(), {"-i", "big.json"}, path("err.txt"));
    bool mapped = false;
    for (int i = 0; i < 200000 && !(mapped = maps(pid, path("big.json"))); ++i)
      if (waitpid(pid, nullptr, WNOHANG) != 0) break;
    kill(pid, SIGSTOP);
    mapped = mapped && maps(pid, path("big.json"));  // still being read
    if (mapped) {
      EXPECT_EQ(truncate(path("big.json").c_str(), static_cast<off_t>(text.size() - 3 * 4096 - 100)), 0);
    }
    kill(pid, SIGCONT);
    int status = waitStatusBounded(pid);
    if (!mapped) continue;  // missed it: try again
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read("err.txt"), "an input file was shortened by another process while it was being read\n");
    return;
  }
  GTEST_SKIP() << "the run never stopped while its schema was mapped";
}

}  // namespace
