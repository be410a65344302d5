// Rendering templates through the real parser against a hand-built record: output bytes and
// exact execution error reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "template/exec/exec.h"
#include "template/set.h"
#include "tests/big_stack.h"
#include "tests/values.h"
#include "template/generator/functions.h"


using namespace quilvaron::tmpl;
using namespace testvalues;

namespace {

// The record every case renders: text fields, a text map, a key-field map holding every JSON
// shape (null included), a never-filled map, and a field that is not reachable.
const Value& data() {
  // Field names are matched to values by position in the list assigned below; "lower" starts with
  // a lowercase letter, and the cases expect it to be reported as an unexported field rather than
  // read.
  static const RecordType type{"Rec", {"Name", "Empty", "Fields", "Keys", "Bound", "lower"}};
  // Built once by an immediately invoked lambda, so every call to data() returns the same record,
  // and the default argument of render sees it too.
  static const Value record = [] {
    auto* r = new RecordObject;
    // The record points at the function-static type, which is constructed before this lambda runs.
    r->type = &type;
    // Values follow the type's order: Name "widget", Empty "", Fields a text map, Keys a JSON map,
    // Bound a nil map, lower "hidden". Keys holds text "0" (truthy) beside number 0 (falsy), a
    // null, and an empty list, so the if cases print "FTFFFT".
    r->fields = {T("widget"),
                 T(""),
                 tmap({{"a", "String"}, {"b", "Bool"}}),
                 jmap({{"zs", T("0")},
                       {"zero", D(0)},
                       {"port", D(80)},
                       {"Name", T("w1")},
                       {"a_b", Value::boolean(true)},
                       {"null", Value::nothing()},
                       {"list", jlist({D(1), Value::nothing(), T("x")})},
                       {"empty", jlist({})},
                       {"obj", jmap({{"x", T("y")}})}}),
                 Value::nilMap(),
                 T("hidden")};
    return Value::record(r);
  }();
  return record;
}

// out stays empty when a sink was passed; error carries either the parse message with "parse: " in
// front or the whole execution report.
struct Result {
  std::string out, error;
};

// Each call parses into a fresh Set named "t.tmpl" and executes that name with dot, so no
// definitions carry over between cases.
Result render(const std::string& text, const Value& dot = data(), Output* sink = nullptr) {
  Set set;
  // The generator's functions (title, printf, isPresent, index and the rest used below) are
  // registered on the set before parse is called.
  quilvaron::tmpl::addGeneratorFunctions(set.functions());
  Result r;
  if (!set.parse("t.tmpl", text, r.error)) {
    r.error = "parse: " + r.error;
    return r;
  }
  StringOutput local;
  Output& out = sink ? *sink : local;
  // A failure with an empty message becomes a fixed text, so it can never compare equal to the ""
  // that means success.
  if (!execute(set, "t.tmpl", out, dot, r.error) && r.error.empty()) r.error = "failed without a message";
  // Copied even after a failure: the cases check the output written before the error, e.g.
  // "a{{.Keys.null.x}}" must leave "a".
  if (!sink) r.out = local.str();
  return r;
}

// One template text with the exact output and exact report it must produce.
struct Case {
  const char* tmpl;
  const char* out;
  const char* error;  // "" for success; else the whole report
};

// Both fields are compared on every case, so a failing case also pins what was written before it
// stopped.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Result r = render(c.tmpl);
    EXPECT_EQ(r.out, c.out) << c.tmpl;
    EXPECT_EQ(r.error, c.error) << c.tmpl;
  }
}

// Builds the full report; the file stays t.tmpl while name is the template executing, e.g. "row"
// or "r". Example: at("1:2", ".Nosuch", m) gives template: t.tmpl:1:2: executing "t.tmpl" at
// <.Nosuch>: m.
std::string at(const char* pos, const char* node, const char* msg, const char* name = "t.tmpl") {
  return std::string("template: t.tmpl:") + pos + ": executing \"" + name + "\" at <" + node + ">: " + msg;
}


