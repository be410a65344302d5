// quilvaron-render end to end: its command line, where its data comes from, and what each
// kind of failure prints and returns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "quilvaron/template.h"

#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

// The exact help text the program must print, compared whole: on standard output for -h, -help and
// --h, and after the one-line message on standard error for each usage error, so any change to the
// program's help must be copied here byte for byte.
const std::string kUsage =
    "Usage: quilvaron-render [-data FILE] [-template NAME] [-o FILE] [-strict] [-int] FILE...\n"
    "Parses the template FILEs into one set (each named by its base name; \"-\" reads standard\n"
    "input) and renders one template to standard output.\n"
    "  -data FILE       the JSON document used as dot (\"-\" reads standard input);\n"
    "                   without it dot is nothing\n"
    "  -template NAME   the template to render (default: the first FILE's base name)\n"
    "  -o FILE          write to FILE instead, replacing it only when rendering succeeds\n"
    "  -strict          a key that a map lacks is an error instead of <no value>\n"
    "  -int             whole JSON numbers that fit 64 bits are integers, not doubles\n"
    "  -version         print the version\n"
    "  -h, -help        print this text\n"
    "Options may follow the FILEs; \"--\" ends them.\n"
    "Exit status: 0 rendered; 1 rendering failed; 2 usage error, a data or template file\n"
    "that cannot be read or decoded, a template that does not parse, or an unknown -template.\n";

// Each test runs the built program through WorkDir inside its work folder; relative paths in
// arguments and in work.write/read all resolve there.
class Render : public testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before its body when the work folder is unusable.
    ASSERT_TRUE(work.ok());
    // a.tmpl calls b.tmpl by name, so any run rendering it must also list b.tmpl; its t/ folder
    // checks that a file is named by its base name only.
    work.write("t/a.tmpl", "a:{{.name}}{{template \"b.tmpl\" .}}");
    // title turns "ann" into "Ann"; the nested "inner" definition is what -template=inner selects,
    // and len of its dot gives its number.
    work.write("b.tmpl", "|b:{{title .name}}{{define \"inner\"}}inner:{{len .}}{{end}}");
    work.write("plain.tmpl", "dot:{{.}}");
    work.write("data.json", R"({"name": "ann", "list": [1, 2, 3]})");
  }
  // input is fed to the program's standard input, which is what a "-" data or template argument
  // reads.
  ProgramResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return work.run(QV_RENDER, args, input);
  }
  WorkDir work;
};

