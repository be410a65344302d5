// Fuzz target: numbers built from the input bytes, printed by the formatted printer and checked
// against texts worked out here, independently of the printer.
//   byte 0: verb (e, E, f, F, g, G) and which precision range; byte 1: precision;
//   bytes 2..9: the bits of a double; bytes 10..17: the bits of a 64-bit integer;
//   byte 18: flags (plus, space, zero, minus); byte 19: width.
// Properties of the double (when finite):
//  - the shortest form (%v, %g without precision) reads back as the same double, no text
//    with one digit less does, and its layout (plain or exponent form) follows the rule;
//  - %e, %f and %g with a precision (and flags +, space, 0, -, and a width) equal the exact
//    decimal expansion of the double (worked out with big-integer arithmetic), rounded to
//    nearest with ties to even, signed and padded;
//  - %x, %X and %b read back exactly; the shortest form and %x also through the engine's
//    readers of number constants and JSON numbers.
// Properties of the integer: %d, %v, %b, %o, %O, %x, %X and %U read back as the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/harness.h"
#include "json/json.h"
#include "template/text/printf.h"
#include "template/syntax/literal.h"

namespace {

// A positive decimal 0.digits times 10 to the power dp; digits has no leading or trailing
// zeros; an empty digits stands for zero.
struct Decimal {
  std::string digits;
  int dp = 0;
};

void trimZeros(Decimal& x) {
  while (!x.digits.empty() && x.digits.back() == '0') x.digits.pop_back();
}

// The exact decimal value of |a|: the significand times a power of two, in base 10^9 limbs.
Decimal exactDecimal(double a) {
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  int biased = int((bits >> 52) & 0x7FF);
  uint64_t m = biased == 0 ? frac : frac | (uint64_t(1) << 52);
  int e = biased == 0 ? -1074 : biased - 1075;
  if (m == 0) return {};

  constexpr uint64_t kBase = 1000000000;
  std::vector<uint64_t> limbs;  // least significant first
  for (uint64_t v = m; v; v /= kBase) limbs.push_back(v % kBase);
  auto multiply = [&](uint64_t factor) {
    uint64_t carry = 0;
    for (uint64_t& l : limbs) {
      uint64_t p = l * factor + carry;
      l = p % kBase;
      carry = p / kBase;
    }
    for (; carry; carry /= kBase) limbs.push_back(carry % kBase);
  };
  // m * 2^e, or m * 5^-e / 10^-e.
  for (int left = e > 0 ? e : -e; left > 0; left -= 13) {
    int k = left < 13 ? left : 13;
    uint64_t f = 1;
    for (int i = 0; i < k; ++i) f *= e > 0 ? 2 : 5;
    multiply(f);
  }
  Decimal x;
  x.digits = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    x.digits += std::string(9 - part.size(), '0') + part;
  }
  x.dp = int(x.digits.size()) - (e < 0 ? -e : 0);
  trimZeros(x);
  return x;
}

// Adds one unit of the last digit, carrying to the left.
void addOneToLast(Decimal& x) {
  size_t i = x.digits.size();
  for (; i > 0 && x.digits[i - 1] == '9'; --i) x.digits[i - 1] = '0';
  if (i == 0) {
    x.digits.insert(0, "1");
    ++x.dp;
  } else {
    ++x.digits[i - 1];
  }
}

// x rounded to n significant digits (n may be 0 or negative: a place left of the first digit),
// to nearest with ties to even.
Decimal roundTo(const Decimal& x, int n) {
  if (n >= int(x.digits.size())) return x;
  if (n < 0) return {};
  char next = x.digits[size_t(n)];
  bool up = next > '5' || (next == '5' && (size_t(n) + 1 < x.digits.size() || (n > 0 && (x.digits[size_t(n) - 1] - '0') % 2 == 1)));
  Decimal r{x.digits.substr(0, size_t(n)), x.dp};
  if (up) addOneToLast(r);
  trimZeros(r);
  return r;
}

