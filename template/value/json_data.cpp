#include "template/value/json_data.h"

#include <utility>

#include "util/sorted.h"

namespace quilvaron::tmpl {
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
        if (json::toDouble(v.text, d)) return Value::floating(d);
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
    util::sortKeepingLast(entries, [](const auto& e) -> std::string_view { return e.first; }, keyLess);
    return result;
  }

 private:
  std::string& error_;
  json::Path path_;  // where the value being decoded stands, for the error text
};

}  // namespace

Value decodeJson(json::Value& doc, std::string& error) { return Decoder(error).decode(doc); }

Value decodeJsonObject(json::Value& doc, std::string& error) { return Decoder(error).decodeObject(doc); }

}  // namespace quilvaron::tmpl
