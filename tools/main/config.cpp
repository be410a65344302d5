// The field table, the generation record Config, key-field decoding and the record's
// template value.
#include "tools/main/config.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "json/json.h"
#include "quilvaron/template.h"
#include "tools/common/record_table.h"
#include "util/fileio.h"

namespace qvgen {

using quilvaron::lowerCase;
using quilvaron::titleCase;

namespace {

std::string withoutUnderscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return s;
}

// Writes "<message> <error>\n" to standard error in one write (message ends in a space), or
// keeps that line in warnings when given.
void warn(std::string_view message, std::string_view error, std::vector<std::string>* warnings) {
  std::string line;
  line.reserve(message.size() + error.size() + 2);
  line.append(message).append(" ").append(error).append("\n");
  if (warnings)
    warnings->push_back(std::move(line));
  else
    quilvaron::util::writeStderr(line);
}

// Decodes a key-field text into map. Returns the error text, empty on success. A syntax
// fault, a top-level number out of range or a top-level value other than an object or null
// leaves map as it was; null makes it no map; an object replaces it, also when a number was out of range.
std::string decodeKeyFields(std::string_view text, quilvaron::Value& map) {
  quilvaron::Value doc;  // stays absent after a syntax fault
  quilvaron::JsonError failure;
  quilvaron::JsonOptions options;
  options.byteOrderMark = false;  // a byte-order mark is an invalid character here
  quilvaron::decodeJson(text, doc, failure, options);
  std::string error = std::move(failure.message);
  const char* kind = "number";  // the JSON kind of a top-level value other than an object
  switch (doc.kind()) {
    case quilvaron::Kind::Absent: return error;
    case quilvaron::Kind::Nothing:
      // JSON null makes no map; a top-level number out of range also decodes to nothing, but
      // as a failure, which leaves the map as it was.
      if (error.empty()) map = quilvaron::Value::jsonMapUnset();
      return error;
    case quilvaron::Kind::JsonMap: map = std::move(doc); return error;  // also when a number was out of range
    case quilvaron::Kind::JsonList: kind = "array"; break;
    case quilvaron::Kind::Text: kind = "string"; break;
    case quilvaron::Kind::Bool: kind = "bool"; break;
    default: break;
  }
  return std::string("cannot decode ") + kind + " into a key-field map";
}

}  // namespace

namespace {

// Asks for large pages under a large buffer about to be filled: a large table would
// otherwise take one page fault, and one TLB entry, for every 4 KB of it.
template <class T>
void largePages(const T* data, size_t count) {
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data + count)) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Builds the field table: add() every property, then take().
//
// A property adds an entry when it holds a node, its type has a primitive name and it is not
// read-only. Properties are visited in the order of their keys, and of equal keys only the
// last one added counts (it replaces the others whole, also when it adds nothing); of the
// keys that give the same name, the entry of the last one visited that adds one stays.
//
// All of that comes from one sort. Each name is made once, while its key is at hand, into one
// buffer; the sort moves 24-byte items that carry 16 bytes of the name inline, taken after
// the prefix every name shares, so names rarely need to be read to be ordered. Items of equal
// names are ordered by key, then by the order they were added.
class FieldTableBuilder {
 public:
  void reserve(size_t count, size_t keyBytes) {
    items_.reserve(count);
    names_.reserve(keyBytes);
    largePages(items_.data(), items_.capacity());
    largePages(names_.data(), names_.capacity());
  }

