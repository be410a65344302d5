// The Quilvaron template engine: parse named template texts into a set, build data values,
// render a template into a string, a stream, a file descriptor or a sink of your own.
//
//   quilvaron::TemplateSet set;
//   set.addFunction("twice", [](double d) { return 2 * d; });
//   quilvaron::Error error;
//   if (!set.parse("hello", "{{.name}} has {{twice .n}} eyes", error) ||
//       !set.execute("hello", quilvaron::Value::jsonMap({{"name", "Ann"}, {"n", 1.0}}), std::cout, error))
//     std::cerr << error.text << "\n";  // else it printed "Ann has 2 eyes"
//
//   std::cout << quilvaron::render("{{.}}!", "hi");  // one template, once; throws RenderError
//
// Rules the whole API keeps:
//  - Values are immutable and cheap to copy (shared, counted content).
//  - Threads: values may be read, copied and destroyed on any number of threads at once,
//    whatever content they share (the counts are atomic); one Value variable, like any other,
//    must not be assigned (or moved from) while another thread reads it. A parsed set may
//    render on many threads at once (execute is const and changes nothing the set holds),
//    each rendering with its own output and Error, its data its own or shared with the
//    others. Changing a set (addFunction, parse, assigning or destroying it) must not overlap
//    anything else done with it, on any thread. The set's functions then run on several
//    threads at once: what they capture must allow that. check() and symbols() only read
//    the set, as execute does.
//  - Building a value that would break the value model throws std::invalid_argument (map
//    keys repeated, a container holding no value at all, record fields not matching their
//    type) or std::out_of_range (a list window beyond its list, an unsigned integer beyond
//    int64). Reading a value with as<T>() throws those two for a wrong kind or a number T
//    cannot hold; render() throws RenderError; changing a set shared with a copy or adding
//    functions after parsing throws std::logic_error. Nothing else throws but
//    std::bad_alloc (and what a loader of yours throws): parsing and rendering report
//    failures as an Error.
//  - Every Error carries the report exactly as the programs print it (text) and its pieces.
#pragma once
#if __cplusplus < 202002L
#error "<quilvaron/template.h> needs C++20 or later (-std=c++20)"
#endif
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Marks what the library exports; everything else in it is hidden from a shared build's users.
#if defined(__GNUC__) || defined(__clang__)
#define QUILVARON_API __attribute__((visibility("default")))
#else
#define QUILVARON_API
#endif

// The version of this header and of the library built with it.
#define QUILVARON_VERSION_MAJOR 1
#define QUILVARON_VERSION_MINOR 0
#define QUILVARON_VERSION_PATCH 0
#define QUILVARON_VERSION "1.0.0"

namespace quilvaron {

class Value;

namespace detail {
struct ValueAccess;

// Integers a Value takes: every integer type but bool and the character types.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t>;

// A type of the user's that converts with a function `Value toValue(const T&)` of its own,
// found by argument-dependent lookup (declared beside T, in T's namespace).
void toValue() = delete;
template <class T>
concept UserConvertible = requires(const T& t) {
  { toValue(t) } -> std::same_as<Value>;
};

// Containers the list and map factories take: any range of what converts to a Value, and any
// range of key/value pairs whose keys are texts.
template <class R>
concept ListOf = std::ranges::input_range<R> && (std::convertible_to<std::ranges::range_reference_t<R>, Value> ||
                                                 std::convertible_to<std::ranges::range_value_t<R>, Value>);
template <class R>
concept MapOf = std::ranges::input_range<R> && requires(std::ranges::range_reference_t<R> e) {
  { e.first } -> std::convertible_to<std::string_view>;
  { e.second } -> std::convertible_to<Value>;
};
}  // namespace detail

// What a value holds. A Slot is a place that holds one JSON value (as the elements of JSON
// lists and maps do when a template reaches them); Absent is no value at all (a missing key),
// Nothing the JSON null.
enum class Kind : std::uint8_t {
  Absent, Nothing, Text, Int, Byte, Double, Complex, Bool, Record, TextMap, JsonMap, JsonList, Slot,
};

// A record type: a name and its field names in order. Field names that begin with an
// upper-case letter are reachable from templates (.Field). Copies share one type.
class QUILVARON_API RecordType {
 public:
  RecordType(std::string name, std::vector<std::string> fields);  // repeated field: invalid_argument
  // Both refer into the type: valid while this type, a copy of it or a record of it lives.
  const std::string& name() const;
  const std::vector<std::string>& fields() const;

