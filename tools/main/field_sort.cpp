#include "tools/main/field_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>

#include "quilvaron/template.h"
#include "tools/jsonschema/schema.h"

namespace qvgen {

namespace {

constexpr uint64_t kAdds = 0x80, kTypeMask = 0x7f;

// Asks for large pages under a large buffer about to be filled: a large table would
// otherwise take one page fault, and one TLB entry, for every 4 KB of it.
template <class T>
void largePages(const T* data, size_t count) {
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data + count)) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The title-cased primitive type names, made once.
const std::string& typeName(uint64_t type) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (uint8_t t = 0; t < jsonschema::kPrimitiveCount; ++t)
      all.push_back(quilvaron::titleCase(jsonschema::primitiveName(t)));
    return all;
  }();
  return names[type];
}

// The name of a key: lower-cased, every "_" left out.
std::string nameOf(std::string_view key) {
  std::string name;
  for (char ch : quilvaron::lowerCase(key))
    if (ch != '_') name.push_back(ch);
  return name;
}

uint64_t chunk(std::string_view s, size_t at) {
  if (at + 8 <= s.size()) {
    uint64_t v;
    std::memcpy(&v, s.data() + at, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  uint64_t v = 0;
  for (size_t k = 0; k < 8; ++k) v = (v << 8) | (at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u);
  return v;
}

}  // namespace

void FieldTableBuilder::reserve(size_t count, size_t keyBytes) {
  items_.reserve(count);
  names_.reserve(keyBytes);
  if (!tuning_.largePages) return;
  largePages(items_.data(), items_.capacity());
  largePages(names_.data(), names_.capacity());
}

void FieldTableBuilder::add(std::string_view key, uint8_t type, bool adds) {
  const size_t start = names_.size();
  appendName(key);
  const size_t size = names_.size() - start;
  if (size > UINT32_MAX) throw std::length_error("property key too long");
  if (items_.empty()) {
    shared_ = size;
  } else {
    size_t n = std::min(shared_, size), i = 0;
    while (i < n && names_[start + i] == names_[i]) ++i;
    shared_ = i;
  }
  items_.push_back({0, 0, start << 8 | type | (adds ? kAdds : 0), static_cast<uint32_t>(items_.size()),
                    static_cast<uint32_t>(size)});
}

FieldTable FieldTableBuilder::take(const std::function<std::string_view(size_t)>& keyOf,
                                   const std::function<void()>& done) {
  std::vector<Item>& items = items_;
  order(items.data(), items.data() + items.size(), keyOf);

  // The items that win, in name order, moved to the front.
  const size_t count = items.size();
  size_t kept = 0;
  for (size_t i = 0; i < count;) {
    size_t winner = SIZE_MAX;
    size_t j = i;
    for (;;) {
      const bool more = j + 1 < count && sameName(items[j], items[j + 1]);
      // Of equal keys only the last counts.
      const bool last = !more || keyOf(items[j].index) != keyOf(items[j + 1].index);
      if (last && (items[j].place & kAdds)) winner = j;
      ++j;
      if (!more) break;
    }
    if (winner != SIZE_MAX) items[kept++] = items[winner];
    i = j;
  }

  // Only where each winning name stands is kept, so the items' memory is free again
  // before the table takes its own.
  struct Entry {
    uint64_t place;
    uint64_t size;
  };
  std::vector<Entry> winners(kept);
  for (size_t i = 0; i < kept; ++i) winners[i] = {items[i].place, items[i].size};
  std::vector<Item>().swap(items);
  if (done) done();

  FieldTable table;
  table.reserve(kept);
  if (tuning_.largePages) largePages(table.data(), kept);
  constexpr size_t kAhead = 8;  // names are read out of order: ask for them early
  for (size_t i = 0; i < kept; ++i) {
    if (tuning_.prefetch && i + kAhead < kept) __builtin_prefetch(names_.data() + (winners[i + kAhead].place >> 8));
    const Entry& w = winners[i];
    table.emplace_back(std::string_view(names_.data() + (w.place >> 8), w.size), typeName(w.place & kTypeMask));
  }
  return table;
}

// The key lower-cased with every "_" left out; ASCII without a capital letter is copied.
void FieldTableBuilder::appendName(std::string_view key) {
  const size_t start = names_.size();
  names_.resize(start + key.size());
  char* out = names_.data() + start;
  for (char ch : key) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      names_.resize(start);
      names_ += nameOf(key);
      return;
    }
    *out = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
    out += ch != '_';
  }
  names_.resize(static_cast<size_t>(out - names_.data()));
}

