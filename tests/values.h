// Builders of template values for tests: short constructors for scalars and containers
// built from initializer lists (map entries are sorted here, as the value model requires).
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "template/value.h"

namespace testvalues {

inline tmpl::Value T(const char* s) { return tmpl::Value::textView(s); }
inline tmpl::Value I(int64_t i) { return tmpl::Value::integer(i); }
inline tmpl::Value D(double d) { return tmpl::Value::dbl(d); }
inline tmpl::Value B(bool b) { return tmpl::Value::boolean(b); }

inline tmpl::Value jmap(std::vector<std::pair<std::string, tmpl::Value>> entries) {
  auto* m = new tmpl::JsonMapObject;
  m->entries = std::move(entries);
  std::sort(m->entries.begin(), m->entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return tmpl::Value::jsonMap(m);
}

inline tmpl::Value jlist(std::vector<tmpl::Value> items) {
  auto* a = new tmpl::JsonArrayObject;
  a->items = std::move(items);
  return tmpl::Value::jsonList(a);
}

inline tmpl::Value tmap(std::vector<std::pair<std::string, std::string>> entries) {
  auto* m = new tmpl::TextMapObject;
  m->entries = std::move(entries);
  std::sort(m->entries.begin(), m->entries.end());
  return tmpl::Value::textMap(m);
}

}  // namespace testvalues
