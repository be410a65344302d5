// What an embedding program gets beyond parse and execute: maps and lists of any kind, JSON
// decoding with options and places, strict keys, copies of a parsed set, template files, and
// the generator's functions and case rules.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quilvaron/template.h"
#include "tests/api/render_text.h"
#include "tests/program_run.h"

namespace {

using quilvaron::DataShape;
using quilvaron::Error;
using quilvaron::JsonError;
using quilvaron::JsonOptions;
using quilvaron::Kind;
using quilvaron::TemplateSet;
using quilvaron::Value;

std::string render(TemplateSet& set, const std::string& text, const Value& data) {
  return testing_support::renderText(set, text, data);
}
std::string render(const std::string& text, const Value& data) { return testing_support::renderText(text, data); }

// A map holding an integer, a record, a list of records and a text map, as C++ code builds it.
Value inventory() {
  quilvaron::RecordType item("Item", {"Name", "Count"});
  auto make = [&](const char* name, int64_t count) {
    return Value::record(item, {Value::text(name), Value::integer(count)});
  };
  return Value::jsonMap({
      {"total", Value::integer(1234567)},
      {"first", make("bolt", 3)},
      {"items", Value::jsonList({make("bolt", 3), make("nut", 1000000)})},
      {"labels", Value::textMap({{"k", "v"}})},
      {"z", Value::complex(1, 2)},
  });
}

TEST(EmbeddingData, MapsAndListsHoldAnyKind) {
  const Value data = inventory();
  struct Case {
    std::string text, out;
  };
  const Case cases[] = {
      {"{{.total}} {{printf \"%d %v %T\" .total .total .total}}", "1234567 1234567 1234567 int"},
      {"{{.first.Name}}:{{.first.Count}}", "bolt:3"},
      {"{{range $i, $e := .items}}{{$i}}={{$e.Name}}/{{$e.Count}} {{end}}", "0=bolt/3 1=nut/1000000 "},
      {"{{(index .items 1).Name}} {{len .items}} {{(index (slice .items 1) 0).Count}}", "nut 2 1000000"},
      {"{{.labels.k}} {{index .labels \"k\"}} {{.z}}", "v v (1+2i)"},
      {"{{eq .total 1234567}} {{eq .first.Count 3}} {{if .items}}some{{end}}", "true true some"},
      {"{{.}}", "map[first:{bolt 3} items:[{bolt 3} {nut 1000000}] labels:map[k:v] total:1234567 z:(1+2i)]"},
      {"{{printf \"%+v\" .items}}", "[{Name:bolt Count:3} {Name:nut Count:1000000}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.text, data), c.out) << c.text;

  // Parameters of integer kind take the integers a map holds.
  TemplateSet set;
  set.addFunction("double", {quilvaron::Param::Int}, [](std::span<const Value> args, Value& result, std::string&) {
    result = Value::integer(2 * args[0].asInt());
    return true;
  });
  EXPECT_EQ(render(set, "{{double .total}} {{double (index .items 1).Count}}", data), "2469134 2000000");

  // Reading back through the API gives the values put in.
  EXPECT_EQ(data.get("total").kind(), Kind::Int);
  EXPECT_EQ(data.get("items").at(1).field("Name").asText(), "nut");
  EXPECT_EQ(data.get("first").kind(), Kind::Record);
}

TEST(EmbeddingData, CheckerAndSymbolsSeeTheNewKinds) {
  TemplateSet set;
  Error error;
  ASSERT_TRUE(set.parse("t", "{{.first.Name}}{{.first.Missing}}{{range .items}}{{.Name}}{{end}}{{printf \"%d\" .total}}",
                        error));
  quilvaron::CheckOptions options;
  options.entries = {"t"};
  options.data = DataShape::sample(inventory());
  std::vector<quilvaron::Finding> findings = quilvaron::check(set, options);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].check, "unknown-field");
  EXPECT_EQ(findings[0].column, 24u);  // the step .Missing
  EXPECT_FALSE(quilvaron::symbols(set).empty());
}

TEST(EmbeddingJson, IntegersOnRequestAndPlacesOfFaults) {
  Value v;
  JsonError error;
  ASSERT_TRUE(quilvaron::decodeJson(R"({"big": 9007199254740993, "n": 1234567, "f": 1.5, "e": 1e2, "neg": -7})", v,
                                    error, JsonOptions{.integers = true}));
  EXPECT_EQ(render("{{.big}} {{.n}} {{.f}} {{.e}} {{.neg}} {{printf \"%T\" .n}}", v),
            "9007199254740993 1234567 1.5 100 -7 int");
  // Parameters of integer kind take them.
  TemplateSet set;
  set.addFunction("twice", {quilvaron::Param::Int}, [](std::span<const Value> args, Value& result, std::string&) {
    result = Value::integer(2 * args[0].asInt());
    return true;
  });
  EXPECT_EQ(render(set, "{{twice .n}} {{twice .neg}}", v), "2469134 -14");
  // Beyond 64 bits a whole number stays a double.
  ASSERT_TRUE(quilvaron::decodeJson("[18446744073709551616]", v, error, JsonOptions{.integers = true}));
  EXPECT_EQ(v.at(0).kind(), Kind::Double);
  // By default every number is a double, as the generator reads them.
  ASSERT_TRUE(quilvaron::decodeJson(R"({"big": 9007199254740993, "n": 1234567})", v, error));
  EXPECT_EQ(render("{{.big}} {{.n}}", v), "9.007199254740992e+15 1.234567e+06");

  struct Case {
    std::string json, message;
    size_t line, column;
  };
  const Case cases[] = {
      {"{\n  \"a\": 1,\n  }", "invalid character '}' looking for beginning of object key string", 3, 3},
      {"[1, 2", "unexpected end of JSON input", 1, 6},
      {"\n\n[tru]", "invalid character ']' in literal true (expecting 'e')", 3, 5},
      {"{\"x\": [1, 1e400]}", "cannot decode number 1e400 into a double at x[1]", 1, 11},
      {"{\"a\\u0062\": 1, \"a\\u0062\": {\"l\": [0, {\"k\": -1e400}]}}",
       "cannot decode number -1e400 into a double at ab.l[1].k", 1, 43},
      {"\xEF\xBB\xBF  ?", "invalid character '?' looking for beginning of value", 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_FALSE(quilvaron::decodeJson(c.json, v, error));
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.text(), std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.message);
    EXPECT_EQ(quilvaron::decodeJson(c.json, v), c.message);
  }
}

TEST(EmbeddingJson, ByteOrderMarkAndBorrowedTexts) {
  Value v;
  EXPECT_EQ(quilvaron::decodeJson("\xEF\xBB\xBF{\"a\": \"x\"}", v), "");
  EXPECT_EQ(v.get("a").asText(), "x");

  // Texts borrow from a kept document: they stay valid after every other owner let it go.
  auto doc = std::make_shared<std::string>(R"({"plain": "as written", "escaped": "tab\there", "list": ["a", "b"]})");
  JsonError error;
  ASSERT_TRUE(quilvaron::decodeJson(*doc, doc, v, error));
  std::weak_ptr<std::string> watch = doc;
  doc.reset();
  EXPECT_FALSE(watch.expired());  // the values hold it
  EXPECT_EQ(render("{{.plain}}|{{.escaped}}|{{index .list 1}}", v), "as written|tab\there|b");
  Value plain = v.get("plain");
  v = Value();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(plain.asText(), "as written");
  plain = Value();
  EXPECT_TRUE(watch.expired());  // and let it go with the last of them

  // Without a keeper the texts are copied.
  std::string temporary = R"(["copied"])";
  ASSERT_TRUE(quilvaron::decodeJson(temporary, nullptr, v, error));
  temporary.assign(temporary.size(), 'x');
  EXPECT_EQ(v.at(0).asText(), "copied");
}

TEST(EmbeddingJson, DocumentsKeepEveryMember) {
  // Keys out of order or repeated (the last one wins) at the top and below, a key too long to
  // be held beside its value, texts with escapes, empty containers.
  const std::string longKey(1u << 21, 'k');
  const std::string json = R"({"b": 1, "a": {"y": [], "x": {}, "y": [true, null, "t\u00e9"]}, ")" + longKey +
                           R"(": "long", "b": 2, "": "empty"})";
  Value v;
  ASSERT_EQ(quilvaron::decodeJson(json, v), "");
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.entry(0).first, "");
  EXPECT_EQ(v.entry(3).first.size(), longKey.size());
  EXPECT_EQ(v.get(longKey).asText(), "long");
  TemplateSet set;
  set.addFunction("longKey", {}, [&](std::span<const Value>, Value& result, std::string&) {
    result = Value::text(longKey);
    return true;
  });
  EXPECT_EQ(render(set, "{{.b}} {{.a}} {{index . longKey}} {{len .a.y}} {{printf \"%#v\" .a.x}}", v),
            "2 map[x:map[] y:[true <nil> t\u00e9]] long 3 map[text]json{}");
  EXPECT_EQ(render(set, "{{range $k, $v := .}}{{len $k}}:{{$v}} {{end}}", Value::jsonMap({{"a", v.get("a")}})),
            "1:map[x:map[] y:[true <nil> t\u00e9]] ");
}

