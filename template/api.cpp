// The public API over the engine: values built by checked factories, template sets with
// functions that may carry state, renderings into strings, descriptors and sinks, and
// reports handed back whole and in pieces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>

#include "json/json.h"
#include "template/api_bridge.h"
#include "template/check/check.h"
#include "template/check/dots.h"
#include "template/exec/exec.h"
#include "template/text/printf.h"
#include "template/value/json_data.h"
#include "template/exec/output.h"
#include "util/limits.h"
#include "util/stack.h"

namespace quilvaron {

using detail::ValueAccess;
using tmpl::Type;

namespace {

// The public kinds and parameter kinds are the engine's, enumerator for enumerator.
template <class Public, class Engine>
constexpr bool same(Public p, Engine e) {
  // Compares by underlying integer value, so the two enumerations agree only while each public
  // enumerator keeps the same position as its engine twin.
  return static_cast<int>(p) == static_cast<int>(e);
}
// The plain static_casts in Value::kind() and DataShape::of() between Kind and Type are only
// correct while these pairs hold; adding or reordering an enumerator on either side stops the
// build here.
static_assert(same(Kind::Absent, Type::Absent) && same(Kind::Nothing, Type::Nothing) && same(Kind::Text, Type::Text) &&
                  same(Kind::Int, Type::Int) && same(Kind::Byte, Type::Byte) && same(Kind::Double, Type::Double) &&
                  same(Kind::Complex, Type::Complex) && same(Kind::Bool, Type::Bool) &&
                  same(Kind::Record, Type::Record) && same(Kind::TextMap, Type::TextMap) &&
                  same(Kind::JsonMap, Type::JsonMap) && same(Kind::JsonList, Type::JsonList) &&
                  same(Kind::Slot, Type::Slot),
              "public kinds mirror the engine's");
// internalFunction() casts each public Param straight to tmpl::Param, which relies on these pairs
// matching.
static_assert(same(Param::Text, tmpl::Param::Text) && same(Param::Bool, tmpl::Param::Bool) &&
                  same(Param::Int, tmpl::Param::Int) && same(Param::Uint, tmpl::Param::Uint) &&
                  same(Param::Double, tmpl::Param::Double) && same(Param::Complex, tmpl::Param::Complex) &&
                  same(Param::Any, tmpl::Param::Any) && same(Param::Itself, tmpl::Param::Itself) &&
                  same(Param::TextMap, tmpl::Param::TextMap) && same(Param::JsonMap, tmpl::Param::JsonMap) &&
                  same(Param::JsonList, tmpl::Param::JsonList) && same(Param::Record, tmpl::Param::Record),
              "public parameter kinds mirror the engine's");
// These exact numbers are written out in the public header's prose, so changing a limit fails the
// build until that wording is updated too.
static_assert(limits::kMaxJsonDepth == 10000 && limits::kMaxShapeDepth == 256 &&
                  limits::kEngineStackBytes == size_t(1) << 30,
              "the public header states these limits in words");

// Reaches the engine value stored inside a public Value's storage, without copying it.
const tmpl::Value& in(const Value& v) { return ValueAccess::in(v); }
// Wraps an engine value in a new public Value by moving it into the storage of a default one.
Value out(tmpl::Value v) { return ValueAccess::out(std::move(v)); }

// The value a container holds for v: a Slot stands for its content (a container's entries
// are never slots themselves); no value at all cannot be held.
tmpl::Value content(const Value& v) {
  // Unwraps a Slot here, so a map or list built from slot values stores their contents instead.
  const tmpl::Value& x = in(v);
  if (x.is(Type::Slot)) return x.slotValue();
  if (x.isAbsent()) throw std::invalid_argument("a map or list cannot hold an absent value");
  return x;
}

// Sorts key/value pairs by tmpl::keyLess and throws std::invalid_argument on a repeated key; works
// for both text-map and JSON-map entry vectors.
template <class Entries>
void sortUnique(Entries& entries) {
  // Entries that come in key order already (a table built sorted, say) are only checked.
  auto unordered = std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Stops at the first pair that is not strictly increasing, so equal neighbours also stop it.
    // For keys "a","b","b" it stops at the two "b"s, and the sort-then-scan below reports the
    // repeat.
    return !tmpl::keyLess(a.first, b.first);
  });
  // Strictly increasing keys are both sorted and unique, so nothing else needs doing.
  if (unordered == entries.end()) return;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return tmpl::keyLess(a.first, b.first); });
  // After the sort, equal keys sit side by side, so one adjacent scan finds any repeat.
  auto dup = std::adjacent_find(entries.begin(), entries.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; });
  if (dup != entries.end()) throw std::invalid_argument("repeated map key " + tmpl::quote(dup->first));
}

}  // namespace

