// The short paths of rendering: actions and conditions of one bare field or variable chain,
// read in place instead of evaluated as pipelines; numbers and booleans printed without the
// formatter; output written straight into the caller's string. Each must give what the
// general path gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/exec/exec.h"
#include "template/set.h"
#include "template/value/func.h"
#include "tests/values.h"

using namespace quilvaron::tmpl;
using namespace testvalues;

namespace {

const Value& data() {
  static const RecordType type{"Rec", {"Name", "Count", "Nil", "Keys", "Bound", "Fields", "Slot", "lower"}};
  static const Value record = [] {
    auto* r = new RecordObject;
    r->type = &type;
    static const Cell textContent = Cell::text("held", 4);
    r->fields = {T("widget"),
                 I(7),
                 Value::nothing(),
                 jmap({{"port", D(80)},
                       {"null", Value::nothing()},
                       {"obj", jmap({{"x", T("y")}, {"deep", jmap({{"z", B(false)}})}})},
                       {"list", jlist({D(1), Value::nothing()})}}),
                 Value::nilMap(),
                 tmap({{"a", "String"}}),
                 Value::slot(&textContent, nullptr),
                 T("hidden")};
    return Value::record(r);
  }();
  return record;
}

struct Result {
  std::string out, error;
};

Result render(const std::string& text, const Value& dot, bool strictKeys = false) {
  Set set;
  Result r;
  if (!set.parse("t", text, r.error)) return {"", "parse: " + r.error};
  StringOutput out;
  execute(set, "t", out, dot, r.error, nullptr, strictKeys);
  r.out = out.str();
  return r;
}

TEST(InPlace, ChainsGiveWhatPipelinesGive) {
  // `E` takes the short path where it can; `(E)` always evaluates the pipeline.
  const char* exprs[] = {".", ".Name", ".Count", ".Nil", ".Keys", ".Keys.port", ".Keys.null", ".Keys.missing",
                         ".Keys.obj.x", ".Keys.obj.deep.z", ".Keys.list", ".Bound", ".Bound.x", ".Fields.a",
                         ".Slot", "$", "$.Name", "$.Keys.obj", "$x", "$x.Keys.port", ".Keys.obj.x.y",
                         ".Keys.null.x", ".Nil.x", ".lower", ".Nope", ".Name.x", "$y", ".Keys.missing.x",
                         ".Keys.obj.nope", "$x.Keys.obj.nope.deeper"};
  for (const char* e : exprs) {
    std::string expr = e;
    for (const char* shape : {"{{$x := .}}[{{E}}]", "{{$x := .}}{{if E}}yes{{else}}no{{end}}",
                              "{{$x := .}}{{range $k, $v := E}}{{$k}}={{$v}};{{else}}none{{end}}",
                              "{{$x := .}}{{range E}}<{{.}}>{{else}}none{{end}}"}) {
      std::string direct = shape, general = shape;
      direct.replace(direct.find('E'), 1, expr);
      general.replace(general.find('E'), 1, "(" + expr + ")");
      for (bool strict : {false, true}) {
        Result a = render(direct, data(), strict), b = render(general, data(), strict);
        EXPECT_EQ(a.out, b.out) << direct;
        EXPECT_EQ(a.error.empty(), b.error.empty()) << direct << ": " << a.error << " / " << b.error;
      }
    }
  }
  // A range over a variable keeps its collection though the body assigns the variable.
  EXPECT_EQ(render("{{$x := .Keys.list}}{{range $x}}{{$x = 1}}[{{.}}]{{end}}{{$x}}", data()).out,
            "[1][<no value>]1");
  // Inside a range, dot and the variables stand for slots of the list.
  Value list = jlist({jmap({{"n", T("a")}}), Value::nothing(), jmap({{"n", D(2)}})});
  EXPECT_EQ(render("{{range $i, $e := .}}{{$i}}:{{.n}}/{{$e.n}}/{{.}} {{end}}", list).out,
            render("{{range $i, $e := .}}{{($i)}}:{{(.n)}}/{{($e.n)}}/{{(.)}} {{end}}", list).out);
}

TEST(InPlace, ArgumentsAndInvocationsGiveWhatFieldsGive) {
  // Function arguments and a template's data that are chains are found in place too; what
  // the function or template receives, and every failure, is what evaluating the field gives.
  struct Case {
    const char* text;
    bool strict;
    const char* want;
  } cases[] = {
      {"{{len .Keys}}", false, "4|"},
      {"{{len .Keys.obj}} {{len .Keys.list}} {{len .Name}} {{len .Fields}}", false, "2 2 6 1|"},
      {"{{len .Keys.missing}}", false,
       "|template: t:1:30: executing \"t\" at <len .Keys.missing>: error calling len: len of untyped nil"},
      {"{{len .Keys.missing}}", true,
       "|template: t:1:39: executing \"t\" at <.Keys.missing>: map has no entry for key \"missing\""},
      {"{{len .Keys.null}}", false,
       "|template: t:1:30: executing \"t\" at <len .Keys.null>: error calling len: len of untyped nil"},
      {"{{len .Count}}", false,
       "|template: t:1:30: executing \"t\" at <len .Count>: error calling len: len of type int"},
      {"{{len .Nil}}", false,
       "|template: t:1:30: executing \"t\" at <len .Nil>: error calling len: len of untyped nil"},
      {"{{len $.Keys.obj.x}}", false, "1|"},
      {"{{printf \"%d %v %s\" .Count .Keys.port .Keys.obj.x}}", false, "7 80 y|"},
      {"{{printf \"%s\" .Keys.null}}", false, "%!s(<nil>)|"},
      {"{{printf \"%s\" .Keys.port}}", false, "%!s(double=80)|"},
      {"{{printf \"%d\" .Keys.missing}}", false, "%!d(<nil>)|"},
      {"{{printf \"%d\" .Keys.missing}}", true,
       "|template: t:1:47: executing \"t\" at <.Keys.missing>: map has no entry for key \"missing\""},
      {"{{index .Keys \"port\"}} {{index .Keys.list 0}}", false, "80 1|"},
      {"{{eq .Keys.port 80.0}} {{not .Keys.null}}", false, "true true|"},
      {"{{template \"s\" .Keys.obj}}", false, "<map[deep:map[z:false] x:y]>|"},
      {"{{template \"s\" .Keys.missing}}", false, "<<no value>>|"},
      {"{{template \"s\" .Keys.missing}}", true,
       "|template: t:1:48: executing \"t\" at <.Keys.missing>: map has no entry for key \"missing\""},
      {"{{template \"s\" .Keys.null}}", false, "<<no value>>|"},
      {"{{template \"s\" .Keys.list}}", false, "<[1 <nil>]>|"},
      {"{{template \"s\" .Slot}}{{template \"s\" .Keys.port}}", false, "<held><80>|"},
      {"{{template \"s\" .Nope}}", false,
       "|template: t:1:43: executing \"t\" at <.Nope>: can't evaluate field Nope in type Rec"},
      {"{{template \"s\" .Nope}}", true,
       "|template: t:1:43: executing \"t\" at <.Nope>: can't evaluate field Nope in type Rec"},
      {"{{range .Keys.list}}{{template \"s\" .}}{{end}}", false, "<1><<no value>>|"},
      {"{{.Keys.missing.x}}", false, "<no value>|"},
      {"{{.Keys.missing.x}}", true,
       "|template: t:1:35: executing \"t\" at <.Keys.missing.x>: map has no entry for key \"missing\""},
      {"{{if .Keys.obj.nope}}yes{{else}}no{{end}}", false, "no|"},
      {"{{if .Keys.obj.nope}}yes{{else}}no{{end}}", true,
       "|template: t:1:38: executing \"t\" at <.Keys.obj.nope>: map has no entry for key \"nope\""},
  };
  for (const Case& c : cases) {
    Result r = render(std::string("{{define \"s\"}}<{{.}}>{{end}}") + c.text, data(), c.strict);
    EXPECT_EQ(r.out + "|" + r.error, c.want) << c.text;
  }
}

TEST(InPlace, InvocationsFindTheirTemplatesAgain) {
  // More invocations than the rendering remembers templates for, each run three times: every
  // one renders the template it names, and a name never defined fails each time it is reached.
  std::string text, want;
  for (int i = 0; i < 40; ++i) text += "{{define \"t" + std::to_string(i) + "\"}}" + std::to_string(i) + ",{{end}}";
  text += "{{range .}}";
  for (int i = 39; i >= 0; --i) text += "{{template \"t" + std::to_string(i) + "\"}}";
  text += ";{{end}}";
  for (int round = 0; round < 3; ++round) {
    for (int i = 39; i >= 0; --i) want += std::to_string(i) + ",";
    want += ";";
  }
  Result r = render(text, jlist({I(1), I(2), I(3)}));
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.error, "");
  r = render("{{range .}}{{template \"t0\"}}{{template \"none\"}}{{end}}{{define \"t0\"}}x{{end}}", jlist({I(1)}));
  EXPECT_EQ(r.out, "x");
  EXPECT_NE(r.error.find("template \"none\" not defined"), std::string::npos) << r.error;
}

