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
inline Decoded decodeUtf8(std::string_view s) { return decodeUtf8(s.data(), s.size()); }

void appendUtf8(std::string& out, char32_t cp);  // cp must be a valid scalar value

}  // namespace quilvaron::uni
