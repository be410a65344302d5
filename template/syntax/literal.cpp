// Literal readers. Number syntax: optional sign, base prefix (0x 0o 0b, or a leading 0 for
// octal), digits with single underscores between digits, and for doubles a fraction and
// an exponent (required "p" exponent in hexadecimal).
#include "template/syntax/literal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "template/text/forms.h"
#include "template/syntax/lex.h"
#include "unicode/unicode.h"

namespace quilvaron::tmpl {
namespace {

// The value of a hexadecimal digit; 99 for any other character.
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 99;
}

bool isDecDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one character or escape of a quoted literal at s[p]. byte is set when the value
// is a raw byte (\x and octal escapes) rather than a code point.
bool readChar(std::string_view s, size_t& p, char quote, char32_t& value, bool& byte) {
  // Resetting byte first means every return, failures included, leaves it false unless a \x or
  // octal escape was read.
  byte = false;
  if (p >= s.size()) return false;
  if (s[p] != '\\') {
    // An unescaped quote of the literal's own kind is not a character, so an empty constant ''
    // fails here.
    if (s[p] == quote) return false;
    uni::Decoded d = uni::decodeUtf8(s.data() + p, s.size() - p);
    value = d.cp;
    p += d.len;
    return true;
  }
  if (++p >= s.size()) return false;
  char c = s[p++];
  auto hexDigits = [&](int count, char32_t& v) {
    // Checks that count bytes remain before reading any of them, so s[p++] never runs past the
    // end; on a bad digit p is left just past it.
    if (s.size() - p < static_cast<size_t>(count)) return false;
    v = 0;
    for (int i = 0; i < count; ++i) {
      unsigned d = hexValue(s[p++]);
      if (d > 15) return false;
      v = v * 16 + d;
    }
    return true;
  };
  switch (c) {
    case 'a': value = '\a'; return true;
    case 'b': value = '\b'; return true;
    case 'f': value = '\f'; return true;
    case 'n': value = '\n'; return true;
    case 'r': value = '\r'; return true;
    case 't': value = '\t'; return true;
    case 'v': value = '\v'; return true;
    case '\\': value = '\\'; return true;
    case '"':
    case '\'':
      value = static_cast<char32_t>(c);
      // A quote escape is accepted only for the literal's own quote: \' inside a double-quoted
      // string fails.
      return c == quote;
    case 'x':
      byte = true;
      return hexDigits(2, value);
    case 'u':
    case 'U':
      if (!hexDigits(c == 'u' ? 4 : 8, value) || value > 0x10FFFF) return false;
      if (value >= 0xD800 && value <= 0xDFFF) value = uni::kReplacement;
      return true;
    default:
      break;
  }
  // Octal escapes need exactly three octal digits, the first already read: \101 gives 1*64+0*8+1 =
  // 65, while \400 gives 256 and fails the byte range check.
  if (c < '0' || c > '7') return false;
  value = static_cast<char32_t>(c - '0');
  for (int i = 0; i < 2; ++i) {
    if (p >= s.size() || s[p] < '0' || s[p] > '7') return false;
    value = value * 8 + static_cast<char32_t>(s[p++] - '0');
  }
  byte = true;
  return value <= 255;
}

// Underscores may stand only between two digits or between a base prefix and a digit.
bool underscoresOK(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  enum { Start, Digit, Underscore, Other } prev = Start;
  bool hex = false;
  // A base prefix counts as a digit, so "0x_1F" passes while "_1" (prev is Start) and "1__2" fail.
  if (s.size() - i >= 2 && s[i] == '0') {
    // OR-ing 0x20 lower-cases ASCII letters, so 0X, 0O and 0B match as well.
    char b = static_cast<char>(s[i + 1] | 0x20);
    if (b == 'x' || b == 'o' || b == 'b') {
      hex = b == 'x';
      i += 2;
      prev = Digit;
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Hex letters count as digits only after a 0x prefix; otherwise "1_e5" fails, because an
    // underscore is followed by a non-digit.
    if (isDecDigit(c) || (hex && hexValue(c) < 16)) {
      prev = Digit;
    } else if (c == '_') {
      if (prev != Digit) return false;
      prev = Underscore;
    } else {
      if (prev == Underscore) return false;
      prev = Other;
    }
  }
  return prev != Underscore;
}

// s without the underscores, using buf only when there are some.
std::string_view withoutUnderscores(std::string_view s, std::string& buf) {
  // With no underscore, s itself comes back and buf is untouched; otherwise the result views buf
  // and is valid only while buf is unchanged.
  if (s.find('_') == std::string_view::npos) return s;
  buf.clear();
  for (char c : s)
    if (c != '_') buf += c;
  return buf;
}

// An unsigned integer without sign: 0x / 0o / 0b / legacy octal / decimal.
bool parseUnsigned(std::string_view s, uint64_t& out) {
  // No sign is accepted here: '+' or '-' gets hexValue 99, which is at least any base, and fails.
  if (s.empty() || !underscoresOK(s)) return false;
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1] | 0x20) {
      case 'x': base = 16; s.remove_prefix(2); break;
      case 'o': base = 8; s.remove_prefix(2); break;
      case 'b': base = 2; s.remove_prefix(2); break;
      // Any other character after a leading 0 selects legacy octal: "017" reads 15, "09" and "0.5"
      // fail. A lone "0" has size 1 and stays decimal.
      default: base = 8; s.remove_prefix(1); break;
    }
  }
  uint64_t v = 0;
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    unsigned d = hexValue(c);
    if (d >= base) return false;
    // Tests overflow before multiplying: v*base+d exceeds UINT64_MAX exactly when v >
    // (UINT64_MAX-d)/base, so "18446744073709551616" fails on its last digit.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
    any = true;
  }
  out = v;
  // any stays false when only a prefix was given, so "0x" fails.
  return any;
}

