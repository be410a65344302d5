// The checker's findings for small templates, through the public API: which check fires where,
// and, as important, where nothing may fire because the kinds do not decide.
#include <gtest/gtest.h>

#include <quilvaron/template.h>

#include <thread>

#include "tests/check/short_findings.h"


namespace {

struct Case {
  const char* tmpl;
  const char* data;      // a JSON document whose shape the data has; null: unknown
  const char* expected;  // "check@column ..." of the errors and warnings, in order
};

std::string findings(const char* text, const char* json) { return testing_support::shortFindings(text, json); }

const Case kCases[] = {
    // fields and keys
    {"{{.a.b}}", R"({"a": "x"})", "no-fields@5"},
    {"{{.a.b}}", R"({"a": null})", "no-fields@5"},
    {"{{.missing.b.c}}", R"({"a": 1})", ""},  // every step after a missing key gives no value
    {"{{.a.b}}", R"({"a": {"b": 1}})", ""},
    {"{{.a.b}}", nullptr, ""},
    {"{{.a 1}}", R"({"a": 1})", "not-a-function@3"},
    {"{{$x := 1}}{{$x 2}}", nullptr, "not-a-function@14"},
    {"{{\"x\" 1}}", nullptr, "not-a-function@3"},
    {"{{nil}}", nullptr, "not-a-function@3"},
    {"{{range .l}}{{.x}}{{end}}", R"({"l": [1, 2]})", "no-fields@15"},
    {"{{range .l}}{{.x}}{{end}}", R"({"l": [{"x": 1}, 2]})", ""},  // elements of two kinds
    {"{{range .l}}{{.x}}{{end}}", R"({"l": []})", ""},
    {"{{with .a}}{{.b}}{{end}}", R"({"a": 3})", "no-fields@14"},
    // calls
    {"{{title}}", nullptr, "argument-count@3"},
    {"{{.a | title .b}}", nullptr, "argument-count@8"},
    {"{{printf}}", nullptr, "argument-count@3"},
    {"{{title .a}}", R"({"a": 1})", "argument-type@9"},
    {"{{title .a}}", R"({"b": 1})", "argument-type@9"},
    {"{{title .a}}", R"({"a": "x"})", ""},
    {"{{title .a}}", nullptr, ""},
    {"{{.a | title}}", R"({"a": null})", "argument-type@8"},
    {"{{title nil}}", nullptr, "argument-type@9"},
    {"{{isPresent .a}}", R"({"a": null})", "argument-type@13"},
    {"{{.a | isPresent}}", R"({"a": null})", ""},  // the pipeline opens null to no value
    {"{{isInt .a}} {{neq .a 1}}", R"({"a": null})", ""},
    {"{{18446744073709551615}} {{print 18446744073709551615}}", nullptr, "number-overflow@3 number-overflow@34"},
    // built-ins
    {"{{len .a}}", R"({"a": 1})", "operand-kind@3"},
    {"{{len .a}}", R"({"b": 1})", "operand-kind@3"},
    {"{{len .a}} {{len .b}}", R"({"a": [], "b": {}})", ""},
    {"{{index .a 0}}", R"({"a": {"k": 1}})", "operand-kind@3"},
    {"{{index .a \"k\" \"j\"}}", R"({"a": {"k": null}})", "operand-kind@3"},
    {"{{index .a \"k\" 0}}", R"({"a": {"k": [1]}})", ""},
    {"{{index .a 5}}", R"({"a": [1]})", ""},  // out of range depends on values
    {"{{slice .a 1 2 3}}", R"({"a": "abc"})", "operand-kind@3"},
    {"{{slice .a 1 2 3}}", R"({"a": [1, 2, 3]})", ""},
    {"{{slice .a 1 2 3 4}}", nullptr, "operand-kind@3"},
    {"{{call .f}}", nullptr, "operand-kind@3"},
    {"{{eq .a 1}}", R"({"a": 1})", "comparison@3"},
    {"{{eq .a 1.0}} {{eq .a .a}}", R"({"a": 1})", ""},
    {"{{eq .a 1 \"x\"}}", R"({"a": 1.0})", "comparison@3"},
    {"{{eq 1 1 \"x\"}}", nullptr, ""},  // stops at the first equal value
    {"{{eq .a}}", nullptr, "comparison@3"},
    {"{{lt true false}} {{eq true false}}", nullptr, "comparison@3"},
    {"{{eq .l .l}}", R"({"l": [1]})", "comparison@3"},
    {"{{eq (index \"a\" 0) 97}}", nullptr, ""},  // a byte and an integer compare
    {"{{and .a .b}} {{or 1 \"x\"}} {{not .c}}", nullptr, ""},
    // printf
    {"{{printf \"%d %s %t %v %T\" 1 \"x\" true .a .a}}", nullptr, ""},
    {"{{printf \"%d\" .a}}", R"({"a": 80})", "printf-verb@10"},
    {"{{printf \"%d\" .a}}", R"({"b": 80})", "printf-verb@10"},  // a missing value prints as nil
    {"{{printf \"%x\" .a}}", R"({"a": [1]})", ""},            // lists format element by element
    {"{{printf \"%d\" .a}}", R"({"a": [1]})", "printf-verb@10"},  // ... and JSON numbers are doubles
    {"{{printf \"%x %X %e %q\" .a .a \"s\" 65}}", R"({"a": 1.5})", "printf-verb@10"},
    {"{{printf \"%d %d\" 1}} {{printf \"%d\" 1 2}}", nullptr, "printf-arguments@10 printf-arguments@31"},
    {"{{printf \"%[2]d\" 1 2}} {{printf \"%[3]d\" 1}} {{printf \"%[x]d\" 1}}", nullptr,
     "printf-arguments@33 printf-arguments@54"},
    {"{{printf \"%d%%\" 5}} {{printf \"%\" }} {{printf \"%-\"}}", nullptr, "printf-arguments@30 printf-arguments@46"},
    {"{{printf \"%*d\" 5 1}} {{printf \"%*d\" .w 1}} {{printf \"%.*f\" \"x\" 1.0}}", R"({"w": 5})",
     "printf-width@31 printf-width@53"},
    {"{{printf \"%20000000d\" 5}}", nullptr, "printf-arguments@10 printf-arguments@10"},
    {"{{.a | printf \"%s!\"}}", R"({"a": "x"})", ""},
    {"{{.a | printf \"%d!\"}}", R"({"a": "x"})", "printf-verb@15"},
    // range
    {"{{range .a}}{{end}}", R"({"a": "x"})", "range-kind@9"},
    {"{{range .a}}{{end}} {{range .b}}{{end}} {{range .c}}{{end}}", R"({"a": [], "b": {}})", ""},
    {"{{range $i, $e := .a}}{{$e.k}}{{$i.k}}{{end}}", R"({"a": [{"k": 1}]})", "no-fields@35"},
    // templates
    {"{{template \"x\"}}", nullptr, "undefined-template@12"},
    {"{{define \"x\"}}{{.a.b}}{{end}}{{template \"x\" .}}", R"({"a": 1})", "no-fields@19"},
    {"{{define \"x\"}}{{.a.b}}{{end}}{{template \"x\" .c}}", R"({"a": 1, "c": {"a": {}}})", ""},
    {"{{define \"x\"}}{{title .}}{{end}}{{template \"x\"}}", nullptr, "argument-type@23 template-without-data@44?"},
    {"{{define \"x\"}}{{$.a}}{{end}}{{template \"x\"}}", nullptr, "template-without-data@40?"},
    {"{{define \"x\"}}-{{end}}{{template \"x\"}}{{template \"x\" 1}}", nullptr, ""},
    {"{{define \"x\"}}{{.}}{{end}}", nullptr, "unused-template@1?"},
    {"{{block \"b\" .}}{{.}}{{end}}", nullptr, ""},
    // variables
    {"{{$x := .a}}{{$x.b}}", R"({"a": 1})", "no-fields@17"},
    {"{{$x := .a}}{{range .l}}{{$x.b}}{{$x = .}}{{end}}", R"({"a": 1, "l": [{"b": 1}]})", ""},
    {"{{$.a.b}}", R"({"a": true})", "no-fields@4"},
    // warnings
    {"{{if and .a (gt .a.b 1.0)}}x{{end}}", nullptr, "unguarded-read@19?"},
    {"{{if and .a (index .a 0)}}x{{end}}", nullptr, "unguarded-read@14?"},
    {"{{if and .a .b}}x{{end}}", nullptr, ""},
    // a variable declared again inside a loop: only when the outer one is read after the loop
    {"{{$x := 0}}{{range .l}}{{$x := 1}}{{end}}{{$x}}", nullptr, "loop-shadowed-variable@26?"},
    {"{{$x := 0}}{{range .l}}{{if .}}{{$x := .}}{{end}}{{end}}{{range .m}}{{$x}}{{end}}", nullptr,
     "loop-shadowed-variable@34?"},
    {"{{range .l}}{{$x := 0}}{{range .m}}{{$x := 1}}{{end}}{{$x}}{{end}}", nullptr, "loop-shadowed-variable@38?"},
    {"{{$x := 0}}{{range .l}}{{$x := 1}}{{$x}}{{end}}", nullptr, ""},        // read inside only
    {"{{$x := 0}}{{range .l}}{{$x = 1}}{{end}}{{$x}}", nullptr, ""},          // assigned
    {"{{$x := 0}}{{range .l}}{{$x := 1}}{{end}}", nullptr, ""},               // never read again
    {"{{range .l}}{{$x := 0}}{{$x := 1}}{{end}}", nullptr, ""},               // both inside
    {"{{$x := 0}}{{range $x := .l}}{{end}}{{$x}}", nullptr, ""},              // the loop's own variable
    {"{{$x := 0}}{{if .l}}{{$x := 1}}{{end}}{{$x}}", nullptr, ""},            // no loop
    {"{{$x := 0}}{{range .l}}{{$x := 1}}{{else}}{{$x}}{{end}}", nullptr, ""},  // else: no pass ran
};

TEST(CheckFindings, Table) {
  for (const Case& c : kCases) EXPECT_EQ(findings(c.tmpl, c.data), c.expected) << c.tmpl << "  with  " << (c.data ? c.data : "no data");
}

TEST(CheckFindings, DeepNestingIsBoundedNotFatal) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "{{with .}}";
  text += "{{.a.b.c}}";
  for (int i = 0; i < 20000; ++i) text += "{{end}}";
  std::string found;
  quilvaron::runOnEngineStack([&text, &found] {
    found = findings(text.c_str(), R"({"a": {"b": 1}})");
    return 0;
  });
  EXPECT_EQ(found, "no-fields@" + std::to_string(20000 * 10 + 5));
}