// Items next to each other after order() carry bytes from the same place of their names
// when the names are equal: different bytes there mean different names.
bool FieldTableBuilder::sameName(const Item& a, const Item& b) const {
  return a.head == b.head && a.next == b.next && name(a) == name(b);
}

// Sorts a large range into buckets by bits of head, in place: first by its top 16 bits,
// then large buckets by each next byte, and what is left small by comparison, within the
// caches. Items in one bucket agree on head's bits above shift + width.
template <class Less>
void FieldTableBuilder::sortItems(Item* first, Item* last, Less& less, int shift, int width) {
  const size_t count = static_cast<size_t>(last - first);
  if (count < 2048 || shift < 0) return std::sort(first, last, less);
  const size_t buckets = size_t{1} << width;
  auto bucket = [shift, buckets](const Item& i) { return static_cast<size_t>(i.head >> shift) & (buckets - 1); };
  std::vector<size_t> end(buckets, 0), next(buckets);
  for (Item* p = first; p != last; ++p) ++end[bucket(*p)];
  size_t at = 0;
  for (size_t b = 0; b < buckets; ++b) {
    next[b] = at;
    at += end[b];
    end[b] = at;
  }
  for (size_t b = 0; b < buckets; ++b) {
    while (next[b] < end[b]) {
      Item& item = first[next[b]];
      size_t to = bucket(item);
      if (to == b)
        ++next[b];
      else
        std::swap(item, first[next[to]++]);
    }
  }
  size_t begin = 0;
  for (size_t b = 0; b < buckets; ++b) {
    if (end[b] - begin > 1) sortItems(first + begin, first + end[b], less, shift - 8, 8);
    begin = end[b];
  }
}

// Sorts [first, last) by name, then key, then the order of add(). A range whose names
// agree on their bytes up to offset (after the shared prefix) is sorted on the next 16
// bytes, carried in the items; a run that agrees on those as well goes round again further
// on, so a name is read once per 16 bytes rather than at every comparison.
void FieldTableBuilder::order(Item* first, Item* last, const std::function<std::string_view(size_t)>& keyOf) {
  struct Range {
    Item* first;
    Item* last;
    size_t offset;
  };
  std::vector<Range> todo{{first, last, 0}};
  while (!todo.empty()) {
    Range r = todo.back();
    todo.pop_back();
    const size_t from = shared_ + r.offset;
    for (Item* p = r.first; p != r.last; ++p) {
      std::string_view rest = name(*p).substr(std::min<size_t>(from, p->size));
      p->head = chunk(rest, 0);
      p->next = chunk(rest, 8);
    }
    // Of names equal in these bytes, one that ends within them comes first (shorter first).
    const size_t beyond = from + 17;
    auto reach = [beyond](const Item& i) { return std::min<size_t>(i.size, beyond); };
    auto less = [&reach](const Item& a, const Item& b) {
      if (a.head != b.head) return a.head < b.head;
      if (a.next != b.next) return a.next < b.next;
      return reach(a) < reach(b);
    };
    sortItems(r.first, r.last, less);
    for (Item* p = r.first; p != r.last;) {
      Item* q = p + 1;
      while (q != r.last && !less(*p, *q)) ++q;
      if (q - p > 1) {
        if (reach(*p) == beyond) {
          todo.push_back({p, q, r.offset + 16});
        } else {  // equal names
          std::sort(p, q, [&keyOf](const Item& a, const Item& b) {
            if (int c = keyOf(a.index).compare(keyOf(b.index)); c != 0) return c < 0;
            return a.index < b.index;
          });
        }
      }
      p = q;
    }
  }
}

FieldTable plainFieldTable(std::span<const FieldProperty> properties) {
  struct Named {
    std::string name;
    const FieldProperty* property;
  };
  std::vector<Named> all;
  all.reserve(properties.size());
  for (const FieldProperty& p : properties) all.push_back({nameOf(p.key), &p});
  std::stable_sort(all.begin(), all.end(), [](const Named& a, const Named& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.property->key < b.property->key;
  });
  FieldTable table;
  for (size_t i = 0; i < all.size();) {
    const Named* winner = nullptr;
    size_t j = i;
    for (; j < all.size() && all[j].name == all[i].name; ++j) {
      const bool lastOfKey = j + 1 == all.size() || all[j + 1].name != all[j].name ||
                             all[j + 1].property->key != all[j].property->key;
      if (lastOfKey && all[j].property->adds) winner = &all[j];
    }
    if (winner) table.emplace_back(winner->name, typeName(winner->property->type));
    i = j;
  }
  return table;
}

}  // namespace qvgen
