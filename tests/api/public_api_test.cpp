// The public engine API: value factories that refuse what the value model forbids, JSON
// decoding, functions with state, the three kinds of output, and reports whole and in pieces.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quilvaron/template.h"
#include "tests/api/render_text.h"

namespace {

using quilvaron::Error;
using quilvaron::Kind;
using quilvaron::Param;
using quilvaron::TemplateSet;
using quilvaron::Value;
using Args = std::span<const Value>;

// Parses one text as "t" and renders it; the output, or "ERROR " and the report.
std::string render(TemplateSet& set, const std::string& text, const Value& data) {
  return testing_support::renderText(set, text, data);
}
std::string render(const std::string& text, const Value& data) { return testing_support::renderText(text, data); }

TEST(PublicValues, FactoriesKeepTheValueModel) {
  Value m = Value::jsonMap({{"b", Value::number(2)}, {"a", Value::text("x")}, {"n", Value::nothing()}});
  EXPECT_EQ(render("{{range $k, $v := .}}{{$k}}={{$v}} {{end}}{{.a}}", m), "a=x b=2 n=<no value> x");
  EXPECT_EQ(m.entry(0).first, "a");
  EXPECT_EQ(m.get("b").asDouble(), 2);
  EXPECT_EQ(m.get("n").kind(), Kind::Nothing);
  EXPECT_TRUE(m.get("zz").isAbsent());

  Value t = Value::textMap({{"z", "1"}, {"y", "2"}});
  EXPECT_EQ(render("{{.}} {{.y}}", t), "map[y:2 z:1] 2");

  EXPECT_THROW(Value::jsonMap({{"a", Value::number(1)}, {"a", Value::number(2)}}), std::invalid_argument);
  EXPECT_THROW(Value::textMap({{"k", "1"}, {"k", "1"}}), std::invalid_argument);
  EXPECT_THROW(Value::jsonList({Value::absent()}), std::invalid_argument);
  EXPECT_THROW(Value::jsonMap({{"k", Value::absent()}}), std::invalid_argument);
  // A list element reached through a map stands for the JSON value it holds.
  Value list = Value::jsonList({Value::number(1), m, Value::boolean(true)});
  EXPECT_EQ(Value::jsonList({list.at(1)}).at(0).get("a").asText(), "x");
  EXPECT_EQ(render("{{len .}}", Value::jsonMapUnset()), "0");
}

TEST(PublicValues, ListWindowsAndRecords) {
  Value list = Value::jsonList({Value::number(0), Value::number(1), Value::number(2), Value::number(3)});
  Value w = list.window(1, 2, 3);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(w.capacity(), 2u);
  EXPECT_EQ(render("{{.}} {{slice . 0 2}}", w), "[1] [1 2]");
  EXPECT_EQ(w.window(0, 2).at(1).asDouble(), 2);
  EXPECT_THROW(w.window(0, 3), std::out_of_range);
  EXPECT_THROW(list.window(2, 1, 3), std::out_of_range);
  EXPECT_THROW(Value::text("x").window(0, 0), std::invalid_argument);

  quilvaron::RecordType type("Item", {"Name", "Count", "hidden"});
  Value r = Value::record(type, {Value::text("bolt"), Value::integer(3), Value::boolean(true)});
  EXPECT_EQ(render("{{.Name}} {{.Count}} {{printf \"%T\" .}}", r), "bolt 3 Item");
  EXPECT_EQ(r.field("Count").asInt(), 3);
  EXPECT_THROW(Value::record(type, {Value::text("only one")}), std::invalid_argument);
  EXPECT_THROW(quilvaron::RecordType("R", {"A", "A"}), std::invalid_argument);
}

TEST(PublicValues, DecodeJsonAsKeyFieldsAre) {
  struct Case {
    std::string json, printed, error;
  };
  const Case cases[] = {
      {R"({"b":[1,"x",null],"a":{"z":true},"a":2})", "map[a:2 b:[1 x <nil>]]", ""},
      {R"([1e400, 2])", "[<nil> 2]", "cannot decode number 1e400 into a double at [0]"},
      {"null", "<nil>", ""},
      {"[1,", "unchanged", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Value v = Value::text("unchanged");
    EXPECT_EQ(quilvaron::decodeJson(c.json, v), c.error) << c.json;
    EXPECT_EQ(v.format(), c.printed) << c.json;
  }
}

// Texts are borrowed from a kept document only where decoding would not change them; keys
// are copied once per distinct key; objects with the keys of the object before (in another
// order, repeated, or the same count of other keys) are each sorted on their own.
TEST(PublicValues, DecodeJsonKeptOrCopied) {
  struct Case {
    std::string json, printed;
  };
  const Case cases[] = {
      {"[\"caf\xC3\xA9 \xE6\x9D\xB1\xF0\x9F\x98\x80\", \"a\xFF\", \"\xE2\x82\", \"\xED\xA0\x80\", \"\xC3\xA9\\n\"]",
       "[caf\xC3\xA9 \xE6\x9D\xB1\xF0\x9F\x98\x80 a\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9\n]"},
      {"{\"\xC3\xA9\": 1, \"\xFF\": 2, \"e\\u0301\": 3}", "map[e\xCC\x81:3 \xC3\xA9:1 \xEF\xBF\xBD:2]"},
      {R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"b":8},{"c":9,"d":0},{"b":1,"a":2,"b":3}])",
       "[map[a:2 b:1] map[a:4 b:3] map[a:5 b:6] map[b:8] map[c:9 d:0] map[a:2 b:3]]"},
      {R"([{"k\u0031":1,"k\u0032":2},{"k2":3,"k1":4},{"k\u0032":5,"k\u0031":6}])",
       "[map[k1:1 k2:2] map[k1:4 k2:3] map[k1:6 k2:5]]"},
  };
  for (const Case& c : cases) {
    Value copied, kept;
    quilvaron::JsonError error;
    ASSERT_TRUE(quilvaron::decodeJson(c.json, copied, error)) << c.json << ": " << error.text();
    auto text = std::make_shared<std::string>(c.json);
    ASSERT_TRUE(quilvaron::decodeJson(*text, text, kept, error)) << c.json << ": " << error.text();
    text.reset();  // the value keeps the text alive
    EXPECT_EQ(copied.format(), c.printed) << c.json;
    EXPECT_EQ(kept.format(), c.printed) << c.json;
  }
}