TEST(InPlace, NumbersAndBooleansPrintAsTheirDefaultForm) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Value> values = {I(0), I(-5), I(std::numeric_limits<int64_t>::min()),
                               I(std::numeric_limits<int64_t>::max()), D(0), D(-0.0), D(42), D(999999), D(-999999),
                               D(1e6), D(-1e6), D(123456789), D(2.5), D(999999.5), D(1e-7), D(inf), D(-inf),
                               D(std::nan("")), D(9007199254740993.0), B(true), B(false), Value::byte(200)};
  for (const Value& v : values) {
    Result direct = render("{{.}}", v), formatted = render("{{printf \"%v\" .}}", v);
    EXPECT_EQ(direct.out, formatted.out);
    EXPECT_EQ(direct.error, "");
  }
  // The same values as JSON list elements, each a slot.
  EXPECT_EQ(render("{{range .}}{{.}} {{end}}", jlist({D(0), D(-0.0), D(1e6), D(-3), D(0.5)})).out,
            "0 -0 1e+06 -3 0.5 ");
}

// Records every piece the sink is handed.
class Pieces final : public Output {
 public:
  std::vector<std::string> pieces;
 protected:
  bool sink(std::string_view data) override {
    pieces.emplace_back(data);
    return true;
  }
};

TEST(InPlace, OutputsKeepWhatWasWritten) {
  // Many small writes and one larger than the buffer: the caller's string keeps what it held
  // and receives everything in order; a buffered sink gets pieces of at most 64 KiB, or the
  // one large write whole.
  Set set;
  std::string error;
  std::string big(100000, 'b');
  ASSERT_TRUE(set.parse("t", "{{range .}}{{.}}-{{end}}" + big + "{{range .}}{{.}}{{end}}", error));
  std::vector<Value> items;
  for (int i = 0; i < 20000; ++i) items.push_back(I(i % 10));
  Value list = jlist(std::move(items));
  std::string want;
  for (int i = 0; i < 20000; ++i) want += std::to_string(i % 10) + "-";
  want += big;
  for (int i = 0; i < 20000; ++i) want += std::to_string(i % 10);

  std::string text = "before:";
  {
    AppendOutput out(text);
    ASSERT_TRUE(execute(set, "t", out, list, error));
    ASSERT_TRUE(out.flush());
  }
  EXPECT_EQ(text, "before:" + want);

  Pieces pieces;
  ASSERT_TRUE(execute(set, "t", pieces, list, error));
  ASSERT_TRUE(pieces.flush());
  std::string joined;
  for (const std::string& p : pieces.pieces) {
    EXPECT_TRUE(p.size() <= 65536 || p == big) << p.size();
    joined += p;
  }
  EXPECT_EQ(joined, want);
}

}  // namespace

