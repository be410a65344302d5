// Unicode 11.0.0 character data and UTF-8 helpers.
//
// Contract: every query is a pure function of one code point; code points outside
// U+0000..U+10FFFF answer false / map to themselves. The tables behind them are generated
// from the Unicode 11.0.0 data (see unicode/gen/) and must not be edited by hand.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quilvaron::uni {

inline constexpr char32_t kReplacement = 0xFFFD;

bool isLetter(char32_t c);  // general category L* (Lu, Ll, Lt, Lm, Lo)
bool isDigit(char32_t c);   // general category Nd
bool isSpace(char32_t c);   // the White_Space property
// Printable: a letter, mark, number, punctuation or symbol (categories L, M, N, P, S),
// or the ASCII space U+0020. U+00A0, U+00AD, other spaces, controls, formats, private-use
// and unassigned code points are not printable.
bool isPrint(char32_t c);

char32_t toLower(char32_t c);  // simple lower-case mapping; unchanged when none
char32_t toTitle(char32_t c);  // simple title-case mapping (falls back to upper-case as the data defines)

// One step of UTF-8 decoding at p (n > 0 bytes available). A byte at which no valid
// sequence starts (stray continuation, truncated, overlong, surrogate, above U+10FFFF)
// decodes as U+FFFD with length 1. A validly encoded U+FFFD has length 3.
struct Decoded {
  char32_t cp;
  size_t len;
  // False for the replacement that stands for an invalid byte; true for every character
  // decoded from valid bytes, U+FFFD itself included.
  bool valid() const { return cp != kReplacement || len == 3; }
};
Decoded decodeUtf8(const char* p, size_t n);
// The length of the valid sequence of two to four bytes at p (n > 0 bytes available), or 0
// when none starts there; inline for the scanners that take text in other scripts a sequence
// at a time. The range of the second byte depends on the lead byte: that rules out overlong
// forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
inline size_t sequenceLength(const char* p, size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned b0 = s[0];
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return len;
}
inline Decoded decodeUtf8(std::string_view s) { return decodeUtf8(s.data(), s.size()); }

void appendUtf8(std::string& out, char32_t cp);  // cp must be a valid scalar value

}  // namespace quilvaron::uni