// Missing keys, JSON null and the nil map all print "<no value>"; a field below a missing key does
// too, but a field below a stored null is an error.
TEST(Exec, FieldAndKeyAccess) {
  check({
      {"{{.Name}}|{{.Empty}}|{{.Keys.Name}}|{{.Fields.a}}", "widget||w1|String", ""},
      {"{{.Keys.missing}}|{{.Keys.null}}|{{.Keys.missing.x}}|{{.Bound.port}}|{{.Fields.nosuch}}",
       "<no value>|<no value>|<no value>|<no value>|<no value>", ""},
      {"{{$.Keys.obj.x}}{{$x := .Keys}}{{$x.obj.x}}", "yy", ""},
      {"a{{.Keys.null.x}}", "a", at("1:8", ".Keys.null.x", "nil pointer evaluating json.x").c_str()},
      {"{{.Nosuch}}", "", at("1:2", ".Nosuch", "can't evaluate field Nosuch in type Rec").c_str()},
      {"{{.lower}}", "", at("1:2", ".lower", "lower is an unexported field of struct type Rec").c_str()},
      {"{{.Name.X}}", "", at("1:7", ".Name.X", "can't evaluate field X in type text").c_str()},
      {"{{.Keys.port.more}}", "", at("1:7", ".Keys.port.more", "can't evaluate field more in type json").c_str()},
      {"{{$l := .Keys.list}}{{$l.x}}", "", at("1:24", "$l.x", "can't evaluate field x in type []json").c_str()},
      {"{{.Name 1}}", "", at("1:2", ".Name", "Name has arguments but cannot be invoked as function").c_str()},
      {"{{.Name | .Empty}}", "", at("1:10", ".Empty", "Empty has arguments but cannot be invoked as function").c_str()},
      {"{{.Name | .Fields.a}}", "", at("1:17", ".Fields.a", "a is not a method but has arguments").c_str()},
      {"{{.Keys.missing.x 1}}", "<no value>", ""},
  });
}

// Character constants print their code ('a' is 97), 0x10 prints 16, and {{.}} prints the whole
// record with map keys sorted. A literal past the int range and a bare nil are errors.
TEST(Exec, CommandsAndConstants) {
  check({
      {"{{3}} {{1.5}} {{0x10}} {{1e3}} {{'a'}} {{'e'}} {{-0x1e}} {{2i}} {{true}} {{\"s\"}} {{.}}",
       "3 1.5 16 1000 97 101 -30 (0+2i) true s {widget  map[a:String b:Bool] "
       "map[Name:w1 a_b:true empty:[] list:[1 <nil> x] null:<nil> obj:map[x:y] port:80 zero:0 zs:0] "
       "map[] hidden}",
       ""},
      {"{{(.Name)}}{{(.Name) 1}}{{.Name | (.Empty)}}", "widgetwidget", ""},
      {"{{18446744073709551615}}", "",
       at("1:2", "18446744073709551615", "18446744073709551615 overflows int").c_str()},
      {"{{\"x\" 1}}", "", at("1:2", "\"x\"", "can't give argument to non-function \"x\"").c_str()},
      {"{{$v := 1}}{{.Name | $v}}", "", at("1:21", "$v", "can't give argument to non-function $v").c_str()},
      {"{{nil}}", "", at("1:2", "nil", "nil is not a command").c_str()},
      {"{{nil 1}}", "", at("1:2", "nil", "can't give argument to non-function nil").c_str()},
  });
}

// "=" inside an if changes the outer $x, while ":=" inside the block goes out of scope at its end;
// a variable declared in the if condition is also visible in the else branch.
TEST(Exec, VariablesAndScopes) {
  check({
      {"{{$x := .Name}}", "", ""},
      {"{{$x := \"a\"}}{{if true}}{{$x = \"b\"}}{{$y := 1}}{{end}}{{$x}}", "b", ""},
      {"{{if $v := .Name}}{{$v}}{{else}}{{$v}}{{end}}{{if $v := .Empty}}{{$v}}{{else}}[{{$v}}]{{end}}",
       "widget[]", ""},
      {"{{with $x := .Fields}}{{$x.a}}{{$.Name}}{{end}}", "Stringwidget", ""},
      {"{{$x := 1}}{{$x := \"shadow\"}}{{$x}}", "shadow", ""},
  });
}

// Number 0, the empty list, the nil map and null are false; text "0" and the record are true.
TEST(Exec, IfAndWith) {
  check({
      {"{{if .Keys.zero}}T{{else}}F{{end}}{{if .Keys.zs}}T{{else}}F{{end}}{{if .Keys.empty}}T{{else}}F{{end}}"
       "{{if .Bound}}T{{else}}F{{end}}{{if .Keys.null}}T{{else}}F{{end}}{{if .}}T{{end}}",
       "FTFFFT", ""},
      {"{{if false}}a{{else if .Empty}}b{{else if .Name}}c{{else}}d{{end}}", "c", ""},
      {"{{with .Keys.port}}{{.}}{{end}}{{with .Keys.missing}}a{{else}}b{{.Name}}{{end}}", "80bwidget", ""},
  });
}

