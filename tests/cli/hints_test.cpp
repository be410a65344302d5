// Template-set failures of both programs: the error's line comes first exactly as before,
// then the hint lines for the author; exit status 2 and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

using testing_support::WorkDir;

// One row of the generator table. The first line and the hints together make up the whole expected
// standard error.
struct Case {
  const char* name;
  std::string resource;  // resource.tmpl (provider.tmpl and resource_test.tmpl are fine)
  std::string first;     // the error's line
  // Each is printed after "  hint: ", in order; an empty list means the error's line stands alone.
  std::vector<std::string> hints;
};

// Replaces each five-byte "{dir}" placeholder with dir, so "here {dir}" with dir "/w" becomes
// "here /w".
std::string replaceDir(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir);
  return s;
}

// Builds the full expected standard error: first "E" and hints {"h"} give "E\n  hint: h\n".
std::string expectedErr(const Case& c, const std::string& dir) {
  std::string err = c.first + "\n";
  for (const std::string& h : c.hints) err += "  hint: " + replaceDir(h, dir) + "\n";
  return err;
}

// Each row becomes resource.tmpl. Hint positions are line:column, with lines counted from 1 and
// columns in bytes from 0. In "nested", for example, the if sits at 2:2 because two spaces precede
// its "{{-".
const Case kGeneratorCases[] = {
    // Structures left open: the innermost, then how many enclose it.
    {"range", "a\n{{range .X}}\nb\n", "template: resource.tmpl:4: unexpected EOF",
     {"the range opened at resource.tmpl:2:0 is not closed; add {{end}}"}},
    {"nested", "{{range .X}}\n  {{- if .Y}}y", "template: resource.tmpl:2: unexpected EOF",
     {"the if opened at resource.tmpl:2:2 is not closed; add {{end}}",
      "the enclosing range opened at resource.tmpl:1:0 is not closed either"}},
    {"define", "{{define \"d\"}}{{with .W}}{{block \"b\" .}}\n", "template: resource.tmpl:2: unexpected EOF",
     {"the block opened at resource.tmpl:1:25 is not closed; add {{end}}",
      "2 enclosing structures are not closed either; the innermost is the with opened at resource.tmpl:1:14"}},
    // One end marker closes an else-if chain, so only its first if is named.
    {"else-if chain", "{{if .A}}a{{else if .B}}b", "template: resource.tmpl:1: unexpected EOF",
     {"the if opened at resource.tmpl:1:0 is not closed; add {{end}}"}},
    // Lexical constructs left open. Columns count bytes from 0 ("é" takes two).
    {"action", "é {{.X\n}}", "template: resource.tmpl:1: unclosed action",
     {"the action opened at resource.tmpl:1:3 is not closed; add }}"}},
    {"action at the end", "\n{{", "template: resource.tmpl:2: unexpected unclosed action in command",
     {"the action opened at resource.tmpl:2:0 is not closed; add }}"}},
    {"parenthesis", "{{printf \"%d\" (len (.X)}}", "template: resource.tmpl:1: unclosed left paren",
     {"the parenthesis opened at resource.tmpl:1:14 is not closed; add )"}},
    {"comment", "a\n{{- /* note\n", "template: resource.tmpl:2: unexpected unclosed comment in input",
     {"the comment opened at resource.tmpl:2:0 is not closed; add */}}"}},
    {"comment end", "{{/* note */ }}", "template: resource.tmpl:1: unexpected comment ends before closing delimiter in input",
     {"the comment opened at resource.tmpl:1:0 ends with */ at resource.tmpl:1:10; }} must follow */ directly"}},
    {"raw string", "{{printf `%s\n", "template: resource.tmpl:1: unterminated raw quoted string",
     {"the raw string opened at resource.tmpl:1:9 is not closed; add `"}},
    {"string", "{{printf \"%s\n\"}}", "template: resource.tmpl:1: unterminated quoted string",
     {"the string opened at resource.tmpl:1:9 is not closed; add \" before the end of its line"}},
    {"character", "{{print 'a}}", "template: resource.tmpl:1: unterminated character constant",
     {"the character constant opened at resource.tmpl:1:8 is not closed; add ' before the end of its line"}},
    // Unknown names: the nearest known ones, a case-only difference alone, none when far.
    {"function typo", "{{lenn .X}}", "template: resource.tmpl:1: function \"lenn\" not defined", {"did you mean len?"}},
    {"letters swapped", "{{pirntf .X}}", "template: resource.tmpl:1: function \"pirntf\" not defined",
     {"did you mean printf?"}},
    {"function ties", "{{ln .X}}", "template: resource.tmpl:1: function \"ln\" not defined",
     {"did you mean le, len or lt?"}},
    {"function case", "{{isint .X}}", "template: resource.tmpl:1: function \"isint\" not defined",
     {"did you mean isInt?"}},
    {"keyword", "{{rnage .X}}{{end}}", "template: resource.tmpl:1: function \"rnage\" not defined",
     {"did you mean range (a keyword)?"}},
    {"nothing close", "{{upper .X}}", "template: resource.tmpl:1: function \"upper\" not defined", {}},
    {"variable", "{{$name := 1}}{{$nmae}}", "template: resource.tmpl:1: undefined variable \"$nmae\"",
     {"did you mean $name?"}},
    // End and else markers with nothing, or the wrong thing, to close.
    {"stray end", "{{range .X}}a{{end}}\n{{end}}", "template: resource.tmpl:2: unexpected {{end}}",
     {"nothing is open here; the last {{end}}, at resource.tmpl:1:13, closed the range opened at resource.tmpl:1:0"}},
    {"stray else", "{{if .X}}{{else if .Y}}{{end}}{{else}}", "template: resource.tmpl:1: unexpected {{else}}",
     {"nothing is open here; the last {{end}}, at resource.tmpl:1:23, closed the if opened at resource.tmpl:1:0"}},
    {"stray end first", "{{end}}", "template: resource.tmpl:1: unexpected {{end}}", {}},
    {"second else", "{{with .X}}a{{else}}b\n{{else}}c{{end}}", "template: resource.tmpl:2: expected end; found {{else}}",
     {"the with opened at resource.tmpl:1:0 already has its {{else}}, at resource.tmpl:1:12"}},
    {"else if in range", "{{range .X}}a{{else if .Y}}b{{end}}", "template: resource.tmpl:1: unexpected <if> in input",
     {"only an if takes {{else if}}; the range opened at resource.tmpl:1:0 takes a plain {{else}}"}},
    {"else in define", "{{define \"d\"}}a{{else}}b{{end}}", "template: resource.tmpl:1: unexpected {{else}} in define clause",
     {"the define opened at resource.tmpl:1:0 takes no {{else}}; only if, range and with do"}},
    {"define in body", "{{if .X}}\n{{define \"d\"}}a{{end}}", "template: resource.tmpl:2: unexpected <define> in command",
     {"define is allowed only at the top level of a file; the if opened at resource.tmpl:1:0 is still open"}},
    {"redefined", "{{define \"d\"}}a{{end}}\n{{define \"d\"}}b{{end}}",
     "template: resource.tmpl:2: template: multiple definition of template \"d\"",
     {"\"d\" was first given a body at resource.tmpl:1:0"}},
    // Failures with nothing to add.
    {"no hint", "{{.X | \"s\"}}", "template: resource.tmpl:1: non executable command in pipeline stage 2", {}},
};

