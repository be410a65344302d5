// Sorting a list of keyed entries into the form of a map.
//
// Contract: sortKeepingLast(items, key, less) orders items by key(item) under less, keeping
// entries of equal keys in their order (a list already in order is only checked), then
// drops every entry but the last of each run of equal keys. The result is what inserting the
// entries one after another into a map that replaces on a repeated key would hold, in key
// order. key(item) must return something less compares and == tests.
#pragma once
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quilvaron::util {

template <class T, class Key, class Less>
void sortKeepingLast(std::vector<T>& items, Key key, Less less) {
  auto byKey = [&](const T& a, const T& b) { return less(key(a), key(b)); };
  if (!std::is_sorted(items.begin(), items.end(), byKey)) std::stable_sort(items.begin(), items.end(), byKey);
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && key(items[i + 1]) == key(items[i])) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

}  // namespace quilvaron::util
