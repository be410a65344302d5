// Rendering that goes on past failures (TemplateSet::executeAll): which actions it skips,
// what it writes, and the exact findings, failures and printf markers, in the order met;
// and its agreement with execute() wherever execute() gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quilvaron/template.h>

using quilvaron::Error;
using quilvaron::Finding;
using quilvaron::TemplateSet;
using quilvaron::Value;

namespace {

const Value& data() {
  static const Value v = [] {
    Value d;
    EXPECT_EQ(quilvaron::decodeJson(R"({"name":"w1","port":80,"list":[1,"x"],"obj":{"k":"v"},"n":null})", d), "");
    return d;
  }();
  return v;
}

TemplateSet parsed(const std::string& text, bool strict = false) {
  TemplateSet set;
  Error error;
  EXPECT_TRUE(set.parse("t.tmpl", text, error)) << error.text;
  set.setStrict(strict);
  return set;
}

// A finding as "check LINE:COLUMN message".
std::string line(const Finding& f) {
  EXPECT_EQ(f.severity, Finding::Severity::Error);
  return f.check + " " + std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.message;
}

struct Case {
  std::string tmpl;
  std::string out;
  std::vector<std::string> findings;
};

TEST(ExecuteAll, GoesOnPastFailuresAndReportsEach) {
  const std::vector<Case> cases = {
      // Failing actions print nothing; the text and actions around them render.
      {"a{{.name.x}}b{{len .port}}c{{.name}}",
       "abcw1",
       {"run-failure 1:9 can't evaluate field x in type json",
        "run-failure 1:16 error calling len: len of type double"}},
      // A failing condition skips the whole structure, else branch included; a failure in a
      // body is reported and the body goes on.
      {"{{if .name.x}}A{{else}}B{{end}}{{with .obj}}[{{.k.z}}{{.k}}]{{end}}"
       "{{range .name}}x{{else}}y{{end}}{{range .list}}({{len .}}){{end}}.",
       "[v]()(1).",
       {"run-failure 1:11 can't evaluate field x in type json", "run-failure 1:50 can't evaluate field z in type json",
        "run-failure 1:76 range can't iterate over w1", "run-failure 1:118 error calling len: len of type double"}},
      // A failing call is skipped; a failure inside the called template is placed there, and
      // the call goes on after it.
      {"{{define \"t\"}}<{{.k.z}}{{.k}}>{{end}}\n{{template \"t\" .name.y}}{{template \"t\" .obj}}"
       "{{template \"nope\"}}!",
       "\n<v>!",
       {"run-failure 2:21 can't evaluate field y in type json", "run-failure 1:20 can't evaluate field z in type json",
        "run-failure 2:57 template \"nope\" not defined"}},
      // Every marker of a printf, at its format; the failure after a marker in one action.
      {"{{printf \"%d|%s|%d\" .name 1}}\n{{printf \"%*d%\" \"w\" 2}}{{printf \"%d\" .list}}{{\"%v\" | printf}}"
       "{{printf \"%d\" 1 .name | len | .n}}",
       "%!d(text=w1)|%!s(int=1)|%!d(MISSING)\n%!(BADWIDTH)2%!(NOVERB)[%!d(double=1) %!d(text=x)]"
       "%!v(MISSING)",
       {"printf-marker 1:10 printf \"%d|%s|%d\" of text prints %!d(text=w1)",
        "printf-marker 1:10 printf \"%d|%s|%d\" of int prints %!s(int=1)",
        "printf-marker 1:10 printf \"%d|%s|%d\" prints %!d(MISSING)",
        "printf-marker 2:10 printf \"%*d%\" prints %!(BADWIDTH)", "printf-marker 2:10 printf \"%*d%\" prints %!(NOVERB)",
        "printf-marker 2:33 printf \"%d\" of double prints %!d(double=1)",
        "printf-marker 2:33 printf \"%d\" of text prints %!d(text=x)",
        "printf-marker 2:54 printf \"%v\" prints %!v(MISSING)",
        "printf-marker 2:71 printf \"%d\" prints %!(EXTRA text=w1)",
        "run-failure 2:92 n is not a method but has arguments"}},
      // The variables a failed range declared are gone: $x is the outer one again.
      {"{{$x := 1}}{{range $x := .name}}{{end}}{{$x}}", "1", {"run-failure 1:26 range can't iterate over w1"}},
      {"{{$x := 1}}{{if ($x := 2) | .name}}{{end}}{{$x}}", "1",
       {"run-failure 1:29 name is not a method but has arguments"}},
  };
  for (const Case& c : cases) {
    TemplateSet set = parsed(c.tmpl);
    std::string out = "kept:";
    std::vector<std::string> got;
    for (const Finding& f : set.executeAll("t.tmpl", data(), out)) {
      got.push_back(line(f));
      EXPECT_EQ(f.file, "t.tmpl");
      EXPECT_TRUE(f.hints.empty());
    }
    EXPECT_EQ(out, "kept:" + c.out) << c.tmpl;
    EXPECT_EQ(got, c.findings) << c.tmpl;
  }
}

TEST(ExecuteAll, StackExhaustionEndsTheRendering) {
  // Run on the test's own thread, whose stack ends long before the template depth bound.
  TemplateSet set = parsed("{{define \"r\"}}{{.name.x}}{{template \"r\" .}}{{end}}{{.n.x}}{{template \"r\" .}}after");
  std::string out;
  std::vector<Finding> findings = set.executeAll("t.tmpl", data(), out);
  ASSERT_GT(findings.size(), 2u);
  EXPECT_EQ(findings[0].message, "nil pointer evaluating json.x");
  EXPECT_EQ(findings[1].message, "can't evaluate field x in type json");
  EXPECT_EQ(findings.back().message, "nesting too deep");
  EXPECT_EQ(out, "");
}

TEST(ExecuteAll, UnknownTemplateIsOneFinding) {
  TemplateSet set = parsed("x");
  std::string out;
  std::vector<Finding> findings = set.executeAll("nope", data(), out);
  ASSERT_EQ(findings.size(), 1u);
  Error error;
  EXPECT_FALSE(set.execute("nope", data(), out, error));
  EXPECT_EQ(findings[0].check, "run-failure");
  EXPECT_EQ(findings[0].message, error.message);
  EXPECT_EQ(findings[0].line, 0u);
  EXPECT_EQ(out, "");
}

// Where execute() succeeds, executeAll() writes the same and finds only markers; where it
// fails, executeAll() wrote the same before the failure and its first failure is execute()'s.
TEST(ExecuteAll, AgreesWithExecute) {
  const std::vector<std::pair<std::string, bool>> templates = {
      {"{{.name}} {{range $i, $e := .list}}{{$i}}={{$e}},{{end}} {{with .obj}}{{.k}}{{end}}", false},
      {"{{define \"t\"}}[{{.}}]{{end}}{{template \"t\" .port}}{{printf \"%x %q\" .name .port}}", false},
      {"{{.missing}}|{{index .obj \"k\"}}|{{slice .list 1}}|{{eq .port 80.0}}", false},
      {"{{.missing}}|{{.name}}", true},
      {"ok {{printf \"%d\" .name}} {{.obj.k.z}} {{.name.x}}", false},
      {"{{define \"t\"}}in {{.z.z}}{{end}}a{{template \"t\" .obj}}b{{.n.x}}", false},
      {"{{range .list}}{{.}}{{index $.list 5}}{{end}}", false},
      {"{{if eq .port \"x\"}}{{end}}", false},
      {"", false},
  };
  for (const auto& [text, strict] : templates) {
    TemplateSet set = parsed(text, strict);
    std::string once, all;
    Error error;
    bool ok = set.execute("t.tmpl", data(), once, error);
    std::vector<Finding> findings = set.executeAll("t.tmpl", data(), all);
    const Finding* failure = nullptr;
    for (const Finding& f : findings)
      if (f.check == "run-failure") {
        failure = &f;
        break;
      }
    if (ok) {
      EXPECT_EQ(all, once) << text;
      EXPECT_EQ(failure, nullptr) << text;
      continue;
    }
    EXPECT_EQ(all.substr(0, once.size()), once) << text;
    ASSERT_NE(failure, nullptr) << text;
    EXPECT_EQ(failure->file, error.file) << text;
    EXPECT_EQ(failure->line, error.line) << text;
    EXPECT_EQ(failure->column, error.column) << text;
    EXPECT_EQ(failure->message, error.message) << text;
  }
}

}  // namespace
