// What makes embedding short: values straight from C++ values, containers and types of the
// user's own, checked reading back, functions from typed callables, one-shot rendering and
// streams, and template files named apart or loaded on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quilvaron/template.h"
#include "tests/api/render_text.h"
#include "tests/program_run.h"

namespace q = quilvaron;
using q::Kind;
using q::Value;

// A type of the embedding program's, converted by a function of its own found by lookup in
// its namespace.
namespace shop {
struct Item {
  std::string name;
  int count = 0;
};
struct Order {
  std::int64_t id = 0;
  std::vector<Item> items;
  std::map<std::string, double> prices;
};
q::Value toValue(const Item& i) { return q::Value::jsonMap({{"Name", i.name}, {"Count", i.count}}); }
q::Value toValue(const Order& o) {
  return q::Value::jsonMap({{"id", o.id}, {"items", q::Value::jsonList(o.items)}, {"prices", q::Value::jsonMap(o.prices)}});
}
}  // namespace shop

namespace {

std::string render(const std::string& text, const Value& data) { return testing_support::renderText(text, data); }

// Each C++ value here converts implicitly to a Value, and its kind and its format() text are
// checked case by case.
TEST(ConvenientValues, ComeFromCppValues) {
  const std::string s = "str";
  const std::string_view sv = "view";
  const char* none = nullptr;
  struct Case {
    Value value;
    Kind kind;
    std::string printed;
  };
  // A null char pointer gives Nothing, the same as nullptr, and prints "<nil>". Signed and
  // unsigned integers of any width become Int, and float widens to Double.
  const Case cases[] = {
      {"text", Kind::Text, "text"},       {s, Kind::Text, "str"},
      {sv, Kind::Text, "view"},           {none, Kind::Nothing, "<nil>"},
      {nullptr, Kind::Nothing, "<nil>"},  {42, Kind::Int, "42"},
      {std::int8_t{-3}, Kind::Int, "-3"}, {std::uint64_t{1} << 62, Kind::Int, "4611686018427387904"},
      {10485760L, Kind::Int, "10485760"}, {true, Kind::Bool, "true"},
      {2.5, Kind::Double, "2.5"},         {1.5f, Kind::Double, "1.5"},
  };
  // The streamed text names the failing case, because kinds alone do not identify it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.printed;
    EXPECT_EQ(c.value.format(), c.printed);
  }
  // 1<<63 is 9223372036854775808, one above the largest int64, so the unsigned conversion throws
  // instead of wrapping. 1<<62 above still fits.
  EXPECT_THROW(Value(std::uint64_t{1} << 63), std::out_of_range);
  // This is checked at compile time: a char or a non-text pointer must not silently become a
  // Value.
  static_assert(!std::is_convertible_v<char, Value> && !std::is_convertible_v<const int*, Value>,
                "characters and pointers other than texts do not convert");
}