// Maps range in sorted key order. Ranging over null, the nil map or the empty list takes the else
// branch, where $e prints []; ranging over text or the record is an error.
TEST(Exec, Range) {
  check({
      {"{{range $k, $v := .Keys}}{{$k}};{{end}}", "Name;a_b;empty;list;null;obj;port;zero;zs;", ""},
      {"{{range $i, $e := .Keys.list}}{{$i}}={{$e}}/{{.}},{{end}}", "0=1/1,1=<no value>/<no value>,2=x/x,", ""},
      {"{{range $e := .Fields}}{{$e}}{{end}}{{range .Fields}}{{.}}{{end}}", "StringBoolStringBool", ""},
      {"{{range .Keys.null}}x{{else}}y{{end}}{{range .Bound}}x{{else}}y{{end}}"
       "{{range $e := .Keys.empty}}x{{else}}{{$e}}{{.Name}}{{end}}",
       "yy[]widget", ""},
      {"{{range .Keys.missing}}x{{end}}.", ".", ""},
      {"{{$x := 0}}{{range .Keys.list}}{{$x = .}}{{$y := 1}}{{end}}{{$x}}", "x", ""},
      // Assigning form: the named variables receive index and element.
      {"{{$k := 0}}{{$v := 0}}{{range $k, $v = .Fields}}{{end}}{{$k}}={{$v}}", "b=Bool", ""},
      {"{{range .Keys.obj}}{{.}}{{end}}{{range $k, $v := .Keys.obj}}{{$k}}{{end}}", "yx", ""},
      {"a{{range .Name}}x{{end}}", "a", at("1:9", ".Name", "range can't iterate over widget").c_str()},
      {"{{range .}}x{{end}}", "", at("1:8", ".", "range can't iterate over {widget  map[a:String b:Bool] "
                                                  "map[Name:w1 a_b:true empty:[] list:[1 <nil> x] null:<nil> "
                                                  "obj:map[x:y] port:80 zero:0 zs:0] map[] hidden}").c_str()},
  });
}

// A template invoked without an argument gets no dot, and inside it $ is the passed argument; an
// error inside "row" is reported under that name at its own line and column.
TEST(Exec, TemplateInvocation) {
  const std::string row = "{{define \"row\"}}\n\n{{.Nosuch}}{{end}}";
  check({
      {"{{define \"t\"}}[{{.}}|{{.X}}]{{end}}{{template \"t\"}}", "[<no value>|<no value>]", ""},
      {"{{define \"t\"}}[{{$}}]{{end}}{{$x := 1}}{{template \"t\" .Name}}", "[widget]", ""},
      {"{{define \"t\"}}{{.}}{{end}}{{template \"t\" $x := .Fields.a}}{{$x}}", "StringString", ""},
      {"{{block \"b\" .Name}}<{{.}}>{{end}}", "<widget>", ""},
      {"a{{template \"nope\"}}", "a", at("1:12", "{{template \"nope\"}}", "template \"nope\" not defined").c_str()},
      {"{{template \"50%\"}}", "", at("1:11", "{{template \"50%\"}}", "template \"50%\" not defined").c_str()},
      {(row + "x{{template \"row\" .}}").c_str(), "x\n\n", at("3:2", ".Nosuch", "can't evaluate field Nosuch in type Rec", "row").c_str()},
      {"{{define \"t\"}}x{{end}}{{template \"t\"}}y{{.Nosuch}}", "xy",
       at("1:41", ".Nosuch", "can't evaluate field Nosuch in type Rec").c_str()},
  });
}