// Each test starts with an empty quilvaron/ output folder, a minimal schema, and valid
// provider.tmpl and resource_test.tmpl, so any template failure comes from resource.tmpl or from
// what a test changes.
class Hints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.ok());
    // This folder must still be empty after every run; expectNothingWritten checks it.
    std::filesystem::create_directory(work_.path("quilvaron"));
    work_.write("w.json", R"({"id": "w", "properties": {}})");
    work_.write("provider.tmpl", "p");
    work_.write("resource_test.tmpl", "t");
  }
  // Status 2 marks a template-set failure. Neither standard output nor the output folder may
  // receive anything.
  void expectNothingWritten(const testing_support::ProgramResult& r) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(work_.path("quilvaron")));
  }
  WorkDir work_;
};

// All rows share one work directory. Only resource.tmpl is rewritten, and since no row may write
// output, quilvaron/ stays empty between rows.
TEST_F(Hints, GeneratorTemplateSetFailures) {
  for (const Case& c : kGeneratorCases) {
    SCOPED_TRACE(c.name);
    work_.write("resource.tmpl", c.resource);
    // w.json is passed so that a missing input cannot be what fails.
    testing_support::ProgramResult r = work_.run(QV_BINARY, {"-i", "w.json"});
    EXPECT_EQ(r.err, expectedErr(c, work_.dir()));
    expectNothingWritten(r);
  }
}