namespace {

TEST(InPlace, QuickBuiltinsGiveWhatCallsGive) {
  // len, not, eq and ne over words found in place, and printf written straight to the output,
  // against the same calls over parenthesized words (printf as a parenthesized pipeline),
  // which always take the general call.
  const char* operands[] = {".Name", ".Count", ".Nil", ".Keys", ".Keys.port", ".Keys.null", ".Keys.missing",
                            ".Keys.list", ".Bound", ".Fields", ".Slot", "$x.Name", ".", "\"widget\"", "\"\"", "7",
                            "80.0", "true", "1e3", "99999999999999999999", ".Nope", ".lower"};
  const struct {
    const char* direct;
    const char* general;
  } shapes[] = {
      {"{{len E}}", "{{len (E)}}"},
      {"{{not E}}", "{{not (E)}}"},
      {"{{eq E F}}", "{{eq (E) (F)}}"},
      {"{{ne E F}}", "{{ne (E) (F)}}"},
      {"{{if eq E F}}y{{else}}n{{end}}", "{{if eq (E) (F)}}y{{else}}n{{end}}"},
      {"{{printf \"%v|%d\" E F}}", "{{(printf \"%v|%d\" E F)}}"},
  };
  auto fill = [](std::string s, const char* e, const char* f) {
    const size_t at = s.find('E');
    s.replace(at, 1, e);
    if (size_t to = s.find('F', at + std::string_view(e).size()); to != std::string::npos) s.replace(to, 1, f);
    return "{{$x := .}}" + s;
  };
  for (const auto& shape : shapes) {
    const bool two = std::string(shape.direct).find('F') != std::string::npos;
    for (const char* e : operands)
      for (const char* f : operands) {
        if (!two && f != operands[0]) break;
        const std::string direct = fill(shape.direct, e, f), general = fill(shape.general, e, f);
        for (bool strict : {false, true}) {
          Result a = render(direct, data(), strict), b = render(general, data(), strict);
          EXPECT_EQ(a.out, b.out) << direct;
          EXPECT_EQ(a.error.empty(), b.error.empty()) << direct << ": " << a.error << " / " << b.error;
        }
      }
  }
}

TEST(InPlace, FunctionsOfTheSetAreNotBuiltins) {
  // A set's own len or printf replaces the built-in: no short path may run the built-in's rule.
  Set set;
  FunctionImpl mine = [](std::span<const Value>, Value& result, std::string&) {
    result = Value::textView("mine");
    return true;
  };
  set.functions().add(Function{"len", {Param::Any}, false, mine});
  set.functions().add(Function{"printf", {Param::Text, Param::Any}, true, mine});
  std::string error;
  ASSERT_TRUE(set.parse("t", "{{len .Name}} {{printf \"%d\" 1}}", error)) << error;
  StringOutput out;
  ASSERT_TRUE(execute(set, "t", out, data(), error)) << error;
  EXPECT_EQ(out.str(), "mine mine");
}

}  // namespace