  // type: the index of the primitive type name (jsonschema::primitiveIndex).
  void add(std::string_view key, uint8_t type, bool adds) {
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

  // keyOf(i) gives the key of the i-th property added; it is not called after take()
  // returns. done() is called once the keys are no longer needed, before the table is made.
  template <class KeyOf, class Done>
  FieldTable take(KeyOf keyOf, Done done) {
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
    done();

    FieldTable table;
    table.reserve(kept);
    largePages(table.data(), kept);
    constexpr size_t kAhead = 8;  // names are read out of order: ask for them early
    for (size_t i = 0; i < kept; ++i) {
      if (i + kAhead < kept) __builtin_prefetch(names_.data() + (winners[i + kAhead].place >> 8));
      const Entry& w = winners[i];
      table.emplace_back(std::string_view(names_.data() + (w.place >> 8), w.size), typeName(w.place & kTypeMask));
    }
    return table;
  }

 private:
  struct Item {
    uint64_t head;   // name bytes [shared, shared + 8), big-endian, zero after its end
    uint64_t next;   // name bytes [shared + 8, shared + 16)
    uint64_t place;  // where the name starts in names_, shifted left 8; kAdds and the type index
    uint32_t index;  // the order of add()
    uint32_t size;   // the name's length
  };
  static constexpr uint64_t kAdds = 0x80, kTypeMask = 0x7f;

  // The key lower-cased with every "_" left out; ASCII without a capital letter is copied.
  void appendName(std::string_view key) {
    const size_t start = names_.size();
    names_.resize(start + key.size());
    char* out = names_.data() + start;
    for (char ch : key) {
      if (static_cast<unsigned char>(ch) >= 0x80) {
        names_.resize(start);
        return appendUnicodeName(key);
      }
      *out = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
      out += ch != '_';
    }
    names_.resize(static_cast<size_t>(out - names_.data()));
  }
  void appendUnicodeName(std::string_view key) {
    for (char ch : lowerCase(key))
      if (ch != '_') names_.push_back(ch);
  }

  std::string_view name(const Item& item) const { return {names_.data() + (item.place >> 8), item.size}; }

  static uint64_t chunk(std::string_view s, size_t at) {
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

  // Sorts a large range into buckets by bits of head, in place: first by its top 16 bits,
  // then large buckets by each next byte, and what is left small by comparison, within the
  // caches. Items in one bucket agree on head's bits above shift + width.
  template <class Less>
  static void sortItems(Item* first, Item* last, Less& less, int shift = 48, int width = 16) {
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

  // Items next to each other after order() carry bytes from the same place of their names
  // when the names are equal: different bytes there mean different names.
  bool sameName(const Item& a, const Item& b) const {
    return a.head == b.head && a.next == b.next && name(a) == name(b);
  }
  // Sorts [first, last) by name, then key, then the order of add(). A range whose names
  // agree on their bytes up to offset (after the shared prefix) is sorted on the next 16
  // bytes, carried in the items; a run that agrees on those as well goes round again further
  // on, so a name is read once per 16 bytes rather than at every comparison.
  template <class KeyOf>
  void order(Item* first, Item* last, KeyOf& keyOf) {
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

  // The title-cased primitive type names, made once.
  static const std::string& typeName(uint64_t type) {
    static const std::vector<std::string> names = [] {
      std::vector<std::string> all;
      for (uint8_t t = 0; t < jsonschema::kPrimitiveCount; ++t)
        all.push_back(titleCase(jsonschema::primitiveName(t)));
      return all;
    }();
    return names[type];
  }

  std::string names_;         // every name, one after another
  std::vector<Item> items_;   // one per property, in the order of add()
  size_t shared_ = 0;         // the length of the prefix all names share
};

}  // namespace

FieldTable getFieldTable(const jsonschema::Schema& schema) {
  FieldTableBuilder builder;
  std::vector<std::string_view> keys;
  if (schema.Properties) {
    for (const auto& [key, node] : *schema.Properties) {
      keys.push_back(key);
      // A property given as null describes nothing.
      uint8_t type = node ? jsonschema::primitiveIndex(node->Type) : jsonschema::kNoPrimitive;
      builder.add(key, type, node && !node->Readonly && type != jsonschema::kNoPrimitive);
    }
  }
  return builder.take([&keys](size_t i) { return keys[i]; }, [] {});
}

std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema) {
  FieldTable table = getFieldTable(schema);
  return {table.begin(), table.end()};
}

FieldTable takeFieldTable(jsonschema::Outline& outline) {
  FieldTableBuilder builder;
  const std::deque<jsonschema::Property>& properties = outline.Properties;
  size_t keyBytes = 0;
  for (const jsonschema::Property& p : properties) keyBytes += p.keySize;
  builder.reserve(properties.size(), keyBytes);
  for (const jsonschema::Property& p : properties)
    builder.add(p.key(), p.type, p.node && !p.readonly && p.type != jsonschema::kNoPrimitive);
  return builder.take([&properties](size_t i) { return properties[i].key(); },
                      [&outline] { outline.releaseProperties(); });
}

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID) {
  return makeConfig(pkg, schema.ID, getFieldTable(schema), keyFieldsJSON, boundKeyFieldsJSON, kwID);
}

Config makeConfig(const std::string& pkg, const std::string& id, FieldTable fields,
                  const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                  const std::string& kwID, std::vector<std::string>* warnings) {
  Config config;
  config.Package = pkg;
  config.TfTitle = titleCase(id);
  config.TfName = id;
  config.TfID = id + "Name";
  config.KwID = kwID;
  config.StructName = config.TfTitle;
  config.Fields = std::move(fields);
  config.KeyFields = quilvaron::Value::jsonMap({});
  config.KeyFieldsBound = quilvaron::Value::jsonMapUnset();

  if (!keyFieldsJSON.empty()) {
    std::string error = decodeKeyFields(keyFieldsJSON, config.KeyFields);
    if (!error.empty()) {
      warn("Failed to parse keyfield JSON ", error, warnings);
      return config;
    }
  }
  if (!boundKeyFieldsJSON.empty()) {
    quilvaron::Value bound = quilvaron::Value::jsonMap({});
    std::string error = decodeKeyFields(boundKeyFieldsJSON, bound);
    if (error.empty())
      config.KeyFieldsBound = std::move(bound);
    else
      warn("Failed to parse bound keyfield JSON ", error, warnings);
  }
  return config;
}

void bindConfig(Config& config, const std::string& name, const std::string& pkg,
                const jsonschema::Schema& binding) {
  bindConfig(config, name, pkg, binding.ID);
}

void bindConfig(Config& config, const std::string& name, const std::string& pkg, const std::string& id) {
  config.BindingName = name;
  config.BindingPkg = pkg;
  config.BindingType = titleCase(withoutUnderscores(id));
  config.BoundType = titleCase(std::string_view(id).substr(0, id.find('_')));
}

quilvaron::Value configValue(const Config& config) { return configValue(Config(config)); }

quilvaron::Value configValue(Config&& config) {
  // The field names come from the record table; the values below follow its order.
  static const quilvaron::RecordType type = [] {
    std::vector<std::string> names;
    for (const RecordField& f : recordFields()) names.emplace_back(f.name);
    return quilvaron::RecordType("Config", std::move(names));
  }();
  using quilvaron::Value;
  return Value::record(type, {Value::text(config.Package), Value::text(config.TfTitle), Value::text(config.TfName),
                              Value::text(config.TfID), Value::text(config.KwID), Value::text(config.StructName),
                              Value::textMap(std::move(config.Fields)),  // already in key order: not sorted again
                              Value::text(config.BindingName), Value::text(config.BindingPkg),
                              Value::text(config.BindingType), Value::text(config.BoundType),
                              std::move(config.KeyFields), std::move(config.KeyFieldsBound)});
}

}  // namespace qvgen