 private:
  friend class Value;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

class QUILVARON_API Value {
 public:
  Value() noexcept;  // Absent
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // ---- from C++ values (implicit: `Value v = "text";`, `{"port", 8080}` in a map) ----
  // Texts are copied; a null pointer is the JSON null, as nullptr is. Integers of every width
  // become Int (an unsigned one beyond the int64 range throws std::out_of_range); bool is
  // Bool, float and double are Double. Characters (char, char8_t, ...) do not convert: say
  // which you mean, a text or a number. A type of yours converts when its namespace declares
  // `quilvaron::Value toValue(const T&)`, which builds the value (a map of its fields by name,
  // say); it is then accepted wherever a Value is, lists and maps of it included.
  Value(const char* s);
  Value(std::string_view s);
  Value(const std::string& s);
  Value(std::nullptr_t);
  template <detail::Integer I>
  Value(I i) : Value(fromInteger(i)) {}
  template <std::same_as<bool> B>
  Value(B b) : Value(boolean(b)) {}
  template <std::floating_point D>
  Value(D d) : Value(number(static_cast<double>(d))) {}
  template <detail::UserConvertible T>
  Value(const T& t) : Value(toValueOf(t)) {}

  // ---- scalars ----
  static Value absent();
  static Value nothing();  // JSON null
  static Value text(std::string_view s);
  static Value integer(std::int64_t i);
  static Value byte(std::uint8_t b);
  static Value number(double d);  // a double, as JSON numbers are
  static Value complex(double re, double im);
  static Value boolean(bool b);

  // ---- containers (entries are sorted by key here, and only checked when they come in key
  // order already; a repeated key is invalid) ----
  static Value textMap(std::vector<std::pair<std::string, std::string>> entries);
  // Maps and lists hold values of any kind but Absent: what JSON gives (Nothing, Text,
  // Double, Bool, lists, maps) and everything else (Int, records, lists of records, ...).
  // A Slot stands for what it holds. Their kinds stay Kind::JsonMap and Kind::JsonList.
  static Value jsonMap(std::vector<std::pair<std::string, Value>> entries);
  static Value jsonMapUnset();  // a JSON map that was never filled (prints as map[], tests false)
  static Value jsonList(std::vector<Value> items);
  // The same from any container: jsonMap(std::map<std::string, int>{...}),
  // jsonList(std::vector<std::string>{...}), a std::unordered_map of your own type, ...
  // Braced lists go to the forms above: jsonList({1, "two", 3.5}), jsonMap({{"a", 1}}).
  template <detail::MapOf M>
  static Value jsonMap(const M& entries) {
    std::vector<std::pair<std::string, Value>> v;
    if constexpr (std::ranges::sized_range<M>) v.reserve(std::ranges::size(entries));
    for (const auto& e : entries) v.emplace_back(std::string(std::string_view(e.first)), Value(e.second));
    return jsonMap(std::move(v));
  }
  template <detail::ListOf L>
  static Value jsonList(const L& items) {
    std::vector<Value> v;
    if constexpr (std::ranges::sized_range<L>) v.reserve(std::ranges::size(items));
    for (auto&& item : items) {
      if constexpr (std::convertible_to<std::ranges::range_reference_t<L>, Value>) v.emplace_back(item);
      else v.emplace_back(static_cast<std::ranges::range_value_t<L>>(item));  // std::vector<bool>, say
    }
    return jsonList(std::move(v));
  }
  // A window on this list, as `slice` makes one: elements [low, high), reachable up to
  // max (the capacity a later slice may extend to). Needs low <= high <= max <= capacity.
  Value window(std::size_t low, std::size_t high, std::size_t max) const;
  Value window(std::size_t low, std::size_t high) const { return window(low, high, capacity()); }
  // A record of that type; one value per field, in the type's order.
  static Value record(const RecordType& type, std::vector<Value> fields);