// ---- record types ----

struct RecordType::Impl {
  tmpl::RecordType type;
};

// Pairwise scan, quadratic in the field count; for {"a","b","a"} it throws when i=2, j=0.
RecordType::RecordType(std::string name, std::vector<std::string> fields) {
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (fields[i] == fields[j]) throw std::invalid_argument("repeated record field " + tmpl::quote(fields[i]));
  // The Impl is shared and const, so copies of a RecordType and records built from it (through
  // keepType) all refer to one unchanging name and field list.
  impl_ = std::make_shared<const Impl>(Impl{tmpl::RecordType{std::move(name), std::move(fields)}});
}

const std::string& RecordType::name() const { return impl_->type.name; }
const std::vector<std::string>& RecordType::fields() const { return impl_->type.fields; }

// ---- values ----

Value::Value() noexcept {
  // The engine value is built in place inside rep_; every constructor must do this, and the
  // destructor must end its lifetime by hand.
  new (rep_) tmpl::Value();
}
Value::Value(const Value& other) noexcept { new (rep_) tmpl::Value(in(other)); }
// Moves the engine value out of other; other still holds a constructed engine value, so its
// destructor stays valid.
Value::Value(Value&& other) noexcept { new (rep_) tmpl::Value(std::move(ValueAccess::in(other))); }
Value& Value::operator=(const Value& other) noexcept {
  ValueAccess::in(*this) = in(other);
  return *this;
}
Value& Value::operator=(Value&& other) noexcept {
  ValueAccess::in(*this) = std::move(ValueAccess::in(other));
  return *this;
}
// rep_ is raw storage, so the engine value's destructor must be called explicitly.
Value::~Value() { ValueAccess::in(*this).~Value(); }

// A null C string becomes a Nothing value and is never read.
Value::Value(const char* s) : Value(s ? text(s) : nothing()) {}
Value::Value(std::string_view s) : Value(text(s)) {}
Value::Value(const std::string& s) : Value(text(s)) {}
Value::Value(std::nullptr_t) : Value(nothing()) {}

Value Value::absent() { return Value(); }
Value Value::nothing() { return out(tmpl::Value::nothing()); }
Value Value::text(std::string_view s) { return out(tmpl::Value::text(std::string(s))); }
Value Value::integer(std::int64_t i) { return out(tmpl::Value::integer(i)); }
Value Value::byte(std::uint8_t b) { return out(tmpl::Value::byte(b)); }
Value Value::number(double d) { return out(tmpl::Value::floating(d)); }
Value Value::complex(double re, double im) { return out(tmpl::Value::complex(re, im)); }
Value Value::boolean(bool b) { return out(tmpl::Value::boolean(b)); }

// Keys are checked before the raw allocation below, so a repeated key throws before any object is
// created.
Value Value::textMap(std::vector<std::pair<std::string, std::string>> entries) {
  sortUnique(entries);
  // The object is handed to a Value at once and filled through the pointer afterwards.
  auto* m = new tmpl::TextMapObject;
  tmpl::Value v = tmpl::Value::textMap(m);
  m->entries = std::move(entries);
  return out(std::move(v));
}

Value Value::jsonMap(std::vector<std::pair<std::string, Value>> entries) {
  // Sorting is done on the public pairs; content() then unwraps slots and throws on an Absent
  // value, so one absent entry fails the whole map.
  sortUnique(entries);
  std::vector<std::pair<std::string, tmpl::Value>> contents;
  contents.reserve(entries.size());
  for (auto& [key, value] : entries) contents.emplace_back(std::move(key), content(value));
  return out(tmpl::buildJsonMap(std::move(contents)));
}

// A JSON map value with no map behind it, unlike jsonMap({}), which builds an empty one.
Value Value::jsonMapUnset() { return out(tmpl::Value::nilMap()); }

Value Value::jsonList(std::vector<Value> items) {
  std::vector<tmpl::Value> contents;
  contents.reserve(items.size());
  // Each item goes through content(), so an Absent item throws and a Slot item adds its content.
  for (const Value& item : items) contents.push_back(content(item));
  return out(tmpl::buildJsonList(contents));
}

