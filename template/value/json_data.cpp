#include "template/value/json_data.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "util/sorted.h"

namespace quilvaron::tmpl {
namespace {

std::string numberError(std::string_view literal, const json::Path& path) {
  std::string error = "cannot decode number " + std::string(literal) + " into a double";
  if (!path.empty()) error += " at " + path.str();
  return error;
}

// Members sorted by key; of a repeated key only the last member stays.
void sortMembers(std::vector<std::pair<std::string, Value>>& entries) {
  util::sortKeepingLast(entries, [](const auto& e) -> std::string_view { return e.first; }, keyLess);
}

class Decoder {
 public:
  explicit Decoder(std::string& error) : error_(error) {}

  Value decode(json::Value& v) {
    switch (v.kind) {
      case json::Kind::Null:
        return Value::nothing();
      case json::Kind::Bool:
        return Value::boolean(v.boolean);
      case json::Kind::Number: {
        double d = 0;
        if (json::toDouble(v.text, d)) return Value::floating(d);
        if (error_.empty()) error_ = numberError(v.text, path_);
        return Value::nothing();
      }
      case json::Kind::String:
        return Value::text(std::move(v.text));
      case json::Kind::Array: {
        // The list takes its length from the array, so the array is filled first.
        auto* array = new JsonArrayObject;
        array->items.reserve(v.items.size());
        for (json::Value& item : v.items) {
          path_.pushIndex(array->items.size());
          array->items.push_back(decode(item));
          path_.pop();
        }
        return Value::jsonList(array);
      }
      case json::Kind::Object:
        return decodeObject(v);
    }
    return Value::nothing();
  }

  // Members sorted by key; of a repeated key only the last member stays.
  Value decodeObject(json::Value& v) {
    auto* map = new JsonMapObject;
    Value result = Value::jsonMap(map);
    auto& entries = map->entries;
    entries.reserve(v.members.size());
    for (auto& [key, value] : v.members) {
      path_.pushKey(key);
      Value item = decode(value);
      path_.pop();
      entries.emplace_back(std::move(key), std::move(item));
    }
    sortMembers(entries);
    return result;
  }

 private:
  std::string& error_;
  json::Path path_;  // where the value being decoded stands, for the error text
};

// Decodes a checked text with the forward cursor. The entries of the containers being read
// gather on two stacks shared by all depths and move into exactly sized containers when
// each one ends, so a large document leaves no spare capacity behind.
class TextDecoder {
 public:
  TextDecoder(std::string_view text, const Object* owner, bool integers, std::string& error, size_t& errorAt)
      : r_(text), text_(text), owner_(owner), integers_(integers), error_(error), errorAt_(errorAt) {}

  Value decode() {
    switch (r_.peek()) {
      case json::Kind::Null: r_.readNull(); return Value::nothing();
      case json::Kind::Bool: return Value::boolean(r_.readBool());
      case json::Kind::Number: return number();
      case json::Kind::String: return text(r_.readStringView(scratch_));
      case json::Kind::Array: return array();
      case json::Kind::Object: return object();
    }
    return Value::nothing();
  }

 private:
  // Where the value being decoded stands: a member (its index on members_) or an element.
  struct Step {
    size_t index;
    bool member;
  };

  Value number() {
    size_t at = r_.offset();
    std::string_view literal = r_.readNumber();
    if (integers_ && literal.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
      if (ec == std::errc() && end == literal.data() + literal.size()) return Value::integer(i);
    }
    double d = 0;
    if (json::toDouble(literal, d)) return Value::floating(d);
    if (error_.empty()) {
      json::Path path;
      for (const Step& s : steps_) s.member ? path.pushKey(members_[s.index].key) : path.pushIndex(s.index);
      error_ = numberError(literal, path);
      errorAt_ = at;
    }
    return Value::nothing();
  }

  // A text read in place borrows from the document when an owner keeps it alive.
  Value text(std::string_view s) {
    bool inPlace = s.data() >= text_.data() && s.data() < text_.data() + text_.size();
    return owner_ && inPlace ? Value::textShared(s, owner_) : Value::text(std::string(s));
  }

  Value array() {
    r_.beginArray();
    const size_t base = items_.size();
    while (r_.nextElement()) {
      steps_.push_back({items_.size() - base, false});
      Value item = decode();
      steps_.pop_back();
      items_.push_back(std::move(item));
    }
    // The list takes its length from the array, so the array is filled first.
    auto a = std::make_unique<JsonArrayObject>();
    a->items.assign(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                    std::make_move_iterator(items_.end()));
    items_.resize(base);
    return Value::jsonList(static_cast<const JsonArrayObject*>(a.release()));
  }

  Value object() {
    r_.beginObject();
    const size_t base = members_.size(), escapedBase = escapedKeys_.size();
    std::string_view key;
    while (r_.nextMember(key, scratch_)) {
      // A key read in place stays valid in the text; a decoded one is kept aside meanwhile.
      if (key.data() == scratch_.data()) key = escapedKeys_.emplace_back(key);
      members_.push_back({key, Value()});
      size_t at = members_.size() - 1;
      steps_.push_back({at, true});
      Value item = decode();
      steps_.pop_back();
      members_[at].value = std::move(item);
    }
    // Sorted by key through their positions, so each entry moves once, into its place; of a
    // repeated key only the last member stays.
    const size_t n = members_.size() - base;
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(base + i);
    auto keyOf = [this](uint32_t i) { return members_[i].key; };
    auto byKey = [&](uint32_t a, uint32_t b) { return keyLess(keyOf(a), keyOf(b)); };
    if (!std::is_sorted(order_.begin(), order_.end(), byKey)) std::stable_sort(order_.begin(), order_.end(), byKey);
    size_t kept = n;
    for (size_t i = 0; i + 1 < n; ++i) kept -= keyOf(order_[i]) == keyOf(order_[i + 1]);
    auto* m = new JsonMapObject;
    Value map = Value::jsonMap(m);
    m->entries.reserve(kept);
    for (size_t i = 0; i < n; ++i) {
      if (i + 1 < n && keyOf(order_[i]) == keyOf(order_[i + 1])) continue;
      Member& e = members_[order_[i]];
      m->entries.emplace_back(std::string(e.key), std::move(e.value));
    }
    members_.resize(base);
    escapedKeys_.resize(escapedBase);
    return map;
  }

  json::Reader r_;
  std::string_view text_;
  const Object* owner_;
  bool integers_;
  std::string& error_;
  size_t& errorAt_;
  std::string scratch_;  // a text or key with escapes, decoded
  std::vector<Value> items_;
  struct Member {
    std::string_view key;
    Value value;
  };
  std::vector<Member> members_;
  std::deque<std::string> escapedKeys_;  // keys with escapes, decoded (stable addresses)
  std::vector<uint32_t> order_;          // the members of the object being finished, by key
  std::vector<Step> steps_;
};

}  // namespace

Value decodeJsonText(std::string_view text, const Object* owner, bool integers, std::string& error,
                     size_t& errorAt) {
  return TextDecoder(text, owner, integers, error, errorAt).decode();
}

Value decodeJson(json::Value& doc, std::string& error) { return Decoder(error).decode(doc); }

Value decodeJsonObject(json::Value& doc, std::string& error) { return Decoder(error).decodeObject(doc); }

}  // namespace quilvaron::tmpl