TEST(ConvenientValues, ContainersAndTypesOfTheUsersOwn) {
  // format() prints keys in sorted order. The jsonMap of port and name below prints name first,
  // whatever order the keys were given in.
  const std::map<std::string, Value> m = {{"b", 2}, {"a", "x"}};
  const std::unordered_map<std::string, std::vector<std::string>> lists = {{"k", {"p", "q"}}};
  std::unordered_map<std::string, Value> wrapped;
  // Each vector is wrapped as a jsonList Value first, so the map handed to jsonMap already holds
  // Values.
  for (const auto& [k, v] : lists) wrapped.emplace(k, Value::jsonList(v));
  struct Case {
    Value value;
    std::string printed;
  };
  const Case cases[] = {
      {Value::jsonMap(m), "map[a:x b:2]"},
      {Value::jsonMap(wrapped), "map[k:[p q]]"},
      {Value::jsonList({1, "two", 3.5, false, nullptr}), "[1 two 3.5 false <nil>]"},
      {Value::jsonList(std::vector<std::string>{"x", "y"}), "[x y]"},
      {Value::jsonList(std::vector<bool>{true, false}), "[true false]"},
      {Value::jsonMap({{"port", 8080}, {"name", "web"}}), "map[name:web port:8080]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.format(), c.printed);

  // Traced through the template, id 7 gives "7:", each item gives " boltx3" and " nutx40", and the
  // price gives " 0.25".
  const shop::Order order{7, {{"bolt", 3}, {"nut", 40}}, {{"bolt", 0.25}}};
  EXPECT_EQ(render("{{.id}}:{{range .items}} {{.Name}}x{{.Count}}{{end}} {{.prices.bolt}}", order),
            "7: boltx3 nutx40 0.25");
  // A list of a user type converts each element through shop::toValue. Here the list holds two
  // orders, which gives size 2.
  EXPECT_EQ(Value::jsonList(std::vector<shop::Order>{order, order}).size(), 2u);
  // A repeated key from an unordered source is refused as from any other.
  EXPECT_THROW(Value::jsonMap(std::vector<std::pair<std::string_view, int>>{{"a", 1}, {"a", 2}}),
               std::invalid_argument);
}

TEST(ConvenientValues, ReadBackChecked) {
  Value config;
  q::JsonError error;
  // Without options, JSON numbers decode as doubles, so the reports below say "got double" for
  // port.
  ASSERT_TRUE(q::decodeJson(R"({"server": {"port": 8080, "ratio": 0.5, "name": "web", "tls": true,
                                "big": 1e19, "half": 2.5, "none": null}, "list": [10, 20]})",
                            config, error));
  const Value server = config["server"];
  EXPECT_EQ(server["port"].as<int>(), 8080);  // a whole JSON double reads as an integer
  EXPECT_EQ(server["port"].as<double>(), 8080.0);
  EXPECT_EQ(server["ratio"].as<float>(), 0.5f);
  EXPECT_EQ(server["name"].as<std::string>(), "web");
  EXPECT_TRUE(server["tls"].as<bool>());
  EXPECT_EQ(config["list"][1].as<std::int64_t>(), 20);
  // An Int widens to double when it is read back.
  EXPECT_EQ(Value(300).as<double>(), 300.0);
  EXPECT_TRUE(config["missing"]["deeper"][3].isAbsent());  // lookups chain without failing

  // A record's fields are read by the names given in its RecordType, in order: X is 1 and Y is 2.
  const q::RecordType point("Point", {"X", "Y"});
  EXPECT_EQ(Value::record(point, {1, 2})["Y"].as<int>(), 2);

  // The exception class is folded into the returned text, so each expectation checks both the
  // class and the message. A read that succeeds yields "no failure".
  auto failure = [](auto read) -> std::string {
    try {
      read();
    } catch (const std::invalid_argument& e) {
      return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
      return std::string("out_of_range: ") + e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure([&] { server["name"].as<int>(); }), "invalid_argument: wrong type for value; expected int; got text");
  EXPECT_EQ(failure([&] { server["port"].as<std::string>(); }),
            "invalid_argument: wrong type for value; expected text; got double");
  EXPECT_EQ(failure([&] { server["port"].as<bool>(); }), "invalid_argument: wrong type for value; expected bool; got double");
  EXPECT_EQ(failure([&] { server["nope"].as<int>(); }), "invalid_argument: no value; expected int");
  // A JSON null reports "no value", the same as a missing key.
  EXPECT_EQ(failure([&] { server["none"].as<double>(); }), "invalid_argument: no value; expected double");
  EXPECT_EQ(failure([&] { server["half"].as<int>(); }), "invalid_argument: 2.5 is not a whole number; expected int");
  // 1e19 is above the largest int64 (about 9.22e18), so this is out_of_range, not
  // invalid_argument.
  EXPECT_EQ(failure([&] { server["big"].as<std::int64_t>(); }), "out_of_range: 1e+19 out of range for int");
  // 8080 is a whole number, but it does not fit int8's range of -128 to 127.
  EXPECT_EQ(failure([&] { server["port"].as<std::int8_t>(); }),
            "out_of_range: 8080 out of range for the C++ integer type");
}