Value Value::window(std::size_t low, std::size_t high, std::size_t max) const {
  const tmpl::Value& x = in(*this);
  if (!x.is(Type::JsonList)) throw std::invalid_argument("a window needs a JSON list, not " + std::string(x.typeName()));
  // Requires low <= high <= max <= capacity. With a capacity of 10, window(2,5,8) passes, while
  // window(2,5,11) and window(5,2,8) throw std::out_of_range.
  if (!(low <= high && high <= max && max <= x.listCap()))
    throw std::out_of_range("list window [" + std::to_string(low) + ":" + std::to_string(high) + ":" +
                            std::to_string(max) + "] beyond capacity " + std::to_string(x.listCap()));
  return out(x.listWindow(low, high, max));
}

Value Value::record(const RecordType& type, std::vector<Value> fields) {
  const tmpl::RecordType& t = type.impl_->type;
  // The field count must match the type exactly; values are matched to field names by position.
  if (fields.size() != t.fields.size())
    throw std::invalid_argument("record " + t.name + " has " + std::to_string(t.fields.size()) + " fields, not " +
                                std::to_string(fields.size()));
  auto* r = new tmpl::RecordObject;
  tmpl::Value v = tmpl::Value::record(r);
  // The raw type pointer stays valid because keepType holds the shared Impl that owns the
  // RecordType, even after the caller's RecordType is gone.
  r->type = &t;
  r->keepType = type.impl_;
  r->fields.reserve(fields.size());
  // held() gives each field the value the record stores for it.
  for (const Value& f : fields) r->fields.push_back(in(f).held());
  return out(std::move(v));
}

// Valid only because of the enumerator static_assert at the top of the file.
Kind Value::kind() const { return static_cast<Kind>(in(*this).type()); }
std::string_view Value::typeName() const { return in(*this).typeName(); }
// Each accessor below returns an empty or zero result when the kind does not match, instead of
// throwing; the checked* readers are the throwing alternatives.
std::string_view Value::asText() const { return kind() == Kind::Text ? in(*this).str() : std::string_view(); }
// A Byte reads as its integer value as well.
std::int64_t Value::asInt() const { return kind() == Kind::Int || kind() == Kind::Byte ? in(*this).intValue() : 0; }
double Value::asDouble() const { return kind() == Kind::Double ? in(*this).doubleValue() : 0; }
double Value::real() const { return kind() == Kind::Complex ? in(*this).re() : 0; }
double Value::imag() const { return kind() == Kind::Complex ? in(*this).im() : 0; }
// False for every non-Bool kind, unlike truth(), which applies the engine's truth rule to any
// kind.
bool Value::asBool() const { return kind() == Kind::Bool && in(*this).boolValue(); }
bool Value::truth() const { return tmpl::truth(in(*this)); }
Value Value::open() const { return out(in(*this).open()); }
std::size_t Value::size() const { return in(*this).size(); }
// Only a JSON list reports a capacity; every other kind gives 0.
std::size_t Value::capacity() const { return kind() == Kind::JsonList ? in(*this).listCap() : 0; }

Value Value::get(std::string_view key) const {
  const tmpl::Value& x = in(*this);
  // A text map with no object behind it falls through and yields Absent, as does a missing key.
  if (x.is(Type::TextMap) && x.textMapObj()) {
    if (const std::string* t = x.textMapObj()->find(key)) return out(tmpl::Value::text(*t));
  } else if (x.is(Type::JsonMap)) {
    // mapSlot returns Absent for a missing key; a found slot is unwrapped to its content.
    if (tmpl::Value slot = x.mapSlot(key); !slot.isAbsent()) return out(slot.slotValue());
  }
  return Value();
}

// Index order is the sorted key order the factories set up. An index past size(), or a kind that
// is neither map kind, gives an empty key and Absent.
std::pair<std::string_view, Value> Value::entry(std::size_t i) const {
  const tmpl::Value& x = in(*this);
  // For a JSON list size() may be nonzero, but neither branch matches, so a list still yields the
  // empty pair.
  if (i < x.size()) {
    if (x.is(Type::TextMap)) {
      const auto& e = x.textMapObj()->entries[i];
      return {e.first, out(tmpl::Value::text(e.second))};
    }
    if (x.is(Type::JsonMap)) {
      const tmpl::Entry& e = x.mapEntries()[i];
      return {e.key(), out(tmpl::Value::of(e.cell, x.owner()))};
    }
  }
  return {std::string_view(), Value()};
}

Value Value::at(std::size_t i) const {
  const tmpl::Value& x = in(*this);
  // Bounds are checked against listLen(), so positions between the length and the capacity read as
  // Absent.
  if (!x.is(Type::JsonList) || i >= x.listLen()) return Value();
  return out(x.listElem(i).slotValue());
}

