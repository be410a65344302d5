// quilvaron-check -fix and -diff: the files each leaves, what it says it fixed, its status,
// and the edits it leaves out (uncertain, overlapping, or in a file it may not write).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/program_run.h"
#include "tools/common/fixes.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

struct FixCase {
  std::vector<std::pair<std::string, std::string>> before;  // files written first
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> after;  // what those files hold then
  int status;
  std::string out;  // standard output, whole
};

TEST(CheckFix, MakesTheCertainFixesAndReportsWhatIsLeft) {
  const char* gen[] = {"provider.tmpl", "resource_test.tmpl"};  // the generator's other two files, empty
  const FixCase cases[] = {
      // a printf verb for the one kind of its operand; a precision makes the change uncertain
      {{{"p.tmpl", "x\n{{printf \"%5d|%s\" \"a\" 1}}\n{{printf \"%.2f\" \"t\"}}\n"}},
       {"-fix", "p.tmpl"},
       {{"p.tmpl", "x\n{{printf \"%5s|%d\" \"a\" 1}}\n{{printf \"%.2f\" \"t\"}}\n"}},
       1,
       "p.tmpl:3:10: error: %f cannot print operand 1, which is text [printf-verb]\n"
       "  hint: the output shows %!f(text=VALUE)\n"
       "  hint: fix: use a verb for text (%v prints any value)\n"
       "p.tmpl:2:13: fixed: Change %d to %s [printf-verb]\n"
       "p.tmpl:2:16: fixed: Change %s to %d [printf-verb]\n"},
      // = for a variable declared again inside a loop; a warning fixed leaves nothing
      {{{"a.tmpl", "{{$x := 0}}{{range .L}}{{$x  :=  1}}{{end}}{{$x}}"}},
       {"-fix", "a.tmpl"},
       {{"a.tmpl", "{{$x := 0}}{{range .L}}{{$x  =  1}}{{end}}{{$x}}"}},
       0,
       "a.tmpl:1:30: fixed: Change := to = [loop-shadowed-variable]\n"},
      // the {{end}}s of a file that ends inside open controls
      {{{"e.tmpl", "{{if .s}}{{range .s}}\nabc"}},
       {"-fix", "e.tmpl"},
       {{"e.tmpl", "{{if .s}}{{range .s}}\nabc{{end}}{{end}}"}},
       0,
       "e.tmpl:2:4: fixed: Add 2 {{end}}s [parse]\n"},
      // the generator's record: a close field, and a whole number compared with a JSON
      // number, which a trial on a copy confirms
      {{{"resource.tmpl", "{{.Pakage}}\n{{if eq .KeyFields.port 80}}{{end}}\n"}, {gen[0], ""}, {gen[1], ""}},
       {"-fix"},
       {{"resource.tmpl", "{{.Package}}\n{{if eq .KeyFields.port 80.0}}{{end}}\n"}},
       0,
       "resource.tmpl:1:4: fixed: Change .Pakage to .Package [unknown-field]\n"
       "resource.tmpl:2:25: fixed: Write 80 as 80.0 [comparison]\n"},
      // not certain: the constant is not the operand compared, so the trial refuses it
      {{{"resource.tmpl", "{{$p := .KeyFields.port}}{{if eq (len \"ab\") $p 80}}{{end}}"}, {gen[0], ""}, {gen[1], ""}},
       {"-fix"},
       {{"resource.tmpl", "{{$p := .KeyFields.port}}{{if eq (len \"ab\") $p 80}}{{end}}"}},
       1,
       "resource.tmpl:1:31: error: eq compares an integer with any JSON value or no value, which can never be "
       "compared [comparison]\n"
       "  hint: rendering stops with: error calling eq: incompatible types for comparison\n"
       "  hint: fix: JSON numbers are doubles: write the constant as a double (80.0, not 80)\n"},
      // usage
      {{{"a.tmpl", "x"}}, {"-fix", "-diff", "a.tmpl"}, {{"a.tmpl", "x"}}, 2, ""},
      {{{"a.tmpl", "x"}}, {"-fix", "-format", "json", "a.tmpl"}, {{"a.tmpl", "x"}}, 2, ""},
  };
  for (const FixCase& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what + c.before[0].second);
    WorkDir work;
    ASSERT_TRUE(work.ok());
    for (const auto& [name, text] : c.before) work.write(name, text);
    ProgramResult r = work.run(QV_CHECK, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status != 2) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    }
    for (const auto& [name, text] : c.after) EXPECT_EQ(work.read(name), text) << name;
  }
}

TEST(CheckFix, DiffShowsTheFixesAndLeavesTheFiles) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string text = "l1\nl2\nl3\nl4\n{{printf \"%d\" \"x\"}}\nl6\nl7\nl8\nl9\nl10\nl11\nl12\n{{printf \"%s\" 1}}";
  work.write("a.tmpl", text);
  ProgramResult r = work.run(QV_CHECK, {"-diff", "a.tmpl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("a.tmpl"), text);
  // Two hunks (the changes are more than six lines apart); the last line has no newline.
  EXPECT_EQ(r.out,
            "--- a.tmpl\n+++ a.tmpl\n"
            "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-{{printf \"%d\" \"x\"}}\n+{{printf \"%s\" \"x\"}}\n l6\n l7\n l8\n"
            "@@ -10,4 +10,4 @@\n l10\n l11\n l12\n-{{printf \"%s\" 1}}\n\\ No newline at end of file\n"
            "+{{printf \"%d\" 1}}\n\\ No newline at end of file\n");
  EXPECT_EQ(r.err,
            "a.tmpl:5:12: would fix: Change %d to %s [printf-verb]\n"
            "a.tmpl:13:12: would fix: Change %s to %d [printf-verb]\n");
}

TEST(CheckFix, AFileThatMayNotBeWrittenIsLeftWholeAndFails) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string text = "{{printf \"%d\" \"x\"}}";
  work.write("ro.tmpl", text);
  work.write("rw.tmpl", text);
  ASSERT_EQ(chmod(work.path("ro.tmpl").c_str(), 0444), 0);
  work.handOver();
  ProgramResult r = work.run(QV_CHECK, {"-fix", "ro.tmpl", "rw.tmpl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(work.read("ro.tmpl"), text);
  EXPECT_EQ(work.read("rw.tmpl"), "{{printf \"%s\" \"x\"}}");
  EXPECT_NE(r.err.find("ro.tmpl: not fixed: the file is read-only"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ro.tmpl:1:10: error: %d cannot print"), std::string::npos) << r.out;  // still there
  EXPECT_NE(r.out.find("rw.tmpl:1:12: fixed: "), std::string::npos) << r.out;
  struct stat st {};
  ASSERT_EQ(stat(work.path("rw.tmpl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // the mode it had
}

TEST(CheckFix, OverlappingEditsAreNotBothMade) {
  using tools::Fix;
  const std::vector<Fix> fixes = {
      {"b", 2, 5, "B"}, {"a", 0, 3, "A"}, {"c", 5, 5, "C"}, {"d", 5, 5, "D"}, {"a again", 0, 3, "A"}, {"e", 5, 6, "E"},
  };
  std::vector<Fix> applied, overlapping;
  EXPECT_EQ(tools::applyFixes("012345678", fixes, applied, overlapping), "A34CE678");
  std::string made, left;
  for (const Fix& f : applied) made += f.title + ";";
  for (const Fix& f : overlapping) left += f.title + ";";
  EXPECT_EQ(made, "a;c;e;");
  EXPECT_EQ(left, "b;d;");
}

}  // namespace