bool parseSigned(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t u;
  if (!parseUnsigned(s, u)) return false;
  if (neg) {
    // A negative magnitude may reach 2^63: for "-9223372036854775808", 0 - u wraps to 2^63, which
    // converts to INT64_MIN.
    if (u > uint64_t{1} << 63) return false;
    out = static_cast<int64_t>(0 - u);
  } else {
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(u);
  }
  return true;
}

// Checks the double grammar on s (no sign, no underscores).
bool doubleSyntax(std::string_view s, bool hex) {
  size_t p = 0, mant = 0;
  auto digit = [&](char c) { return hex ? hexValue(c) < 16 : isDecDigit(c); };
  while (p < s.size() && digit(s[p])) ++p, ++mant;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && digit(s[p])) ++p, ++mant;
  }
  if (mant == 0) return false;
  // Decimal numbers take an 'e' exponent and hex numbers a 'p' one, which hex requires; exponent
  // digits are decimal in both.
  if (p < s.size() && (s[p] | 0x20) == (hex ? 'p' : 'e')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    size_t e = p;
    while (p < s.size() && isDecDigit(s[p])) ++p;
    if (p == e) return false;
  } else if (hex) {
    return false;
  }
  return p == s.size();
}

bool parseDouble(std::string_view s, double& out) {
  if (!underscoresOK(s)) return false;
  std::string buf;
  s = withoutUnderscores(s, buf);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The sign is removed before the prefix test, so "-0x1p3" reads as hex.
  bool hex = s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x';
  if (hex) s.remove_prefix(2);
  if (!doubleSyntax(s, hex)) return false;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v,
                           hex ? std::chars_format::hex : std::chars_format::general);
  // from_chars gives result_out_of_range for overflow and underflow alike; strtod re-reads the
  // text (with its 0x prefix restored) to tell them apart: infinity fails, a tiny value keeps
  // strtod's rounded result.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is not a reading; underflow rounds toward zero as usual.
    std::string text = hex ? "0x" + std::string(s) : std::string(s);
    v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return false;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return false;
  }
  out = neg ? -v : v;
  return true;
}

void setFromDouble(NumberNode& n, double f) {
  n.isFloat = true;
  n.f = f;
  // Both bounds, -2^63 and 2^63, are exact doubles, and the trunc test keeps integer readings to
  // whole values: 1e3 also reads as int and uint 1000, while 2.5 stays float only.
  if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 && f == std::trunc(f)) {
    n.isInt = true;
    n.i = static_cast<int64_t>(f);
  }
  if (f >= 0 && f < 18446744073709551616.0 && f == std::trunc(f)) {
    n.isUint = true;
    n.u = static_cast<uint64_t>(f);
  }
}

void setComplex(NumberNode& n, double re, double im) {
  n.isComplex = true;
  n.re = re;
  n.im = im;
  // A zero imaginary part adds the real readings too, so "1+0i" also reads as the integer 1.
  if (im == 0) setFromDouble(n, re);
}

bool failNumber(std::string& err, std::string_view what, std::string_view text) {
  err = what;
  quote(err, text);
  return false;
}

}  // namespace