Value Value::field(std::string_view name) const {
  const tmpl::Value& x = in(*this);
  if (!x.is(Type::Record) || !x.recordObj() || !x.recordObj()->type) return Value();
  // find() yields a negative index for a name the type lacks, which maps to Absent.
  int at = x.recordObj()->type->find(name);
  return at < 0 ? Value() : out(x.recordObj()->fields[static_cast<size_t>(at)]);
}

std::string Value::format() const { return tmpl::formatValue(in(*this)); }

// ---- checked reading ----

namespace {

// The content a checked read looks at (a Slot's, Absent for JSON null), or the failure.
const tmpl::Value& readable(const tmpl::Value& x, tmpl::Param want, tmpl::Value& opened) {
  opened = x.open();
  if (opened.isAbsent() || opened.is(Type::Nothing))
    throw std::invalid_argument("no value; expected " + std::string(tmpl::paramTypeName(want)));
  return opened;
}

[[noreturn]] void wrongKind(const tmpl::Value& x, tmpl::Param want) {
  throw std::invalid_argument("wrong type for value; expected " + std::string(tmpl::paramTypeName(want)) + "; got " +
                              std::string(x.typeName()));
}

}  // namespace

// Int and Byte pass through as they are. A Double passes only if whole and in range: 3.0 gives 3,
// 3.5 throws std::invalid_argument, and 1e19 throws std::out_of_range.
std::int64_t Value::checkedInt() const {
  tmpl::Value opened;
  const tmpl::Value& x = readable(in(*this), tmpl::Param::Int, opened);
  if (x.is(Type::Int) || x.is(Type::Byte)) return x.intValue();
  if (!x.is(Type::Double)) wrongKind(x, tmpl::Param::Int);
  // A JSON number: whole and within the int64 range (2^63 itself is not).
  const double d = x.doubleValue();
  // NaN fails here, because NaN != trunc(NaN). Infinity passes this test and is refused by the
  // range check.
  if (d != std::trunc(d)) throw std::invalid_argument(tmpl::formatValue(x) + " is not a whole number; expected int");
  // The negated form also refuses anything that is not comparable. -2^63 is allowed exactly, while
  // +2^63 is not, since int64 ends one below it.
  if (!(d >= -0x1p63 && d < 0x1p63)) throw std::out_of_range(tmpl::formatValue(x) + " out of range for int");
  return static_cast<std::int64_t>(d);
}

double Value::checkedDouble() const {
  tmpl::Value opened;
  const tmpl::Value& x = readable(in(*this), tmpl::Param::Double, opened);
  if (x.is(Type::Double)) return x.doubleValue();
  // Integers widen to double; magnitudes beyond 2^53 may round.
  if (x.is(Type::Int) || x.is(Type::Byte)) return static_cast<double>(x.intValue());
  // wrongKind is [[noreturn]], so no return statement follows.
  wrongKind(x, tmpl::Param::Double);
}

bool Value::checkedBool() const {
  tmpl::Value opened;
  const tmpl::Value& x = readable(in(*this), tmpl::Param::Bool, opened);
  if (!x.is(Type::Bool)) wrongKind(x, tmpl::Param::Bool);
  return x.boolValue();
}

std::string Value::checkedText() const {
  tmpl::Value opened;
  const tmpl::Value& x = readable(in(*this), tmpl::Param::Text, opened);
  if (!x.is(Type::Text)) wrongKind(x, tmpl::Param::Text);
  return std::string(x.str());
}

// ---- JSON data ----

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void place(JsonError& error, std::string_view text, std::string message, size_t offset) {
  error.message = std::move(message);
  error.offset = offset;
  error.line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++error.line;
      lineStart = i + 1;
    }
  error.column = offset - lineStart + 1;
}

bool decode(std::string_view text, const tmpl::Object* owner, Value& value, JsonError& error, JsonOptions options) {
  // The error is reset first, so a success leaves no stale report from earlier use.
  error = JsonError();
  // The mark is skipped only when the option asks for it; offsets from the decoder are relative to
  // doc, so skipped is added back before placing.
  const size_t skipped = options.byteOrderMark && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::string_view doc = text.substr(skipped);
  std::string message;
  size_t at = 0;
  tmpl::Value decoded;
  if (!tmpl::decodeJsonText(doc, owner, options.integers, decoded, message, at)) {
    // Not JSON: the syntax check finds the fault and words the report.
    [[maybe_unused]] bool ok = json::check(doc, message, at);
    QV_ASSERT(!ok);  // the decoder refuses exactly what the check refuses
    place(error, text, std::move(message), skipped + at);
    return false;
  }
#if QV_ASSERTIONS
  std::string unused;
  size_t unusedAt = 0;
  QV_ASSERT(json::check(doc, unused, unusedAt));  // and accepts what it accepts
#endif
  ValueAccess::in(value) = std::move(decoded);
  // A decode that succeeds but leaves a message still stores the value, yet returns false with the
  // message placed in the text.
  if (message.empty()) return true;
  place(error, text, std::move(message), skipped + at);
  return false;
}

}  // namespace

