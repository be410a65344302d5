// Built-in and program functions called directly with values, as the engine hands them over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "template/value/func.h"
#include "tests/values.h"
#include "template/generator/functions.h"


using namespace quilvaron::tmpl;
using namespace testvalues;

namespace {

// A key-field map with the shapes templates meet: numbers, texts, null, a list, an object.
struct Data {
  // Three elements, one of each kind: a double, a text and a null. The slicing cases below rely on
  // its length and capacity both being 3.
  Value list = jlist({D(1), T("x"), Value::nothing()});
  // Five members, so len gives 5. "port" holds a double, not an int, and the comparison and isInt
  // cases depend on that.
  Value kf = jmap({{"port", D(80)},
                   {"name", T("w1")},
                   {"nul", Value::nothing()},
                   {"list", list},
                   {"obj", jmap({{"a", B(true)}})}});
  // A text-to-text map with two entries. A key missing here yields an empty text rather than an
  // absent slot.
  Value fields = tmap({{"port", "Int"}, {"widgetname", "String"}});
  // A record type named Config with the single field TfName. Its name is what the error texts
  // print for the record.
  RecordType configType{"Config", {"TfName"}};
  // Set by the constructor to a record that points at this Data's configType, so it is only used
  // while that Data lives.
  Value record;
  // Builds one Config record whose single field, in the order of configType's fields, holds the
  // text "widget".
  Data() {
    auto* r = new RecordObject;
    r->type = &configType;
    r->fields = {T("widget")};
    record = Value::record(r);
  }
  // The slot stored under key in the key-field map, as a field access yields it.
  Value slot(const char* key) const { return kf.mapSlot(key); }
};

// What one call produced: ok is the function's own return value, result is filled on success and
// error on failure.
struct Outcome {
  bool ok = false;
  Value result;
  std::string error;
};

// Looks in the generator's table before the built-in list, so a generator function of the same
// name hides a built-in. Returns nullptr when neither has the name.
const Function* lookup(std::string_view name) {
  // Built on the first lookup and shared by every later one.
  static const FunctionTable program = [] {
    FunctionTable t;
    quilvaron::tmpl::addGeneratorFunctions(t);
    return t;
  }();
  if (const Function* f = program.find(name)) return f;
  for (const Function& f : builtinFunctions())
    if (f.name == name) return &f;
  return nullptr;
}

// Calls the function as the engine would, with its arguments already evaluated. An unknown name
// gives ok false and the text "no such function", which runCases shows as "!no such function".
Outcome call(std::string_view name, std::vector<Value> args) {
  const Function* f = lookup(name);
  Outcome o;
  if (!f) {
    o.error = "no such function";
    return o;
  }
  o.ok = f->impl(args, o.result, o.error);
  return o;
}

// A short, unambiguous rendering of a result, independent of the printing code.
std::string show(const Value& v) {
  // A slot is shown by the value it holds, prefixed "slot", so a field holding 80 shows as "slot
  // double 80.000000". List elements are opened, joined by spaces and followed by the capacity,
  // e.g. "['x'] cap 2". Any other type shows only its type name, such as "Config".
  switch (v.type()) {
    case Type::Absent: return "<absent>";
    case Type::Nothing: return "<nil>";
    case Type::Text: return "'" + std::string(v.str()) + "'";
    case Type::Int: return std::to_string(v.intValue());
    case Type::Byte: return "byte " + std::to_string(v.byteValue());
    // std::to_string prints six decimals, so D(80) gives "double 80.000000".
    case Type::Double: return "double " + std::to_string(v.doubleValue());
    case Type::Bool: return v.boolValue() ? "true" : "false";
    case Type::Slot: return "slot " + show(v.open());
    case Type::JsonList: {
      std::string s = "[";
      for (size_t i = 0; i < v.listLen(); ++i) s += (i ? " " : "") + show(v.listElem(i).open());
      return s + "] cap " + std::to_string(v.listCap());
    }
    default: return std::string(v.typeName());
  }
}

// One call: the function name, its arguments and the expected show() text.
struct Case {
  const char* name;
  std::vector<Value> args;
  std::string expected;  // show() of the result, or the failure text after "!"
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Outcome o = call(c.name, c.args);
    std::string got = o.ok ? show(o.result) : "!" + o.error;
    // The case number is the entry's position, taken from the pointer difference, so a failure
    // names which entry went wrong.
    EXPECT_EQ(got, c.expected) << c.name << " case #" << (&c - cases.data());
  }
}

}  // namespace

