// Temporary ASCII-only stand-in until the generated tables land.
#include "unicode/unicode.h"

namespace uni {
bool isLetter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isSpace(char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isPrint(char32_t c) { return c >= 0x20 && c < 0x7f; }
char32_t toLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char32_t toTitle(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
Decoded decodeUtf8(const char* p, size_t) { return {static_cast<unsigned char>(p[0]) < 0x80 ? char32_t(p[0]) : kReplacement, 1}; }
void appendUtf8(std::string& out, char32_t cp) { out.push_back(static_cast<char>(cp)); }
}  // namespace uni
