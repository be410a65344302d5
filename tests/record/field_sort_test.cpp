// The field table's sort against a plain stable sort of the same properties, on random keys
// and on keys made to hurt it: long shared prefixes, names that differ only past the bytes the
// sort carries, colliding and repeated keys, empty names, non-ASCII letters, and tables large
// enough to be bucketed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/main/field_sort.h"

namespace {

using qvgen::FieldProperty;
using qvgen::FieldTable;

FieldTable sorted(const std::vector<std::string>& keys, const std::vector<FieldProperty>& props,
                  qvgen::FieldTableBuilder::Tuning tuning = {}) {
  qvgen::FieldTableBuilder builder(tuning);
  builder.reserve(props.size(), 0);
  for (const FieldProperty& p : props) builder.add(p.key, p.type, p.adds);
  bool done = false;
  FieldTable table = builder.take([&keys](size_t i) { return std::string_view(keys[i]); }, [&done] { done = true; });
  EXPECT_TRUE(done);
  return table;
}

// Properties for the keys, with types and "adds" drawn from rng.
void expectSameAsPlain(const std::vector<std::string>& keys, std::mt19937& rng) {
  std::vector<FieldProperty> props;
  for (const std::string& k : keys)
    props.push_back({k, static_cast<uint8_t>(rng() % 6), rng() % 4 != 0});
  FieldTable plain = qvgen::plainFieldTable(props);
  FieldTable table = sorted(keys, props);
  ASSERT_EQ(table.size(), plain.size());
  for (size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], plain[i]) << "entry " << i;
  EXPECT_EQ(sorted(keys, props, {.largePages = false, .prefetch = false}), table);  // the tunings change no result
}

TEST(FieldSort, PlainReferenceKeepsTheVisitingRule) {
  // "a_b" and "A_B" both give "ab": of the keys in order, the last that adds wins; of equal
  // keys only the last added counts, even when it adds nothing.
  const std::vector<FieldProperty> props = {
      {"a_b", 1, true}, {"A_B", 2, true}, {"zz", 1, true}, {"zz", 2, false}, {"\xC3\x9C", 0, true}, {"", 0, true}};
  const FieldTable want = {{"", "Boolean"}, {"ab", "Integer"}, {"\xC3\xBC", "Boolean"}};
  FieldTable plain = qvgen::plainFieldTable(props);
  EXPECT_EQ(plain.size(), want.size());
  for (size_t i = 0; i < want.size() && i < plain.size(); ++i) EXPECT_EQ(plain[i].first, want[i].first);
  std::vector<std::string> keys;
  for (const FieldProperty& p : props) keys.emplace_back(p.key);
  EXPECT_EQ(sorted(keys, props), plain);
}

TEST(FieldSort, AgreesWithAPlainStableSort) {
  std::mt19937 rng(20240611);
  const std::vector<std::string> letters = {"a", "b", "A", "_", "z", "0", "\xC3\xA9", "\xC3\x89", "\xE2\x82\xAC", "\xFF"};
  auto word = [&](size_t maxLength) {
    std::string s;
    for (size_t n = rng() % (maxLength + 1); n > 0; --n) s += letters[rng() % letters.size()];
    return s;
  };
  struct Shape {
    const char* what;
    size_t count;
    std::string prefix;  // shared by every key
    size_t tail;         // longest random part
    size_t pool;         // keys drawn from this many distinct ones (0: all fresh)
    size_t middle = 0;   // after the prefix, one of three runs of this many bytes
  };
  const Shape shapes[] = {
      {"short random keys", 3000, "", 6, 0},
      {"few distinct keys, many repeats", 3000, "", 4, 40},
      {"a shared prefix of 16 bytes", 3000, "abcdefghabcdefgh", 3, 0},
      {"a shared prefix past 32 bytes, bucketed", 9000, std::string(37, 'q'), 20, 0},
      {"names differing only after 16 bytes", 5000, "x", 12, 500, 16},
      {"names differing only after 32 bytes, bucketed", 5000, "", 30, 0, 33},
      {"underscores and case collide", 4000, "Key_", 3, 0},
      {"a few", 7, "", 3, 3},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    std::string upper(s.middle, 'm');
    if (!upper.empty()) upper[0] = 'M';  // the same name as the first
    const std::string middles[] = {std::string(s.middle, 'm'), std::string(s.middle, 'n'), upper};
    auto fresh = [&] { return s.prefix + middles[rng() % 3] + word(s.tail); };
    std::vector<std::string> pool;
    for (size_t i = 0; i < s.pool; ++i) pool.push_back(fresh());
    std::vector<std::string> keys;
    for (size_t i = 0; i < s.count; ++i) keys.push_back(s.pool ? pool[rng() % s.pool] : fresh());
    expectSameAsPlain(keys, rng);
  }
  // Keys that are all one name, all empty names, and one key alone.
  expectSameAsPlain(std::vector<std::string>(3000, "Same_Name"), rng);
  expectSameAsPlain({"", "_", "__", "", "___"}, rng);
  expectSameAsPlain({"only"}, rng);
  expectSameAsPlain({}, rng);
}

}  // namespace
