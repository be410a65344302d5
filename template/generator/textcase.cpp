// Title-casing and lower-casing of UTF-8 text, character by character.
//
// ASCII bytes are handled inline; anything else is decoded strictly, and a byte at which no
// valid sequence starts is written as U+FFFD. Characters that the mapping leaves alone are
// copied as their original bytes.
#include <string>
#include <string_view>

#include "quilvaron/template.h"
#include "unicode/unicode.h"

namespace quilvaron {

namespace {

// Title-casing starts a word after an ASCII character other than a letter, digit or "_".
bool asciiSeparator(unsigned char c) {
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}

// Walks s, writing ASCII bytes through ascii(byte) and every other character through
// other(out, decoded, original bytes); invalid bytes arrive as U+FFFD of length 1.
template <typename Ascii, typename Other>
std::string mapText(std::string_view s, Ascii ascii, Other other) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(ascii(b)));
      ++i;
      continue;
    }
    uni::Decoded d = uni::decodeUtf8(s.data() + i, n - i);
    other(out, d, s.substr(i, d.len));
    i += d.len;
  }
  return out;
}

// Writes the mapping of a decoded character: its original bytes when unchanged, U+FFFD for
// an invalid byte.
void putMapped(std::string& out, uni::Decoded d, std::string_view bytes, char32_t mapped) {
  if (d.valid() && mapped == d.cp)
    out.append(bytes);
  else
    uni::appendUtf8(out, mapped);
}

}  // namespace

std::string titleCase(std::string_view s) {
  bool atWordStart = true;  // the previous character starts as a space
  return mapText(
      s,
      [&](unsigned char c) {
        unsigned char r = atWordStart && c >= 'a' && c <= 'z' ? c - 0x20 : c;
        atWordStart = asciiSeparator(c);
        return r;
      },
      [&](std::string& out, uni::Decoded d, std::string_view bytes) {
        putMapped(out, d, bytes, atWordStart ? uni::toTitle(d.cp) : d.cp);
        // Above U+007F only white space separates words; U+FFFD is not white space.
        atWordStart = uni::isSpace(d.cp);
      });
}

std::string lowerCase(std::string_view s) {
  // Text with no byte that lower-casing could change comes back as it is.
  bool changes = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      changes = true;
      break;
    }
  }
  if (!changes) return std::string(s);
  return mapText(
      s, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; },
      [](std::string& out, uni::Decoded d, std::string_view bytes) { putMapped(out, d, bytes, uni::toLower(d.cp)); });
}

}  // namespace quilvaron
