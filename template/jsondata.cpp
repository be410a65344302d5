#include "template/jsondata.h"

#include <algorithm>
#include <utility>

namespace tmpl {
namespace {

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
        if (json::toDouble(v.text, d)) return Value::dbl(d);
        if (error_.empty()) {
          error_ = "cannot decode number " + v.text + " into a double";
          if (!path_.empty()) error_ += " at " + path_.str();
        }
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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
    // Keep the last of each run of equal keys.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    return result;
  }

 private:
  std::string& error_;
  json::Path path_;  // where the value being decoded stands, for the error text
};

}  // namespace

Value decodeJson(json::Value& doc, std::string& error) { return Decoder(error).decode(doc); }

Value decodeJsonObject(json::Value& doc, std::string& error) { return Decoder(error).decodeObject(doc); }

}  // namespace tmpl