TEST(EmbeddingJson, MembersReadInPlaceOutliveTheirContainer) {
  // Each call builds a new map that only the variable holds; members taken from it while it is
  // read in place are kept after the variable lets it go (the sanitizer build checks the reads).
  TemplateSet set;
  set.addFunction("fresh", {}, [](std::span<const Value>, Value& result, std::string&) {
    Value doc;
    std::string error = quilvaron::decodeJson(R"({"list": ["first", {"deep": "second"}], "name": "third"})", doc);
    result = Value::jsonMap({{"doc", doc}, {"text", Value::text("fourth")}});
    return error.empty();
  });
  const char* text =
      "{{$keep := 0}}{{$deep := 0}}{{$m := fresh}}"
      "{{range $m.doc.list}}{{$keep = .}}{{end}}{{with $x := index $m.doc.list 1}}{{$deep = .deep}}{{end}}"
      "{{range $i, $e := $m.doc.list}}{{$m = 0}}{{$i}}{{end}}"
      "{{$m = fresh}}{{$name := $m.doc.name}}{{$text := $m.text}}{{$m = 0}}"
      "{{$keep}} {{$deep}} {{$name}} {{$text}}";
  EXPECT_EQ(render(set, text, Value()), "01map[deep:second] second third fourth");
}

TEST(EmbeddingSets, StrictModeNamesTheMissingKey) {
  TemplateSet set;
  Error error;
  ASSERT_TRUE(set.parse("t", "{{.name}} {{.nmae}}", error));
  ASSERT_TRUE(set.parse("n", "{{.empty}}|{{index . \"gone\"}}|{{.labels.x}}", error));
  Value data = Value::jsonMap({{"name", Value::text("ann")}, {"empty", Value::nothing()},
                               {"labels", Value::textMap({{"k", "v"}})}});
  std::string out;
  ASSERT_TRUE(set.execute("t", data, out, error));
  EXPECT_EQ(out, "ann <no value>");

  set.setStrict(true);
  EXPECT_TRUE(set.strict());
  out.clear();
  EXPECT_FALSE(set.execute("t", data, out, error));
  EXPECT_EQ(out, "ann ");
  EXPECT_EQ(error.stage, Error::Stage::Execution);
  EXPECT_EQ(error.text, "template: t:1:12: executing \"t\" at <.nmae>: map has no entry for key \"nmae\"");
  EXPECT_EQ(error.message, "map has no entry for key \"nmae\"");
  // A present null and index are not missing keys; a text map's key is.
  out.clear();
  EXPECT_FALSE(set.execute("n", data, out, error));
  EXPECT_EQ(out, "<no value>|<no value>|");
  EXPECT_EQ(error.message, "map has no entry for key \"x\"");
}