  // ---- inspection (a wrong kind gives the empty/zero answer) ----
  Kind kind() const;
  bool isAbsent() const { return kind() == Kind::Absent; }
  std::string_view typeName() const;  // as %T and messages name it; a record by its type
                                      // (valid while this value, or a copy of it, lives)
  std::string_view asText() const;  // valid while this value, or a copy of it, lives
  std::int64_t asInt() const;  // Int and Byte
  double asDouble() const;
  double real() const;  // Complex
  double imag() const;
  bool asBool() const;
  bool truth() const;  // the truth rule of if/with/and/or/not
  Value open() const;  // a Slot's content (Absent for JSON null); other values unchanged
  std::size_t size() const;  // entries of a map (0 never filled), elements of a list
  std::size_t capacity() const;  // of a list window
  // A map entry: the text, or the JSON value (Nothing for null); Absent when missing.
  Value get(std::string_view key) const;
  // The i-th entry of a map in key order (key and value), Absent beyond the end. The key
  // view is valid while this map value, or a copy of it, lives.
  std::pair<std::string_view, Value> entry(std::size_t i) const;
  Value at(std::size_t i) const;  // a list element (Nothing for null), Absent beyond the end
  Value field(std::string_view name) const;  // a record field, Absent when no such field
  std::string format() const;  // the default text form, as print and %v show it

  // ---- reading back, checked ----
  // A map's entry or a record's field by name, a list's element by index; Absent when there
  // is none, so lookups chain: config["server"]["port"]. They never throw.
  Value operator[](std::string_view key) const { return kind() == Kind::Record ? field(key) : get(key); }
  Value operator[](std::size_t i) const { return at(i); }
  // The value as T: bool, any integer type, float or double, std::string, or Value (a Slot's
  // content). Integers take Int and Byte values, and Double ones with a whole value (JSON
  // numbers are doubles); floating point takes Double, Int and Byte; texts and bools only
  // their own kinds. Throws std::invalid_argument for another kind ("wrong type for value;
  // expected int; got string", "no value; expected int" for Absent and JSON null) and
  // std::out_of_range for a number T cannot hold. Unlike asInt() and the others above, which
  // answer zero or empty for a wrong kind.
  template <class T>
  T as() const;

