#include "template/value/value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quilvaron::tmpl {

std::string_view typeName(Type t) {
  switch (t) {
    case Type::Absent: return "<absent>";
    case Type::Nothing: return "<nil>";
    case Type::Text: return "text";
    case Type::Int: return "int";
    case Type::Byte: return "byte";
    case Type::Double: return "double";
    case Type::Complex: return "complex";
    case Type::Bool: return "bool";
    case Type::Record: return "record";
    case Type::TextMap: return "map[text]text";
    case Type::JsonMap: return "map[text]json";
    case Type::JsonList: return "[]json";
    case Type::Slot: return "json";
  }
  return "?";
}

std::string_view Value::typeName() const {
  if (type_ == Type::Record && recordObj() && recordObj()->type) return recordObj()->type->name;
  return tmpl::typeName(type_);
}

namespace {

// The entry of a sorted, unique-keyed run. A few entries are scanned for the key: cheaper
// than the ordered comparisons of a binary search.
template <class E, class KeyOf>
const E* findSorted(const E* first, size_t n, std::string_view key, KeyOf keyOf) {
  constexpr size_t kScanned = 8;
  if (n <= kScanned) {
    for (size_t i = 0; i < n; ++i)
      if (sameName(keyOf(first[i]), key)) return first + i;
    return nullptr;
  }
  const E* it = std::lower_bound(first, first + n, key, [&](const E& e, std::string_view k) { return keyOf(e) < k; });
  if (it != first + n && keyOf(*it) == key) return it;
  return nullptr;
}

}  // namespace

const std::string* TextMapObject::find(std::string_view key) const {
  auto* e = findSorted(entries.data(), entries.size(), key,
                       [](const std::pair<std::string, std::string>& p) -> std::string_view { return p.first; });
  return e ? &e->second : nullptr;
}

const Entry* searchEntry(const Entry* entries, size_t n, std::string_view key) {
  return findSorted(entries, n, key, [](const Entry& e) { return e.key(); });
}

// ---- stores ----

// Values an object being destroyed holds may hold the last count of other objects (a list of
// lists a program built, each level boxed in the next; a record in a record's field): the
// outermost teardown on a thread takes them over and lets them go one after another, so
// destroying deep data needs no deeper stack than shallow data.
namespace {

template <class Values>
void letGo(Values& held) {
  thread_local std::vector<Value>* takenOver = nullptr;
  if (takenOver) {
    for (Value& v : held) takenOver->push_back(std::move(v));
    return;
  }
  std::vector<Value> work;
  takenOver = &work;
  for (Value& v : held) work.push_back(std::move(v));
  while (!work.empty()) {
    Value last = std::move(work.back());
    work.pop_back();
  }  // each value let go here may hand over more
  takenOver = nullptr;
}

}  // namespace

Store::~Store() {
  release(keep);
  for (void* b : blocks_) std::free(b);
  if (!boxed_.empty()) letGo(boxed_);
}

RecordObject::~RecordObject() {
  if (!fields.empty()) letGo(fields);
}

Cell* Store::emptyCells() {
  alignas(Cell) static unsigned char none[sizeof(Cell)];
  return reinterpret_cast<Cell*>(none);
}

Entry* Store::emptyEntries() {
  alignas(Entry) static unsigned char none[sizeof(Entry)];
  return reinterpret_cast<Entry*>(none);
}

// Small runs share blocks that grow to 1 MB; a run of half a block or more gets its own.
void* Store::room(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes > left_) {
    if (bytes >= next_ / 2) {
      void* own = std::malloc(bytes);
      if (!own) throw std::bad_alloc();
      blocks_.push_back(own);
      return own;
    }
    void* block = std::malloc(next_);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    cur_ = static_cast<char*>(block);
    left_ = next_;
    if (next_ < (size_t{1} << 20)) next_ *= 2;
  }
  void* at = cur_;
  cur_ += bytes;
  left_ -= bytes;
  return at;
}

std::string_view Store::copy(std::string_view s) {
  if (s.empty()) return std::string_view("", 0);  // empty, but never a null pointer
  char* at = static_cast<char*>(room(s.size()));
  std::memcpy(at, s.data(), s.size());
  return {at, s.size()};
}

void Store::adopt(void* block) {
  blocks_.push_back(block);
}

const Value* Store::box(const Value& v) { return &boxed_.emplace_back(v); }

Cell Store::cellFor(const Value& v) {
  switch (v.type()) {
    case Type::Absent:
    case Type::Nothing: return Cell::nothing();
    case Type::Int: return Cell::integer(v.intValue());
    case Type::Byte: return Cell::byte(v.byteValue());
    case Type::Double: return Cell::floating(v.doubleValue());
    case Type::Bool: return Cell::boolean(v.boolValue());
    case Type::Text:
      // A text without an owner borrows bytes that may go before the container does: its
      // bytes are copied into the store. One with an owner is boxed, which counts the owner.
      if (!v.owner() && v.str().size() <= Cell::kMaxCount) {
        std::string_view bytes = copy(v.str());
        return Cell::text(bytes.data(), bytes.size());
      }
      return Cell::boxed(box(v.held()));
    case Type::Slot: return cellFor(v.slotValue());
    default: return Cell::boxed(box(v));
  }
}

