// Fast scanning inside string literals, shared by the syntax check and the string decoder.
//
// Contract: plainRun(p, n, stopAtHigh) returns the length of the longest prefix of the n bytes
// at p that holds no byte below 0x20, no '"' and no '\\' (and, when stopAtHigh is set, no byte
// of 0x80 or above). It reads only those n bytes and looks at eight bytes per step.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace quilvaron::json