 private:
  friend struct detail::ValueAccess;
  static Value fromInteger(std::int64_t i) { return integer(i); }
  template <detail::Integer I>
    requires(!std::same_as<I, std::int64_t>)
  static Value fromInteger(I i) {
    if (!std::in_range<std::int64_t>(i)) throw std::out_of_range(std::to_string(i) + " out of range for an integer value");
    return integer(static_cast<std::int64_t>(i));
  }
  template <class T>
  static Value toValueOf(const T& t) {
    using detail::toValue;
    return toValue(t);
  }
  // The checked readers behind as<T>().
  std::int64_t checkedInt() const;
  double checkedDouble() const;
  bool checkedBool() const;
  std::string checkedText() const;
  alignas(8) unsigned char rep_[32];
};

template <class T>
T Value::as() const {
  if constexpr (std::same_as<T, Value>) {
    return open();
  } else if constexpr (std::same_as<T, bool>) {
    return checkedBool();
  } else if constexpr (detail::Integer<T>) {
    const std::int64_t i = checkedInt();
    if (!std::in_range<T>(i)) throw std::out_of_range(std::to_string(i) + " out of range for the C++ integer type");
    return static_cast<T>(i);
  } else if constexpr (std::floating_point<T>) {
    return static_cast<T>(checkedDouble());
  } else if constexpr (std::same_as<T, std::string>) {
    return checkedText();
  } else {
    static_assert(std::same_as<T, Value>, "as<T>() reads bool, integers, float, double, std::string or Value");
  }
}

// ---- JSON data ----

// Mind the default: every JSON number is a double, as the generator reads its data, so
// {"max_body": 10485760} prints as 1.048576e+07 and an integer parameter refuses it. Data for
// templates that print or compute with whole numbers wants {.integers = true}.
struct JsonOptions {
  // Numbers written as whole numbers (no fraction, no exponent) that fit 64 bits become Int
  // values; the others stay doubles. Off: every number is a double, as the generator reads.
  bool integers = false;
  // A UTF-8 byte-order mark before the document is skipped. Off: it is an invalid character,
  // as the generator reads its key-field texts.
  bool byteOrderMark = true;
};

// Where and why a JSON text could not be decoded.
struct QUILVARON_API JsonError {
  std::string message;      // "unexpected end of JSON input", "invalid character ..."
  std::size_t offset = 0;   // byte offset of the fault in the text
  std::size_t line = 0;     // 1-based line of the fault
  std::size_t column = 0;   // 1-based byte column in that line
  // "LINE:COLUMN: MESSAGE" (the message alone when line is 0); empty when there is no error.
  std::string text() const;
  explicit operator bool() const { return !message.empty(); }
};

// Decodes a JSON document: objects become maps (the last of repeated keys wins), arrays
// lists, numbers doubles (see JsonOptions), null Nothing, as the generator decodes key-field
// texts; a UTF-8 byte-order mark before the document is skipped (the generator takes it for
// an invalid character, see JsonOptions); a document nested more than 10000 levels deep is
// refused ("exceeded max nesting depth of 10000"). Returns true on success; on failure error
// says what and where (1-based line and column). A syntax error leaves value unchanged; a
// number beyond the double range is reported while the rest is still decoded into value.
// This is the main entry point; the others below are built on it.
QUILVARON_API bool decodeJson(std::string_view text, Value& value, JsonError& error, JsonOptions options = {});
// The same with the default options, for callers that want the message alone: returns
// error.message of the call above (empty on success).
QUILVARON_API std::string decodeJson(std::string_view text, Value& value);
// The same for a text that keep holds alive (a file read into memory, say): the decoded
// texts borrow from it instead of being copied, and keep lives as long as any of them
// (without keep, they are copied).
QUILVARON_API bool decodeJson(std::string_view text, std::shared_ptr<const void> keep, Value& value, JsonError& error,
                JsonOptions options = {});
// Reads the file at path whole and decodes it as above (its texts borrow from the bytes
// read, which the value keeps). A file that cannot be read fails with error.message
// "open PATH: reason" or "read PATH: reason" and line 0 (text() is then the message alone).
QUILVARON_API bool decodeJsonFile(std::string_view path, Value& value, JsonError& error, JsonOptions options = {});

// ---- functions templates can call ----

// The kind of value each parameter receives; arguments are converted to it before the call.
enum class Param : std::uint8_t {
  Text, Bool, Int, Uint, Double, Complex,
  Any,     // any value: a Slot's content, Nothing for absent or JSON null
  Itself,  // the argument as it is, Absent and Slots included
  TextMap, JsonMap, JsonList, Record,  // exactly these kinds
};

// Sets result and returns true, or sets error and returns false; the report is then
// "error calling NAME: ERROR". May carry state (a lambda capture); must not throw.
using Function = std::function<bool(std::span<const Value> args, Value& result, std::string& error)>;

namespace detail {
// Typed callables: the parameter kind a C++ parameter type asks for, and its argument read.
template <class T>
constexpr Param paramFor() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::same_as<U, bool>) return Param::Bool;
  else if constexpr (Integer<U>) return Param::Int;
  else if constexpr (std::floating_point<U>) return Param::Double;
  else if constexpr (std::same_as<U, std::string> || std::same_as<U, std::string_view>) return Param::Text;
  else if constexpr (std::same_as<U, Value>) return Param::Any;
  else static_assert(std::same_as<U, Value>, "a typed function's parameters are bool, integers, float, double, "
                                             "std::string, std::string_view or quilvaron::Value");
}
template <class T>
std::remove_cvref_t<T> argument(const Value& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::same_as<U, std::string_view>) return v.asText();  // lives for the call
  else return v.as<U>();
}
template <class R, class... A>
Function typedFunction(std::function<R(A...)> f) {
  static_assert(!std::is_void_v<R>, "a typed function returns its result");
  static_assert(std::is_constructible_v<Value, R>, "a typed function's result converts to a Value");
  return [f = std::move(f)](std::span<const Value> args, Value& result, std::string& error) {
    try {
      [&]<std::size_t... I>(std::index_sequence<I...>) { result = Value(f(argument<A>(args[I])...)); }(
          std::index_sequence_for<A...>{});
      return true;
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  };
}
template <class R, class... A>
std::vector<Param> typedParams(const std::function<R(A...)>&) {
  return {paramFor<A>()...};
}
template <class F>
concept TypedCallable = requires(F f) { std::function{f}; };
}  // namespace detail