// Both I/O failures carry the same hint. It names all three template files and the working
// directory, which expectedErr fills in for {dir}.
TEST_F(Hints, GeneratorUnreadableTemplates) {
  const std::string where =
      "quilvaron-gen reads its templates resource.tmpl, provider.tmpl and resource_test.tmpl from the "
      "working directory, here {dir}";
  // No resource.tmpl at all; then provider.tmpl is a directory.
  testing_support::ProgramResult r = work_.run(QV_BINARY, {"-i", "w.json"});
  // Only first and hints of this inline Case matter to expectedErr; name and resource are left as
  // placeholders.
  EXPECT_EQ(r.err, expectedErr({"missing", "", "open resource.tmpl: no such file or directory", {where}},
                               work_.dir()));
  expectNothingWritten(r);

  work_.write("resource.tmpl", "r");
  // provider.tmpl becomes a directory, so the read fails rather than the open, once resource.tmpl
  // is readable.
  std::filesystem::remove(work_.path("provider.tmpl"));
  std::filesystem::create_directory(work_.path("provider.tmpl"));
  r = work_.run(QV_BINARY, {"-i", "w.json"});
  EXPECT_EQ(r.err, expectedErr({"directory", "", "read provider.tmpl: is a directory", {where}}, work_.dir()));
  expectNothingWritten(r);
}

// quilvaron-render gives the same parse hints, and for a relative path that names nothing,
// the directory it was read from.
TEST_F(Hints, RenderTemplateSetFailures) {
  // The files sit in t/, yet errors name them by base name ("a.tmpl:2"), as the rows below expect.
  work_.write("t/a.tmpl", "{{with .}}\n{{$count := 1}}{{$cuont}}");
  work_.write("t/b.tmpl", "{{range .}}");
  work_.write("t/ok.tmpl", "ok");
  const std::string missing = work_.path("none.tmpl");
  // Each row pairs the render program's arguments with the expected report.
  struct {
    std::vector<std::string> args;
    Case want;
  } const cases[] = {
      {{"t/a.tmpl"}, {"variable", "", "template: a.tmpl:2: undefined variable \"$cuont\"", {"did you mean $count?"}}},
      {{"t/ok.tmpl", "t/b.tmpl"}, {"unclosed", "", "template: b.tmpl:1: unexpected EOF",
                      {"the range opened at b.tmpl:1:0 is not closed; add {{end}}"}}},
      {{"none.tmpl"}, {"relative", "", "open none.tmpl: no such file or directory",
                       {"relative paths are read from the working directory, here {dir}"}}},
      {{missing}, {"absolute", "", "open " + missing + ": no such file or directory", {}}},
  };
  // In the second row ok.tmpl parses first, so the failure comes from the second file. A relative
  // path that names nothing gets the working-directory hint; the row for `missing` expects none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.name);
    // QV_RENDER is the second program; it gets only template paths, with no -i.
    testing_support::ProgramResult r = work_.run(QV_RENDER, c.args);
    EXPECT_EQ(r.err, expectedErr(c.want, work_.dir()));
    expectNothingWritten(r);
  }
}

}  // namespace
