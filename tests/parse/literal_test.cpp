// Literal values: string escapes, character constants and the four number readings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "template/syntax/literal.h"

namespace quilvaron::tmpl {
namespace {

// "i=.. u=.. f=.. c=(re,im)" for the readings present, or "error: MESSAGE".
std::string readings(std::string_view text, bool complexToken = false) {
  // readNumber sets a flag for each reading the text allows. The readings are listed in the fixed
  // order i, u, f, c, each followed by a space.
  NumberNode n;
  std::string err;
  // On failure only the message is shown, not any partial readings.
  if (!readNumber(text, complexToken, n, err)) return "error: " + err;
  std::string s;
  char buf[64];
  if (n.isInt) s += "i=" + std::to_string(n.i) + " ";
  if (n.isUint) s += "u=" + std::to_string(n.u) + " ";
  if (n.isFloat) {
    // %g keeps six significant digits, so 9223372036854775807 shows as f=9.22337e+18.
    std::snprintf(buf, sizeof buf, "f=%g ", n.f);
    s += buf;
  }
  if (n.isComplex) {
    std::snprintf(buf, sizeof buf, "c=(%g,%g) ", n.re, n.im);
    s += buf;
  }
  // Drops the last separator. A success with no reading would give an empty string.
  if (!s.empty()) s.pop_back();
  return s;
}

// A negative value has no u reading, and a fraction has no i or u. A float whose value is whole
// keeps all three: "2.0", "1e3" and "0x1.8p1" (1.5 × 2 = 3). "1e-400" rounds to 0 and so counts as
// whole, while "1e400" is illegal. A leading 0 means octal, so "08" and "09" fail as integer
// overflow. A hex fraction needs a p exponent ("0x1.8" fails). "0i" is zero and keeps i, u and f
// beside c.
TEST(Literal, NumberReadings) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"42", "i=42 u=42 f=42"},
      {"-1", "i=-1 f=-1"},
      {"+7", "i=7 f=7"},
      {"-0", "i=0 u=0 f=0"},
      {"1_000", "i=1000 u=1000 f=1000"},
      {"0x_1F", "i=31 u=31 f=31"},
      {"0X1f", "i=31 u=31 f=31"},
      {"0o17", "i=15 u=15 f=15"},
      {"017", "i=15 u=15 f=15"},
      {"0b101", "i=5 u=5 f=5"},
      {"-0x10", "i=-16 f=-16"},
      {"9223372036854775807", "i=9223372036854775807 u=9223372036854775807 f=9.22337e+18"},
      {"-9223372036854775808", "i=-9223372036854775808 f=-9.22337e+18"},
      {"18446744073709551615", "u=18446744073709551615 f=1.84467e+19"},
      {"1e3", "i=1000 u=1000 f=1000"},
      {"2.0", "i=2 u=2 f=2"},
      {"1.5", "f=1.5"},
      {"-2.5e-1", "f=-0.25"},
      {".5", "f=0.5"},
      {"5.", "i=5 u=5 f=5"},
      {"0x1p-2", "f=0.25"},
      {"0x1.8p1", "i=3 u=3 f=3"},
      {"1e-400", "i=0 u=0 f=0"},
      {"1_0.2_5", "f=10.25"},
      {"2i", "c=(0,2)"},
      {"0i", "i=0 u=0 f=0 c=(0,0)"},
      {"1.5e1i", "c=(0,15)"},
      {"99999999999999999999", "error: integer overflow: \"99999999999999999999\""},
      {"08", "error: integer overflow: \"08\""},
      {"09", "error: integer overflow: \"09\""},
      {"1e400", "error: illegal number syntax: \"1e400\""},
      {"1__000", "error: illegal number syntax: \"1__000\""},
      {"1_", "error: illegal number syntax: \"1_\""},
      {"_1", "error: illegal number syntax: \"_1\""},
      {"1_.5", "error: illegal number syntax: \"1_.5\""},
      {"0x", "error: illegal number syntax: \"0x\""},
      {"0x1.8", "error: illegal number syntax: \"0x1.8\""},
      {"0xFFFFFFFFFFFFFFFFFF", "error: illegal number syntax: \"0xFFFFFFFFFFFFFFFFFF\""},
      {"-", "error: illegal number syntax: \"-\""},
      {".", "error: illegal number syntax: \".\""},
      {"1e", "error: illegal number syntax: \"1e\""},
      {"0x1i", "error: illegal number syntax: \"0x1i\""},
  };
  for (auto& c : cases) EXPECT_EQ(readings(c.text), c.want) << c.text;
}

