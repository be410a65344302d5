// Building blocks of the value text forms, shared by the printer (format.cpp).
//
// Contract: everything appends to the caller's buffer and never fails.
//  - Quoting writes a text or one character with backslash escapes for the quote character,
//    the backslash and every character that is not printable; an invalid UTF-8 byte becomes
//    \xNN. With asciiOnly, only printable ASCII is written as it is.
//  - Decimal digits of a double: the shortest digits that read back as the same double, or
//    the value correctly rounded (exact binary value, ties to even) to n significant digits.
//    The two layouts place such digits in exponent form or plain form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilvaron::tmpl::textform {

// Printable for quoting: Unicode letters, marks, numbers, punctuation, symbols and the ASCII
// space; below U+0100 exactly U+0020..U+007E and U+00A1..U+00FF without U+00AD.
bool isPrintable(char32_t r);

// The text between double quotes.
void appendQuoted(std::string& out, std::string_view s, bool asciiOnly);
// One character between single quotes (surrogates and values above U+10FFFF show as U+FFFD).
void appendQuotedRune(std::string& out, char32_t r, bool asciiOnly);
// The quoted form messages and %q use: appendQuoted without asciiOnly.
inline void quote(std::string& out, std::string_view s) { appendQuoted(out, s, false); }
inline std::string quote(std::string_view s) {
  std::string r;
  quote(r, s);
  return r;
}
// A code point as "U+" and at least minDigits upper-case hex digits; with withChar, a
// printable one is followed by a space and the character between single quotes ("U+0041 'A'").
void appendCodePoint(std::string& out, uint64_t u, size_t minDigits, bool withChar);

// True when s can be written between back quotes unchanged: valid UTF-8 without control
// characters other than tab, without back quote, DEL and U+FEFF.
bool canBackquote(std::string_view s);

// Number of UTF-8 characters of s (an invalid byte counts as one).
size_t runeCount(std::string_view s);
// The first n characters of s.
std::string_view truncateRunes(std::string_view s, size_t n);

// Decimal digits d[0..nd) of a positive finite double (or zero, as the one digit "0"):
// the value is 0.d1d2...dn times 10 to the power dp. No trailing zeros.
struct Digits {
  static constexpr int kMax = 800;  // more than the 767 significant digits any double has
  char d[kMax + 32];
  int nd = 0;
  int dp = 0;
};
void shortestDigits(double a, Digits& out);
// Rounded to n significant digits (n >= 1); digits beyond kMax are zeros anyway.
void roundedDigits(double a, int n, Digits& out);

// d1 "." d2...  padded with zeros to frac digits after the point (no point when frac is 0),
// then expChar, the exponent's sign and at least two exponent digits.
void appendExponentForm(std::string& out, const Digits& d, int frac, char expChar);
// The integer part (at least "0"), then "." and exactly frac digits when frac > 0.
void appendPlainForm(std::string& out, const Digits& d, int frac);
// The layout of %g: exponent form when the power of ten of the first digit is below -4 or
// at least eprec, else plain form; all digits of d are shown.
void appendGeneralForm(std::string& out, const Digits& d, int eprec, char expChar);

}  // namespace quilvaron::tmpl::textform

namespace quilvaron::tmpl {
using textform::quote;
}  // namespace quilvaron::tmpl