TEST(EmbeddingSets, CopiesShareWhatWasParsed) {
  TemplateSet set("s");
  quilvaron::addGeneratorFunctions(set);
  Error error;
  ASSERT_TRUE(set.parse("t", "{{title .name}}{{.missing}}", error));
  Value data = Value::jsonMap({{"name", Value::text("ann")}});
  {
    TemplateSet copy = set;
    copy.setStrict(true);
    std::string out;
    ASSERT_TRUE(set.execute("t", data, out, error));
    EXPECT_EQ(out, "Ann<no value>");
    out.clear();
    EXPECT_FALSE(copy.execute("t", data, out, error));
    EXPECT_EQ(error.message, "map has no entry for key \"missing\"");
    // While shared, neither may change.
    EXPECT_THROW(copy.parse("u", "x", error), std::logic_error);
    EXPECT_THROW(set.parse("u", "x", error), std::logic_error);
    TemplateSet assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.has("t"));
  }
  // The copies are gone: the set is its own again.
  EXPECT_TRUE(set.parse("u", "x", error));
}

TEST(EmbeddingSets, TemplateFilesUnderTheirBaseNames) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("dir/a.tmpl", "a{{template \"b.tmpl\" .}}");
  work.write("b.tmpl", "b{{lower .}}");
  work.write("bad.tmpl", "{{range .}}\n{{lenn .}}");
  TemplateSet set;
  quilvaron::addGeneratorFunctions(set);
  Error error;
  const std::vector<std::string> files = {work.path("dir/a.tmpl"), work.path("b.tmpl")};
  ASSERT_TRUE(set.parseFiles(files, error)) << error.text;
  std::string out;
  ASSERT_TRUE(set.execute("a.tmpl", Value::text("XY"), out, error));
  EXPECT_EQ(out, "abxy");

  EXPECT_FALSE(set.parseFile(work.path("bad.tmpl"), error));
  EXPECT_EQ(error.stage, Error::Stage::Parse);
  EXPECT_EQ(error.text, "template: bad.tmpl:2: function \"lenn\" not defined");
  ASSERT_EQ(error.hints.size(), 1u);
  EXPECT_EQ(error.hints[0].text, "did you mean len?");

  const std::vector<std::string> withMissing = {work.path("b.tmpl"), work.path("none.tmpl"), work.path("bad.tmpl")};
  EXPECT_FALSE(set.parseFiles(withMissing, error));
  EXPECT_EQ(error.stage, Error::Stage::Read);
  EXPECT_EQ(error.text, "open " + work.path("none.tmpl") + ": no such file or directory");
  EXPECT_EQ(error.file, work.path("none.tmpl"));
  EXPECT_TRUE(error.hints.empty());
}

TEST(EmbeddingSets, GeneratorFunctionsAndCaseRules) {
  TemplateSet set;
  quilvaron::addGeneratorFunctions(set);
  Value data = Value::jsonMap({{"a", Value::text("hello wide_world")}, {"m", Value::jsonMap({{"k", Value::nothing()}})},
                               {"n", Value::integer(2)}});
  EXPECT_EQ(render(set, "{{title .a}} {{lower \"ÀB\"}} {{neq .n 2}} {{isInt .n}} {{isPresent .m}}", data),
            "Hello Wide_world àb false true true");
  EXPECT_EQ(quilvaron::titleCase("ǆemal ünal"), "ǅemal Ünal");
  EXPECT_EQ(quilvaron::lowerCase("ÀÉ\xFF"), "àé\xEF\xBF\xBD");
}

}  // namespace
