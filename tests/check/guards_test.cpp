// Kind guards and the warnings for data-dependent forms: a branch is checked with the kinds
// its condition leaves, so correct templates that test a JSON value's kind before using it
// check without an error, mistakes the guard leaves standing are still errors, and a form
// that fails for some kinds the data may give is a warning naming them.
#include <gtest/gtest.h>

#include <quilvaron/template.h>

#include "tests/check/short_findings.h"
#include "tests/doc_examples.h"

namespace {

// The findings in short form; data: a JSON document whose shape the data has, or null for a
// JSON map whose members may be any JSON value.
std::string findings(const std::string& text, const char* json) {
  return testing_support::shortFindings(text, json, quilvaron::DataShape::of(quilvaron::Kind::JsonMap));
}

// Correct templates over members that may hold any JSON value: each use is guarded by a test
// that leaves only the kinds it fits.
const char* const kGuarded[] = {
    R"({{if eq (printf "%T" .a) "text"}}{{len .a}} {{slice .a 1}} {{printf "%q" .a}}{{end}})",
    R"({{$t := printf "%T" .a}}{{if eq $t "[]json"}}{{range .a}}{{end}}{{index .a 0}}{{else if eq $t "map[text]json"}}{{range $k, $v := .a}}{{$k}}{{end}}{{end}})",
    R"({{if ne (printf "%T" .a) "double"}}{{else}}{{printf "%.1f" .a}} {{gt .a 1.0}}{{end}})",
    R"({{if isInt .a}}{{printf "%.0f" .a}} {{lt .a 3.0}}{{end}})",
    R"({{if not (isInt .a)}}{{else}}{{printf "%5.2f" .a}}{{end}})",
    R"({{if isPresent .a}}{{range $k, $v := .a}}{{$k}}{{end}}{{.a.k}}{{end}})",
    R"({{with .a}}{{if eq (printf "%T" .) "bool"}}{{if eq . true}}on{{end}}{{end}}{{end}})",
    R"({{if and .a (eq (printf "%T" .a) "text")}}{{len .a}}{{end}})",
    R"({{if or (not .a) (ne (printf "%T" .a) "text")}}{{else}}{{printf "%q" .a}}{{end}})",
    R"({{if eq (printf "%T" .a.b) "double" "text"}}{{printf "%v" .a.b}}{{if eq (printf "%T" .a.b) "text"}}{{len .a.b}}{{end}}{{end}})",
    R"({{range $k, $v := .}}{{if eq (printf "%T" $v) "text"}}{{len $v}}{{end}}{{end}})",
};

TEST(KindGuards, GuardedTemplatesCheckClean) {
  for (const char* t : kGuarded) EXPECT_EQ(findings(t, nullptr), "") << t;
}

// The guide's json and jsonString helpers, applied to a map whose members may be any JSON
// value, and to one of every kind.
TEST(KindGuards, GuideJsonHelpersCheckClean) {
  std::string helpers;
  for (const auto& ex : testing_support::documentExamples(std::string(QV_SOURCE_DIR) + "/docs/templates.md"))
    for (const auto& f : ex.templates)
      if (f.text.find("{{- define \"json\"}}") != std::string::npos) helpers = f.text;
  ASSERT_FALSE(helpers.empty()) << "the guide has no json helper";
  // The example's own last lines range over the data; the definitions come before them.
  helpers = helpers.substr(0, helpers.rfind("{{- range"));
  std::string text = helpers + R"({{template "json" .}}{{range .}}{{template "json" .}}{{end}})";
  EXPECT_EQ(findings(text, nullptr), "");
  EXPECT_EQ(findings(text, R"({"a": "w", "b": 80, "c": true, "d": [1, "x", null], "e": {"k": false}, "f": null})"),
            "");
}

// A guard that leaves the failing kind leaves the mistake an error; without a guard, what
// fails for some kinds only is a warning; with the data known, an error exactly when it fails.
TEST(KindGuards, MistakesAndDataDependentForms) {
  const struct {
    const char* tmpl;
    const char* data;
    const char* expected;
  } cases[] = {
      {R"({{if eq (printf "%T" .a) "double"}}{{printf "%d" .a}}{{end}})", nullptr, "printf-verb@45"},
      {R"({{if isInt .a}}{{len .a}}{{end}})", nullptr, "operand-kind@18"},
      {R"({{if eq (printf "%T" .a) "text"}}{{.a.b}}{{end}})", nullptr, "no-fields@38"},
      {R"({{if ne (printf "%T" .a) "text"}}{{len .a}}{{end}})", nullptr, "data-len@36?"},
      {R"({{$t := printf "%T" .a}}{{if eq $t "text"}}{{else}}{{slice .a 1}}{{end}})", nullptr, ""},
      // an assigned variable may change: it guards nothing
      {R"({{$x := .a}}{{if eq (printf "%T" $x) "text"}}{{$x = 1.0}}{{len $x}}{{end}})", nullptr, ""},
      // and/or evaluate every argument: a test in the first does not guard the others
      {R"({{if and (eq (printf "%T" .a) "text") (gt (len .a) 1)}}x{{end}})", nullptr, "data-len@44?"},
      // data-dependent forms: warnings over any JSON value, errors or nothing with the data
      {"{{if eq .a true}}x{{end}}", nullptr, "data-comparison@6?"},
      {"{{if eq .a true}}x{{end}}", R"({"a": 1})", "comparison@6"},
      {"{{if eq .a true}}x{{end}}", R"({"a": false})", ""},
      {"{{if gt .a 1.0}}x{{end}}", nullptr, "data-comparison@6?"},
      {"{{if gt .a 1.0}}x{{end}}", R"({"b": 1})", "comparison@6"},
      {"{{len .a}}", nullptr, "data-len@3?"},
      {"{{len .a}}", R"({"a": null})", "operand-kind@3"},
      {"{{len .a}}", R"({"a": [1]})", ""},
      {R"({{printf "%q %s %d" .a .a .a}})", nullptr, "data-printf-verb@10? data-printf-verb@10? printf-verb@10?"},
      {R"({{printf "%s" .a}})", R"({"a": 2})", "printf-verb@10"},
      {R"({{printf "%s" .a}})", R"({"a": "x"})", ""},
      {R"({{range .l}}{{printf "%s" .}}{{end}})", R"({"l": ["x", 1]})", "data-printf-verb@22?"},
      // values that do not come from the data get no such warning
      {R"({{$x := slice .s 1}}{{eq $x "a"}})", R"({"s": "abc"})", ""},
      // with the data known, a branch its guard never enters is not judged; one it enters is
      {"{{if .m}}{{len .m.x}}{{end}}", R"({"m": {}})", ""},
      {"{{if .a}}{{len 3}}{{end}}", R"({"b": 1})", ""},
      {"{{with .off}}{{len .}}{{end}}", R"({"off": false})", ""},
      {"{{if .on}}{{else}}{{len 3}}{{end}}", R"({"on": "yes"})", ""},
      {"{{if not .on}}{{len 3}}{{end}}", R"({"on": [1]})", ""},
      {"{{if .on}}{{len 3}}{{end}}", R"({"on": 1})", "operand-kind@13"},
      {"{{if .on}}x{{else}}{{len .on}}{{end}}", R"({"on": 0})", "operand-kind@22"},
  };
  for (const auto& c : cases) EXPECT_EQ(findings(c.tmpl, c.data), c.expected) << c.tmpl;
}

}  // namespace
