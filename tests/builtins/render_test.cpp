// Built-in and program functions reached from templates: argument conversion, piped values,
// slots and absent values as the engine hands them over.
#include <gtest/gtest.h>

#include <string>

#include "template/api_bridge.h"
#include "template/exec/exec.h"
#include "template/set.h"
#include "tools/jsonschema/schema.h"
#include "tools/main/config.h"
#include "template/generator/functions.h"

using namespace qvgen;  // the generator's code

namespace {

// The record of a run on a widget schema with a few key fields of every JSON kind.
const quilvaron::tmpl::Value& record() {
  // Built once, on first use: the schema is parsed, then the record is made with package net, key
  // fields holding each JSON kind, and widgetname as the last argument. The empty fourth argument
  // leaves .KeyFieldsBound with no members, as the len and isPresent cases show.
  static const Config config = [] {
    jsonschema::Root root;
    std::string err = jsonschema::Parse(R"({"id": "widget", "properties": {
        "widgetname": {"type": "string"}, "port": {"type": "integer"},
        "Port_Range": {"type": "number"}, "state": {"type": "string", "readonly": true}}})",
                                        root);
    // A parse error is reported here, but the record is still built from whatever root holds.
    EXPECT_EQ(err, "");
    return getConfigFromSchema("net", root.schema,
                               R"({"name": "w1", "port": 80, "a": 1, "b": 1.0, "c": "1", "nul": null,
                                   "list": [1, "x", null], "list2": [1], "obj": {"k": null}, "t": true})",
                               "", "widgetname");
  }();
  // Also converted only once, so every render shares this value and the returned reference stays
  // valid.
  static const quilvaron::tmpl::Value value = quilvaron::detail::ValueAccess::in(configValue(config));
  return value;
}

struct Rendered {
  bool ok;
  std::string text;  // the output, or the error
};

// A fresh set for each source, with the generator's functions added, so a definition in one case
// never reaches another. A parse failure is marked "parse: " so it cannot be taken for a run
// failure.
Rendered render(const std::string& source) {
  quilvaron::tmpl::Set set;
  quilvaron::tmpl::addGeneratorFunctions(set.functions());
  std::string error;
  if (!set.parse("t", source, error)) return {false, "parse: " + error};
  quilvaron::tmpl::StringOutput out;
  bool ok = quilvaron::tmpl::execute(set, "t", out, record(), error);
  return {ok, ok ? out.str() : error};
}

struct Case {
  const char* source;
  const char* expected;
};

// The text is compared only when the run succeeded, so a failure is reported once, together with
// its error.
void expectOutputs(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Rendered r = render(c.source);
    EXPECT_TRUE(r.ok) << c.source << ": " << r.text;
    if (r.ok) {
      EXPECT_EQ(r.text, c.expected) << c.source;
    }
  }
}

// Each failure is checked by the end of the report, which names the function and its text.
void expectFailures(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Rendered r = render(c.source);
    EXPECT_FALSE(r.ok) << c.source << " rendered " << r.text;
    // For example, "error calling index: index out of range: 3" must end the report after a colon
    // and a space; the template name and position before it are not checked.
    const std::string suffix = std::string(": ") + c.expected;
    EXPECT_TRUE(r.text.size() >= suffix.size() &&
                r.text.compare(r.text.size() - suffix.size(), suffix.size(), suffix) == 0)
        << c.source << "\n  got:  " << r.text << "\n  want: ..." << suffix;
  }
}

}  // namespace

// A null key field prints as <no value>, while print of a missing one shows <nil>. A byte from
// index prints as a number. print puts a space only between two operands that are neither of them
// texts, so "a" 1 2 "b" gives "a1 2b". html and urlquery join several arguments the same way
// before escaping.
TEST(RenderBuiltins, Results) {
  expectOutputs({
      {"{{and 1 0 2}}", "0"},
      {"{{and 1 2}}", "2"},
      {"{{or 0 \"\" \"x\"}}", "x"},
      {"{{or .BindingName \"none\"}}", "none"},
      {"{{or .KeyFields.nul .KeyFields.port}}", "80"},
      {"{{and .KeyFields.port .KeyFields.nul}}", "<no value>"},
      {"{{not .KeyFields.missing}}", "true"},
      {"{{len \"h\xC3\xA9llo\"}}", "6"},
      {"{{len .KeyFieldsBound}}", "0"},
      {"{{len .KeyFields.list}}", "3"},
      {"{{index .Fields \"nosuch\"}}", ""},
      {"{{index .Fields \"portrange\"}}", "Float64"},
      {"{{index .KeyFields \"nosuch\"}}", "<no value>"},
      {"{{index .KeyFields \"list\" 1}}", "x"},
      {"{{index .KeyFields.list 2}}", "<no value>"},
      {"{{index \"abc\" 1}}", "98"},
      {"{{eq (index \"abc\" 0) 97}}", "true"},
      {"{{lt -1 (index \"a\" 0)}}", "true"},
      {"{{eq .TfName \"x\" .TfName}}", "true"},
      {"{{eq 1 1 \"x\"}}", "true"},
      {"{{eq true true}}", "true"},
      {"{{eq .KeyFields.port 80.0}}", "true"},
      {"{{lt \"B\" \"a\"}}", "true"},
      {"{{lt \"a\" \"ab\"}}", "true"},
      {"{{ge 2 1}} {{gt 1 1}} {{le 1 1}} {{ne \"a\" \"b\"}}", "true false true true"},
      {"{{slice \"abcdef\" 1 3}}", "bc"},
      {"{{slice \"abc\" 3}}", ""},
      {"{{slice .KeyFields.list 1}}", "[x <nil>]"},
      {"{{html \"<a href=\\\"x\\\">\"}}", "&lt;a href=&#34;x&#34;&gt;"},
      {"{{html .KeyFields.missing}}", "&lt;no value&gt;"},
      {"{{print .KeyFields.missing}}", "<nil>"},
      {"{{print \"a\" 1 2 \"b\"}}", "a1 2b"},
      {"{{println 1 \"a\"}}", "1 a\n"},
      {"{{printf \"%s-%d\" .TfName 3}}", "widget-3"},
      {"{{\"x\" | printf}}", "x"},
      {"{{.TfName | printf \"%s!\"}}", "widget!"},
      {"{{html 1 2}}", "1 2"},
      {"{{js \"it's <b>\"}}", "it\\'s \\x3Cb\\x3E"},
      {"{{urlquery \"a b&c/\xC3\xA9\"}}", "a+b%26c%2F%C3%A9"},
      {"{{urlquery .KeyFields.nul \"x\"}}", "%3Cno+value%3Ex"},
  });
}