// and yields the first false argument or else the last; or yields the first true one or else the
// last. Each is returned as given: a false slot comes back still wrapped, an int stays an int and
// a double stays a double.
TEST(Builtins, LogicReturnsArgumentsUnchanged) {
  Data d;
  runCases({
      {"and", {I(1), I(0), I(2)}, "0"},
      {"and", {I(1), I(2)}, "2"},
      {"and", {B(false), Value::absent()}, "false"},
      {"and", {d.slot("nul"), I(1)}, "slot <absent>"},  // a false slot is returned itself
      {"or", {I(0), T(""), T("x")}, "'x'"},
      {"or", {Value::absent(), T("none")}, "'none'"},
      {"or", {I(0), D(0)}, "double 0.000000"},
      {"or", {d.slot("port"), I(1)}, "slot double 80.000000"},
      {"not", {Value::absent()}, "true"},
      {"not", {d.slot("nul")}, "true"},
      {"not", {d.slot("port")}, "false"},
      {"not", {d.record}, "false"},
      {"not", {Value::nilMap()}, "true"},
  });
}

// len counts the bytes of a text: "h\xC3\xA9llo" has five characters but six bytes. A nil map has
// length 0, while null, numbers and records fail with their type named.
TEST(Builtins, Len) {
  Data d;
  runCases({
      {"len", {T("h\xC3\xA9llo")}, "6"},
      {"len", {Value::nilMap()}, "0"},
      {"len", {d.kf}, "5"},
      {"len", {d.list}, "3"},
      {"len", {d.fields}, "2"},
      {"len", {Value::nothing()}, "!len of untyped nil"},
      {"len", {I(3)}, "!len of type int"},
      {"len", {D(1)}, "!len of type double"},
      {"len", {d.record}, "!len of type Config"},
  });
}

// A missing key gives the zero value of the map's element type: an empty text for the text map, an
// absent slot for the key-field map. Indexing a text yields a byte, so index 1 of "abc" is 98.
// Several indexes walk down one level each.
TEST(Builtins, Index) {
  Data d;
  runCases({
      {"index", {d.fields, T("port")}, "'Int'"},
      {"index", {d.fields, T("nosuch")}, "''"},
      {"index", {tmap({}), T("x")}, "''"},
      {"index", {Value::textMap(nullptr), T("x")}, "''"},
      {"index", {d.kf, T("nosuch")}, "slot <absent>"},
      {"index", {Value::nilMap(), T("x")}, "slot <absent>"},
      {"index", {d.kf, T("port")}, "slot double 80.000000"},
      {"index", {T("abc"), I(1)}, "byte 98"},
      {"index", {T("abc"), Value::byte(2)}, "byte 99"},
      {"index", {d.kf, T("list"), I(1)}, "slot 'x'"},
      {"index", {d.slot("list"), I(2)}, "slot <absent>"},
      {"index", {d.kf, T("obj"), T("a")}, "slot true"},
      {"index", {d.slot("port")}, "double 80.000000"},  // no index: the value, opened
      {"index", {d.kf, T("name"), I(0)}, "byte 119"},
  });
  // Each failure names the first problem met: a nil container, an index of the wrong type, an
  // index outside 0 to length minus one, a key that is not text, or a value that cannot be indexed
  // at all.
  runCases({
      {"index", {Value::absent()}, "!index of untyped nil"},
      {"index", {d.slot("nul"), I(0)}, "!index of untyped nil"},
      {"index", {d.kf, T("nul"), T("x")}, "!index of nil pointer"},
      {"index", {d.kf, T("missing"), T("x")}, "!index of nil pointer"},
      {"index", {d.kf, T("list"), I(2), I(0)}, "!index of nil pointer"},
      {"index", {T("abc"), Value::absent()}, "!cannot index slice/array with nil"},
      {"index", {T("abc"), T("1")}, "!cannot index slice/array with type text"},
      {"index", {d.list, D(1)}, "!cannot index slice/array with type double"},
      {"index", {T("abc"), I(3)}, "!index out of range: 3"},
      {"index", {d.list, I(-1)}, "!index out of range: -1"},
      {"index", {d.list, I(3)}, "!index out of range: 3"},
      {"index", {d.kf, Value::absent()}, "!value is nil; should be of type text"},
      {"index", {d.kf, I(1)}, "!value has type int; should be text"},
      {"index", {d.fields, d.slot("port")}, "!value has type double; should be text"},
      {"index", {D(1.5), I(0)}, "!can't index item of type double"},
      {"index", {d.record, T("TfName")}, "!can't index item of type Config"},
      {"index", {d.kf, T("port"), I(0)}, "!can't index item of type double"},
      // Later indexes are not reached once one fails.
      {"index", {T("abc"), I(9), Value::absent()}, "!index out of range: 9"},
  });
}