std::string JsonError::text() const {
  if (message.empty()) return "";
  if (line == 0) return message;  // not a fault in the text: the file could not be read
  return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// The empty string means success; any position information is dropped.
std::string decodeJson(std::string_view text, Value& value) {
  JsonError error;
  decodeJson(text, value, error);
  return error.message;
}

bool decodeJson(std::string_view text, Value& value, JsonError& error, JsonOptions options) {
  return decode(text, nullptr, value, error, options);
}

bool decodeJson(std::string_view text, std::shared_ptr<const void> keep, Value& value, JsonError& error,
                JsonOptions options) {
  // With a null keep, the call behaves like the two-argument overload.
  if (!keep) return decode(text, nullptr, value, error, options);  // nothing keeps the text: copy
  // The KeptText object is wrapped in a counted Value before keep is moved in and before decoding
  // starts, and the local owner lasts until the function returns.
  auto* kept = new tmpl::KeptText;
  tmpl::Value owner = tmpl::Value::textShared({}, kept);  // counts the owner while decoding
  kept->keep = std::move(keep);
  return decode(text, kept, value, error, options);
}

// ---- functions ----

tmpl::Function detail::internalFunction(std::string name, std::vector<Param> params, bool variadic,
                                        Function body) {
  tmpl::Function f;
  f.name = std::move(name);
  for (Param p : params) f.params.push_back(static_cast<tmpl::Param>(p));
  f.variadic = variadic;
  // The body sees public Values and reports failure through its bool return plus the error string;
  // result is written only on success.
  f.impl = [body = std::move(body)](std::span<const tmpl::Value> args, tmpl::Value& result, std::string& error) {
    // Most functions take a few arguments: those are wrapped without a heap allocation.
    constexpr size_t kFew = 4;
    // The array is default-built Absent values; only the first args.size() of them are used.
    Value few[kFew];
    std::vector<Value> many;
    std::span<Value> wrapped;
    if (args.size() <= kFew) {
      wrapped = std::span<Value>(few, args.size());
    } else {
      many.resize(args.size());
      wrapped = many;
    }
    // A text without a counted owner borrows from the parse tree (a constant of the template):
    // the function gets its own copy, since it may keep the value after the set is gone.
    for (size_t i = 0; i < args.size(); ++i) ValueAccess::in(wrapped[i]) = args[i].held();
    Value r;
    if (!body(std::span<const Value>(wrapped.data(), wrapped.size()), r, error)) return false;
    // On failure, result is left untouched and the body's message stays in error.
    result = std::move(ValueAccess::in(r));
    return true;
  };
  return f;
}

// ---- template sets ----

// The engine set is shared by copies; while it is, it is only read.
struct TemplateSet::Impl {
  // Copies of a TemplateSet share this engine set through the shared_ptr.
  explicit Impl(std::string name) : set(std::make_shared<tmpl::Set>(std::move(name))) {}
  std::shared_ptr<tmpl::Set> set;
  // Once set by any parse, even a failed one, no more functions can be added.
  bool parsed = false;
  bool strict = false;
  TemplateSet::Loader loader;
  // Set while loadInvoked() runs the loader, so parses the loader makes do not start another round
  // of loading.
  bool loading = false;                          // inside the loader's own parses
  std::set<std::string, std::less<>> asked;      // names the loader was asked for
  // The set, for a change: refused while copies share it.
  tmpl::Set& changeable() {
    // Holding more than one reference means a copy exists; this throws until that copy is
    // destroyed and the count is back to 1.
    if (set.use_count() > 1) throw std::logic_error("a template set shared with a copy cannot be changed");
    return *set;
  }
};

tmpl::Set& detail::ValueAccess::set(TemplateSet& s) { return *s.impl_->set; }
const tmpl::Set& detail::ValueAccess::set(const TemplateSet& s) { return *s.impl_->set; }

TemplateSet::TemplateSet(std::string_view name) : impl_(std::make_unique<Impl>(std::string(name))) {}
TemplateSet::~TemplateSet() = default;
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;
// The copy shares the engine set and takes the loader, the asked names and the flags; from then on
// neither side can change the set while both exist.
TemplateSet::TemplateSet(const TemplateSet& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
TemplateSet& TemplateSet::operator=(const TemplateSet& other) {
  // Assigning replaces this set's Impl; the old engine set's count drops, which may let its other
  // holder change it again.
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}

void TemplateSet::setStrict(bool strict) { impl_->strict = strict; }
bool TemplateSet::strict() const { return impl_->strict; }

namespace {

// The public column of a report's: 1-based, 0 when not known (the engine counts from 0,
// -1 when not known).
size_t publicColumn(long column) { return column < 0 ? 0 : static_cast<size_t>(column) + 1; }

Hint publicHint(tmpl::Hint h) {
  Hint out{std::move(h.text), std::move(h.place.file), h.place.line, 0};
  if (out.line) out.column = h.place.column + 1;
  return out;
}

// Moves fields out of parts, so parts must not be read afterwards; hints are cleared for the
// caller to refill.
void fill(Error& error, Error::Stage stage, std::string text, tmpl::ReportParts& parts) {
  error.stage = stage;
  error.text = std::move(text);
  error.file = std::move(parts.file);
  error.line = parts.line;
  error.column = publicColumn(parts.column);
  error.templateName = std::move(parts.name);
  error.node = std::move(parts.node);
  error.message = std::move(parts.message);
  error.hints.clear();
}

// Renders into out and flushes it; a refusal while flushing is the failure when the
// rendering itself went well.
bool renderWith(const tmpl::Set& set, bool strict, std::string_view name, const Value& data, tmpl::Output& output,
                Error& error) {
  std::string text;
  tmpl::ReportParts parts;
  bool ok = tmpl::execute(set, name, output, in(data), text, &parts, strict);
  if (!output.flush() && ok) {
    ok = false;
    text = output.error();
    parts = {"", 0, -1, "", "", text};
  }
  if (ok) {
    error = Error();
    return true;
  }
  // The checks run in a set order: a missing template counts as Lookup even if the output also
  // failed, then an output failure counts as Write, and anything else as Execution.
  Error::Stage stage = !set.lookup(name)          ? Error::Stage::Lookup
                       : output.failed()          ? Error::Stage::Write
                                                  : Error::Stage::Execution;
  fill(error, stage, std::move(text), parts);
  return false;
}

class StreamOutput final : public tmpl::Output {
 public:
  explicit StreamOutput(std::ostream& s) : s_(s) {}
 protected:
  bool sink(std::string_view data) override {
    // The stream's state after write() decides success; a failed stream also refuses every later
    // write.
    if (s_.write(data.data(), static_cast<std::streamsize>(data.size()))) return true;
    error_ = "write stream: the stream refused the text";
    return false;
  }
 private:
  std::ostream& s_;
};

class UserSinkOutput final : public tmpl::Output {
 public:
  explicit UserSinkOutput(Sink& s) : s_(s) {}
 protected:
  // The user's sink fills error_ itself when it refuses.
  bool sink(std::string_view data) override { return s_.write(data, error_); }
 private:
  Sink& s_;
};

}  // namespace

// Checks run in this order: after a parse, a logic_error; a variadic with no kinds,
// invalid_argument; a set shared with a copy, logic_error from changeable().
void TemplateSet::add(std::string name, std::vector<Param> params, bool variadic, Function body) {
  if (impl_->parsed) throw std::logic_error("template functions must be added before the first parse");
  if (variadic && params.empty()) throw std::invalid_argument("a variadic function needs its element kind");
  impl_->changeable().functions().add(detail::internalFunction(std::move(name), std::move(params), variadic, std::move(body)));
}

void TemplateSet::addFunction(std::string_view name, std::vector<Param> params, Function body) {
  add(std::string(name), std::move(params), false, std::move(body));
}

void TemplateSet::addVariadicFunction(std::string_view name, std::vector<Param> params, Function body) {
  add(std::string(name), std::move(params), true, std::move(body));
}

namespace {

// Hands a parse failure's report, pieces and hints to the public error.
bool parsed(bool ok, std::string& report, tmpl::ReportParts& parts, std::vector<tmpl::ParseHint>& hints,
            Error& error) {
  if (ok) {
    error = Error();
    return true;
  }
  fill(error, Error::Stage::Parse, std::move(report), parts);
  for (const tmpl::ParseHint& h : hints) error.hints.push_back(publicHint(tmpl::hintOf(h)));
  return false;
}

}  // namespace

// changeable() throws for a shared set before the parsed flag is set. The flag is set even if the
// parse fails, and the loader runs only after a successful parse.
bool TemplateSet::parse(std::string_view name, std::string text, Error& error) {
  tmpl::Set& set = impl_->changeable();
  impl_->parsed = true;
  std::string report;
  tmpl::ReportParts parts;
  std::vector<tmpl::ParseHint> hints;
  bool ok = set.parse(name, std::move(text), report, &parts, &hints);
  return parsed(ok, report, parts, hints, error) && loadInvoked(error);
}

bool TemplateSet::parse(std::string_view name, std::string_view text, std::shared_ptr<const void> keep,
                        Error& error) {
  tmpl::Set& set = impl_->changeable();
  impl_->parsed = true;
  std::string report;
  tmpl::ReportParts parts;
  std::vector<tmpl::ParseHint> hints;
  // keep is handed on with the borrowed text, so the engine can hold it instead of copying the
  // text.
  bool ok = set.parse(name, text, std::move(keep), report, &parts, &hints);
  return parsed(ok, report, parts, hints, error) && loadInvoked(error);
}

void TemplateSet::setLoader(Loader loader) { impl_->loader = std::move(loader); }

bool TemplateSet::loadInvoked(Error& error) {
  // Without a loader there is nothing to load. While loading, the loader's nested parse calls
  // return here at once, and the outer call handles what they add.
  if (!impl_->loader || impl_->loading) return true;
  impl_->loading = true;
  // Clears the flag on both return and exception, so a throwing loader does not leave the set
  // stuck in loading mode.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{impl_->loading};
  return detail::loadInvoked(*this, impl_->loader, impl_->asked, error);
}

bool TemplateSet::has(std::string_view templateName) const { return impl_->set->lookup(templateName) != nullptr; }

// Every execute overload reads the shared engine set without changing it, so it works on a set
// shared with copies.
bool TemplateSet::execute(std::string_view templateName, const Value& data, std::string& out, Error& error) const {
  tmpl::AppendOutput output(out);
  return renderWith(*impl_->set, impl_->strict, templateName, data, output, error);
}

bool TemplateSet::execute(std::string_view templateName, const Value& data, int fd, std::string_view fdName,
                          Error& error) const {
  tmpl::FdOutput output(fd, std::string(fdName));
  return renderWith(*impl_->set, impl_->strict, templateName, data, output, error);
}

bool TemplateSet::execute(std::string_view templateName, const Value& data, Sink& sink, Error& error) const {
  UserSinkOutput output(sink);
  return renderWith(*impl_->set, impl_->strict, templateName, data, output, error);
}

bool TemplateSet::execute(std::string_view templateName, const Value& data, std::ostream& out, Error& error) const {
  StreamOutput output(out);
  return renderWith(*impl_->set, impl_->strict, templateName, data, output, error);
}

std::string TemplateSet::render(std::string_view templateName, const Value& data) const {
  std::string out;
  Error error;
  // Turns the Error report into an exception that carries the whole report.
  if (!execute(templateName, data, out, error)) throw RenderError(std::move(error));
  return out;
}

RenderError::RenderError(Error error) : std::runtime_error(error.text), error_(std::move(error)) {}

std::string RenderFunction::operator()(std::string_view templateText, const Value& data) const {
  // Each call builds and parses a fresh set named "template", so nothing is kept between calls and
  // a parse failure throws RenderError.
  TemplateSet set;
  Error error;
  if (!set.parse("template", std::string(templateText), error)) throw RenderError(std::move(error));
  return set.render("template", data);
}

// Unlike execute(), the run continues past failures and collects every problem. The flush result
// is not checked, and findings keep their default severity.
std::vector<Finding> TemplateSet::executeAll(std::string_view templateName, const Value& data, std::string& out) const {
  tmpl::AppendOutput output(out);
  std::vector<tmpl::Problem> problems =
      tmpl::executeAll(impl_->set->templates(), templateName, output, in(data), impl_->strict);
  output.flush();
  std::vector<Finding> findings;
  findings.reserve(problems.size());
  for (tmpl::Problem& p : problems) {
    Finding& f = findings.emplace_back();
    // Problems flagged as markers become "printf-marker" findings; all others become
    // "run-failure".
    f.check = p.marker ? "printf-marker" : "run-failure";
    f.file = std::move(p.parts.file);
    f.line = p.parts.line;
    f.column = publicColumn(p.parts.column);
    f.message = std::move(p.parts.message);
  }
  return findings;
}

// ---- checking ----

struct DataShape::Impl {
  tmpl::check::Shape shape;
};

const tmpl::check::Shape& detail::ValueAccess::shape(const DataShape& d) { return d.impl_->shape; }
// The only way to put an engine shape into a DataShape; the Impl is const and shared by copies.
DataShape detail::ValueAccess::shape(tmpl::check::Shape s) {
  DataShape d;
  d.impl_ = std::make_shared<const DataShape::Impl>(DataShape::Impl{std::move(s)});
  return d;
}

// A shape that accepts any value.
DataShape DataShape::unknown() { return ValueAccess::shape(tmpl::check::Shape::any()); }

DataShape DataShape::of(Kind kind) {
  // The cast is valid through the enumerator static_assert; the shape allows just this one kind.
  tmpl::check::Shape s = tmpl::check::Shape::of(tmpl::check::bit(static_cast<Type>(kind)));
  return ValueAccess::shape(std::move(s));
}

DataShape DataShape::record(const RecordType& type, std::vector<DataShape> fields) {
  // Shapes are matched to the type's field names by position, so their count must match.
  if (fields.size() != type.fields().size())
    throw std::invalid_argument("record " + type.name() + " has " + std::to_string(type.fields().size()) +
                                " fields, not " + std::to_string(fields.size()));
  auto parts = std::make_shared<tmpl::check::Parts>();
  parts->typeName = type.name();
  for (size_t i = 0; i < fields.size(); ++i)
    parts->members.emplace_back(type.fields()[i], std::make_shared<const tmpl::check::Shape>(ValueAccess::shape(fields[i])));
  tmpl::check::Shape s = tmpl::check::Shape::of(tmpl::check::bit(Type::Record));
  s.record = std::move(parts);
  return ValueAccess::shape(std::move(s));
}

DataShape DataShape::sample(const Value& value) { return ValueAccess::shape(tmpl::check::shapeOfValue(in(value))); }

namespace {

// dots is null when the caller wants no dot information; every engine finding becomes a public one
// in the same order.
std::vector<Finding> checkAndTell(const TemplateSet& set, const CheckOptions& options,
                                  std::vector<tmpl::check::DotAt>* dots) {
  tmpl::check::Options o;
  o.entries = options.entries;
  o.data = ValueAccess::shape(options.data);
  for (const auto& [name, shape] : options.results) o.results[name] = ValueAccess::shape(shape);
  o.maxFindings = options.maxFindings;
  o.dots = dots;
  std::vector<Finding> out;
  for (tmpl::check::Finding& f : tmpl::check::checkSet(ValueAccess::set(set), o)) {
    Finding& g = out.emplace_back();
    g.severity = f.error ? Finding::Severity::Error : Finding::Severity::Warning;
    g.check = std::move(f.check);
    g.file = std::move(f.file);
    g.line = f.line;
    // The column is shifted to 1-based with no check for -1 here, unlike publicColumn().
    g.column = f.column + 1;
    g.message = std::move(f.message);
    for (tmpl::Hint& h : f.hints) g.hints.push_back(publicHint(std::move(h)));
    g.fix = std::move(f.fix);
  }
  return out;
}

}  // namespace

std::vector<Finding> check(const TemplateSet& set, const CheckOptions& options) {
  return checkAndTell(set, options, nullptr);
}

std::vector<Finding> check(const TemplateSet& set, const CheckOptions& options, std::vector<DotSpan>& dots) {
  std::vector<tmpl::check::DotAt> walked;
  std::vector<Finding> findings = checkAndTell(set, options, &walked);
  // The caller's vector is cleared first, so it holds only this check's spans.
  dots.clear();
  for (tmpl::check::DotSpan& s : tmpl::check::dotSpans(walked)) {
    DotSpan& d = dots.emplace_back();
    d.file = std::move(s.file);
    d.begin = s.begin;
    d.end = s.end;
    d.body = s.body;
    d.complete = s.complete;
    d.anything = s.anything;
    for (tmpl::check::DotName& n : s.names) d.names.push_back({std::move(n.name), std::move(n.kinds), std::move(n.record)});
  }
  return findings;
}

// Runs work on a separate stack of the engine's execution size and returns its result.
int runOnEngineStack(const std::function<int()>& work) { return util::runOnStack(tmpl::kExecStackBytes, work); }

}  // namespace quilvaron
