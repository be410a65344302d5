// Quoting and the decimal layouts of doubles (see textform.h).
#include "template/textform.h"

#include <charconv>
#include <cstring>

#include "unicode/unicode.h"

namespace tmpl::textform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that appendQuoted copies as they are: printable ASCII except the quote character and
// backslash.
bool plainAscii(unsigned char c, char quote) {
  return c >= 0x20 && c < 0x7F && c != static_cast<unsigned char>(quote) && c != '\\';
}

// Writes exactly `digits` lowercase hex digits, most significant first; higher bits are dropped,
// e.g. v=0x1F with digits=4 gives "001f".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int s = (digits - 1) * 4; s >= 0; s -= 4) out += kHex[(v >> s) & 0xF];
}

// One character of a quoted form.
void appendEscaped(std::string& out, char32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrintable(r)) : isPrintable(r)) {
    uni::appendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ') {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// Surrogate halves and values above U+10FFFF are not characters; appendQuotedRune shows them as
// the replacement character.
bool surrogateOrTooLarge(char32_t r) { return r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF); }

// Parses to_chars scientific output ("d.ddde+XX") into digits and the point's place.
void parseScientific(const char* p, const char* end, Digits& out) {
  int nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') out.d[nd++] = *p;
  int exp = 0;
  // p points at 'e'; the '+' is skipped because from_chars accepts a leading '-' but not '+'.
  std::from_chars(p + (p < end && p[1] == '+' ? 2 : 1), end, exp);
  out.nd = nd;
  out.dp = exp + 1;
}

void appendExponent(std::string& out, int x, char expChar) {
  out += expChar;
  out += x < 0 ? '-' : '+';
  // Negating in unsigned avoids overflow when x is INT_MIN. The exponent always has at least two
  // digits: -5 gives "-05", 123 gives "+123".
  unsigned ax = x < 0 ? -static_cast<unsigned>(x) : static_cast<unsigned>(x);
  if (ax < 10) out += '0';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, ax);
  out.append(buf, r.ptr);
}

}  // namespace

bool isPrintable(char32_t r) {
  // Latin-1 is decided here: printable ASCII, and 0xA1 upward except the soft hyphen 0xAD, so the
  // no-break space 0xA0 is escaped.
  if (r < 0x100) return (r >= 0x20 && r <= 0x7E) || (r >= 0xA1 && r != 0xAD);
  return uni::isPrint(r);
}

void appendQuoted(std::string& out, std::string_view s, bool asciiOnly) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && plainAscii(static_cast<unsigned char>(s[run]), '"')) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    uni::Decoded d = uni::decodeUtf8(s.data() + i, s.size() - i);
    // A byte the decoder rejects (replacement with length 1) is shown as that byte, e.g. a lone
    // 0xFF as \xff, whereas a real three-byte U+FFFD goes through appendEscaped.
    if (d.cp == uni::kReplacement && d.len == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscaped(out, d.cp, '"', asciiOnly);
    }
    i += d.len;
  }
  out += '"';
}

void appendQuotedRune(std::string& out, char32_t r, bool asciiOnly) {
  if (surrogateOrTooLarge(r)) r = uni::kReplacement;
  out += '\'';
  appendEscaped(out, r, '\'', asciiOnly);
  out += '\'';
}

bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < ' ' && c != '\t') || c == '`' || c == 0x7F) return false;
      ++i;
      continue;
    }
    uni::Decoded d = uni::decodeUtf8(s.data() + i, s.size() - i);
    if ((d.cp == uni::kReplacement && d.len == 1) || d.cp == 0xFEFF) return false;
    i += d.len;
  }
  return true;
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n)
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : uni::decodeUtf8(s.data() + i, s.size() - i).len;
  return n;
}

// Returns the prefix holding at most n characters: n=0 gives an empty view, and n past the count
// gives all of s.
std::string_view truncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size() && n > 0; --n)
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : uni::decodeUtf8(s.data() + i, s.size() - i).len;
  return s.substr(0, i);
}

void shortestDigits(double a, Digits& out) {
  char buf[40];
  // Scientific form without a precision gives the shortest digits that read back as the same
  // double.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  parseScientific(buf, r.ptr, out);
}

void roundedDigits(double a, int n, Digits& out) {
  if (n > Digits::kMax) n = Digits::kMax;
  if (n < 1) n = 1;
  char buf[Digits::kMax + 32];
  // Precision n-1 after the point gives n significant digits, rounded; trailing zeros are then
  // trimmed down to one digit, e.g. 2.5 with n=3 gives "2.50e+00" and keeps digits "25", dp=1.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  parseScientific(buf, r.ptr, out);
  while (out.nd > 1 && out.d[out.nd - 1] == '0') --out.nd;
}

// Shows frac digits after the point, padding with zeros past the last digit: digits "25", dp=1,
// frac=3 gives "2.500e+00".
void appendExponentForm(std::string& out, const Digits& d, int frac, char expChar) {
  out += d.d[0];
  if (frac > 0) {
    out += '.';
    int have = d.nd - 1 < frac ? d.nd - 1 : frac;
    out.append(d.d + 1, have);
    out.append(static_cast<size_t>(frac - have), '0');
  }
  appendExponent(out, d.dp - 1, expChar);
}

void appendPlainForm(std::string& out, const Digits& d, int frac) {
  // The integer part pads with zeros when the point lies past the digits (digits "12", dp=4 gives
  // "1200"); with dp<=0 it is "0".
  if (d.dp > 0) {
    int m = d.nd < d.dp ? d.nd : d.dp;
    out.append(d.d, m);
    out.append(static_cast<size_t>(d.dp - m), '0');
  } else {
    out += '0';
  }
  if (frac > 0) {
    out += '.';
    // Digit j of the fraction is d[dp + j]: zeros before the first digit and after the last.
    int lead = d.dp < 0 ? (-d.dp < frac ? -d.dp : frac) : 0;
    out.append(static_cast<size_t>(lead), '0');
    // For 0.05 (digits "5", dp=-1) with frac=3: lead=1, take=1, one trailing zero, giving "0.050".
    int from = d.dp + lead;
    int take = d.nd - from < frac - lead ? d.nd - from : frac - lead;
    if (take > 0) out.append(d.d + from, take);
    else take = 0;
    out.append(static_cast<size_t>(frac - lead - take), '0');
  }
}

void appendGeneralForm(std::string& out, const Digits& d, int eprec, char expChar) {
  int x = d.dp - 1;
  // Exponent x=dp-1 picks the layout, and each shows every digit: digits "15" with dp=-4 gives
  // x=-5 and "1.5e-05", and with dp=1 gives "1.5".
  if (x < -4 || x >= eprec)
    appendExponentForm(out, d, d.nd - 1, expChar);
  else
    appendPlainForm(out, d, d.nd > d.dp ? d.nd - d.dp : 0);
}

}  // namespace tmpl::textform