// addFunction takes each argument's conversion from the callable's parameter types. A const Value&
// parameter receives the argument unconverted.
TEST(ConvenientFunctions, FromTypedCallables) {
  q::TemplateSet set;
  set.addFunction("twice", [](std::int64_t i) { return i * 2; });
  set.addFunction("small", [](std::int8_t i) { return i; });
  set.addFunction("half", [](double d) { return d / 2; });
  set.addFunction("greet", [](std::string_view who, bool loud) { return std::string(loud ? "HI " : "hi ") + std::string(who); });
  set.addFunction("kind", [](const Value& v) { return v.typeName(); });
  set.addFunction("refuse", [](std::string s) -> int { throw std::runtime_error("no " + s); });
  // n is an Int and d is a Double, although both hold 21.
  const Value data = Value::jsonMap({{"n", 21}, {"d", 21.0}, {"m", Value::jsonMap({{"k", "v"}})}});
  struct Case {
    std::string text, out;
  };
  // Unlike as<int> on a whole JSON double, an int parameter refuses the Double 21.0 given by .d. A
  // value that is out of range for int8, such as 300, fails inside the call.
  const Case cases[] = {
      {"{{twice .n}} {{twice 4}} {{.n | twice}}", "42 8 42"},
      {"{{small 100}}", "100"},
      {"{{half .d}} {{greet \"ann\" true}} {{greet .m.k false}}", "10.5 HI ann hi v"},
      {"{{kind .m.k}} {{kind .nothing}} {{kind .m}}", "text <nil> map[text]json"},
      // The engine's rules and reports for the kinds the parameter types ask for ...
      {"{{twice .d}}", "ERROR template: t:1:8: executing \"t\" at <.d>: wrong type for value; expected int; got double"},
      {"{{twice \"x\"}}", "ERROR template: t:1:8: executing \"t\" at <\"x\">: expected integer; found \"x\""},
      // ... and a call's own failures as "error calling NAME".
      {"{{small 300}}", "ERROR template: t:1:2: executing \"t\" at <small 300>: error calling small: 300 out of range for the C++ integer type"},
      {"{{refuse \"this\"}}", "ERROR template: t:1:2: executing \"t\" at <refuse \"this\">: error calling refuse: no this"},
  };
  // For a failed render, renderText returns the error text prefixed with "ERROR ".
  for (const Case& c : cases) EXPECT_EQ(testing_support::renderText(set, c.text, data), c.out) << c.text;
}

// The one-shot q::render either returns the output or throws RenderError, which carries the
// structured error.
TEST(ConvenientRendering, OneShotStreamsAndTexts) {
  EXPECT_EQ(q::render("{{.name}} is {{.age}}", Value::jsonMap({{"name", "Ann"}, {"age", 7}})), "Ann is 7");
  // The field b is looked up on the number 1, which fails during execution, not parsing.
  try {
    q::render("{{.a.b}}", Value::jsonMap({{"a", 1}}));
    ADD_FAILURE() << "no RenderError";
  } catch (const q::RenderError& e) {
    EXPECT_EQ(e.error().stage, q::Error::Stage::Execution);
    EXPECT_STREQ(e.what(), "template: template:1:4: executing \"template\" at <.a.b>: can't evaluate field b in type json");
  }
  // A parse failure, such as an if with no condition, also surfaces as RenderError.
  EXPECT_THROW(q::render("{{if}}", Value()), q::RenderError);

  q::TemplateSet set;
  q::Error error;
  // The define adds a second template, "x", to the set alongside "t".
  const std::string owned = "[{{.}}]{{define \"x\"}}X{{end}}";
  ASSERT_TRUE(set.parse("t", std::string_view(owned), error)) << error.text;
  std::ostringstream out;
  // Each execute appends to the stream, so the two runs concatenate to "[a]X".
  ASSERT_TRUE(set.execute("t", "a", out, error));
  ASSERT_TRUE(set.execute("x", Value(), out, error));
  EXPECT_EQ(out.str(), "[a]X");
  EXPECT_EQ(set.render("t", 5), "[5]");
  // Rendering a name the set lacks throws instead of returning empty text.
  EXPECT_THROW(set.render("missing", 5), q::RenderError);

  std::ostringstream broken;
  // With badbit set, the stream refuses output, and execute reports a Write-stage error.
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(set.execute("t", "a", broken, error));
  EXPECT_EQ(error.stage, q::Error::Stage::Write);
  EXPECT_EQ(error.text, "write stream: the stream refused the text");
}