// ---- errors ----

// One line of help after a report (a parse error's, a finding's), and the place it points
// to when it names one: where an unclosed structure was opened, where a template was first
// defined, ... The text is the line as the programs print it, its places written as
// "FILE:LINE:COLUMN" with the column counted from 0, as reports write them.
struct Hint {
  std::string text;
  std::string file;        // the template file of the place; empty when it names none
  std::size_t line = 0;    // 1-based; 0 when it names no place
  std::size_t column = 0;  // 1-based byte column; 0 when it names no place
  friend bool operator==(const Hint&, const Hint&) = default;
};

struct Error {
  // Read: a template file could not be read (parseFile); text is "open PATH: reason" or
  // "read PATH: reason".
  enum class Stage : std::uint8_t { None, Parse, Lookup, Execution, Write, Read };
  Stage stage = Stage::None;
  std::string text;          // the whole report, as the programs print it
  std::string file;          // template file (empty when not known)
  std::size_t line = 0;      // 1-based; 0 when not known
  std::size_t column = 0;    // 1-based byte column in that line of the failing node, or of the
                             // token a parse stopped at; 0 when not known. (The report in text
                             // writes execution places as LINE:COLUMN counting columns from 0.)
  std::string templateName;  // the template being executed (empty when not known)
  std::string node;          // the text of the node that failed (empty when none)
  std::string message;       // the message alone
  // After a parse failure: help for the author, one per hint (where an unclosed structure
  // began, a close name for an unknown one, ...). The programs print each text as a line
  // "  hint: TEXT" after the report; none is given when there is nothing useful to say.
  std::vector<Hint> hints;
  explicit operator bool() const { return stage != Stage::None; }
};

// What the one-shot render() and TemplateSet::render() throw: a failure to parse or render,
// its report as what() and whole in error().
class QUILVARON_API RenderError : public std::runtime_error {
 public:
  explicit RenderError(Error error);
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
};

// ---- output ----

// Receives the rendered text in pieces. write() takes all of data, or sets error (the report
// "write PATH: reason" is customary) and returns false, which ends the rendering.
class QUILVARON_API Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view data, std::string& error) = 0;
};

// ---- template sets ----

struct Finding;  // one fault found in templates (see check() below)

class QUILVARON_API TemplateSet {
 public:
  // The set's name appears in "no template ... associated with template NAME".
  explicit TemplateSet(std::string_view name = "");
  ~TemplateSet();
  TemplateSet(TemplateSet&&) noexcept;
  TemplateSet& operator=(TemplateSet&&) noexcept;
  // A copy shares the functions and parsed templates (nothing is copied but a count). While
  // they are shared, neither set may add functions or parse (std::logic_error); each may
  // execute, check and list symbols, and has its own strict setting. Copy a set once its
  // parsing is done.
  TemplateSet(const TemplateSet& other);
  TemplateSet& operator=(const TemplateSet& other);