// Arguments are evaluated before the function runs, so and fails on index even though its first
// argument is false. The literal 80 is an int and the field port a double, so eq refuses to
// compare them.
TEST(RenderBuiltins, Failures) {
  expectFailures({
      {"{{and false (index \"abc\" 5)}}", "error calling index: index out of range: 5"},
      {"{{index \"abc\" 3}}", "error calling index: index out of range: 3"},
      {"{{index .KeyFields.list -1}}", "error calling index: index out of range: -1"},
      {"{{index .KeyFields \"nul\" 0}}", "error calling index: index of nil pointer"},
      {"{{index .KeyFields 1}}", "error calling index: value has type int; should be text"},
      {"{{eq .KeyFields.port 80}}", "error calling eq: incompatible types for comparison"},
      {"{{eq 1 2 \"x\"}}", "error calling eq: incompatible types for comparison"},
      {"{{le true true}}", "error calling le: invalid type for comparison"},
      {"{{eq .KeyFields.missing \"x\"}}", "error calling eq: invalid type for comparison"},
      {"{{eq 1}}", "error calling eq: missing argument for comparison"},
      {"{{slice \"abc\" 1 2 3}}", "error calling slice: cannot 3-index slice a string"},
      {"{{slice \"abc\" 2 1}}", "error calling slice: invalid slice index: 2 > 1"},
      {"{{slice \"abc\" 1 2 3 4}}", "error calling slice: too many slice indexes: 4"},
      {"{{len 3}}", "error calling len: len of type int"},
      {"{{len .KeyFields.missing}}", "error calling len: len of untyped nil"},
      {"{{call .TfName}}", "error calling call: non-function of type text"},
      {"{{call .KeyFields.nul}}", "error calling call: call of nil"},
  });
}

// isInt is true for 3.5 because it is a double, and false for the byte from index. neq finds a
// missing key and a null field equal, but a missing key and an empty text unequal. The key fields
// a and b, written 1 and 1.0, decode to the same value. A template called with no data sees nil,
// and isPresent of nil is false.
TEST(RenderProgramFunctions, ArgumentsAsConverted) {
  expectOutputs({
      {"{{.TfName | title}} {{title .TfName}} {{lower \"Port_Range\"}}", "Widget Widget port_range"},
      {"{{title .KeyFields.name}}", "W1"},
      {"{{isInt 3}} {{isInt 3.5}} {{isInt \"3\"}} {{isInt true}}", "true true false false"},
      {"{{isInt .KeyFields.port}} {{isInt .KeyFields.missing}} {{isInt .KeyFields.nul}}", "true false false"},
      {"{{isInt (index \"a\" 0)}}", "false"},
      {"{{neq .TfName \"widget\"}} {{neq .KeyFields.missing .KeyFields.nul}}", "false false"},
      {"{{neq .KeyFields.missing \"\"}} {{neq 1 1.0}} {{neq (index \"a\" 0) 97}}", "true true true"},
      {"{{neq .KeyFields.a .KeyFields.b}} {{neq .KeyFields.a .KeyFields.c}}", "false true"},
      {"{{neq .Fields .KeyFields}}", "true"},
      {"{{isPresent .KeyFields}} {{isPresent .KeyFieldsBound}} {{isPresent .KeyFields.obj}}", "true false true"},
      {"{{isPresent .KeyFields.missing}} {{isPresent nil}} {{.KeyFields.nul | isPresent}}", "false false false"},
      {"{{define \"d\"}}{{isPresent .}}{{end}}{{template \"d\"}}", "false"},
  });
}

// isPresent accepts only a key-field map, so a text map, a text or a null field fails its argument
// conversion, and a literal text is reported with its quoted value. title takes only a text, and
// its report differs for a field of another type, a missing field and a literal number.
TEST(RenderProgramFunctions, Failures) {
  expectFailures({
      {"{{neq .KeyFields .KeyFieldsBound}}",
       "error calling neq: runtime error: comparing uncomparable type map[text]json"},
      {"{{neq .KeyFields.list .KeyFields.list2}}",
       "error calling neq: runtime error: comparing uncomparable type []json"},
      {"{{isPresent .Fields}}", "wrong type for value; expected map[text]json; got map[text]text"},
      {"{{isPresent .TfName}}", "wrong type for value; expected map[text]json; got text"},
      {"{{isPresent .KeyFields.nul}}", "wrong type for value; expected map[text]json; got json"},
      {"{{isPresent \"abc\"}}", "can't handle \"abc\" for arg of type map[text]json"},
      {"{{title .KeyFields.port}}", "wrong type for value; expected text; got double"},
      {"{{title .KeyFields.missing}}", "invalid value; expected text"},
      {"{{title 3}}", "expected string; found 3"},
  });
}