TEST(PublicFunctions, CarryStateAndTakeTheirDeclaredKinds) {
  TemplateSet set;
  int calls = 0;
  set.addFunction("next", {}, [&calls](Args, Value& result, std::string&) {
    result = Value::integer(++calls);
    return true;
  });
  set.addVariadicFunction("sum", {Param::Int}, [](Args args, Value& result, std::string&) {
    int64_t total = 0;
    for (const Value& a : args) total += a.asInt();
    result = Value::integer(total);
    return true;
  });
  set.addFunction("fail", {Param::Text}, [](Args args, Value&, std::string& error) {
    error = "refused " + std::string(args[0].asText());
    return false;
  });
  EXPECT_EQ(render(set, "{{next}}{{next}} {{sum}} {{sum 1 2 3 4 5 6}}", Value()), "12 0 21");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(render("{{sum 1}}", Value()), "ERROR template: t:1: function \"sum\" not defined");

  TemplateSet other;
  other.addFunction("fail", {Param::Text}, [](Args args, Value&, std::string& error) {
    error = "refused " + std::string(args[0].asText());
    return false;
  });
  EXPECT_EQ(render(other, "{{fail 3}}", Value()),
            "ERROR template: t:1:7: executing \"t\" at <3>: expected string; found 3");
  EXPECT_EQ(render(set, "x{{fail \"it\"}}", Value()),
            "ERROR template: t:1:3: executing \"t\" at <fail \"it\">: error calling fail: refused it");
  EXPECT_THROW(set.addFunction("late", {}, [](Args, Value&, std::string&) { return true; }), std::logic_error);
}