TEST(ConvenientFiles, NamedApartAndJsonFiles) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  // The invocation uses the path-like name "b/page.tmpl", which only parseFilesUnder gives.
  work.write("a/page.tmpl", "A{{template \"b/page.tmpl\"}}");
  work.write("b/page.tmpl", "B");
  work.write("data.json", R"({"max_body": 10485760})");
  q::Error error;
  {
    q::TemplateSet set;
    // parseFiles names each template by its base name. Both files are named page.tmpl, so the
    // whole call is refused.
    EXPECT_FALSE(set.parseFiles({work.path("a/page.tmpl"), work.path("b/page.tmpl")}, error));
    EXPECT_EQ(error.stage, q::Error::Stage::Parse);
    EXPECT_EQ(error.text, "template files " + work.path("a/page.tmpl") + " and " + work.path("b/page.tmpl") +
                              " are both named page.tmpl");
    EXPECT_FALSE(set.has("page.tmpl"));  // refused before anything was parsed
  }
  q::TemplateSet set;
  // Here templates are named by their path relative to the directory, so a/page.tmpl finds
  // b/page.tmpl.
  ASSERT_TRUE(set.parseFilesUnder(work.dir(), {"a/page.tmpl", "b/page.tmpl"}, error)) << error.text;
  // The same file can be parsed again under an explicit name.
  ASSERT_TRUE(set.parseFile(work.path("b/page.tmpl"), "other", error));
  // a/page.tmpl gives "A" plus the invoked "B", and "other" gives another "B": together "ABB".
  EXPECT_EQ(set.render("a/page.tmpl", Value()) + set.render("other", Value()), "ABB");

  Value data;
  q::JsonError bad;
  // With integers set, 10485760 stays an integer and prints whole.
  ASSERT_TRUE(q::decodeJsonFile(work.path("data.json"), data, bad, {.integers = true}));
  EXPECT_EQ(data["max_body"].format(), "10485760");
  ASSERT_TRUE(q::decodeJsonFile(work.path("data.json"), data, bad));
  EXPECT_EQ(data["max_body"].format(), "1.048576e+07");  // the default: numbers are doubles
  EXPECT_FALSE(q::decodeJsonFile(work.path("none.json"), data, bad));
  EXPECT_EQ(bad.text(), "open " + work.path("none.json") + ": no such file or directory");
}

TEST(ConvenientFiles, LoadersFillInInvokedTemplates) {
  const std::map<std::string, std::string, std::less<>> texts = {
      {"head", "<{{template \"title\" .}}>"}, {"title", "{{.}}{{template \"mark\"}}"}, {"mark", "!"}};
  std::vector<std::string> asked;
  q::TemplateSet set;
  // A false return with error left empty means "not found". A false return with error set fails
  // the parse at the Read stage, as "broken" shows below.
  set.setLoader([&](std::string_view name, std::string& text, std::string& error) {
    asked.emplace_back(name);
    if (name == "broken") error = "no way to load broken";
    auto it = texts.find(name);
    if (it == texts.end()) return false;
    text = it->second;
    return true;
  });
  q::Error error;
  // head is asked once even though it is invoked twice. page's own invocations (head, gone) are
  // asked before title and mark, which the loaded texts invoke.
  ASSERT_TRUE(set.parse("page", "{{template \"head\" .}}{{template \"head\" .}}{{template \"gone\"}}", error));
  EXPECT_EQ(asked, (std::vector<std::string>{"head", "gone", "title", "mark"}));
  std::string out;
  // Execution stops at the undefined "gone" after both heads were written, and the output written
  // so far is kept.
  EXPECT_FALSE(set.execute("page", "T", out, error));
  EXPECT_EQ(out, "<T!><T!>");
  EXPECT_EQ(error.message, "template \"gone\" not defined");
  ASSERT_TRUE(set.parse("again", "{{template \"gone\"}}", error));  // asked once only
  EXPECT_EQ(asked.size(), 4u);

  // "broken" is not in texts, but the loader set an error for it, so parsing fails instead of
  // deferring.
  EXPECT_FALSE(set.parse("worse", "{{template \"broken\"}}", error));
  EXPECT_EQ(error.stage, q::Error::Stage::Read);
  EXPECT_EQ(error.text, "no way to load broken");

  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("first/a.tmpl", "1a{{template \"b.tmpl\"}}");
  work.write("second/a.tmpl", "2a");
  work.write("second/b.tmpl", "2b");
  work.write("secret.tmpl", "no");
  q::TemplateSet files;
  // Directories are searched in the order given. a.tmpl is taken from first, while b.tmpl exists
  // only in second.
  files.setLoader(q::searchPath({work.path("first"), work.path("second")}));
  // A name that climbs out of the search directories is not loaded, yet parsing still succeeds.
  ASSERT_TRUE(files.parse("main", "{{template \"a.tmpl\"}}|{{template \"../secret.tmpl\"}}", error)) << error.text;
  EXPECT_FALSE(files.has("../secret.tmpl"));
  // first/a.tmpl gives "1a", and the b.tmpl it invokes comes from second as "2b".
  EXPECT_EQ(files.render("a.tmpl", Value()), "1a2b");
}

}  // namespace