char digitAt(const Decimal& x, size_t i) { return i < x.digits.size() ? x.digits[i] : '0'; }

void appendExponent(std::string& out, int x, char expChar) {
  out += expChar;
  out += x < 0 ? '-' : '+';
  std::string n = std::to_string(x < 0 ? -x : x);
  if (n.size() < 2) out += '0';
  out += n;
}

// d1 "." d2 ... with exactly frac digits after the point, then the exponent.
std::string exponentForm(const Decimal& x, int frac, char expChar) {
  std::string out(1, digitAt(x, 0));
  if (frac > 0) out += '.';
  for (int i = 1; i <= frac; ++i) out += digitAt(x, size_t(i));
  appendExponent(out, x.digits.empty() ? 0 : x.dp - 1, expChar);
  return out;
}

// The integer part (at least "0"), then "." and exactly frac digits when frac > 0.
std::string plainForm(const Decimal& x, int frac) {
  std::string out;
  for (int i = 0; i < x.dp; ++i) out += digitAt(x, size_t(i));
  if (out.empty()) out = "0";
  if (frac > 0) out += '.';
  for (int i = 0; i < frac; ++i) {
    int k = x.dp + i;
    out += k < 0 ? '0' : digitAt(x, size_t(k));
  }
  return out;
}

// All digits of x, in exponent form when the power of ten of the first digit is below -4 or
// at least limit, else in plain form.
std::string generalForm(const Decimal& x, int limit, char expChar) {
  if (x.digits.empty()) return "0";
  int n = int(x.digits.size());
  int p = x.dp - 1;
  if (p < -4 || p >= limit) return exponentForm(x, n - 1, expChar);
  return plainForm(x, n > x.dp ? n - x.dp : 0);
}

