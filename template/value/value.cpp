#include "template/value/value.h"

#include <algorithm>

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

// The entry of a sorted, unique-keyed map. A few entries are scanned for the key: cheaper
// than the ordered comparisons of a binary search.
template <class T>
const T* findKey(const std::vector<std::pair<std::string, T>>& entries, std::string_view key) {
  constexpr size_t kScanned = 8;
  if (entries.size() <= kScanned) {
    for (const auto& e : entries)
      if (sameName(e.first, key)) return &e.second;
    return nullptr;
  }
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto& e, std::string_view k) { return std::string_view(e.first) < k; });
  if (it != entries.end() && it->first == key) return &it->second;
  return nullptr;
}

}  // namespace

const std::string* TextMapObject::find(std::string_view key) const { return findKey(entries, key); }

const Value* JsonMapObject::find(std::string_view key) const { return findKey(entries, key); }

JsonListObject::~JsonListObject() { release(array); }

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

Value Value::textView(std::string_view s) {
  Value v;
  v.type_ = Type::Text;
  v.u_.s.p = s.data();
  v.u_.s.n = s.size();
  return v;
}

Value Value::jsonList(const JsonArrayObject* a) {
  auto* l = new JsonListObject;
  l->array = a;
  retain(a);
  l->off = 0;
  l->len = l->cap = a ? a->items.size() : 0;
  return jsonList(l);
}

Value Value::listElem(size_t i) const {
  const JsonListObject* l = listObj();
  return slot(&l->array->items[l->off + i], l->array);
}

size_t Value::size() const {
  switch (type_) {
    case Type::TextMap: return textMapObj() ? textMapObj()->entries.size() : 0;
    case Type::JsonMap: return jsonMapObj() ? jsonMapObj()->entries.size() : 0;
    case Type::JsonList: return listLen();
    default: return 0;
  }
}

Value Value::open() const {
  if (type_ != Type::Slot) return *this;
  const Value* c = u_.slot;
  if (!c || c->type_ == Type::Nothing) return Value();
  return *c;
}

Value Value::slotValue() const {
  const Value* c = u_.slot;
  if (!c || c->type_ == Type::Nothing) return nothing();
  return *c;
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
