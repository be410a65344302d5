// Builders of template values for tests: short constructors for scalars and containers
// built from initializer lists (map entries are sorted here, as the value model requires).
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "template/value/value.h"

namespace testvalues {

inline quilvaron::tmpl::Value T(const char* s) { return quilvaron::tmpl::Value::textView(s); }
inline quilvaron::tmpl::Value I(int64_t i) { return quilvaron::tmpl::Value::integer(i); }
inline quilvaron::tmpl::Value D(double d) { return quilvaron::tmpl::Value::floating(d); }
inline quilvaron::tmpl::Value B(bool b) { return quilvaron::tmpl::Value::boolean(b); }

inline quilvaron::tmpl::Value jmap(std::vector<std::pair<std::string, quilvaron::tmpl::Value>> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return quilvaron::tmpl::buildJsonMap(std::move(entries));
}

inline quilvaron::tmpl::Value jlist(std::vector<quilvaron::tmpl::Value> items) {
  return quilvaron::tmpl::buildJsonList(items);
}

inline quilvaron::tmpl::Value tmap(std::vector<std::pair<std::string, std::string>> entries) {
  auto* m = new quilvaron::tmpl::TextMapObject;
  m->entries = std::move(entries);
  std::sort(m->entries.begin(), m->entries.end());
  return quilvaron::tmpl::Value::textMap(m);
}

}  // namespace testvalues