// Texts are sliced by byte offsets with at most two indexes, each between 0 and the length, and
// the first no larger than the second. A field slot is opened first, so "w1" sliced from 1 gives
// "1".
TEST(Builtins, SliceTexts) {
  Data d;
  runCases({
      {"slice", {T("abcdef"), I(1), I(3)}, "'bc'"},
      {"slice", {T("abc"), I(3)}, "''"},
      {"slice", {T("abc")}, "'abc'"},
      {"slice", {T("abc"), I(0), I(3)}, "'abc'"},
      {"slice", {T("\xC3\xA9"), I(1)}, "'\xA9'"},  // may cut a UTF-8 sequence
      {"slice", {d.slot("name"), I(1)}, "'1'"},
      {"slice", {Value::absent(), I(1), I(2), I(3), I(4)}, "!slice of untyped nil"},
      {"slice", {I(3), I(1), I(2), I(3), I(4)}, "!too many slice indexes: 4"},
      {"slice", {T("abc"), I(1), I(2), I(3)}, "!cannot 3-index slice a string"},
      {"slice", {T("abc"), I(2), I(1)}, "!invalid slice index: 2 > 1"},
      {"slice", {T("abc"), I(4)}, "!index out of range: 4"},
      {"slice", {T("abc"), I(-1)}, "!index out of range: -1"},
      {"slice", {T("abc"), Value::absent()}, "!cannot index slice/array with nil"},
      {"slice", {T("abc"), T("a")}, "!cannot index slice/array with type text"},
      {"slice", {D(1.5)}, "!can't slice item of type double"},
      {"slice", {d.kf, I(0)}, "!can't slice item of type map[text]json"},
  });
}

// d.list has length and capacity 3. So [1:2] keeps capacity 3 - 1 = 2, the three-index form
// [0:1:2] sets capacity 2 - 0 = 2, and [3:] is empty with capacity 0.
TEST(Builtins, SliceListsShareTheArrayUpToTheirCapacity) {
  Data d;
  runCases({
      {"slice", {d.list, I(1), I(2)}, "['x'] cap 2"},
      {"slice", {d.list, I(0), I(1), I(2)}, "[double 1.000000] cap 2"},
      {"slice", {d.slot("list"), I(3)}, "[] cap 0"},
      {"slice", {d.list, I(0), I(2), I(1)}, "!invalid slice index: 2 > 1"},
      {"slice", {d.list, I(0), I(4)}, "!index out of range: 4"},
  });
  // Slicing a result again may reach past its end, up to its capacity.
  Outcome first = call("slice", {d.list, I(1), I(2)});
  // The cases below reuse first.result, so they cannot run without it.
  ASSERT_TRUE(first.ok);
  // first has length 1 but capacity 2. Slicing [0:2] reaches d.list's third element, its null
  // shown opened as <absent>, while index stays bounded by the length 1.
  runCases({
      {"slice", {first.result, I(0), I(2)}, "['x' <absent>] cap 2"},
      {"slice", {first.result, I(0), I(3)}, "!index out of range: 3"},
      {"index", {first.result, I(1)}, "!index out of range: 1"},
  });
  // Capped at 2 from the start, this result can be sliced back out to 'x' but not to index 3.
  Outcome capped = call("slice", {d.list, I(0), I(1), I(2)});
  ASSERT_TRUE(capped.ok);
  runCases({
      {"slice", {capped.result, I(0), I(2)}, "[double 1.000000 'x'] cap 2"},
      {"slice", {capped.result, I(1), I(3)}, "!index out of range: 3"},
  });
}

