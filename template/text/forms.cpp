// Quoting and the decimal layouts of doubles (see textform.h).
#include "template/text/forms.h"

#include <charconv>
#include <cstring>

#include "unicode/unicode.h"

namespace quilvaron::tmpl::textform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that appendQuoted copies unchanged in one run: printable ASCII other than the quote
// character and the backslash.
bool plainAscii(unsigned char c, char quote) {
  return c >= 0x20 && c < 0x7F && c != static_cast<unsigned char>(quote) && c != '\\';
}

// Writes exactly `digits` hex digits, most significant first, so small values are zero-padded: v =
// 0x7 with digits 2 gives "07".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int s = (digits - 1) * 4; s >= 0; s -= 4) out += kHex[(v >> s) & 0xF];
}

// One character of a quoted form.
void appendEscaped(std::string& out, char32_t r, char quote, bool asciiOnly) {
  // Checked before printability because both characters are printable but still need a backslash.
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
  // Control characters without a named escape get two hex digits ("\x1b"). Others below U+10000
  // get four digits, and the rest get eight.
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

bool surrogateOrTooLarge(char32_t r) { return r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF); }

// Parses to_chars scientific output ("d.ddde+XX": the exponent always has its sign) into
// digits and the point's place.
void parseScientific(const char* p, const char* end, Digits& out) {
  const char* e = p;
  while (*e != 'e') ++e;  // short: at most a few hundred digits
  out.d[0] = *p;
  int nd = 1;
  // Only when the mantissa has a fraction part: "5e-01" has no ".", so only the leading digit is
  // taken.
  if (e - p > 2) {  // "d.ddd"
    std::memcpy(out.d + 1, p + 2, static_cast<size_t>(e - p - 2));
    nd += static_cast<int>(e - p - 2);
  }
  int exp = 0;
  // Starts two places past the 'e' to skip the exponent's sign, which is applied below.
  for (const char* q = e + 2; q < end; ++q) exp = exp * 10 + (*q - '0');
  out.nd = nd;
  // The point sits one place after the first digit: "1.25e+03" gives d "125" and dp 4, that is
  // 0.125 × 10^4 = 1250.
  out.dp = (e[1] == '-' ? -exp : exp) + 1;
}

// Appends n zeros and returns where they start, so that digits can be written over them.
char* appendZeros(std::string& out, size_t n) {
  size_t at = out.size();
  out.append(n, '0');
  // The pointer is valid only until out next grows.
  return out.data() + at;
}

}  // namespace

bool isPrintable(char32_t r) {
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
    // An invalid sequence shows its first byte as \xNN.
    if (!d.valid()) {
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

void appendCodePoint(std::string& out, uint64_t u, size_t minDigits, bool withChar) {
  char buf[16];
  size_t i = sizeof buf;
  uint64_t x = u;
  do {
    buf[--i] = "0123456789ABCDEF"[x & 0xF];
    x >>= 4;
  } while (x != 0);
  // Hex digits are built from the end of buf. Sixteen places hold any 64-bit value. For u = 0x41
  // with minDigits 4, two zeros are added to give "U+0041".
  const size_t digits = sizeof buf - i;
  out += "U+";
  if (minDigits > digits) out.append(minDigits - digits, '0');
  out.append(buf + i, digits);
  // Values outside the Unicode range get no character, even with withChar.
  if (withChar && u <= 0x10FFFF && isPrintable(static_cast<char32_t>(u))) {
    out += " '";
    uni::appendUtf8(out, static_cast<char32_t>(u));
    out += '\'';
  }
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
    if (!d.valid() || d.cp == 0xFEFF) return false;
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

std::string_view truncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size() && n > 0; --n)
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : uni::decodeUtf8(s.data() + i, s.size() - i).len;
  return s.substr(0, i);
}

void shortestDigits(double a, Digits& out) {
  char buf[40];
  // With no precision, to_chars gives the shortest digits that read back as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  parseScientific(buf, r.ptr, out);
}

void roundedDigits(double a, int n, Digits& out) {
  if (n > Digits::kMax) n = Digits::kMax;
  if (n < 1) n = 1;
  char buf[Digits::kMax + 32];
  // A precision of n-1 after the point gives n significant digits. For 0.5 with n = 3, "5.00e-01"
  // is trimmed below to "5" with dp 0.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  parseScientific(buf, r.ptr, out);
  while (out.nd > 1 && out.d[out.nd - 1] == '0') --out.nd;
}

void appendExponentForm(std::string& out, const Digits& d, int frac, char expChar) {
  int x = d.dp - 1;
  unsigned ax = x < 0 ? 0u - static_cast<unsigned>(x) : static_cast<unsigned>(x);
  size_t ne = 2;  // exponent digits, at least two
  // The exponent has two digits, plus one for each further digit: ax = 123 gives three.
  for (unsigned t = ax / 100; t != 0; t /= 10) ++ne;
  size_t fracLen = frac > 0 ? 1 + static_cast<size_t>(frac) : 0;
  // The whole form is sized first and then filled in place. Fraction places beyond the available
  // digits keep their zeros: d "125" with frac 4 gives "1.2500e+03".
  char* p = appendZeros(out, 1 + fracLen + 2 + ne);
  *p++ = d.d[0];
  if (frac > 0) {
    *p = '.';
    int have = d.nd - 1 < frac ? d.nd - 1 : frac;
    std::memcpy(p + 1, d.d + 1, static_cast<size_t>(have));
    p += fracLen;
  }
  *p++ = expChar;
  *p++ = x < 0 ? '-' : '+';
  // Exponent digits are written from right to left. A short exponent keeps the leading zero: ax =
  // 5 gives "05".
  for (char* q = p + ne; q > p; ax /= 10) *--q = static_cast<char>('0' + ax % 10);
}

void appendPlainForm(std::string& out, const Digits& d, int frac) {
  size_t intLen = d.dp > 0 ? static_cast<size_t>(d.dp) : 1;  // "0" when the value is below 1
  char* p = appendZeros(out, intLen + (frac > 0 ? 1 + static_cast<size_t>(frac) : 0));
  // When there are fewer digits than integer places, the rest stay zeros: d "5" with dp 3 gives
  // "500".
  if (d.dp > 0) std::memcpy(p, d.d, static_cast<size_t>(d.nd < d.dp ? d.nd : d.dp));
  if (frac > 0) {
    p[intLen] = '.';
    // Digit j of the fraction is d[dp + j]; the places around the digits stay zeros.
    int from = d.dp > 0 ? d.dp : 0;
    int at = from - d.dp;
    // With d "125", dp -1 and frac 4, at is 1 and take is 3, which gives "0.0125".
    int take = d.nd - from < frac - at ? d.nd - from : frac - at;
    if (take > 0) std::memcpy(p + intLen + 1 + at, d.d + from, static_cast<size_t>(take));
  }
}

void appendGeneralForm(std::string& out, const Digits& d, int eprec, char expChar) {
  int x = d.dp - 1;
  // For d "125" with dp 4, x is 3, so the value prints plain as "1250". A value like 0.0000125 has
  // x = -5 and takes the exponent form.
  if (x < -4 || x >= eprec)
    appendExponentForm(out, d, d.nd - 1, expChar);
  else
    appendPlainForm(out, d, d.nd > d.dp ? d.nd - d.dp : 0);
}

}  // namespace quilvaron::tmpl::textform