  // Functions come before the first parse (std::logic_error after it); a later one of the
  // same name replaces an earlier one, and either hides a built-in of that name. A variadic
  // function takes its last parameter kind any number of times.
  void addFunction(std::string_view name, std::vector<Param> params, Function body);
  void addVariadicFunction(std::string_view name, std::vector<Param> params, Function body);
  // A function from a typed callable: addFunction("twice", [](std::int64_t i) { return i * 2; }).
  // Its parameter types give the kinds (bool Bool, every integer type Int, float and double
  // Double, std::string and std::string_view Text, Value Any), so arguments are converted
  // and refused as for those kinds; its result converts to a Value as any C++ value does. A
  // number that its parameter type cannot hold (300 for a std::int8_t), or anything the
  // callable throws (a std::exception), fails the call: "error calling NAME: WHAT".
  template <detail::TypedCallable F>
  void addFunction(std::string_view name, F callable) {
    std::function typed{std::move(callable)};
    std::vector<Param> params = detail::typedParams(typed);
    addFunction(name, std::move(params), detail::typedFunction(std::move(typed)));
  }

  // Parses one text under its name (the file's base name, for files). Its templates join the
  // set; a later text redefines a name. On failure the set keeps what earlier texts added.
  bool parse(std::string_view name, std::string text, Error& error);
  // The same without a copy, for a text the set does not own (a mapped file, say): keep holds
  // it alive for as long as the set lives.
  bool parse(std::string_view name, std::string_view text, std::shared_ptr<const void> keep, Error& error);
  // Reads the file at path whole (what happens to the file afterwards changes nothing) and
  // parses it under its base name, with the parser's hints on failure. A file that cannot be
  // read fails with Error::Stage::Read and no hints. parseFiles() parses each in turn and
  // stops at the first failure.
  // parseFiles() refuses (Error::Stage::Parse, before parsing any) a list in which two files
  // have one base name, as "a/page.tmpl" and "b/page.tmpl" do: the later would silently
  // replace the earlier's templates; parseFilesUnder() names such files apart.
  bool parseFile(std::string_view path, Error& error);
  bool parseFiles(std::span<const std::string> paths, Error& error);
  bool parseFiles(std::initializer_list<std::string_view> paths, Error& error);  // parseFiles({"a", "b"}, error)
  // Parses a file under a name of your choosing.
  bool parseFile(std::string_view path, std::string_view name, Error& error);
  // Parses each file at ROOT/PATH under PATH, its path relative to root ("a/page.tmpl").
  bool parseFilesUnder(std::string_view root, std::span<const std::string> paths, Error& error);
  bool parseFilesUnder(std::string_view root, std::initializer_list<std::string_view> paths, Error& error);
  // A text that is a std::string_view (copied, as a std::string is).
  template <std::same_as<std::string_view> Text>
  bool parse(std::string_view name, Text text, Error& error) {
    return parse(name, std::string(text), error);
  }

  // Gives the text of a template that {{template "NAME"}} invokes and no parsed text
  // defines: returns true with text set, which is then parsed under NAME; false with error
  // empty when it has none (rendering then reports the missing template as usual); false
  // with error set to fail the parse with Error::Stage::Read and that report.
  using Loader = std::function<bool(std::string_view name, std::string& text, std::string& error)>;
  // After each successful parse, the loader is asked for every such name (once per name),
  // also for those the loaded texts invoke in turn. Set before parsing; null turns it off.
  void setLoader(Loader loader);
  bool has(std::string_view templateName) const;

  // Strict mode (off by default): a key that a map lacks, reached as .key or $x.key, ends the
  // rendering with the execution error 'map has no entry for key "key"' instead of giving no
  // value. May be set at any time; applies to later executions.
  void setStrict(bool strict);
  bool strict() const;

