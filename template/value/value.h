// Template values: the one value model shared by evaluation, calls, built-ins and printing.
//
// Contract:
//  - A Value carries its declared type (Type) and its content. A value slot (Type::Slot) is a
//    place declared to hold a JSON value; it is not its content until open() is applied.
//  - Values are cheap to copy: heap content (produced texts, containers) is shared through an
//    intrusive, atomic reference count; texts and containers that live as long as the run
//    (parse tree constants, data the caller keeps) may be borrowed without a count.
//  - Lists and JSON maps keep their members compactly, as 16-byte cells (24-byte entries with
//    their keys) in a Store; a Value for a member is produced when it is reached. A view
//    (Value::view) is such a value that holds its owner without counting it: it is read in
//    place while the container is known to live, and any copy of it counts as usual.
//  - Containers are read-only once built. Map entries are sorted by key (byte order) and
//    unique, so lookups are binary searches and iteration is the print/range order.
//  - Threads: heap content is never changed once a value refers to it, and its count is
//    atomic, so values may be read, copied and destroyed on several threads at once. A Value
//    object itself (the handle) is not to be assigned on one thread while another uses it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/assert.h"
#include "util/limits.h"

namespace quilvaron::tmpl {

enum class Type : uint8_t {
  Absent,   // no value at all: a missing key, an opened empty slot, a template's missing dot
  Nothing,  // the "nil" an any-value parameter receives; also the content of an empty slot
  Text,
  Int,      // signed 64-bit integer
  Byte,     // unsigned 8-bit integer (index of a text)
  Double,
  Complex,
  Bool,
  Record,   // a named record with named fields
  TextMap,  // map text -> text (the field table)
  JsonMap,  // map text -> value slot (JSON objects, maps built by programs); may be never filled
  JsonList, // list of value slots (JSON arrays, lists built by programs)
  Slot,     // a value slot: holds one value (a JSON value, or any kind a program put there) or nothing
};

// The one fixed name of each type, used by %T, the printf markers and every engine message.
// Record types are named by their RecordType.
std::string_view typeName(Type t);

// ---- heap objects ---------------------------------------------------------------------------

struct Object {
  mutable std::atomic<uint32_t> refs{0};
  virtual ~Object() = default;
};

// A new reference needs no ordering: it is made from one the thread already holds. The last
// release must see every write the other holders made before theirs (acquire) and publish
// this holder's (release) before the object is deleted.
inline void retain(const Object* o) {
  if (o) o->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void release(const Object* o) {
  if (!o) return;
  uint32_t before = o->refs.fetch_sub(1, std::memory_order_acq_rel);
  QV_ASSERT(before != 0);  // never released more often than retained
  if (before == 1) delete o;
}

class Value;
struct TextMapObject;
struct RecordObject;
struct Entry;

// ---- what lists and JSON maps hold -------------------------------------------------------------

// A member of a list or a JSON map in 16 bytes: nothing (JSON null), a scalar, a text (its
// bytes in place), a list (its cells) or a JSON map (its entries) of the same store, or a
// boxed Value for every other kind and for content with an owner of its own (a record, a
// complex number, a text map, a produced text, a container built elsewhere). What a cell
// points at lives as long as the container's owner.
class Cell {
 public:
  static constexpr size_t kMaxCount = limits::kMaxCount;  // longest text, largest container

  static Cell nothing() { return Cell(Type::Nothing, 0); }
  static Cell integer(int64_t i) { Cell c(Type::Int, 0); c.u_.i = i; return c; }
  static Cell byte(uint8_t b) { Cell c(Type::Byte, 0); c.u_.i = b; return c; }
  static Cell floating(double d) { Cell c(Type::Double, 0); c.u_.d = d; return c; }
  static Cell boolean(bool b) { Cell c(Type::Bool, 0); c.u_.i = b; return c; }
  // n <= kMaxCount (longer texts are boxed).
  static Cell text(const char* p, size_t n) { QV_ASSERT(n <= kMaxCount); Cell c(Type::Text, n); c.u_.p = p; return c; }
  static Cell list(const Cell* cells, size_t n) { QV_ASSERT(n <= kMaxCount); Cell c(Type::JsonList, n); c.u_.cells = cells; return c; }
  static Cell map(const Entry* entries, size_t n) { QV_ASSERT(n <= kMaxCount); Cell c(Type::JsonMap, n); c.u_.entries = entries; return c; }
  static Cell boxed(const Value* v) { Cell c(Type::Slot, 0); c.u_.boxed = v; return c; }

  // The cell's own type: Type::Slot stands for a boxed value.
  Type tag() const { return static_cast<Type>(bits_ & 0xFF); }
  bool isNothing() const { return tag() == Type::Nothing; }
  size_t count() const { return bits_ >> 28; }
  int64_t intValue() const { return u_.i; }
  double doubleValue() const { return u_.d; }
  std::string_view str() const { return {u_.p, count()}; }
  const Cell* cells() const { return u_.cells; }
  const Entry* entries() const { return u_.entries; }
  const Value* boxedValue() const { return u_.boxed; }

 private:
  friend struct Entry;
  Cell(Type t, size_t n) : bits_(static_cast<uint64_t>(t) | (static_cast<uint64_t>(n) << 28)) { u_.i = 0; }
  // type: bits 0-7; the length of the key of the entry holding the cell: bits 8-27; count: 28-63
  uint64_t bits_;
  union {
    int64_t i;
    double d;
    const char* p;
    const Cell* cells;
    const Entry* entries;
    const Value* boxed;
  } u_;
};

// Whether the first and the last word of n bytes (n at least a word) are the same at a and b.
template <class Word>
bool sameEndWords(const char* a, const char* b, size_t n) {
  Word a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether n bytes at a and at b are the same. Names and keys are short: up to 16 bytes are
// compared as two overlapping words each side, without a loop or a call.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  if (n < 4) {  // variable names ("$", "$k") and the shortest keys
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  if (n < 8) return sameEndWords<uint32_t>(a, b, n);
  if (n <= 16) return sameEndWords<uint64_t>(a, b, n);
  return std::memcmp(a, b, n) == 0;
}

// A JSON map's entry: its key and its cell, 24 bytes. Keys of up to kLongKey - 1 bytes are
// held as bytes and length; a longer key points at a string_view its store keeps.
struct Entry {
  static constexpr size_t kLongKey = limits::kLongKey;
  // A key of kLongKey bytes or more: at points to the string_view holding it.
  Entry(std::string_view key, const std::string_view* at, Cell c) : keyData_(nullptr), cell(c) {
    size_t n = key.size() < kLongKey ? key.size() : kLongKey;
    keyData_ = n < kLongKey ? static_cast<const void*>(key.data()) : static_cast<const void*>(at);
    cell.bits_ = (cell.bits_ & ~(uint64_t{0xFFFFF} << 8)) | (static_cast<uint64_t>(n) << 8);
  }
  std::string_view key() const {
    size_t n = keyLength();
    if (n < kLongKey) return {static_cast<const char*>(keyData_), n};
    return *static_cast<const std::string_view*>(keyData_);
  }
  // Whether the key is k: the lengths first, then the bytes in place (keys are short).
  bool hasKey(std::string_view k) const {
    size_t n = keyLength();
    if (n >= kLongKey) return k.size() >= kLongKey && key() == k;
    return n == k.size() && sameBytes(static_cast<const char*>(keyData_), k.data(), n);
  }

 private:
  size_t keyLength() const { return (cell.bits_ >> 8) & 0xFFFFF; }
  const void* keyData_;

 public:
  Cell cell;
};

static_assert(sizeof(Cell) == 16 && sizeof(Entry) == 24);  // cells and entries stay compact
// The limits fit the bits the layout keeps for them: a count in 36 bits, a key length in 20.
static_assert(Cell::kMaxCount < (uint64_t{1} << 36) && Entry::kLongKey < (size_t{1} << 20));

// The entry of key in a sorted, unique-keyed run of entries, or null. A few entries are
// scanned: cheaper than the ordered comparisons of a binary search.
const Entry* searchEntry(const Entry* entries, size_t n, std::string_view key);
inline const Entry* findEntry(const Entry* entries, size_t n, std::string_view key) {
  constexpr size_t kScanned = 8;
  if (n > kScanned) return searchEntry(entries, n, key);
  for (size_t i = 0; i < n; ++i)
    if (entries[i].hasKey(key)) return entries + i;
  return nullptr;
}

// ---- the value ------------------------------------------------------------------------------

class Value {
 public:
  Value() noexcept : type_(Type::Absent), counted_(true), spareHigh_(0), spareLow_(0), owner_(nullptr) { u_.i = 0; }
  Value(const Value& o) noexcept : type_(o.type_), counted_(true), spareHigh_(o.spareHigh_), spareLow_(o.spareLow_), u_(o.u_), owner_(o.owner_) {
    retain(owner_);
  }
  // Takes o's content over and leaves o absent. A view that moves counts its owner from here
  // on: only the executor's own places hold views, so a value moved anywhere else keeps what
  // it points into alive.
  Value(Value&& o) noexcept : type_(o.type_), counted_(true), spareHigh_(o.spareHigh_), spareLow_(o.spareLow_), u_(o.u_), owner_(o.owner_) {
    if (!o.counted_) retain(owner_);
    o.clear();
  }
  // Both assignments read the source whole, and count its owner, before the old content is let
  // go: the source may live inside what this value holds (a record assigned one of its own
  // fields, a list one of its own members).
  Value& operator=(const Value& o) noexcept {
    // The same owner (a range's element variable, say) keeps its count as it is.
    if (owner_ != o.owner_ || !counted_) {
      const Object* old = counted_ ? owner_ : nullptr;
      retain(o.owner_);
      takeFields(o);
      release(old);
    } else {
      takeFields(o);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      const Object* old = counted_ ? owner_ : nullptr;
      if (!o.counted_) retain(o.owner_);
      takeFields(o);
      o.clear();
      release(old);
    }
    return *this;
  }
  ~Value() {
    if (counted_) release(owner_);
  }

  // -- construction --
  static Value absent() { return Value(); }
  static Value nothing() { Value v; v.type_ = Type::Nothing; return v; }
  static Value text(std::string s);                 // owns a copy
  // Borrows s, which must outlive the value: only for the engine's own passing values about
  // (parse tree constants, static texts). Whatever keeps a value beyond that (a container, a
  // record, a function's arguments) takes held() of it.
  static Value textView(std::string_view s);
  // Borrows s from inside owner (counted), e.g. a map entry or a part of another text.
  static Value textShared(std::string_view s, const Object* owner) {
    Value v = textView(s); v.owner_ = owner; retain(owner); return v;
  }
  static Value integer(int64_t i) { Value v; v.type_ = Type::Int; v.u_.i = i; return v; }
  static Value byte(uint8_t b) { Value v; v.type_ = Type::Byte; v.u_.i = b; return v; }
  static Value floating(double d) { Value v; v.type_ = Type::Double; v.u_.d = d; return v; }
  static Value complex(double re, double im) {
    Value v; v.type_ = Type::Complex; v.u_.c.re = re; v.u_.c.im = im; return v;
  }
  static Value boolean(bool b) { Value v; v.type_ = Type::Bool; v.u_.b = b; return v; }
  static Value record(const RecordObject* r);
  static Value textMap(const TextMapObject* m);  // null: never filled
  // A JSON map over n sorted, unique entries that owner keeps (entries null: never filled).
  static Value jsonMap(const Entry* entries, size_t n, const Object* owner) {
    Value v; v.type_ = Type::JsonMap; v.u_.map = {entries, n}; v.owner_ = owner; retain(owner); return v;
  }
  static Value nilMap() { return jsonMap(nullptr, 0, nullptr); }
  // A list of cells [0, n) reachable up to n + spare, that owner keeps (cells null: nil).
  // (A list holds at most Cell::kMaxCount cells, so spare fits the 48 bits kept for it.)
  static Value jsonList(const Cell* cells, size_t n, size_t spare, const Object* owner) {
    Value v; v.type_ = Type::JsonList; v.u_.list = {cells, n}; v.owner_ = owner; retain(owner);
    v.spareHigh_ = static_cast<uint16_t>(spare >> 32);
    v.spareLow_ = static_cast<uint32_t>(spare);
    return v;
  }
  static Value nilList() { return jsonList(nullptr, 0, 0, nullptr); }
  // A slot whose content is *content; owner keeps it alive.
  static Value slot(const Cell* content, const Object* owner) {
    Value v; v.type_ = Type::Slot; v.u_.slot = content; v.owner_ = owner; retain(owner); return v;
  }
  // The value a cell of owner's holds (its boxed value, for a boxed one).
  static Value of(const Cell& c, const Object* owner);
  // The same, read in place: owner is not counted (nor a boxed value's), so the view must not
  // outlive the container; copies of it count as usual.
  static Value view(const Cell& c, const Object* owner) {
    Value v;
    v.becomeView(c, owner);
    return v;
  }
  // Makes this value a view of the cell, in place (for a value made a view again and again);
  // texts and doubles, the commonest members, without a call. A value that is already a view
  // (or holds nothing counted) becomes an uncounted view; one that counts its owner counts the
  // new one instead, as the cell may lie inside what it held and nothing else may keep that.
  void becomeView(const Cell& c, const Object* owner) {
    QV_ASSERT(!owner || owner->refs.load(std::memory_order_relaxed) > 0);  // the container lives
    const Object* old = counted_ ? owner_ : nullptr;
    switch (c.tag()) {
      case Type::Text:
        type_ = Type::Text;
        u_.s = {c.str().data(), c.count()};
        owner_ = owner;
        break;
      case Type::Double:
        type_ = Type::Double;
        u_.d = c.doubleValue();
        owner_ = owner;
        break;
      default: setView(c, owner); break;
    }
    if (old) {
      retain(owner_);
      release(old);
    } else {
      counted_ = false;
    }
  }
  // This value read in place, with no count of its own (see view()).
  Value viewOf() const {
    Value v;
    v.type_ = type_; v.counted_ = false; v.spareHigh_ = spareHigh_; v.spareLow_ = spareLow_; v.u_ = u_; v.owner_ = owner_;
    return v;
  }

  // Moves a slot to another content, or a text to other bytes, of the same owner: a range
  // walks its container with one counted value instead of counting every element.
  void repointSlot(const Cell* content) { u_.slot = content; }
  void repointText(std::string_view s) { u_.s = {s.data(), s.size()}; }

  // -- inspection --
  Type type() const { return type_; }
  bool is(Type t) const { return type_ == t; }
  bool isAbsent() const { return type_ == Type::Absent; }
  std::string_view typeName() const;  // the record's own name for records

  std::string_view str() const { return {u_.s.p, u_.s.n}; }  // Text
  int64_t intValue() const { return u_.i; }                  // Int
  uint8_t byteValue() const { return static_cast<uint8_t>(u_.i); }  // Byte
  double doubleValue() const { return u_.d; }                // Double
  double re() const { return u_.c.re; }                      // Complex
  double im() const { return u_.c.im; }
  bool boolValue() const { return u_.b; }                    // Bool
  const RecordObject* recordObj() const;
  const TextMapObject* textMapObj() const;
  const Entry* mapEntries() const { return u_.map.entries; }  // JsonMap (null: never filled)
  const Cell* listCells() const { return u_.list.cells; }     // JsonList (null: nil)
  const Cell* slotContent() const { return u_.slot; }         // Slot
  const Object* owner() const { return owner_; }  // owner of the content, or null

  // List access (JsonList): length, capacity and element i as a slot.
  size_t listLen() const { return u_.list.n; }
  size_t listCap() const { return u_.list.n + (static_cast<size_t>(spareHigh_) << 32 | spareLow_); }
  Value listElem(size_t i) const {
    QV_ASSERT(type_ == Type::JsonList && i < u_.list.n);
    return slot(u_.list.cells + i, owner_);
  }
  // The list's elements [low, high), reachable up to max, on the same cells (low <= high <= max
  // <= listCap()). A window on a nil list is an empty list, not nil.
  Value listWindow(size_t low, size_t high, size_t max) const;
  // A JSON map's entry with key as a slot, or absent.
  Value mapSlot(std::string_view key) const;
  // Number of entries of a map (0 for a never-filled map), elements of a list.
  size_t size() const;

  // A copy that keeps its content alive by itself: a text without an owner (a borrowed one)
  // becomes a text of its own; every other value is copied as it is.
  Value held() const;

  // Opening: a slot becomes the value it holds (Nothing content -> Absent); others unchanged.
  Value open() const;
  // The content a slot hands to an any-value parameter: the held value, or Nothing.
  Value slotValue() const;

 private:
  // Fills this value's fields as a view of the cell; the caller lets the old content go.
  void setView(const Cell& c, const Object* owner);
  // Every field but the count flag, from o (o's owner already counted by the caller).
  void takeFields(const Value& o) noexcept {
    type_ = o.type_;
    counted_ = true;
    spareHigh_ = o.spareHigh_;
    spareLow_ = o.spareLow_;
    u_ = o.u_;
    owner_ = o.owner_;
  }
  // Absent, holding nothing (the count, if any, has gone elsewhere).
  void clear() noexcept {
    type_ = Type::Absent;
    counted_ = true;
    spareHigh_ = 0;
    spareLow_ = 0;
    u_.i = 0;
    owner_ = nullptr;
  }
  static Value object(Type t, const Object* o) {
    Value v; v.type_ = t; v.u_.obj = o; v.owner_ = o; retain(o); return v;
  }
  Type type_;
  bool counted_;         // whether owner_ holds a count (false for views)
  uint16_t spareHigh_;   // a list's capacity beyond its length: 48 bits
  uint32_t spareLow_;
  union U {
    int64_t i;
    double d;
    bool b;
    struct { const char* p; size_t n; } s;
    struct { double re, im; } c;
    const Object* obj;
    const Cell* slot;
    struct { const Cell* cells; size_t n; } list;
    struct { const Entry* entries; size_t n; } map;
  } u_;
  const Object* owner_;  // counted owner of the content, or null when borrowed / scalar
};

// Owns the cells, entries, bytes and boxed values of the containers built into it: one store
// per decoded document, or per list or map a program builds. Memory comes in blocks that are
// freed together with the store.
struct Store final : Object {
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() override;

  // Room for n cells or entries (n = 0 gives a valid, empty run) and a copy of some bytes.
  Cell* cells(size_t n) { return n ? static_cast<Cell*>(room(n * sizeof(Cell))) : emptyCells(); }
  Entry* entries(size_t n) { return n ? static_cast<Entry*>(room(n * sizeof(Entry))) : emptyEntries(); }
  std::string_view copy(std::string_view s);
  // A malloc'd block, freed with the store.
  void adopt(void* block);
  // The cell that holds v: scalars and borrowed texts in place, the rest boxed.
  Cell cellFor(const Value& v);
  const Value* box(const Value& v);
  // An entry for key and c; the key is copied unless it lives as long as the store.
  Entry entry(std::string_view key, Cell c, bool copyKey);

  const Object* keep = nullptr;  // counted: the text that borrowed texts lie in

 private:
  static Cell* emptyCells();
  static Entry* emptyEntries();
  void* room(size_t bytes);
  std::vector<void*> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0, next_ = 4096;
  std::deque<Value> boxed_;
  std::deque<std::string_view> longKeys_;
};

// ---- heap objects behind values ---------------------------------------------------------------

struct TextObject final : Object {
  std::string text;
};

struct TextMapObject final : Object {
  std::vector<std::pair<std::string, std::string>> entries;  // sorted by key, unique
  const std::string* find(std::string_view key) const;
};

struct RecordType {
  std::string name;
  std::vector<std::string> fields;  // in declaration order
  int find(std::string_view field) const;  // index, or -1
};

struct RecordObject final : Object {
  ~RecordObject() override;  // lets go of deep fields without recursing
  const RecordType* type = nullptr;  // must outlive every value of the record
  std::shared_ptr<const void> keepType;  // keeps a shared type alive, when it is shared
  std::vector<Value> fields;         // same order as type->fields
};

// A JSON map of its own store over entries sorted by key and unique; each value is what the
// entry holds (a slot stands for its content; absent is refused by the caller).
Value buildJsonMap(std::vector<std::pair<std::string, Value>> entries);
// A list of its own store over the items.
Value buildJsonList(const std::vector<Value>& items);

// ---- accessors that need the complete object types ------------------------------------------

inline Value Value::record(const RecordObject* r) { return object(Type::Record, r); }
inline Value Value::textMap(const TextMapObject* m) { return object(Type::TextMap, m); }
inline const RecordObject* Value::recordObj() const { return static_cast<const RecordObject*>(u_.obj); }
inline const TextMapObject* Value::textMapObj() const { return static_cast<const TextMapObject*>(u_.obj); }

// Truth rule of if/with/and/or/not (slots are tested by their content).
bool truth(const Value& v);

// Whether two names or keys are the same: compared in place, as names are short.
inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

inline int RecordType::find(std::string_view field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i], field)) return static_cast<int>(i);
  return -1;
}

// Compares two map keys in byte order.
inline bool keyLess(std::string_view a, std::string_view b) { return a < b; }

}  // namespace quilvaron::tmpl
