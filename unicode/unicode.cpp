// Unicode 11.0.0 queries over the generated range tables, and strict UTF-8 coding.
//
// Each property is a sorted list of inclusive code point ranges; each case mapping a sorted
// list of runs in which every stride-th code point maps by the same delta. Lookups are one
// binary search; ASCII is answered without touching the tables.
#include "unicode/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quilvaron::uni {
namespace {

// An inclusive span of code points; each table is sorted by lo.
struct Range {
  char32_t lo, hi;
};

// Code points lo..hi whose distance from lo is a multiple of stride map to c + delta; with lo
// 0x100, hi 0x105, stride 2 and delta 1, 0x102 becomes 0x103 and 0x103 stays.
struct CaseRun {
  char32_t lo, hi;
  int32_t delta;
  uint8_t stride;
};

#include "unicode/tables.inc"

template <size_t N>
bool inRanges(const Range (&table)[N], char32_t c) {
  const Range* end = table + N;
  // This finds the first range starting above c. Only the range before it can hold c, and none
  // does when r is the first.
  const Range* r = std::upper_bound(table, end, c, [](char32_t v, const Range& x) { return v < x.lo; });
  return r != table && c <= r[-1].hi;
}

template <size_t N>
char32_t mapRuns(const CaseRun (&table)[N], char32_t c) {
  const CaseRun* end = table + N;
  const CaseRun* r = std::upper_bound(table, end, c, [](char32_t v, const CaseRun& x) { return v < x.lo; });
  if (r == table) return c;
  const CaseRun& run = r[-1];
  // Past the run's end, or off its stride, c maps to itself.
  if (c > run.hi || (c - run.lo) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run.delta);
}

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one test covers both cases.
bool asciiLetter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace

bool isLetter(char32_t c) {
  if (c < 0x80) return asciiLetter(c);
  return inRanges(kLetter, c);
}

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return inRanges(kDigit, c);
}

bool isSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return inRanges(kSpace, c);
}

bool isPrint(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return inRanges(kPrint, c);
}

char32_t toLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  return mapRuns(kLower, c);
}

char32_t toTitle(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  return mapRuns(kTitle, c);
}

Decoded decodeUtf8(const char* p, size_t n) {
  constexpr Decoded bad{kReplacement, 1};
  if (n == 0) return bad;
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1};
  size_t len = sequenceLength(p, n);
  // A length of 0 yields kReplacement with one byte consumed, so decoding resumes at the next
  // byte.
  if (len == 0) return bad;
  // Keeps the lead byte's payload bits: len 2 masks with 0x1F, len 3 with 0x0F, len 4 with 0x07;
  // each continuation byte then adds six bits.
  char32_t cp = b0 & (0xFFu >> (len + 1));
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  return {cp, len};
}

void appendUtf8(std::string& out, char32_t cp) {
  // Values past 0x10FFFF and surrogates are written as kReplacement.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC3 0xA9.
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

}  // namespace quilvaron::uni