  // Renders a template with data as dot. Everything rendered before a failure has been
  // handed on (appended to out, written to fd, given to sink) when these return false.
  // Rendering recurses: deep templates want a large stack (see runOnEngineStack).
  // The rendering is written into out's own storage as it goes: nothing else (a function of
  // the set, say) may use out until the call returns.
  bool execute(std::string_view templateName, const Value& data, std::string& out, Error& error) const;
  // fdName names the descriptor in write errors ("write NAME: reason"); fd stays open.
  bool execute(std::string_view templateName, const Value& data, int fd, std::string_view fdName,
               Error& error) const;
  bool execute(std::string_view templateName, const Value& data, Sink& sink, Error& error) const;
  // Renders like execute() into out, but goes on past failures, for checking: an action that
  // fails writes nothing and rendering continues after it (a failing if/with/range condition
  // skips the whole structure; a failing template call skips the call), and every failure and
  // every error marker that formatted printing writes (the "%!" forms) is returned as a
  // Finding at its action (severity Error; check "run-failure" for a failure, "printf-marker"
  // for a marker; file, 1-based line and column of the action; message the report's
  // message; hints as execution reports give them). The findings are in the order met.
  // Never throws for template or data faults.
  //
  // A failure is placed at the node its report names; a marker at the format of the printf
  // call that wrote it (message like 'printf "%d" of string prints %!d(string=x)'). Lines
  // and columns are those an Error of the same failure gives. Running out of stack (or
  // the template depth bound) ends the rendering with that one last finding.
  std::vector<Finding> executeAll(std::string_view templateName, const Value& data, std::string& out) const;
  // A stream that fails (its badbit or failbit set after a write) ends the rendering with the
  // Write error "write stream: the stream refused the text".
  bool execute(std::string_view templateName, const Value& data, std::ostream& out, Error& error) const;
  // The rendered text, or RenderError.
  std::string render(std::string_view templateName, const Value& data) const;

 private:
  friend struct detail::ValueAccess;
  void add(std::string name, std::vector<Param> params, bool variadic, Function body);
  bool loadInvoked(Error& error);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loader for setLoader(): NAME is read from FOLDER/NAME for the first of the folders
// holding such a file. A name that is absolute or climbs out with ".." is not looked up.
QUILVARON_API TemplateSet::Loader searchPath(std::vector<std::string> folders);

// One template text rendered with data in one call: quilvaron::render(text, data) gives the
// text, or throws RenderError with the failure (the template is named "template" in its
// reports). For functions, strict mode or more than one template use a TemplateSet. It is an
// object, not a function, so that a render() function of your own taking a Value is never
// made ambiguous by it.
struct QUILVARON_API RenderFunction {
  std::string operator()(std::string_view templateText, const Value& data) const;
};
inline constexpr RenderFunction render{};

// ---- the generator's functions and text case rules ----

// Adds the generator's five functions to a set (before its first parse): title and lower
// (the case rules below), neq (true unless both values have the same kind and equal
// contents), isInt (true for an Int or a Double) and isPresent (true for a map with entries).
QUILVARON_API void addGeneratorFunctions(TemplateSet& set);
// The case rules on UTF-8 text; never fail. Each byte at which no valid UTF-8 sequence
// starts becomes U+FFFD. titleCase maps the first character of each word (after an ASCII
// character other than a letter, digit or "_", or white space above U+007F) by the Unicode
// 11.0.0 simple title-case mapping; lowerCase maps every character by the simple lower-case
// one.
QUILVARON_API std::string titleCase(std::string_view s);
QUILVARON_API std::string lowerCase(std::string_view s);

// ---- checking templates before any run ----

// What the data given to templates looks like, for check(). Copies share one description.
class QUILVARON_API DataShape {
 public:
  // Anything at all: the checks that need no data.
  static DataShape unknown();
  // A value of this kind with unknown contents: a record of unknown fields, a JSON map whose
  // keys may hold any JSON value, a list of any JSON values. For maps and lists that hold
  // other kinds (Int, records) describe them with sample().
  static DataShape of(Kind kind);
  // A record of this type whose fields have these shapes, in the type's order
  // (std::invalid_argument when the counts differ).
  static DataShape record(const RecordType& type, std::vector<DataShape> fields);
  // The shape of this very value: its kind, a record's fields, the members a JSON map has
  // (and no others: a key it lacks is missing), the kinds a list's elements have. Containers
  // nested more than 256 levels deep (or deeper than the calling thread's stack allows) keep
  // their kind, their parts unknown.
  static DataShape sample(const Value& value);