// On a thread with an ordinary stack, a template nested as deep as the parser allows is
// checked down to where the stack would run short, and the rest is a warning, not a crash.
TEST(CheckFindings, DeepNestingOnASmallStackEndsInAWarning) {
  std::string text;
  for (int i = 0; i < 90000; ++i) text += "{{with .}}";
  for (int i = 0; i < 90000; ++i) text += "{{end}}";
  quilvaron::TemplateSet set;
  quilvaron::Error error;
  bool parsed = false;
  quilvaron::runOnEngineStack([&] {
    parsed = set.parse("t.tmpl", text, error);
    return 0;
  });
  ASSERT_TRUE(parsed) << error.text;
  quilvaron::CheckOptions options;
  options.entries = {"t.tmpl"};
  std::vector<quilvaron::Finding> found;
  std::thread small([&] { found = quilvaron::check(set, options); });  // the default stack
  small.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].check, "not-checked");
  EXPECT_EQ(found[0].severity, quilvaron::Finding::Severity::Warning);
}

// A shape that is described rather than sampled judges printf of a container by what it
// knows: a record has every field, so one the verb cannot print is certain; a list or map
// whose contents are not known may be empty, so it gets no error.
TEST(CheckFindings, PrintfOfDescribedContainers) {
  using quilvaron::DataShape;
  using quilvaron::Kind;
  quilvaron::RecordType inner("Inner", {"Name", "Port"});
  quilvaron::RecordType outer("Outer", {"In", "L", "M", "T"});
  DataShape shape = DataShape::record(
      outer, {DataShape::record(inner, {DataShape::of(Kind::Text), DataShape::of(Kind::Int)}),
              DataShape::of(Kind::JsonList), DataShape::of(Kind::JsonMap), DataShape::of(Kind::TextMap)});
  const std::pair<const char*, const char*> cases[] = {
      {"{{printf \"%d\" .In}}", "printf-verb@10"},  // Name is text
      {"{{printf \"%x\" .In}} {{printf \"%v\" .}}", ""},
      {"{{printf \"%d\" .}}", "printf-verb@10"},  // .In.Name, two levels down
      {"{{printf \"%d\" .L}} {{printf \"%d\" .M}} {{printf \"%d\" .T}}", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(testing_support::shortFindings(text, nullptr, shape), expected) << text;
}

// A limit keeps the first findings of the walk: the entry template's own actions before the
// templates it invokes, whatever their places; and the warnings on the set come last.
TEST(CheckFindings, MaxFindingsKeepsTheFirstInWalkOrder) {
  quilvaron::TemplateSet set;
  quilvaron::Error error;
  ASSERT_TRUE(set.parse("t.tmpl", R"({{define "b"}}{{.x.y}}{{end}}{{.p.q}}{{.r.s}}{{template "b" .}}{{define "u"}}x{{.}}{{end}})",
                        error))
      << error.text;
  quilvaron::Value data;
  ASSERT_EQ(quilvaron::decodeJson(R"({"p": 1, "r": 2, "x": 3})", data), "");
  quilvaron::CheckOptions options;
  options.entries = {"t.tmpl"};
  options.data = quilvaron::DataShape::sample(data);
  auto columns = [&](size_t limit) {
    options.maxFindings = limit;
    std::string out;
    for (const quilvaron::Finding& f : quilvaron::check(set, options)) out += f.check + "@" + std::to_string(f.column) + " ";
    return out;
  };
  EXPECT_EQ(columns(0), "no-fields@19 no-fields@34 no-fields@42 unused-template@64 ");
  EXPECT_EQ(columns(1), "no-fields@34 ");
  EXPECT_EQ(columns(2), "no-fields@34 no-fields@42 ");
  EXPECT_EQ(columns(3), "no-fields@19 no-fields@34 no-fields@42 ");
  EXPECT_EQ(columns(4), columns(0));
  EXPECT_EQ(columns(100), columns(0));
}

TEST(CheckFindings, RecordShapesNeedMatchingFields) {
  quilvaron::RecordType type("R", {"A", "B"});
  EXPECT_THROW(quilvaron::DataShape::record(type, {quilvaron::DataShape::unknown()}), std::invalid_argument);
}

}  // namespace