std::string printf1(const std::string& format, const quilvaron::tmpl::Value& v) {
  std::string out;
  quilvaron::tmpl::formatPrintf(out, format, std::span<const quilvaron::tmpl::Value>(&v, 1));
  return out;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double readDecimal(const std::string& digits, int dp) {
  std::string t = "0." + digits + "e" + std::to_string(dp);
  return std::strtod(t.c_str(), nullptr);
}

// A number text the printer wrote reads back as d through the engine's own readers: the
// template's number constants and, for decimal texts, JSON numbers.
void checkEngineReads(const std::string& s, double d, bool decimal) {
  quilvaron::tmpl::NumberNode n;
  std::string err;
  fuzz::check(quilvaron::tmpl::readNumber(s, false, n, err) && n.isFloat && n.f == d, "number constant reads differently", s + " " + err);
  double j = 0;
  fuzz::check(!decimal || (quilvaron::json::toDouble(s, j) && sameBits(j, d)), "JSON number reads differently", s);
}

void checkShortest(double d, const Decimal& exact) {
  quilvaron::tmpl::Value v = quilvaron::tmpl::Value::floating(d);
  std::string s;
  quilvaron::tmpl::formatValue(s, v);  // the default text of a double is its shortest form
  fuzz::check(printf1("%v", v) == s && printf1("%g", v) == s, "%v or %g differs from the shortest form", s);
  fuzz::check(sameBits(std::strtod(s.c_str(), nullptr), d), "shortest form does not read back", s);
  checkEngineReads(s, d, true);

  // Its digits and decimal point, to check the layout and that one digit less cannot do.
  Decimal shown;
  size_t i = s[0] == '-' ? 1 : 0;
  int pointAt = -1, count = 0, exponent = 0;
  for (; i < s.size() && s[i] != 'e'; ++i) {
    if (s[i] == '.') {
      pointAt = count;
      continue;
    }
    if (shown.digits.empty() && s[i] == '0') {
      if (pointAt >= 0) --shown.dp;  // a zero after the point and before the first digit
      continue;
    }
    shown.digits += s[i];
    ++count;
  }
  if (i < s.size()) exponent = std::atoi(s.c_str() + i + 1);
  shown.dp += (pointAt >= 0 ? pointAt : count) + exponent;
  trimZeros(shown);
  std::string laidOut = (std::signbit(d) ? "-" : "") + generalForm(shown, 6, 'e');
  fuzz::check(laidOut == s, "shortest form has the wrong layout", s + " / " + laidOut);

  int n = int(shown.digits.size());
  fuzz::check(n <= int(exact.digits.size()) || exact.digits.empty(), "shortest form has more digits than the value", s);
  if (n > 1 && !exact.digits.empty()) {
    // The two texts of n-1 digits next to the exact value must both miss d.
    Decimal truncated{exact.digits.substr(0, size_t(n - 1)), exact.dp};
    fuzz::check(!sameBits(readDecimal(truncated.digits, truncated.dp), std::fabs(d)), "a shorter text reads back",
                s + " / 0." + truncated.digits);
    Decimal above = truncated;
    addOneToLast(above);
    fuzz::check(!sameBits(readDecimal(above.digits, above.dp), std::fabs(d)), "a shorter text reads back", s + " / 0." + above.digits);
  }
}

// Flags and width of a conversion.
struct Layout {
  bool plus = false, space = false, zero = false, minus = false;
  int width = 0;  // 0: none
};

// %e, %f or %g with precision prec, worked out from the exact expansion, then signed and
// padded to the width (zeros go between the sign and the digits).
std::string expected(const Decimal& exact, bool negative, char verb, int prec, const Layout& l) {
  bool upper = verb == 'E' || verb == 'F' || verb == 'G';
  char expChar = upper ? 'E' : 'e';
  std::string body;
  switch (verb | 0x20) {
    case 'e': body = exponentForm(roundTo(exact, prec + 1), prec, expChar); break;
    case 'f': body = plainForm(roundTo(exact, exact.dp + prec), prec); break;
    default: {
      int p = prec == 0 ? 1 : prec;
      body = generalForm(roundTo(exact, p), p, expChar);
    }
  }
  std::string sign = negative ? "-" : l.plus ? "+" : l.space ? " " : "";
  size_t len = sign.size() + body.size(), width = size_t(l.width);
  if (width <= len) return sign + body;
  if (l.minus) return sign + body + std::string(width - len, ' ');
  if (l.zero) return sign + std::string(width - len, '0') + body;
  return std::string(width - len, ' ') + sign + body;
}

void checkHexAndBinary(double d) {
  quilvaron::tmpl::Value v = quilvaron::tmpl::Value::floating(d);
  for (const char* f : {"%x", "%X"}) {
    std::string s = printf1(f, v);
    fuzz::check(sameBits(std::strtod(s.c_str(), nullptr), d), "hexadecimal form does not read back", s);
    checkEngineReads(s, d, false);
  }
  std::string s = printf1("%b", v);
  const char* p = s.c_str();
  bool negative = *p == '-';
  if (negative) ++p;
  char* end = nullptr;
  unsigned long long m = std::strtoull(p, &end, 10);
  fuzz::check(*end == 'p', "binary form without p", s);
  long e = std::strtol(end + 1, &end, 10);
  fuzz::check(*end == 0, "binary form with trailing bytes", s);
  double back = std::ldexp(double(m), int(e));
  fuzz::check(double(m) == m && sameBits(negative ? -back : back, d), "binary form does not read back", s);
}

// %.Nx: the leading digit 1 (0 for zero), N hexadecimal digits after the point, and the value
// of the significand rounded to 4N bits after its leading one, to nearest with ties to even.
void checkHexPrecision(double d, int prec) {
  std::string s = printf1("%." + std::to_string(prec) + "x", quilvaron::tmpl::Value::floating(d));
  size_t at = s[0] == '-' ? 1 : 0;
  fuzz::check(s.compare(at, 3, d == 0 ? "0x0" : "0x1") == 0, "hexadecimal form with a bad leading digit", s);
  size_t p = s.find('p');
  size_t fracDigits = prec == 0 ? 0 : p - (at + 4);
  fuzz::check(p != std::string::npos && fracDigits == size_t(prec) && (prec == 0 || s[at + 3] == '.'),
              "hexadecimal form with a bad number of digits", s);
  int e = 0;
  double m = std::frexp(std::fabs(d), &e);  // [0.5, 1): the leading one is the first bit
  double scaled = std::ldexp(m, 1 + 4 * prec);
  double rounded = std::nearbyint(scaled);  // the default rounding: to nearest, ties to even
  double want = std::ldexp(rounded, e - 1 - 4 * prec);
  double got = std::strtod(s.c_str() + at, nullptr);
  fuzz::check(sameBits(got, want), "hexadecimal form with a precision rounds wrong", s);
}

void checkInteger(int64_t i) {
  quilvaron::tmpl::Value v = quilvaron::tmpl::Value::integer(i);
  struct Form {
    const char* format;
    const char* prefix;
    int base;
  };
  for (const Form& f : {Form{"%d", "", 10}, Form{"%v", "", 10}, Form{"%b", "", 2}, Form{"%o", "", 8},
                        Form{"%O", "0o", 8}, Form{"%x", "", 16}, Form{"%X", "", 16}, Form{"%#x", "0x", 16}}) {
    std::string s = printf1(f.format, v);
    size_t at = s[0] == '-' ? 1 : 0;
    size_t plen = std::strlen(f.prefix);
    fuzz::check(s.compare(at, plen, f.prefix) == 0, "integer form without its prefix", s);
    char* end = nullptr;
    uint64_t mag = std::strtoull(s.c_str() + at + plen, &end, f.base);
    fuzz::check(*end == 0 && s[at + plen] != '-' && s[at + plen] != '+', "integer form with stray bytes", s);
    uint64_t back = at ? uint64_t(0) - mag : mag;
    fuzz::check(back == uint64_t(i) && (at == 1) == (i < 0), "integer form does not read back", s);
  }
  std::string u = printf1("%U", v);
  fuzz::check(u.rfind("U+", 0) == 0 && u.size() >= 6, "%U form", u);
  fuzz::check(std::strtoull(u.c_str() + 2, nullptr, 16) == uint64_t(i), "%U does not read back", u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t in[20] = {};
  std::memcpy(in, data, size < sizeof in ? size : sizeof in);
  static const char kVerbs[] = "eEfFgG";
  char verb = kVerbs[in[0] % 6];
  // Mostly small precisions; sometimes long ones, up to past the digits any double has.
  int prec = in[0] & 0x80 ? in[1] * 4 : in[1] % 24;
  double d;
  std::memcpy(&d, in + 2, sizeof d);
  int64_t i;
  std::memcpy(&i, in + 10, sizeof i);

  checkInteger(i);
  if (!std::isfinite(d)) return 0;

  Decimal exact = exactDecimal(d);
  checkShortest(d, exact);
  checkHexAndBinary(d);
  checkHexPrecision(d, prec % 16);
  Layout l;
  std::string format = "%";
  for (auto [bit, flag, set] : {std::tuple{1, '+', &l.plus}, {2, ' ', &l.space}, {4, '0', &l.zero}, {8, '-', &l.minus}})
    if (in[18] & bit) {
      format += flag;
      *set = true;
    }
  l.zero = l.zero && !l.minus;
  l.width = in[19] % 48;
  if (l.width) format += std::to_string(l.width);
  format += "." + std::to_string(prec) + verb;
  std::string got = printf1(format, quilvaron::tmpl::Value::floating(d));
  std::string want = expected(exact, std::signbit(d), verb, prec, l);
  fuzz::check(got == want, "formatted double differs from the exact expansion", format + ": " + got + " / " + want);
  return 0;
}