TEST_F(Render, OptionsChooseDataAndTemplate) {
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
  };
  // The first case renders a.tmpl ("a:ann") followed by its call to b.tmpl ("|b:Ann"); the cases
  // accept one or two dashes and either a separate or an "=" argument; in the fifth, "[1, 2]" from
  // standard input is dot, so len gives 2.
  const Case cases[] = {
      {{"-data", "data.json", "t/a.tmpl", "b.tmpl"}, "", "a:ann|b:Ann"},
      {{"--data=data.json", "t/a.tmpl", "b.tmpl"}, "", "a:ann|b:Ann"},
      {{"-data", "-", "t/a.tmpl", "b.tmpl"}, R"({"name": "bo"})", "a:bo|b:Bo"},
      {{"-data=data.json", "-template", "b.tmpl", "t/a.tmpl", "b.tmpl"}, "", "|b:Ann"},
      {{"-template=inner", "-data", "-", "--", "b.tmpl"}, "[1, 2]", "inner:2"},
      // Without data dot is nothing.
      {{"plain.tmpl"}, "", "dot:<no value>"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the arguments of the case that produced it.
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Render, HelpAndUsageErrors) {
  // Help wins even though the file named after it does not exist, so it is handled before any file
  // is opened.
  for (const char* help : {"-h", "-help", "--h"}) {
    ProgramResult r = run({help, "no-such-file"});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out, kUsage) << help;
    EXPECT_EQ(r.err, "") << help;
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Every usage error exits 2 with the program's name, the message and then the whole help text on
  // standard error; the last two cases read standard input twice, once as data and once as a
  // template, or twice as templates.
  const Case cases[] = {
      {{}, "no template file given"},
      {{"-data", "data.json"}, "no template file given"},
      {{"-x", "b.tmpl"}, "unknown option: -x"},
      {{"--datas=1", "b.tmpl"}, "unknown option: --datas=1"},
      {{"-template"}, "option needs an argument: -template"},
      // Options may follow the files.
      {{"b.tmpl", "-template"}, "option needs an argument: -template"},
      {{"-strict=1", "b.tmpl"}, "option takes no argument: -strict"},
      {{"-data", "-", "-"}, "standard input can be read only once"},
      {{"-", "b.tmpl", "-"}, "standard input can be read only once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quilvaron-render: " + c.message + "\n" + kUsage);
  }
}

TEST_F(Render, DataFailuresStopBeforeRendering) {
  work.write("bad.json", R"({"name": )");
  work.write("big.json", R"({"name": 1e400})");
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  const Case cases[] = {
      {{"-data", "bad.json", "b.tmpl"}, "", "quilvaron-render: data bad.json:1:10: unexpected end of JSON input\n"},
      {{"-data", "-", "b.tmpl"}, "[1,\n", "quilvaron-render: data -:2:1: unexpected end of JSON input\n"},
      {{"-data", "big.json", "b.tmpl"}, "",
       "quilvaron-render: data big.json:1:10: cannot decode number 1e400 into a double at name\n"},
      {{"-data", "none.json", "b.tmpl"}, "", "quilvaron-render: data none.json: open none.json: no such file or directory\n"},
      {{"-data", "t", "b.tmpl"}, "", "quilvaron-render: data t: read t: is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 2);
    // Empty standard output shows that nothing was rendered once data failed to decode.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Render, TemplateSetFailuresExitTwo) {
  work.write("broken.tmpl", "ok\n{{if}}");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Template errors are printed without the program's prefix; an unopenable file adds a hint
  // naming the working directory, which is why work.dir() appears in the expected text.
  const Case cases[] = {
      {{"b.tmpl", "broken.tmpl"}, "template: broken.tmpl:2: missing value for if\n"},
      {{"b.tmpl", "missing.tmpl"},
       "open missing.tmpl: no such file or directory\n"
       "  hint: relative paths are read from the working directory, here " + work.dir() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Render, ExecutionFailuresExitOneAfterTheOutputSoFar) {
  work.write("fail.tmpl", "before {{index .list 7}} after");
  ProgramResult r = run({"-data", "data.json", "fail.tmpl"});
  // Exit 1 on an execution failure, with the text rendered before the failure ("before ") already
  // written to standard output.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before ");
  EXPECT_EQ(r.err,
            "template: fail.tmpl:1:9: executing \"fail.tmpl\" at <index .list 7>: error calling index: "
            "index out of range: 7\n");

  // An unknown template is a usage error, found before the data is read.
  r = run({"-template", "nosuch", "-data", "none.json", "b.tmpl"});
  // none.json does not exist, yet the reported error is the unknown template: the template lookup
  // comes before the data is read.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "template: no template \"nosuch\" associated with template \"\"\n");
}

TEST_F(Render, OptionsAnywhereStandardInputAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
  };
  const Case cases[] = {
      {{"t/a.tmpl", "-data", "data.json", "b.tmpl"}, "", "a:ann|b:Ann"},
      {{"t/a.tmpl", "b.tmpl", "-template=b.tmpl", "-data=data.json"}, "", "|b:Ann"},
      // A template from standard input is named "-"; after "--" a word is a file.
      {{"-data", "data.json", "-"}, "-:{{.name}}{{template \"b.tmpl\" .}}", ""},
      {{"-data", "data.json", "-", "b.tmpl"}, "-:{{.name}}{{template \"b.tmpl\" .}}", "-:ann|b:Ann"},
      {{"-template", "-", "plain.tmpl", "--", "-"}, "from input", "from input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args, c.input);
    // An empty expected output marks the case expected to fail, since b.tmpl is missing from its
    // set.
    if (c.out.empty()) {
      // "b.tmpl" was not given: the invocation fails after the output so far.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "-:ann");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // "-strict" after "-" is still taken as an option, and a template from standard input is named
  // "-" in errors.
  ProgramResult r = run({"-", "-strict"}, "{{if}}");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "template: -:1: missing value for if\n");

  for (const char* version : {"-version", "--version"}) {
    r = run({version});
    EXPECT_EQ(r.status, 0);
    // QUILVARON_VERSION is a string literal joined at compile time to the expected text.
    EXPECT_EQ(r.out, "quilvaron-render " QUILVARON_VERSION "\n");
  }
}

TEST_F(Render, StrictKeysIntegersAndByteOrderMark) {
  work.write("keys.tmpl", "{{.name}} {{.nmae}}");
  work.write("nums.tmpl", "{{.n}} {{.big}} {{.f}} {{printf \"%T\" .n}}");
  // The data file starts with a byte order mark that must be skipped before the JSON object is
  // decoded.
  work.write("nums.json", "\xEF\xBB\xBF{\"n\": 1234567, \"big\": 9007199254740993, \"f\": 2.5}");
  ProgramResult r = run({"-data", "data.json", "keys.tmpl"});
  EXPECT_EQ(r.out, "ann <no value>");
  // With -strict the misspelled key stops execution with status 1, after "ann " is already
  // written.
  r = run({"-data", "data.json", "keys.tmpl", "-strict"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ann ");
  EXPECT_EQ(r.err, "template: keys.tmpl:1:12: executing \"keys.tmpl\" at <.nmae>: map has no entry for key \"nmae\"\n");

  r = run({"-data", "nums.json", "nums.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // As doubles, 1234567 prints as 1.234567e+06, and 9007199254740993, beyond the 2^53 range where
  // doubles hold every whole number, rounds to 9007199254740992.
  EXPECT_EQ(r.out, "1.234567e+06 9.007199254740992e+15 2.5 double");
  r = run({"-int", "-data", "nums.json", "nums.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With -int the whole numbers stay exact and %T reports int, while 2.5 is still a double.
  EXPECT_EQ(r.out, "1234567 9007199254740993 2.5 int");
}

// -o renders into a temporary file in the target's folder, named like ".x.txt.tmp<digits>-0" as
// the regex below shows, and puts it in place only when rendering succeeds.
TEST_F(Render, OutputFileIsReplacedOnlyOnSuccess) {
  work.write("out/old.txt", "old contents");
  work.write("fail.tmpl", "partial {{index .list 7}}");
  ::chmod(work.path("out/old.txt").c_str(), 0640);

  ProgramResult r = run({"-o", "out/old.txt", "-data", "data.json", "fail.tmpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("index out of range: 7"), std::string::npos) << r.err;
  // The failed run left the old contents untouched, and nothing went to standard output either.
  EXPECT_EQ(work.read("out/old.txt"), "old contents");

  r = run({"-data", "data.json", "t/a.tmpl", "b.tmpl", "-o", "out/old.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(work.read("out/old.txt"), "a:ann|b:Ann");
  struct stat st {};
  ASSERT_EQ(::stat(work.path("out/old.txt").c_str(), &st), 0);
  // 0640 was set before the runs; the file put in place must carry the old file's permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its mode

  r = run({"-o", "out/new.txt", "plain.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("out/new.txt"), "dot:<no value>");

  // A folder cannot be replaced by a file; a missing folder cannot take one.
  r = run({"-o", "out", "plain.tmpl"});
  EXPECT_EQ(r.status, 1);
  // A directory target is refused with status 1 and "is a directory".
  EXPECT_EQ(r.err, "quilvaron-render: -o out: is a directory\n");
  r = run({"-o", "none/x.txt", "plain.tmpl"});  // the report names the file it could not create
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(quilvaron-render: open none/\.x\.txt\.tmp[0-9]+-0: no such file or directory\n)")))
      << r.err;

  // No temporary file is left behind by any of these runs.
  std::vector<std::string> left;
  // Only the two output files may remain: no temporary file from the failed or refused runs.
  for (const auto& e : std::filesystem::directory_iterator(work.path("out"))) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"new.txt", "old.txt"}));
  // The program must not have written into the folder "out" as if it were a file's parent.
  EXPECT_FALSE(std::filesystem::exists(work.path("out/out")));
}

// The names in out/ other than the given ones: temporary files left behind.
std::vector<std::string> leftovers(const WorkDir& work, const std::vector<std::string>& known) {
  std::vector<std::string> left;
  // Path::filename() is compared as a string against the known names; anything else counts as left
  // behind.
  for (const auto& e : std::filesystem::directory_iterator(work.path("out")))
    if (std::find(known.begin(), known.end(), e.path().filename()) == known.end()) left.push_back(e.path().filename());
  return left;
}

TEST_F(Render, OnlyRegularFilesAreReplaced) {
  // Links to anything but a device or a FIFO, sockets (and folders, above) are refused before
  // anything is rendered or created; each is left as it was.
  work.write("out/target.txt", "target");
  std::filesystem::create_symlink("target.txt", work.path("out/link"));
  // This link resolves to the test's standard output, a regular file, so it falls under the link
  // refusal and nothing is written to it.
  std::filesystem::create_symlink("/proc/self/fd/1", work.path("out/stdout"));  // standard output is a file here
  const std::string socketPath = work.path("out/socket");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A Unix socket path must fit in sun_path; a deep work folder would fail here.
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  // copy writes no terminator; the zero-initialized addr supplies it.
  socketPath.copy(addr.sun_path, socketPath.size());
  // bind creates the socket file; closing the descriptor afterwards leaves the file in the folder
  // as the target.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  const std::pair<std::string, std::string> refused[] = {
      {"out/link", "is a symbolic link"},
      {"out/stdout", "is a symbolic link"},
      {"out/socket", "not a regular file, FIFO or character device"},
  };
  for (const auto& [target, reason] : refused) {
    ProgramResult r = run({"-o", target, "plain.tmpl"});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.out, "") << target;
    EXPECT_EQ(r.err, "quilvaron-render: -o " + target + ": " + reason + "\n");
  }
  // Each refused target is left as it was: links still links, the socket still a socket, the
  // link's target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(work.path("out/link")));
  EXPECT_TRUE(std::filesystem::is_symlink(work.path("out/stdout")));
  EXPECT_TRUE(std::filesystem::is_socket(work.path("out/socket")));
  EXPECT_EQ(work.read("out/target.txt"), "target");
  EXPECT_EQ(leftovers(work, {"target.txt", "link", "stdout", "socket"}), std::vector<std::string>{});
}

// Devices and FIFOs, directly or through a link, are written in place instead of replaced by a
// temporary file.
TEST_F(Render, DevicesAndFifosAreWrittenInPlace) {
  std::filesystem::create_directory(work.path("out"));
  std::filesystem::create_symlink("/dev/null", work.path("out/null"));
  ProgramResult r = run({"-o", "out/null", "plain.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(work.path("out/null")));
  // A device node of the test's own, where the system lets it make one: replacing it would be
  // harmless here, unlike /dev/null.
  if (::mknod(work.path("out/device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    // Runs only when mknod succeeded, which usually needs privileges.
    r = run({"-o", "out/device", "plain.tmpl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file(work.path("out/device")));
  }
  // A FIFO with a reader waiting: the reader gets the rendering.
  ASSERT_EQ(::mkfifo(work.path("out/fifo").c_str(), 0666), 0);
  // A non-blocking read end opens without a writer; holding it open lets the program's open for
  // writing succeed and keeps the written bytes in the pipe.
  int reader = ::open(work.path("out/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  r = run({"-o", "out/fifo", "plain.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  char buf[64];
  // Read after the program has exited: the rendered bytes wait in the pipe as long as this reader
  // keeps it open.
  ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  // A failed or empty read (n of -1 or 0) becomes an empty string rather than a bad length.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "dot:<no value>");
  EXPECT_TRUE(std::filesystem::is_fifo(work.path("out/fifo")));
  EXPECT_EQ(leftovers(work, {"null", "device", "fifo"}), std::vector<std::string>{});
}

TEST_F(Render, ReplacedFileKeepsItsOwner) {
  // Only root can chown to another user, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  work.write("out/owned.txt", "old");
  ASSERT_EQ(::chown(work.path("out/owned.txt").c_str(), testing_support::kNobody, testing_support::kNobody), 0);
  ProgramResult r = run({"-o", "out/owned.txt", "plain.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(work.path("out/owned.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testing_support::kNobody);
  EXPECT_EQ(st.st_gid, testing_support::kNobody);
  EXPECT_EQ(work.read("out/owned.txt"), "dot:<no value>");
}

TEST_F(Render, FileSizeLimitIsAWriteFailure) {
  // Past the limit a write fails and is reported; the file is kept and the temporary removed.
  work.write("out/old.txt", "old contents");
  work.write("big.tmpl", std::string(5000, 'x'));
  // ulimit -f 1 caps the size of files the shell's child may write, far below the 5000 bytes; exec
  // keeps the program's own exit status.
  ProgramResult r = work.run("/bin/sh", {"-c", std::string("ulimit -f 1; exec ") + QV_RENDER + " -o out/old.txt big.tmpl"});
  EXPECT_EQ(r.status, 1);
  // The write error names the target, not the temporary file, and carries no program prefix.
  EXPECT_EQ(r.err, "write out/old.txt: file too large\n");
  EXPECT_EQ(work.read("out/old.txt"), "old contents");
  EXPECT_EQ(leftovers(work, {"old.txt"}), std::vector<std::string>{});
}

}  // namespace