Entry Store::entry(std::string_view key, Cell c, bool copyKey) {
  if (copyKey) key = copy(key);
  if (key.size() < Entry::kLongKey) return Entry(key, nullptr, c);
  return Entry(key, &longKeys_.emplace_back(key), c);
}

Value buildJsonMap(std::vector<std::pair<std::string, Value>> entries) {
  auto* store = new Store;
  Value map = Value::jsonMap(store->entries(0), 0, store);  // counts the store from here on
  Entry* es = store->entries(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    QV_ASSERT(i == 0 || keyLess(entries[i - 1].first, entries[i].first));  // sorted and unique
    new (&es[i]) Entry(store->entry(entries[i].first, store->cellFor(entries[i].second), true));
  }
  return Value::jsonMap(es, entries.size(), store);
}

Value buildJsonList(const std::vector<Value>& items) {
  auto* store = new Store;
  Value list = Value::jsonList(store->cells(0), 0, 0, store);  // counts the store from here on
  Cell* cells = store->cells(items.size());
  for (size_t i = 0; i < items.size(); ++i) new (&cells[i]) Cell(store->cellFor(items[i]));
  return Value::jsonList(cells, items.size(), 0, store);
}

Value Value::text(std::string s) {
  auto* o = new TextObject;
  o->text = std::move(s);
  Value v;
  v.type_ = Type::Text;
  v.u_.s.p = o->text.data();
  v.u_.s.n = o->text.size();
  v.owner_ = o;
  retain(o);
  return v;
}

Value Value::held() const {
  if (type_ == Type::Text && !owner_) return text(std::string(str()));
  return *this;
}

Value Value::textView(std::string_view s) {
  Value v;
  v.type_ = Type::Text;
  v.u_.s.p = s.data();
  v.u_.s.n = s.size();
  return v;
}

// Every kind of cell as a view (becomeView handles texts and doubles itself). Scalars and
// nothing need no owner.
void Value::setView(const Cell& c, const Object* owner) {
  spareHigh_ = 0;
  spareLow_ = 0;
  owner_ = nullptr;
  switch (c.tag()) {
    case Type::Nothing: type_ = Type::Nothing; u_.i = 0; return;
    case Type::Int: type_ = Type::Int; u_.i = c.intValue(); return;
    case Type::Byte: type_ = Type::Byte; u_.i = static_cast<uint8_t>(c.intValue()); return;
    case Type::Double: type_ = Type::Double; u_.d = c.doubleValue(); return;
    case Type::Bool: type_ = Type::Bool; u_.i = 0; u_.b = c.intValue() != 0; return;
    case Type::Text: type_ = Type::Text; u_.s = {c.str().data(), c.count()}; break;
    case Type::JsonList: type_ = Type::JsonList; u_.list = {c.cells(), c.count()}; break;
    case Type::JsonMap: type_ = Type::JsonMap; u_.map = {c.entries(), c.count()}; break;
    case Type::Slot: {
      const Value* b = c.boxedValue();
      type_ = b->type_;
      spareHigh_ = b->spareHigh_;
      spareLow_ = b->spareLow_;
      u_ = b->u_;
      owner_ = b->owner_;
      return;
    }
    default: type_ = Type::Nothing; u_.i = 0; return;
  }
  owner_ = owner;
}

Value Value::of(const Cell& c, const Object* owner) {
  Value v = view(c, owner);
  if (!v.counted_) {
    v.counted_ = true;
    retain(v.owner_);
  }
  return v;
}

Value Value::listWindow(size_t low, size_t high, size_t max) const {
  QV_ASSERT(type_ == Type::JsonList && low <= high && high <= max && max <= listCap());
  static const Cell kNoCells[1] = {Cell::nothing()};
  const Cell* cells = u_.list.cells ? u_.list.cells + low : kNoCells;
  return jsonList(cells, high - low, max - high, owner_);
}

Value Value::mapSlot(std::string_view key) const {
  const Entry* e = u_.map.entries ? findEntry(u_.map.entries, u_.map.n, key) : nullptr;
  return e ? slot(&e->cell, owner_) : Value();
}

size_t Value::size() const {
  switch (type_) {
    case Type::TextMap: return textMapObj() ? textMapObj()->entries.size() : 0;
    case Type::JsonMap: return u_.map.n;
    case Type::JsonList: return u_.list.n;
    default: return 0;
  }
}

Value Value::open() const {
  if (type_ != Type::Slot) return *this;
  const Cell* c = u_.slot;
  if (!c || c->isNothing()) return Value();
  return of(*c, owner_);
}

Value Value::slotValue() const {
  const Cell* c = u_.slot;
  if (!c || c->isNothing()) return nothing();
  return of(*c, owner_);
}

bool truth(const Value& v) {
  switch (v.type()) {
    case Type::Absent:
    case Type::Nothing: return false;
    case Type::Bool: return v.boolValue();
    case Type::Int:
    case Type::Byte: return v.intValue() != 0;
    case Type::Double: return v.doubleValue() != 0;  // NaN != 0 is true
    case Type::Complex: return v.re() != 0 || v.im() != 0;
    case Type::Text: return !v.str().empty();
    case Type::TextMap:
    case Type::JsonMap:
    case Type::JsonList: return v.size() != 0;
    case Type::Record: return true;
    case Type::Slot: return truth(v.open());
  }
  return false;
}

}  // namespace quilvaron::tmpl
