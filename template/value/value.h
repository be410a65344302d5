// Template values: the one value model shared by evaluation, calls, built-ins and printing.
//
// Contract:
//  - A Value carries its declared type (Type) and its content. A value slot (Type::Slot) is a
//    place declared to hold a JSON value; it is not its content until open() is applied.
//  - Values are cheap to copy: heap content (produced texts, containers) is shared through an
//    intrusive, atomic reference count; texts and containers that live as long as the run
//    (parse tree constants, data the caller keeps) may be borrowed without a count.
//  - Containers are read-only once built. Map entries are sorted by key (byte order) and
//    unique, so lookups are binary searches and iteration is the print/range order.
//  - Threads: heap content is never changed once a value refers to it, and its count is
//    atomic, so values may be read, copied and destroyed on several threads at once. A Value
//    object itself (the handle) is not to be assigned on one thread while another uses it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  if (o && o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

class Value;
struct TextMapObject;
struct JsonMapObject;
struct JsonArrayObject;
struct JsonListObject;
struct RecordObject;

// ---- the value ------------------------------------------------------------------------------

class Value {
 public:
  Value() noexcept : type_(Type::Absent), owner_(nullptr) { u_.i = 0; }
  Value(const Value& o) noexcept : type_(o.type_), u_(o.u_), owner_(o.owner_) { retain(owner_); }
  Value(Value&& o) noexcept : type_(o.type_), u_(o.u_), owner_(o.owner_) { o.owner_ = nullptr; }
  Value& operator=(const Value& o) noexcept {
    // The same owner (a range's element variable, say) keeps its count as it is.
    if (owner_ != o.owner_) {
      retain(o.owner_);
      release(owner_);
    }
    type_ = o.type_;
    u_ = o.u_;
    owner_ = o.owner_;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release(owner_);
      type_ = o.type_;
      u_ = o.u_;
      owner_ = o.owner_;
      o.owner_ = nullptr;
    }
    return *this;
  }
  ~Value() { release(owner_); }

  // -- construction --
  static Value absent() { return Value(); }
  static Value nothing() { Value v; v.type_ = Type::Nothing; return v; }
  static Value text(std::string s);                 // owns a copy
  static Value textView(std::string_view s);        // borrows: s must outlive the value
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
  static Value jsonMap(const JsonMapObject* m);  // null: never filled
  static Value jsonList(const JsonListObject* l);
  // A list over a whole array (len = cap = the array's size).
  static Value jsonList(const JsonArrayObject* a);
  // A slot whose content is *content (Type::Nothing for JSON null); owner keeps it alive.
  static Value slot(const Value* content, const Object* owner) {
    Value v; v.type_ = Type::Slot; v.u_.slot = content; v.owner_ = owner; retain(owner); return v;
  }

  // Moves a slot to another content, or a text to other bytes, of the same owner: a range
  // walks its container with one counted value instead of counting every element.
  void repointSlot(const Value* content) { u_.slot = content; }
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
  const JsonMapObject* jsonMapObj() const;
  const JsonListObject* listObj() const;
  const Value* slotContent() const { return u_.slot; }
  const Object* owner() const { return owner_; }  // counted owner of the content, or null

  // List access (JsonList): length, capacity and element i as a slot.
  size_t listLen() const;
  size_t listCap() const;
  Value listElem(size_t i) const;
  // Number of entries of a map (0 for a never-filled map), elements of a list.
  size_t size() const;

  // Opening: a slot becomes the value it holds (Nothing content -> Absent); others unchanged.
  Value open() const;
  // The content a slot hands to an any-value parameter: the held value, or Nothing.
  Value slotValue() const;

 private:
  static Value object(Type t, const Object* o) {
    Value v; v.type_ = t; v.u_.obj = o; v.owner_ = o; retain(o); return v;
  }
  Type type_;
  union U {
    int64_t i;
    double d;
    bool b;
    struct { const char* p; size_t n; } s;
    struct { double re, im; } c;
    const Object* obj;
    const Value* slot;
  } u_;
  const Object* owner_;  // counted owner of the content, or null when borrowed / scalar
};

// ---- heap objects behind values ---------------------------------------------------------------

struct TextObject final : Object {
  std::string text;
};

struct TextMapObject final : Object {
  std::vector<std::pair<std::string, std::string>> entries;  // sorted by key, unique
  const std::string* find(std::string_view key) const;
};

struct JsonMapObject final : Object {
  // Each entry's value is the slot's content: what JSON gives (Nothing for null, Text,
  // Double, Bool, JsonList, JsonMap) or, in maps built by an embedding program or decoded with
  // integers, any other kind but Absent and Slot (Int, Record, ...). Sorted by key, unique.
  std::vector<std::pair<std::string, Value>> entries;
  const Value* find(std::string_view key) const;
};

struct JsonArrayObject final : Object {
  std::vector<Value> items;  // slot contents, as for JsonMapObject
};

// A list is a window on a shared array: elements [off, off+len), reachable up to off+cap.
struct JsonListObject final : Object {
  const JsonArrayObject* array = nullptr;  // owned (counted)
  size_t off = 0, len = 0, cap = 0;
  ~JsonListObject() override;
};

struct RecordType {
  std::string name;
  std::vector<std::string> fields;  // in declaration order
  int find(std::string_view field) const;  // index, or -1
};

struct RecordObject final : Object {
  const RecordType* type = nullptr;  // must outlive every value of the record
  std::shared_ptr<const void> keepType;  // keeps a shared type alive, when it is shared
  std::vector<Value> fields;         // same order as type->fields
};

// ---- accessors that need the complete object types ------------------------------------------

inline Value Value::record(const RecordObject* r) { return object(Type::Record, r); }
inline Value Value::textMap(const TextMapObject* m) { return object(Type::TextMap, m); }
inline Value Value::jsonMap(const JsonMapObject* m) { return object(Type::JsonMap, m); }
inline Value Value::jsonList(const JsonListObject* l) { return object(Type::JsonList, l); }
inline const RecordObject* Value::recordObj() const { return static_cast<const RecordObject*>(u_.obj); }
inline const TextMapObject* Value::textMapObj() const { return static_cast<const TextMapObject*>(u_.obj); }
inline const JsonMapObject* Value::jsonMapObj() const { return static_cast<const JsonMapObject*>(u_.obj); }
inline const JsonListObject* Value::listObj() const { return static_cast<const JsonListObject*>(u_.obj); }
inline size_t Value::listLen() const { return listObj() ? listObj()->len : 0; }
inline size_t Value::listCap() const { return listObj() ? listObj()->cap : 0; }

// Truth rule of if/with/and/or/not (slots are tested by their content).
bool truth(const Value& v);

// Whether two names or keys are the same: compared in place, as names are short.
inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

inline int RecordType::find(std::string_view field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i], field)) return static_cast<int>(i);
  return -1;
}

// Compares two map keys in byte order.
inline bool keyLess(std::string_view a, std::string_view b) { return a < b; }

}  // namespace quilvaron::tmpl