// A byte and an int compare by numeric value, so 'a' equals 97 and byte 255 is not -1. With more
// than two arguments, eq is true when the first equals any later one and stops at the first match,
// so a later incompatible "x" is never compared. Minus zero equals zero, and NaN equals nothing,
// not even itself.
TEST(Builtins, Comparisons) {
  Data d;
  const Value a = Value::byte('a');
  const Value nan = D(std::nan(""));
  runCases({
      {"eq", {a, I(97)}, "true"},
      {"eq", {I(-1), Value::byte(255)}, "false"},
      {"eq", {T("x"), T("y"), T("x")}, "true"},
      {"eq", {I(1), I(1), T("x")}, "true"},  // stops at the first match
      {"eq", {B(true), B(true)}, "true"},
      {"eq", {d.slot("port"), D(80)}, "true"},
      {"eq", {D(0), D(-0.0)}, "true"},
      {"eq", {nan, nan}, "false"},
      {"eq", {Value::complex(1, 2), Value::complex(1, 2)}, "true"},
      {"ne", {I(1), I(2)}, "true"},
      {"ne", {T("a"), T("a")}, "false"},
      {"lt", {I(-1), a}, "true"},
      {"lt", {Value::byte(200), I(-1)}, "false"},
      {"lt", {a, I(98)}, "true"},
      {"lt", {T("B"), T("a")}, "true"},
      {"lt", {T("a"), T("ab")}, "true"},
      {"lt", {T("ab"), T("a")}, "false"},
      {"lt", {nan, D(1)}, "false"},
      {"le", {I(1), I(1)}, "true"},
      {"le", {I(1), a}, "true"},
      {"gt", {I(2), I(1)}, "true"},
      {"gt", {I(1), I(1)}, "false"},
      {"ge", {I(1), I(1)}, "true"},
      {"ge", {I(1), I(2)}, "false"},
  });
  // Ints and doubles never mix, even through a slot. Bools and complex numbers may be tested for
  // equality but not ordered. Maps, lists, records, null and absent cannot be compared at all.
  runCases({
      {"eq", {Value::absent()}, "!invalid type for comparison"},
      {"eq", {I(1)}, "!missing argument for comparison"},
      {"eq", {I(1), I(2), T("x")}, "!incompatible types for comparison"},
      {"eq", {d.slot("port"), I(80)}, "!incompatible types for comparison"},
      {"eq", {d.kf, d.kf}, "!invalid type for comparison"},
      {"eq", {d.slot("nul"), T("x")}, "!invalid type for comparison"},
      {"eq", {T("x"), d.list}, "!invalid type for comparison"},
      {"ne", {d.record, I(1)}, "!invalid type for comparison"},
      {"ne", {I(1), D(1)}, "!incompatible types for comparison"},
      {"lt", {B(true), B(true)}, "!invalid type for comparison"},
      {"lt", {Value::complex(1, 0), Value::complex(2, 0)}, "!invalid type for comparison"},
      {"lt", {I(1), T("a")}, "!incompatible types for comparison"},
      {"lt", {I(1), Value::absent()}, "!invalid type for comparison"},
      {"le", {B(true), B(true)}, "!invalid type for comparison"},
      {"gt", {B(true), B(true)}, "!invalid type for comparison"},
      {"ge", {B(false), B(true)}, "!invalid type for comparison"},
      {"ge", {D(1), I(1)}, "!incompatible types for comparison"},
  });
}