// With complexToken set, the text is a real part, a sign and an imaginary part ending in i. A zero
// imaginary part adds the integer and float readings ("3+0i"). A hex float may stand as the
// imaginary part (0x1p1 = 2), but a hex integer real part ("0x1+2i") and a repeated imaginary part
// are refused.
TEST(Literal, ComplexReadings) {
  EXPECT_EQ(readings("1+2i", true), "c=(1,2)");
  EXPECT_EQ(readings("-1.5-0.5i", true), "c=(-1.5,-0.5)");
  EXPECT_EQ(readings("3+0i", true), "i=3 u=3 f=3 c=(3,0)");
  EXPECT_EQ(readings("1e2-0x1p1i", true), "c=(100,-2)");
  EXPECT_EQ(readings("1i+2i", true), "error: illegal number syntax: \"1i+2i\"");
  EXPECT_EQ(readings("0x1+2i", true), "error: illegal number syntax: \"0x1+2i\"");
}

TEST(Literal, Strings) {
  struct {
    const char* quoted;
    const char* want;  // nullptr: invalid syntax
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\x41\101\u00e9\U0001F600")", "AA\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("\xff\377")", "\xff\xff"},
      {R"("\ud800")", "\xef\xbf\xbd"},
      {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},
      {"\"\xc3\xa9\"", "\xc3\xa9"},
      {"`a\\n\r\nb`", "a\\n\nb"},
      {R"("\q")", nullptr},
      {R"("\'")", nullptr},
      {R"("\x4")", nullptr},
      {R"("\400")", nullptr},
      {R"("\12")", nullptr},
      {R"("\U00110000")", nullptr},
      {R"("\u12G4")", nullptr},
  };
  for (auto& c : cases) {
    std::string out;
    // out is compared only when unquoting succeeds.
    bool ok = unquoteString(c.quoted, out);
    if (!c.want) {
      EXPECT_FALSE(ok) << c.quoted;
    } else {
      EXPECT_TRUE(ok) << c.quoted;
      EXPECT_EQ(out, c.want) << c.quoted;
    }
  }
}

// unquoteChar yields one code point: '\377' gives 255, and the UTF-8 bytes of é give 0xE9. More
// than one character fails as "malformed character constant" with the quoted text. An empty
// constant, \" or an unknown escape fails as "invalid syntax".
TEST(Literal, CharConstants) {
  struct {
    const char* quoted;
    char32_t cp;
    const char* err;
  } cases[] = {
      {"'a'", 'a', nullptr},
      {R"('\n')", 10, nullptr},
      {R"('\'')", '\'', nullptr},
      {R"('\x41')", 0x41, nullptr},
      {R"('\377')", 255, nullptr},
      {"'\xc3\xa9'", 0xE9, nullptr},
      {R"('\u263A')", 0x263A, nullptr},
      {"'ab'", 0, "malformed character constant: 'ab'"},
      {R"('\n\n')", 0, R"(malformed character constant: '\n\n')"},
      {"''", 0, "invalid syntax"},
      {R"('\"')", 0, "invalid syntax"},
      {R"('\z')", 0, "invalid syntax"},
  };
  for (auto& c : cases) {
    char32_t cp = 0;
    std::string err;
    bool ok = unquoteChar(c.quoted, cp, err);
    EXPECT_EQ(ok, c.err == nullptr) << c.quoted;
    // Only the side that ok selects is checked: the code point on success, the message on failure.
    if (ok)
      EXPECT_EQ(cp, c.cp) << c.quoted;
    else
      EXPECT_EQ(err, c.err) << c.quoted;
  }
}

}  // namespace
}  // namespace quilvaron::tmpl
