// The field table's sort: each property key made into a field name, the names ordered, and of
// the properties that give one name the one whose entry stays.
//
// Contract: add() every property, then take() once. A property adds an entry when it holds a
// node, its type has a primitive name and it is not read-only. Properties are visited in the
// order of their keys, and of equal keys only the last one added counts (it replaces the
// others whole, also when it adds nothing); of the keys that give the same name, the entry of
// the last one visited that adds one stays. The name is the key lower-cased (Unicode simple
// lower-case mapping) with every "_" left out; the entry's text the title-cased primitive
// type name. plainFieldTable() gives the same table by a plain stable sort: the reference
// the builder is held to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvgen {

// The field table as a text map takes it: sorted by key, unique.
using FieldTable = std::vector<std::pair<std::string, std::string>>;

// One property as the table sees it. type: the index of the primitive type name
// (jsonschema::primitiveIndex).
struct FieldProperty {
  std::string_view key;
  uint8_t type = 0;
  bool adds = false;
};

// Builds the table with one sort of small items (24 bytes carrying 16 bytes of each name
// after the prefix every name shares), so names are rarely read to be ordered; large tables
// are bucketed by their first bytes first.
class FieldTableBuilder {
 public:
  // The two tunings bench/field_sort.cpp weighs against their absence (both on by default).
  struct Tuning {
    bool largePages = true;  // large buffers ask for 2 MB pages
    bool prefetch = true;    // the table's names are asked for ahead of their copy
  };
  FieldTableBuilder() = default;
  explicit FieldTableBuilder(Tuning tuning) : tuning_(tuning) {}
  // A hint of the sizes to come (properties, bytes of their keys); large buffers ask for
  // large pages.
  void reserve(size_t count, size_t keyBytes);
  void add(std::string_view key, uint8_t type, bool adds);
  // keyOf(i) gives the key of the i-th property added; it is not called after take() returns.
  // done() is called once the keys are no longer needed, before the table is made.
  FieldTable take(const std::function<std::string_view(size_t)>& keyOf, const std::function<void()>& done = {});

 private:
  struct Item {
    uint64_t head;   // name bytes [shared, shared + 8), big-endian, zero after its end
    uint64_t next;   // name bytes [shared + 8, shared + 16)
    uint64_t place;  // where the name starts in names_, shifted left 8; kAdds and the type index
    uint32_t index;  // the order of add()
    uint32_t size;   // the name's length
  };
  void appendName(std::string_view key);
  std::string_view name(const Item& item) const { return {names_.data() + (item.place >> 8), item.size}; }
  bool sameName(const Item& a, const Item& b) const;
  void order(Item* first, Item* last, const std::function<std::string_view(size_t)>& keyOf);
  template <class Less>
  static void sortItems(Item* first, Item* last, Less& less, int shift = 48, int width = 16);

  Tuning tuning_;
  std::string names_;        // every name, one after another
  std::vector<Item> items_;  // one per property, in the order of add()
  size_t shared_ = 0;        // the length of the prefix all names share
};

FieldTable plainFieldTable(std::span<const FieldProperty> properties);

}  // namespace qvgen