TEST(PublicFunctions, ArgumentsOutliveTheirSet) {
  // A function may keep what it was given: constants of the template included, after the set
  // that parsed them is gone (the sanitizer build reads freed memory otherwise).
  std::vector<Value> kept;
  {
    TemplateSet set;
    set.addVariadicFunction("keep", {Param::Any}, [&kept](Args args, Value& result, std::string&) {
      kept.assign(args.begin(), args.end());
      result = Value::text("");
      return true;
    });
    EXPECT_EQ(render(set, "{{keep \"constant text\" `raw text` .name}}", Value::jsonMap({{"name", Value::text("data")}})), "");
  }
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].asText(), "constant text");
  EXPECT_EQ(kept[1].asText(), "raw text");
  EXPECT_EQ(kept[2].asText(), "data");
}

// A parse failure names the 1-based byte column of the token the parser stopped at, on the
// report's line; a failure without a place has line and column 0.
TEST(PublicErrors, ParseFailuresCarryTheirColumn) {
  struct Case {
    const char* text;
    size_t line;
    size_t column;
  };
  const Case cases[] = {
      {"{{range .}}\n{{lenn .}}", 2, 3},   // the unknown function
      {"{{ $y }}", 1, 4},                  // the undefined variable
      {"x\n  {{if}}{{end}}", 2, 7},        // the "}}" where the value was missing
      {"{{.a 1.2.3}}", 1, 9},              // the bad operand
      {"{{\"abc}}", 1, 3},                 // the unterminated string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateSet set;
    Error error;
    ASSERT_FALSE(set.parse("p", c.text, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
  }
  TemplateSet set;
  Error error;
  std::string out;
  EXPECT_FALSE(set.execute("nosuch", Value(), out, error));
  EXPECT_EQ(error.stage, Error::Stage::Lookup);
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(error.column, 0u);
}

// Each parse hint carries the place it points to (1-based; its text writes the column from
// 0, as reports do); a hint that names no place has none.
TEST(PublicErrors, ParseHintsCarryThePlaceTheyName) {
  struct Case {
    const char* text;
    std::vector<quilvaron::Hint> hints;
  };
  const Case cases[] = {
      {"{{with .}}x", {{"the with opened at r.tmpl:1:0 is not closed; add {{end}}", "r.tmpl", 1, 1}}},
      {"{{lenn .}}", {{"did you mean len?", "", 0, 0}}},
      {"a\n{{if .}}{{range .}}\n  {{with .}}",
       {{"the with opened at r.tmpl:3:2 is not closed; add {{end}}", "r.tmpl", 3, 3},
        {"2 enclosing structures are not closed either; the innermost is the range opened at r.tmpl:2:8", "r.tmpl",
         2, 9}}},
      // Of two places, the one the hint is about: the {{end}} that closed, the first {{else}}.
      {"{{if .}}{{end}}\n{{end}}",
       {{"nothing is open here; the last {{end}}, at r.tmpl:1:8, closed the if opened at r.tmpl:1:0", "r.tmpl", 1,
         9}}},
      {"{{if .}}a{{else}}b{{else}}c{{end}}",
       {{"the if opened at r.tmpl:1:0 already has its {{else}}, at r.tmpl:1:9", "r.tmpl", 1, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateSet set;
    Error error;
    ASSERT_FALSE(set.parse("r.tmpl", c.text, error));
    EXPECT_EQ(error.hints, c.hints);
  }
}

// The checker's hints that name a place carry it too.
TEST(PublicErrors, FindingHintsCarryThePlaceTheyName) {
  TemplateSet set;
  Error error;
  ASSERT_TRUE(set.parse("a.tmpl", "x\n  {{define \"d\"}}a{{end}}", error));
  ASSERT_TRUE(set.parse("b.tmpl", "{{define \"d\"}}b{{end}}", error));
  std::vector<quilvaron::Hint> hints;
  for (const quilvaron::Finding& f : quilvaron::check(set, {}))
    if (f.check == "duplicate-template") hints = f.hints;
  EXPECT_EQ(hints, (std::vector<quilvaron::Hint>{
                       {"the first definition: a.tmpl:2:2", "a.tmpl", 2, 3},
                       {"the one the set keeps: b.tmpl:1:0 (the file parsed later wins)", "b.tmpl", 1, 1}}));
}

struct Refusing : quilvaron::Sink {
  std::string taken;
  bool write(std::string_view data, std::string& error) override {
    taken.append(data);
    error = "write sink: full";
    return false;
  }
};

TEST(PublicErrors, ReportsComeWholeAndInPieces) {
  TemplateSet set("things");
  Error error;
  EXPECT_FALSE(set.parse("p.tmpl", "line\n{{end}}", error));
  EXPECT_EQ(error.stage, Error::Stage::Parse);
  EXPECT_EQ(error.text, "template: p.tmpl:2: unexpected {{end}}");
  EXPECT_EQ(error.file, "p.tmpl");
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.message, "unexpected {{end}}");
  EXPECT_TRUE(error.hints.empty());  // nothing was ever open: nothing useful to add

  EXPECT_FALSE(set.parse("q.tmpl", "{{range .}}\n{{lenn .}}", error));
  EXPECT_EQ(error.text, "template: q.tmpl:2: function \"lenn\" not defined");
  EXPECT_EQ(error.hints, (std::vector<quilvaron::Hint>{{"did you mean len?", "", 0, 0}}));

  ASSERT_TRUE(set.parse("e.tmpl", "ok\n  {{.a.b}}{{define \"d\"}}{{.x}}{{end}}", error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(set.has("d"));
  std::string out;
  Value data = Value::jsonMap({{"a", Value::number(1)}});
  EXPECT_FALSE(set.execute("e.tmpl", data, out, error));
  EXPECT_EQ(out, "ok\n  ");
  EXPECT_EQ(error.stage, Error::Stage::Execution);
  EXPECT_EQ(error.text, "template: e.tmpl:2:6: executing \"e.tmpl\" at <.a.b>: can't evaluate field b in type json");
  EXPECT_EQ(error.file, "e.tmpl");
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 7u);  // the report's "2:6" counts from 0
  EXPECT_EQ(error.templateName, "e.tmpl");
  EXPECT_EQ(error.node, ".a.b");
  EXPECT_EQ(error.message, "can't evaluate field b in type json");

  EXPECT_FALSE(set.execute("nope", data, out, error));
  EXPECT_EQ(error.stage, Error::Stage::Lookup);
  EXPECT_EQ(error.text, "template: no template \"nope\" associated with template \"things\"");
  EXPECT_EQ(error.templateName, "nope");
  EXPECT_EQ(error.message, "no template \"nope\" associated with template \"things\"");

  Refusing sink;
  EXPECT_FALSE(set.execute("e.tmpl", data, sink, error));
  EXPECT_EQ(sink.taken, "ok\n  ");
  EXPECT_EQ(error.stage, Error::Stage::Write);
  EXPECT_EQ(error.text, "write sink: full");
  EXPECT_EQ(error.message, "write sink: full");

  EXPECT_FALSE(set.execute("e.tmpl", data, -1, "closed", error));
  EXPECT_EQ(error.stage, Error::Stage::Write);
  EXPECT_EQ(error.text, "write closed: bad file descriptor");
}

TEST(PublicSets, RunOnEngineStack) {
  EXPECT_EQ(quilvaron::runOnEngineStack([] {
              TemplateSet set;
              return render(set, "{{define \"r\"}}{{if .}}{{template \"r\" slice . 1}}{{end}}{{end}}"
                                 "{{template \"r\" .}}done",
                            Value::jsonList(std::vector<Value>(5000, Value::nothing()))) == "done"
                         ? 7
                         : 0;
            }),
            7);
}

}  // namespace