// A piped value becomes the last argument, so ".Name | title .Name" calls title with 2. Errors
// returned by a function are prefixed "error calling index:", with the whole command as node. "and
// false (index ...)" still fails, so that parenthesized argument is evaluated even after a false
// first one.
TEST(Exec, Calls) {
  check({
      {"{{.Name | title}}|{{title .Name}}|{{title .Keys.Name}}|{{\"x\" | printf}}", "Widget|Widget|W1|x", ""},
      {"{{isPresent .Keys}} {{isPresent .Bound}} {{isPresent .Keys.missing}} {{isPresent nil}} "
       "{{.Keys.null | isPresent}} {{isPresent .Keys.obj}} {{.Keys | isPresent}} "
       "{{define \"t\"}}{{isPresent .}}{{end}}{{template \"t\"}}",
       "true false false false false true true false", ""},
      {"{{isInt .Keys.missing}} {{isInt .Keys.port}} {{not .Keys.missing}} {{len .Bound}} {{index .Keys \"nosuch\"}}",
       "false true true 0 <no value>", ""},
      {"{{index .Keys.list 0}}{{index .Keys.list 1}}{{and 1 .Keys.zs}}{{or .Empty .Keys.Name}}", "1<no value>0w1", ""},
      {"{{title}}", "", at("1:2", "title", "wrong number of args for title: want 1 got 0").c_str()},
      {"{{.Name | title .Name}}", "", at("1:10", "title", "wrong number of args for title: want 1 got 2").c_str()},
      {"{{printf}}", "", at("1:2", "printf", "wrong number of args for printf: want at least 1 got 0").c_str()},
      // A piped value fills the format when no word reached the variadic part.
      {"{{.Name | printf \"%s!\"}}", "widget!", ""},
      {"{{.Keys.port | printf}}", "", at("1:15", "printf", "wrong type for value; expected text; got double").c_str()},
      {"{{title lower}}", "", at("1:8", "lower", "wrong number of args for lower: want 1 got 0").c_str()},
      {"{{title .Keys.port}}", "", at("1:13", ".Keys.port", "wrong type for value; expected text; got double").c_str()},
      {"{{title .Keys.missing}}", "", at("1:13", ".Keys.missing", "invalid value; expected text").c_str()},
      {"{{title .Keys.null}}", "", at("1:13", ".Keys.null", "wrong type for value; expected text; got json").c_str()},
      {"{{.Keys.null | title}}", "", at("1:15", "title", "invalid value; expected text").c_str()},
      {"{{.Keys.port | title .Name}}", "", at("1:15", "title", "wrong number of args for title: want 1 got 2").c_str()},
      {"{{title nil}}", "", at("1:8", "nil", "cannot assign nil to text").c_str()},
      {"{{title 3}}", "", at("1:8", "3", "expected string; found 3").c_str()},
      {"{{title true}}", "", at("1:8", "true", "expected string; found true").c_str()},
      {"{{isPresent \"abc\"}}", "", at("1:12", "\"abc\"", "can't handle \"abc\" for arg of type map[text]json").c_str()},
      {"{{isPresent .Fields}}", "",
       at("1:12", ".Fields", "wrong type for value; expected map[text]json; got map[text]text").c_str()},
      {"{{isPresent .}}", "", at("1:12", ".", "wrong type for value; expected map[text]json; got Rec").c_str()},
      {"{{isPresent .Keys.null}}", "",
       at("1:17", ".Keys.null", "wrong type for value; expected map[text]json; got json").c_str()},
      {"{{title (.Keys.port)}}", "", at("1:14", ".Keys.port", "wrong type for value; expected text; got double").c_str()},
      {"{{index .Keys.list 5}}", "", at("1:2", "index .Keys.list 5", "error calling index: index out of range: 5").c_str()},
      {"{{title (index .Keys.list 5)}}", "",
       at("1:9", "index .Keys.list 5", "error calling index: index out of range: 5").c_str()},
      {"{{and false (index \"abc\" 5)}}", "",
       at("1:13", "index \"abc\" 5", "error calling index: index out of range: 5").c_str()},
      // The field after a chain is applied with the last node begun inside the parentheses current.
      {"{{(index .Keys \"list\").x}}", "", at("1:15", "\"list\"", "can't evaluate field x in type []json").c_str()},
  });
}

TEST(Exec, ReportLocation) {
  // The 300-byte text shows that the node text in a report is given whole, not shortened.
  std::string longText(300, 'x');
  check({
      {"\xc3\xa9\n  \xc3\xa9{{.Nosuch}}", "\xc3\xa9\n  \xc3\xa9",
       at("2:6", ".Nosuch", "can't evaluate field Nosuch in type Rec").c_str()},
      {("{{index \"" + longText + "\" 400}}").c_str(), "",
       at("1:2", ("index \"" + longText + "\" 400").c_str(), "error calling index: index out of range: 400").c_str()},
  });
}

// Asking for a name the set lacks fails before anything runs; the report names an empty template.
// No functions are needed since the body is plain text.
TEST(Exec, LookupError) {
  Set set;
  std::string error;
  ASSERT_TRUE(set.parse("t.tmpl", "x", error)) << error;
  StringOutput out;
  EXPECT_FALSE(execute(set, "x.tmpl", out, data(), error));
  EXPECT_EQ(error, "template: no template \"x.tmpl\" associated with template \"\"");
}

