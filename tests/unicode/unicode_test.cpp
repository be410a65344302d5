// Character data queries at range boundaries, version-specific case mappings, and strict
// UTF-8 decoding.
#include <gtest/gtest.h>

#include <string>

#include "unicode/unicode.h"

namespace {

struct PredicateCase {
  char32_t c;
  bool letter, digit, space, print;
};

TEST(Unicode, PredicatesAtBoundaries) {
  const PredicateCase cases[] = {
      {0x40, false, false, false, true},      // @
      {0x41, true, false, false, true},       // A
      {0x5B, false, false, false, true},      // [
      {0x1F, false, false, false, false},     // control, not white space
      {0x0B, false, false, true, false},      // vertical tab
      {0x20, false, false, true, true},       // the one printable space
      {0x7F, false, false, false, false},     // DEL
      {0x85, false, false, true, false},      // next line
      {0xA0, false, false, true, false},      // no-break space: not printable
      {0xAA, true, false, false, true},       // feminine ordinal, Lo
      {0xAD, false, false, false, false},     // soft hyphen, Cf
      {0xB2, false, false, false, true},      // superscript two is No, not Nd
      {0xD7, false, false, false, true},      // multiplication sign, Sm
      {0x300, false, false, false, true},     // combining grave, Mn
      {0x378, false, false, false, false},    // unassigned
      {0x560, true, false, false, true},      // Armenian letter new in 11.0
      {0x669, false, true, false, true},      // Arabic-Indic nine
      {0x66A, false, false, false, true},     // Arabic percent sign
      {0x180E, false, false, false, false},   // Mongolian vowel separator: no longer white space
      {0x1C90, true, false, false, true},     // Georgian Mtavruli, new in 11.0
      {0x1CBB, false, false, false, false},   // gap inside Mtavruli
      {0x200B, false, false, false, false},   // zero width space is not White_Space
      {0x2028, false, false, true, false},    // line separator
      {0x3000, false, false, true, false},    // ideographic space
      {0xE000, false, false, false, false},   // private use
      {0xFF10, false, true, false, true},     // fullwidth zero
      {0x1D7CE, false, true, false, true},    // mathematical bold zero
      {0x1F970, false, false, false, true},   // emoji added in 11.0
      {0x1F971, false, false, false, false},  // emoji added later
      {0x2FA1D, true, false, false, true},    // last letter
      {0x2FA1E, false, false, false, false},
      {0x10FFFF, false, false, false, false},
      {0x110000, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(quilvaron::uni::isLetter(c.c), c.letter);
    EXPECT_EQ(quilvaron::uni::isDigit(c.c), c.digit);
    EXPECT_EQ(quilvaron::uni::isSpace(c.c), c.space);
    EXPECT_EQ(quilvaron::uni::isPrint(c.c), c.print);
  }
}

TEST(Unicode, SimpleCaseMappingsOfVersion11) {
  struct Case {
    char32_t c, lower, title;
  };
  const Case cases[] = {
      {'A', 'a', 'A'},
      {'z', 'z', 'Z'},
      {0xC0, 0xE0, 0xC0},
      {0xDF, 0xDF, 0xDF},        // sharp s: no simple title mapping
      {0xFF, 0xFF, 0x178},       // upper-case member outside Latin-1
      {0x100, 0x101, 0x100},     // alternating block
      {0x101, 0x101, 0x100},
      {0x12F, 0x12F, 0x12E},
      {0x130, 0x69, 0x130},
      {0x1C4, 0x1C6, 0x1C5},     // digraphs have their own title-case member
      {0x1C5, 0x1C6, 0x1C5},
      {0x1C6, 0x1C6, 0x1C5},
      {0x1F3, 0x1F3, 0x1F2},
      {0x23A, 0x2C65, 0x23A},
      {0x3A3, 0x3C3, 0x3A3},
      {0x3C2, 0x3C2, 0x3A3},     // final sigma
      {0x10D0, 0x10D0, 0x10D0},  // Georgian Mkhedruli has no title mapping
      {0x1C90, 0x10D0, 0x1C90},  // Mtavruli lower-case mappings are new in 11.0
      {0x1CBF, 0x10FF, 0x1CBF},
      {0x13A0, 0xAB70, 0x13A0},  // Cherokee
      {0xAB70, 0xAB70, 0x13A0},
      {0x1C80, 0x1C80, 0x412},   // Cyrillic rounded ve
      {0x1E9E, 0xDF, 0x1E9E},
      {0x212A, 'k', 0x212A},
      {0xA7B8, 0xA7B9, 0xA7B8},  // new in 11.0
      {0xA7B9, 0xA7B9, 0xA7B8},
      {0xA7BA, 0xA7BA, 0xA7BA},  // added in 12.0: unchanged here
      {0xA7BB, 0xA7BB, 0xA7BB},
      {0x2C2F, 0x2C2F, 0x2C2F},  // added in 14.0: unchanged here
      {0x10400, 0x10428, 0x10400},
      {0x16E40, 0x16E60, 0x16E40},  // Medefaidrin, new in 11.0
      {0x16E60, 0x16E60, 0x16E40},
      {0x110000, 0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(quilvaron::uni::toLower(c.c), c.lower);
    EXPECT_EQ(quilvaron::uni::toTitle(c.c), c.title);
  }
}

TEST(Unicode, DecodeUtf8IsStrict) {
  struct Case {
    std::string bytes;
    char32_t cp;
    size_t len;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},        // a real U+FFFD
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", 0xFFFD, 1},                // stray continuation
      {"\xC0\xAF", 0xFFFD, 1},            // overlong two-byte
      {"\xC1\xBF", 0xFFFD, 1},
      {"\xE0\x9F\xBF", 0xFFFD, 1},        // overlong three-byte
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1},    // overlong four-byte
      {"\xED\xA0\x80", 0xFFFD, 1},        // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},    // above U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1},
      {"\xFF", 0xFFFD, 1},
      {"\xE2\x82", 0xFFFD, 1},            // truncated
      {"\xE2\x82x", 0xFFFD, 1},           // continuation missing
      {"\xF0\x9F\x98", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(c.bytes);
    EXPECT_EQ(d.cp, c.cp);
    EXPECT_EQ(d.len, c.len);
  }
}

TEST(Unicode, AppendUtf8RoundTripsAtLengthBoundaries) {
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    quilvaron::uni::appendUtf8(s, cp);
    quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(s);
    EXPECT_EQ(d.cp, cp);
    EXPECT_EQ(d.len, s.size());
  }
}

}  // namespace