 private:
  friend struct detail::ValueAccess;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// One fault found in the templates of a set. An error is certain: rendering that action
// with data of the shape fails, or prints an error marker. A warning may be a fault.
struct Finding {
  enum class Severity : std::uint8_t { Error, Warning };
  Severity severity = Severity::Error;
  std::string check;               // the check's stable name, such as "unknown-field"
  std::string file;                // the template file's base name
  std::size_t line = 0;            // 1-based
  std::size_t column = 0;          // 1-based, in bytes
  std::string message;
  std::vector<Hint> hints;         // further lines: what rendering would say, related places
  std::string fix;                 // the fix, in words
};

struct CheckOptions {
  // The templates rendered with the data as dot (the others get what their invocations
  // pass, or any value when nothing invokes them).
  std::vector<std::string> entries;
  DataShape data = DataShape::unknown();
  // What the set's own functions return (a function not named may return anything).
  std::vector<std::pair<std::string, DataShape>> results;
  // The most findings to find (0: no limit). Checking stops once it has this many, so they
  // are the first it meets in its walk (the entry templates in the order given, then the
  // others, each from its start to its end; warnings on the set as a whole come last),
  // returned in order of place like all findings; a result of exactly this size may have
  // left others unfound. An editor that shows a bounded number of findings passes one more
  // than it shows, to know that some were left out.
  std::size_t maxFindings = 0;
};

// Checks every template of every file the set parsed, before any run; the findings are in
// order of file, line and column. Linear in the size of the templates.
QUILVARON_API std::vector<Finding> check(const TemplateSet& set, const CheckOptions& options);

// Runs work on a thread whose stack suits the deepest templates (1 GiB reserved, touched only
// as used) and returns its result (what work throws is thrown here); runs it on the calling
// thread when no such thread can be started. Shallower stacks are safe too: too deep a
// template then fails "nesting too deep" when it is parsed or rendered, and data nested
// however deep is decoded, printed, sampled and dropped on any stack. The threads are kept for later calls (one left idle
// for half a minute ends), so a call costs a hand-over, not a thread start; calls from
// several threads at once each get a thread of their own.
QUILVARON_API int runOnEngineStack(const std::function<int()>& work);

// ---- where names stand in parsed templates, for editors ----

// One name in a parsed file: a template defined (by define or block) or invoked (by template
// or block), a variable declared or used, a field step (.Name, $x.Name, (...).Name), or a
// function called (Call). Offsets count bytes of the file's text, as parsed.
struct Symbol {
  enum class Kind : std::uint8_t { Definition, Invocation, Declaration, Variable, Field, Call };
  Kind kind = Kind::Field;
  std::string name;          // the template's name, "$x", the field's or function's name
  std::string file;          // the parse name of the file it stands in
  std::size_t offset = 0;    // its first byte: for a template name, the opening quote
  std::size_t length = 0;    // bytes it takes in the text (a quoted name with its quotes)
  std::string templateName;  // the template whose body holds it
};

// Every symbol of every template the set holds, in order of file and offset. Reading a file
// that failed to parse gives what its templates had before the failure (often nothing).
QUILVARON_API std::vector<Symbol> symbols(const TemplateSet& set);

// A name .Name can read where dot has a known shape.
struct DotName {
  std::string name;
  std::string kinds;   // what reading it gives, in words: "text", "a JSON map"
  std::string record;  // the type of the record that has it as a field; empty for a map's key
};

// What dot is over one list of a template: its body, or a branch of if, with or range.
struct DotSpan {
  std::string file;  // the parse name of the file
  // Bytes of the file's text, both ends included: from the list's first item to the "{{" of
  // the else or end that closes it (the text's end for a file's top level). Spans nest: the
  // shortest one holding an offset tells what dot is there.
  std::size_t begin = 0, end = 0;
  bool body = false;      // a template's whole body, where $ is this dot
  bool complete = true;   // names are all that .Name can read there (none: no record or map)
  bool anything = false;  // dot may be any value at all (in a template nothing invokes, say)
  std::vector<DotName> names;  // sorted; of every shape the checker met dot with there
};

// check(), also giving in dots one span for every list the check reached, in order of file
// name and place. A list the check did not reach (a branch the data's shape never takes, or
// one past maxFindings) has no span.
QUILVARON_API std::vector<Finding> check(const TemplateSet& set, const CheckOptions& options,
                                         std::vector<DotSpan>& dots);

}  // namespace quilvaron