// A sink that refuses every write: its error comes back unchanged.
class BrokenOutput final : public Output {
 protected:
  // Records the message in the Output's error_ and returns false, so no write is ever accepted.
  bool sink(std::string_view) override {
    error_ = "write out.go: no space left on device";
    return false;
  }
};

// The refused write comes first, also while it still sits in the output's buffer when a later
// step fails; with nothing written before, the execution error stands.
TEST(Exec, WriteErrorIsReturnedUnchanged) {
  const std::string refused = "write out.go: no space left on device";
  // The refused write wins whether a long text or only "a" precedes the failing field; the third
  // case writes nothing before .Nosuch, so the execution report stands.
  for (auto [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"a{{.Name}}" + std::string(70000, 'b') + "{{.Nosuch}}", refused},
           {"a{{.Nosuch}}", refused},
           {"{{$x := 1}}{{.Nosuch}}", at("1:13", ".Nosuch", "can't evaluate field Nosuch in type Rec")},
       }) {
    BrokenOutput out;
    EXPECT_EQ(render(text, data(), &out).error, error) << text;
  }
}

// A chain of nested one-element lists, depth levels deep around an empty list.
Value nestedLists(int depth) {
  // Depth 0 gives [], depth 2 gives [[[]]].
  Value v = jlist({});
  for (int i = 0; i < depth; ++i) v = jlist({v});
  return v;
}

TEST(Exec, DepthLimit) {
  // Run on a larger stack so that kMaxTemplateDepth nested invocations fit. "r" ranges over its
  // dot, invokes itself on each element and prints "." only after its children return.
  onBigStack([] {
    // Each level invokes "r" once more: kMaxTemplateDepth nested invocations run, one more fails.
    const std::string text = "{{define \"r\"}}{{range .}}{{template \"r\" .}}{{end}}.{{end}}{{template \"r\" .}}";
    {
      // The outer call plus one per nesting level makes exactly kMaxTemplateDepth invocations;
      // e.g. depth 0 is the empty list, one invocation and one ".".
      Value lists = nestedLists(kMaxTemplateDepth - 1);
      Result r = render(text, lists);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.out, std::string(kMaxTemplateDepth, '.'));
    }
    {
      // One more level needs kMaxTemplateDepth + 1 invocations; the deepest fails inside "r", and
      // since every dot comes after the children, nothing has been printed.
      Value lists = nestedLists(kMaxTemplateDepth);
      Result r = render(text, lists);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.error, at("1:36", "{{template \"r\" .}}", "exceeded maximum template depth (100000)", "r"));
    }
    // Without data the recursion never ends: each invocation writes "x" before recursing, so
    // kMaxTemplateDepth x's are written before the limit stops it.
    Result r = render("{{define \"r\"}}x{{template \"r\"}}{{end}}{{template \"r\"}}");
    EXPECT_EQ(r.out, std::string(kMaxTemplateDepth, 'x'));
    EXPECT_EQ(r.error, at("1:26", "{{template \"r\"}}", "exceeded maximum template depth (100000)", "r"));
  });
}

// On a stack too small for the nesting a template asks for, rendering stops with an error
// instead of overflowing the stack: through invocations and through parenthesized pipelines.
TEST(Exec, NestingBoundedByTheStack) {
  // Two kinds of nesting: unbounded template recursion and 50000 levels of parentheses around one
  // field.
  for (std::string text : {std::string("{{define \"r\"}}x{{template \"r\"}}{{end}}{{template \"r\"}}"),
                           "{{" + std::string(50000, '(') + ".Name" + std::string(50000, ')') + "}}"}) {
    Set set;
    std::string error;
    // Parsing runs on the big stack too, because the 50000 parentheses nest just as deeply while
    // being parsed.
    onBigStack([&] { ASSERT_TRUE(set.parse("t.tmpl", text, error)) << error; });
    // Execution gets only 4 MiB (4 << 20), too little for the nesting, so it must stop with
    // "nesting too deep" before the template depth limit; output shorter than kMaxTemplateDepth
    // shows it stopped earlier, and the report still starts with the usual "template: t.tmpl:1:"
    // prefix.
    onBigStack(
        [&] {
          StringOutput out;
          EXPECT_FALSE(execute(set, "t.tmpl", out, data(), error));
          EXPECT_LT(out.str().size(), size_t(kMaxTemplateDepth));
          EXPECT_NE(error.find("nesting too deep"), std::string::npos) << error.substr(0, 200);
          EXPECT_EQ(error.rfind("template: t.tmpl:1:", 0), 0u) << error.substr(0, 200);
        },
        size_t(4) << 20);
  }
}

}  // namespace
