// Fast scanning inside string and number literals, shared by the syntax check and the readers.
//
// Contract: plainRun(p, n, stopAtHigh) returns the length of the longest prefix of the n bytes
// at p that holds no byte below 0x20, no '"' and no '\\' (and, when stopAtHigh is set, no byte
// of 0x80 or above). It reads only those n bytes and looks at eight bytes per step.
// digitRun(p, end, w) returns the length of the run of ASCII digits at p (before end) and, when
// w is given, appends them to *w (w = w * 10 + digit for each; it wraps past 19 digits). It
// reads only bytes before end, eight per step, and branches once per eight digits, not once per
// digit: number literals of varying length cost no mispredicted loop exits.
// textRun(p, n) returns the length of the longest prefix of the n bytes at p that holds no
// byte below 0x20, no '"' and no '\\', and is made of whole, valid UTF-8 sequences: the bytes a
// decoded string keeps as they are. ASCII is looked at eight bytes per step.
// scanNumber(s, out, exact, valid) returns the length of the number literal at the start of s;
// when its digits and exponent allow one of the exact short conversions (most literals), exact
// is set and out holds the correctly rounded value. When valid is given, it tells whether those
// bytes are a number of the JSON grammar (a digit after the sign, no leading zero, digits
// after the point and in the exponent); the length is then that of the bytes scanned.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "unicode/unicode.h"

namespace quilvaron::json {

inline size_t plainRun(const char* p, size_t n, bool stopAtHigh) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // Nonzero exactly when some byte of w is below b (b <= 0x80).
  auto below = [](uint64_t w, uint64_t b) { return (w - kOnes * b) & ~w & kHigh; };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    uint64_t hit = below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1);
    if (stopAtHigh) hit |= w & kHigh;
    if (hit) {
      // The first flagged byte is always a true stop (a false flag can only follow one).
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<size_t>(std::countr_zero(hit)) / 8;
      break;
    }
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (stopAtHigh && c >= 0x80)) break;
  }
  return i;
}

inline size_t textRun(const char* p, size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  for (;;) {
    i += plainRun(p + i, n - i, true);
    // Text in other scripts holds sequence after sequence: they are taken without going back
    // to the ASCII scan for each.
    while (i < n && s[i] >= 0x80) {
      size_t len = uni::sequenceLength(p + i, n - i);
      if (len == 0) return i;
      i += len;
    }
    if (i >= n || s[i] < 0x20 || s[i] == '"' || s[i] == '\\') return i;
  }
}

// w * 10^scale correctly rounded to a double, for w below 2^64 and scale within 27 of zero,
// where the type long double carries 64 bits of precision: w and 10^scale (5^27 < 2^64) are
// exact there, so the product or quotient rounds once to 64 bits; rounding that again to 53
// bits gives the correctly rounded double unless the 64-bit result lies exactly halfway
// between two doubles (its 11 extra bits are 0x400), when the caller converts the literal in
// full. False when it cannot tell.
inline bool extendedProduct(uint64_t w, ptrdiff_t scale, double& out) {
  if constexpr (std::numeric_limits<long double>::digits != 64 || std::endian::native != std::endian::little) {
    return false;
  } else {
    static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                            1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                            1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (scale < -27 || scale > 27) return false;
    long double v = static_cast<long double>(w);
    v = scale < 0 ? v / kTens[-scale] : v * kTens[scale];
    uint64_t mantissa;  // the 64-bit significand, explicit leading bit included
    std::memcpy(&mantissa, &v, sizeof mantissa);
    if ((mantissa & 0x7FF) == 0x400) return false;
    out = static_cast<double>(v);
    return true;
  }
}

inline size_t digitRun(const char* p, const char* end, uint64_t* w) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  static constexpr uint64_t kPowers[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000};
  const char* const start = p;
  while (end - p >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    // A byte above '9' sets its high bit in the sum, one below '0' in the difference; a carry
    // or borrow can only flag bytes after the first non-digit, which is the one that counts.
    uint64_t stops = ((chunk + 0x4646464646464646ULL) | (chunk - 0x3030303030303030ULL)) & kHigh;
    size_t k = 8;
    if constexpr (std::endian::native == std::endian::little) {
      if (stops) k = static_cast<size_t>(std::countr_zero(stops)) / 8;
    } else {
      break;
    }
    if (w && k > 0) {
      // The k digits moved to the top bytes (the first digit highest in value once combined),
      // then combined pairwise: two, four, eight digits at a time.
      uint64_t v = (chunk & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - k));
      v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
      v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
      v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
      *w = *w * kPowers[k] + v;
    }
    p += k;
    if (k < 8) return static_cast<size_t>(p - start);
  }
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (w) *w = *w * 10 + static_cast<uint64_t>(*p - '0');
  return static_cast<size_t>(p - start);
}

// The exact value of most literals, found without the general conversion: when the digits,
// read as an integer w, need at most 53 bits and the power of ten p lies within 22 of zero,
// both w and 10^p are doubles exactly, so one multiplication or division rounds once and the
// result is the correctly rounded value.
inline size_t scanNumber(std::string_view s, double& out, bool& exact, bool* valid = nullptr) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = s.data();
  const char* const end = p + s.size();
  auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  // The digits after leading zeros, read as one integer w (it wraps past 19 digits, when the
  // exact conversion no longer applies); scale is the power of ten w is short of.
  uint64_t w = 0;
  auto take = [&] {
    size_t n = digitRun(p, end, &w);
    p += n;
    return static_cast<ptrdiff_t>(n);
  };
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* const zeros = p;
  while (p < end && *p == '0') ++p;
  ptrdiff_t digits = take(), scale = 0;
  // One zero alone, or digits without a leading zero.
  const ptrdiff_t leadingZeros = (p - zeros) - digits;
  bool grammar = (leadingZeros == 0 && digits > 0) || (leadingZeros == 1 && digits == 0);
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    if (digits == 0)
      while (p < end && *p == '0') ++p;
    digits += take();
    scale = fraction - p;
    grammar &= p > fraction;
  }
  bool fits = digits <= 19;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* first = p;
    ptrdiff_t e = 0;
    for (; digit(); ++p)
      if (p - first < 4) e = e * 10 + (*p - '0');
    if (p - first > 4) fits = false;
    grammar &= p > first;
    scale += minus ? -e : e;
  }
  if (valid) *valid = grammar;
  const size_t i = static_cast<size_t>(p - s.data());
  exact = fits && w <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22;
  double v = 0;
  if (exact) {
    v = static_cast<double>(w);
    v = scale < 0 ? v / kTens[-scale] : v * kTens[scale];
  } else if (fits) {
    // Up to 19 digits (w below 10^19): the digits doubles print need.
    exact = extendedProduct(w, scale, v);
  }
  if (exact) out = negative ? -v : v;
  return i;
}

}  // namespace quilvaron::json
