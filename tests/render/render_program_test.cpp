// quilvaron-render end to end: its command line, where its data comes from, and what each
// kind of failure prints and returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

const std::string kUsage =
    "Usage: quilvaron-render [-data FILE] [-template NAME] FILE...\n"
    "Parses the template FILEs into one set (each named by its base name) and renders one\n"
    "template to standard output.\n"
    "  -data FILE       the JSON document used as dot (\"-\" reads standard input);\n"
    "                   without it dot is nothing\n"
    "  -template NAME   the template to render (default: the first FILE's base name)\n"
    "  -h, -help        print this text\n";

class Render : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok());
    work.write("t/a.tmpl", "a:{{.name}}{{template \"b.tmpl\" .}}");
    work.write("b.tmpl", "|b:{{title .name}}{{define \"inner\"}}inner:{{len .}}{{end}}");
    work.write("plain.tmpl", "dot:{{.}}");
    work.write("data.json", R"({"name": "ann", "list": [1, 2, 3]})");
  }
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
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Render, HelpAndUsageErrors) {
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
  const Case cases[] = {
      {{}, "no template file given"},
      {{"-data", "data.json"}, "no template file given"},
      {{"-x", "b.tmpl"}, "unknown option: -x"},
      {{"--datas=1", "b.tmpl"}, "unknown option: --datas=1"},
      {{"-template"}, "option needs an argument: -template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quilvaron-render: " + c.message + "\n" + kUsage);
  }
  // Options end at the first file: a later "-template" is a file name.
  ProgramResult r = run({"b.tmpl", "-template"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "open -template: no such file or directory\n"
                   "  hint: relative paths are read from the working directory, here " + work.dir() + "\n");
}

TEST_F(Render, DataFailuresStopBeforeRendering) {
  work.write("bad.json", R"({"name": )");
  work.write("big.json", R"({"name": 1e400})");
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  const Case cases[] = {
      {{"-data", "bad.json", "b.tmpl"}, "", "quilvaron-render: data bad.json: unexpected end of JSON input\n"},
      {{"-data", "-", "b.tmpl"}, "[1,", "quilvaron-render: data -: unexpected end of JSON input\n"},
      {{"-data", "big.json", "b.tmpl"}, "",
       "quilvaron-render: data big.json: cannot decode number 1e400 into a double at name\n"},
      {{"-data", "none.json", "b.tmpl"}, "", "quilvaron-render: data none.json: open none.json: no such file or directory\n"},
      {{"-data", "t", "b.tmpl"}, "", "quilvaron-render: data t: read t: is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 2);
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
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before ");
  EXPECT_EQ(r.err,
            "template: fail.tmpl:1:9: executing \"fail.tmpl\" at <index .list 7>: error calling index: "
            "index out of range: 7\n");

  r = run({"-template", "nosuch", "b.tmpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "template: no template \"nosuch\" associated with template \"\"\n");
}

}  // namespace
