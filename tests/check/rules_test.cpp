// The checker and the renderer decide alike: for each template and the very data it renders
// with, check() gives an error exactly when rendering fails or prints an error marker. The
// cases sit on the rules both share: record field names, how constants read, argument counts
// and conversions, null arguments, printf directives and verbs, and the kinds the built-ins
// and range take.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <quilvaron/template.h>

namespace {

struct Case {
  const char* tmpl;
  const char* json;  // the data; null: the record below
};

// A record whose field names begin with non-ASCII letters, upper- and lower-case.
quilvaron::Value record() {
  static const quilvaron::RecordType type("R", {"Ärger", "Ωmega", "ärger", "Name"});
  using quilvaron::Value;
  return Value::record(type, {Value::text("a"), Value::text("o"), Value::text("l"), Value::text("n")});
}

struct Outcome {
  bool checkError = false;
  bool renderFault = false;
  std::string detail;
  std::vector<std::string> errorPlaces;  // "LINE:COLUMN" of each check error
  std::string runPlace;                  // of the first failure or marker executeAll meets
};

std::string place(const quilvaron::Finding& f) { return std::to_string(f.line) + ":" + std::to_string(f.column); }

Outcome run(const Case& c) {
  Outcome o;
  quilvaron::TemplateSet set;
  quilvaron::addGeneratorFunctions(set);
  quilvaron::Error error;
  if (!set.parse("t.tmpl", c.tmpl, error)) {
    o.detail = "parse: " + error.text;
    return o;
  }
  quilvaron::Value data = record();
  if (c.json) {
    std::string bad = quilvaron::decodeJson(c.json, data);
    if (!bad.empty()) {
      o.detail = "data: " + bad;
      return o;
    }
  }
  quilvaron::CheckOptions options;
  options.entries = {"t.tmpl"};
  options.data = quilvaron::DataShape::sample(data);
  for (const quilvaron::Finding& f : quilvaron::check(set, options))
    if (f.severity == quilvaron::Finding::Severity::Error) {
      o.checkError = true;
      o.errorPlaces.push_back(place(f));
      o.detail += "check: " + f.check + " at " + place(f) + ": " + f.message + "\n";
    }
  std::string out;
  if (!set.execute("t.tmpl", data, out, error)) {
    o.renderFault = true;
    o.detail += "render: " + error.text + "\n";
  } else if (out.find("%!") != std::string::npos) {
    o.renderFault = true;
    o.detail += "render: " + out + "\n";
  }
  std::string all;
  std::vector<quilvaron::Finding> met = set.executeAll("t.tmpl", data, all);
  if (!met.empty()) {
    o.runPlace = place(met[0]);
    o.detail += "run: " + o.runPlace + ": " + met[0].message + "\n";
  }
  return o;
}

const Case kCases[] = {
    // record field names: reachable when they begin with an upper-case letter, ASCII or not
    {"{{.Ärger}} {{.Ωmega}} {{.Name}}", nullptr},
    {"{{.ärger}}", nullptr},
    {"{{.Nope}}", nullptr},
    // constants: hexadecimal integers, doubles, characters, overflow
    {"{{eq 0x1E 30}} {{eq 0X1e 30}} {{printf \"%d\" 0x1E}}", "{}"},
    {"{{eq 0x1p4 16}}", "{}"},
    {"{{eq 1e3 1000.0}} {{eq 1_000 1000}} {{eq 'a' 97}}", "{}"},
    {"{{print 18446744073709551615}}", "{}"},
    {"{{title 0x41}}", "{}"},
    // argument counts, the piped value counting as the last argument
    {"{{title \"a\" \"b\"}}", "{}"},
    {"{{\"a\" | title}} {{printf \"%s\" | print}}", "{}"},
    {"{{\"a\" | title \"b\"}}", "{}"},
    {"{{ne 1}}", "{}"},
    // null: which parameters take nil or a missing value
    {"{{isPresent nil}} {{isPresent .missing}} {{neq nil .missing}} {{len .m}}", R"({"m": {}})"},
    {"{{title nil}}", "{}"},
    {"{{title .missing}}", "{}"},
    {"{{len nil}}", "{}"},
    {"{{isPresent .n}}", R"({"n": null})"},
    // conversions of JSON values to parameters
    {"{{title .a}}", R"({"a": 1})"},
    {"{{title .a}} {{isInt .b}} {{isPresent .c}}", R"({"a": "x", "b": 2, "c": {"k": 1}})"},
    {"{{.a | title}}", R"({"a": null})"},
    // printf: directives, operand indexes, stars, verbs by kind
    {"{{printf \"%[2]*[1]d|%-5s|%+.2f|%x|%q|%U\" 7 3 \"ab\" 1.5 .t .t 65}}", R"({"t": "é"})"},
    {"{{printf \"%[2]5d\" 1 2}}", "{}"},
    {"{{printf \"%.[2]d\" 1 2}}", "{}"},
    {"{{printf \"%[3]d\" 1 2}}", "{}"},
    {"{{printf \"%*d\" .w 1}}", R"({"w": 5})"},
    {"{{printf \"%d %s\" 1}}", "{}"},
    {"{{printf \"%d\" 1 2}}", "{}"},
    {"{{printf \"%!\" 1}}", "{}"},
    {"{{printf \"%5\"}}", "{}"},
    {"{{printf \"%d\" .a}}", R"({"a": 2})"},
    {"{{printf \"%s %t %v %T\" .a .b .c .c}}", R"({"a": "x", "b": true, "c": null})"},
    {"{{printf \"%s\" .missing}}", "{}"},
    {"{{printf \"%p\" .l}}", R"({"l": [1]})"},
    {"{{printf \"%p\" .a}}", R"({"a": 1})"},
    {"{{printf \"%w\" .a}}", R"({"a": 1})"},
    // comparisons
    {"{{eq .a 1}}", R"({"a": 1})"},
    {"{{eq .a 1.0}} {{lt .s \"b\"}} {{eq .b true}}", R"({"a": 1, "s": "a", "b": false})"},
    {"{{lt .b .b}}", R"({"b": true})"},
    {"{{gt .missing 1.0}}", "{}"},
    {"{{eq (index \"a\" 0) 97}} {{lt (index \"a\" 0) 98}}", "{}"},
    // len, index, slice, range
    {"{{len .a}}", R"({"a": 1.5})"},
    {"{{len .s}} {{len .l}} {{len .m}}", R"({"s": "ab", "l": [], "m": {}})"},
    {"{{index .m \"k\"}} {{index .l 0}} {{index .s 0}}", R"({"m": {"k": 1}, "l": [1], "s": "x"})"},
    {"{{index .m 0}}", R"({"m": {"k": 1}})"},
    {"{{index .n 0}}", R"({"n": 3})"},
    {"{{slice .s 1 2 3}}", R"({"s": "abc"})"},
    {"{{slice .l 0 1 1}} {{slice .s 1}}", R"({"l": [1], "s": "abc"})"},
    {"{{range .s}}{{end}}", R"({"s": "abc"})"},
    {"{{range .missing}}{{end}}{{range .l}}{{end}}{{range .m}}{{end}}", R"({"l": [1], "m": {"k": 1}})"},
    {"{{range print 1}}{{end}}", "{}"},
    // printf of a list, map or record: the verb is applied to each element, key and field
    {"{{printf \"%d\" .k}}", R"({"k": {"a": 1}})"},
    {"{{printf \"%x\" .l}}", R"({"l": [true]})"},
    {"{{printf \"%d\" .}}", nullptr},
    {"{{printf \"%s\" .}} {{printf \"%x\" .}}", nullptr},
    {"{{printf \"%s\" .l}}", R"({"l": [1, "a"]})"},
    {"{{printf \"%s\" .l}} {{printf \"%x\" .m}}", R"({"l": ["a", "b"], "m": {"a": 1.5, "b": "c"}})"},
    {"{{printf \"%d\" .l}} {{printf \"%d\" .m}} {{printf \"%t\" .e}}", R"({"l": [], "m": {}, "e": [[]]})"},
    {"{{printf \"%s\" .l}}", R"({"l": ["a", null]})"},
    {"{{printf \"%s\" .m}}", R"({"m": {"a": null}})"},
    {"{{printf \"%s\" .l}}", R"({"l": [["a"], [1]]})"},
    {"{{printf \"%s\" .l}} {{printf \"%v %T %p\" .m .m .m}}", R"({"l": [["a"], {"k": "b"}], "m": {"a": [null]}})"},
    {"{{printf \"%t\" .m}}", R"({"m": {"a": true}})"},
    {"{{printf \"%d\" .m.a}}", R"({"m": {"a": {"b": [1]}}})"},
    // a fault met right after a function or pipeline is placed at the word evaluated last
    {"{{print.P}}", "{}"},
    {"{{(print \"x\").P}}", "{}"},
    {"{{title (print).P}}", "{}"},
    {"{{title (1)}}", "{}"},
    {"{{title (print | len)}}", "{}"},
    {"{{\"a\" | slice (print \"ab\")}}", "{}"},
};

TEST(CheckerAndRenderer, AgreeOnEveryCase) {
  for (const Case& c : kCases) {
    Outcome o = run(c);
    EXPECT_EQ(o.detail.find("parse: "), std::string::npos) << o.detail;
    EXPECT_EQ(o.detail.find("data: "), std::string::npos) << o.detail;
    EXPECT_EQ(o.checkError, o.renderFault) << c.tmpl << "  with  " << (c.json ? c.json : "the record") << "\n"
                                           << o.detail;
    // Where both find the fault, the checker places it where rendering reports it.
    if (o.checkError && !o.runPlace.empty()) {
      EXPECT_TRUE(std::find(o.errorPlaces.begin(), o.errorPlaces.end(), o.runPlace) != o.errorPlaces.end())
          << c.tmpl << "  with  " << (c.json ? c.json : "the record") << "\n"
          << o.detail;
    }
  }
}

// The field whose name begins with a non-ASCII upper-case letter renders and is no
// unknown-field; the lower-case one fails both ways with the same words.
TEST(CheckerAndRenderer, NonAsciiFieldNames) {
  Outcome upper = run({"{{.Ärger}}{{.Ωmega}}", nullptr});
  EXPECT_FALSE(upper.checkError) << upper.detail;
  EXPECT_FALSE(upper.renderFault) << upper.detail;
  Outcome lower = run({"{{.ärger}}", nullptr});
  EXPECT_NE(lower.detail.find("check: unknown-field"), std::string::npos) << lower.detail;
  EXPECT_NE(lower.detail.find("ärger is an unexported field of struct type R"), std::string::npos) << lower.detail;
}

}  // namespace