TEST(Builtins, Escapers) {
  runCases({
      {"html", {T("<a href=\"x\">")}, "'&lt;a href=&#34;x&#34;&gt;'"},
      {"html", {Value::textView(std::string_view("'&\0\xff\xC3\xA9", 6))}, "'&#39;&amp;\xEF\xBF\xBD\xff\xC3\xA9'"},
      {"html", {Value::nothing()}, "'&lt;no value&gt;'"},
      {"html", {}, "''"},
      {"js", {T("it's <b>")}, "'it\\'s \\x3Cb\\x3E'"},
      {"js", {T("\\\"\n\x1f\x7f&=/")}, "'\\\\\\\"\\u000A\\u001F\x7f&=/'"},
      {"js", {T("\xC3\xA9\xff")}, "'\xC3\xA9\xff'"},
      {"js", {T("\xC2\xA0|\xC2\xAD|\xEE\x80\x80|\xF3\xB0\x80\x80")}, "'\\u00A0|\\u00AD|\\uE000|\\uF0000'"},
      {"js", {Value::nothing()}, "'\\x3Cno value\\x3E'"},
      {"urlquery", {T("a b&c/\xC3\xA9")}, "'a+b%26c%2F%C3%A9'"},
      {"urlquery", {T("AZaz09-_.~+%")}, "'AZaz09-_.~%2B%25'"},
  });
}

// Every argument here is either nil, including a slot holding null, or a value that is not a
// function, so each call fails.
TEST(Builtins, CallAlwaysFails) {
  Data d;
  runCases({
      {"call", {Value::absent()}, "!call of nil"},
      {"call", {d.slot("nul"), I(1)}, "!call of nil"},
      {"call", {T("widget")}, "!non-function of type text"},
      {"call", {d.record}, "!non-function of type Config"},
  });
}

// Unlike ne, neq compares values of different types without failing and finds them unequal, so int
// 1 against double 1, and byte 'a' against 97, are both true. Two maps, lists or records of the
// same type fail as uncomparable instead.
TEST(ProgramFunctions, Neq) {
  Data d;
  // An empty key-field map, so kf is compared with a different map of its own type.
  const Value other = jmap({});
  runCases({
      {"neq", {T("a"), T("a")}, "false"},
      {"neq", {T("a"), T("b")}, "true"},
      {"neq", {Value::nothing(), Value::nothing()}, "false"},
      {"neq", {Value::nothing(), T("")}, "true"},
      {"neq", {I(1), D(1)}, "true"},
      {"neq", {T("1"), I(1)}, "true"},
      {"neq", {Value::byte('a'), I(97)}, "true"},
      {"neq", {Value::byte('a'), Value::byte('a')}, "false"},
      {"neq", {D(0), D(-0.0)}, "false"},
      {"neq", {B(true), B(false)}, "true"},
      {"neq", {Value::complex(1, 2), Value::complex(1, 3)}, "true"},
      {"neq", {d.fields, d.kf}, "true"},
      {"neq", {d.kf, other}, "!runtime error: comparing uncomparable type map[text]json"},
      {"neq", {d.list, d.list}, "!runtime error: comparing uncomparable type []json"},
      {"neq", {d.fields, d.fields}, "!runtime error: comparing uncomparable type map[text]text"},
      {"neq", {d.record, d.record}, "!runtime error: comparing uncomparable type Config"},
  });
}

TEST(ProgramFunctions, OneArgumentFunctions) {
  runCases({
      {"title", {T("web_widget port-range")}, "'Web_widget Port-Range'"},
      {"lower", {T("Port_Range \xC4\xB0")}, "'port_range i'"},
      {"isInt", {D(2.5)}, "true"},
      {"isInt", {I(-3)}, "true"},
      {"isInt", {T("3")}, "false"},
      {"isInt", {B(true)}, "false"},
      {"isInt", {Value::byte(1)}, "false"},
      {"isInt", {Value::nothing()}, "false"},
      {"isPresent", {Value::nilMap()}, "false"},
      {"isPresent", {jmap({})}, "false"},
      {"isPresent", {jmap({{"k", Value::nothing()}})}, "true"},
  });
}