bool unquoteString(std::string_view quoted, std::string& out) {
  // Both quotes must be present; the body is everything between the first and the last byte.
  if (quoted.size() < 2) return false;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (quoted[0] == '`') {
    // Raw strings have no escapes; only carriage returns are dropped.
    for (char c : body)
      if (c != '\r') out += c;
    return true;
  }
  for (size_t p = 0; p < body.size();) {
    size_t esc = body.find('\\', p);
    if (esc == std::string_view::npos) esc = body.size();
    // Copy the unescaped run, replacing bytes that are not valid UTF-8.
    while (p < esc) {
      // ASCII bytes are copied as they are, but an unescaped '"' inside the body fails.
      if (static_cast<unsigned char>(body[p]) < 0x80) {
        if (body[p] == '"') return false;
        out += body[p++];
        continue;
      }
      // Decoding is limited to esc - p, so a multibyte sequence cannot reach into the backslash
      // that follows.
      uni::Decoded d = uni::decodeUtf8(body.data() + p, esc - p);
      if (!d.valid())
        uni::appendUtf8(out, uni::kReplacement);
      else
        out.append(body.data() + p, d.len);
      p += d.len;
    }
    // Here p sits either at the end of the body or on a backslash, which readChar then reads as an
    // escape.
    if (p >= body.size()) break;
    char32_t v;
    bool byte;
    if (!readChar(body, p, '"', v, byte)) return false;
    // \x and octal escapes append the raw byte; the other escapes append the code point encoded as
    // UTF-8.
    if (byte)
      out += static_cast<char>(v);
    else
      uni::appendUtf8(out, v);
  }
  return true;
}

bool unquoteChar(std::string_view quoted, char32_t& cp, std::string& err) {
  // After the opening quote exactly one character or escape must be followed by the closing quote:
  // 'ab' is malformed, while '' fails as invalid syntax.
  std::string_view rest = quoted.substr(quoted.empty() ? 0 : 1);
  size_t p = 0;
  bool byte;
  if (!readChar(rest, p, '\'', cp, byte)) {
    err = "invalid syntax";
    return false;
  }
  if (rest.substr(p) != "'") {
    err = "malformed character constant: ";
    err += quoted;
    return false;
  }
  return true;
}

void setCharReadings(std::string_view text, char32_t cp, NumberNode& n) {
  n.text = text;
  // A character constant gets all three readings of its code point: 'a' reads as 97 in each.
  n.isInt = n.isUint = n.isFloat = true;
  n.i = cp;
  n.u = cp;
  n.f = cp;
}

bool readNumber(std::string_view text, bool complexToken, NumberNode& n, std::string& err) {
  n.text = text;
  if (complexToken) {
    // The lexer delimited "real sign imaginary i"; the real part ends where a number scan
    // of the text stops.
    size_t split = 0;
    // scanNumber stops where the imaginary part's sign begins: for "1+2i", split is 1, re is read
    // from "1" and im from "+2".
    scanNumber(text, split);
    double re, im;
    if (split == 0 || split >= text.size() || text.back() != 'i' ||
        !parseDouble(text.substr(0, split), re) ||
        !parseDouble(text.substr(split, text.size() - split - 1), im))
      return failNumber(err, "illegal number syntax: ", text);
    setComplex(n, re, im);
    return true;
  }
  // A plain imaginary such as "2i" reads as 0+2i; if that parse fails, the integer readings below
  // also fail on the 'i'.
  if (!text.empty() && text.back() == 'i') {
    double f;
    if (parseDouble(text.substr(0, text.size() - 1), f)) {
      setComplex(n, 0, f);
      return true;
    }
  }
  uint64_t u;
  int64_t i;
  // Each reading is tried on its own: "-5" gets only the int reading, because parseUnsigned
  // rejects the sign, and "18446744073709551615" gets only the uint one.
  if (parseUnsigned(text, u)) {
    n.isUint = true;
    n.u = u;
  }
  if (parseSigned(text, i)) {
    n.isInt = true;
    n.i = i;
    // "-0" fails parseUnsigned on its sign, so its uint reading is set here.
    if (i == 0) {  // also "-0"
      n.isUint = true;
      n.u = 0;
    }
  }
  if (n.isInt) {
    n.isFloat = true;
    n.f = static_cast<double>(n.i);
  } else if (n.isUint) {
    n.isFloat = true;
    n.f = static_cast<double>(n.u);
  } else {
    double f;
    if (parseDouble(text, f)) {
      // Parsing as a double but not as an integer, with no fraction or exponent, means the number
      // exceeds 64 bits: "99999999999999999999" reports integer overflow.
      if (text.find_first_of(".eEpP") == std::string_view::npos)
        return failNumber(err, "integer overflow: ", text);
      setFromDouble(n, f);
    }
  }
  // No reading at all, for example from stray letters, is a syntax error.
  if (!n.isInt && !n.isUint && !n.isFloat && !n.isComplex)
    return failNumber(err, "illegal number syntax: ", text);
  return true;
}

}  // namespace quilvaron::tmpl
