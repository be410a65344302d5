// Title-casing and lower-casing: word separators, Unicode mappings of version 11.0.0, and
// replacement of bytes that are not valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "quilvaron/template.h"


namespace {

struct Case {
  std::string in, out;
};

TEST(TextCase, TitleCase) {
  const Case cases[] = {
      {"hello world", "Hello World"},
      {"foo_bar", "Foo_bar"},
      {"foo-bar.baz/qux", "Foo-Bar.Baz/Qux"},
      {"3d model", "3d Model"},
      {"HELLO wORLD", "HELLO WORLD"},
      {"", ""},
      {"a\tb\nc\x01" "d~e", "A\tB\nC\x01" "D~E"},
      {"\xC3\xA9" "clair", "\xC3\x89" "clair"},                // éclair
      {"a\xE2\x80\x94" "b", "A\xE2\x80\x94" "b"},              // em dash joins
      {"a\xC2\xA0" "b", "A\xC2\xA0" "B"},                      // no-break space separates
      {"a\xE3\x80\x80" "b", "A\xE3\x80\x80" "B"},              // ideographic space
      {"a\xE2\x80\x8B" "b", "A\xE2\x80\x8B" "b"},              // zero width space does not
      {"\xC7\x86" "em", "\xC7\x85" "em"},                      // U+01C6 -> U+01C5
      {"\xE1\x83\x90\xE1\x83\x91", "\xE1\x83\x90\xE1\x83\x91"},  // Georgian stays
      {"\xEA\x9E\xB9", "\xEA\x9E\xB8"},                        // U+A7B9, new in 11.0
      {"\xEA\x9E\xBB", "\xEA\x9E\xBB"},                        // U+A7BB, mapped only later
      {"\xC3\x9F" "x", "\xC3\x9F" "x"},                        // no one-to-many mapping
      {"x\xFFy", "X\xEF\xBF\xBDy"},                            // replacement is no separator
      {"\xFF" "y", "\xEF\xBF\xBDy"},
      {"\xE2\x82 a", "\xEF\xBF\xBD\xEF\xBF\xBD A"},            // one per bad byte
      {"\xC0\xAF" "a", "\xEF\xBF\xBD\xEF\xBF\xBD" "a"},        // overlong
      {" \xEF\xBF\xBD" "a", " \xEF\xBF\xBD" "a"},              // valid U+FFFD copied
      {std::string("a\0b", 3), std::string("A\0B", 3)},        // NUL separates
  };
  for (const auto& c : cases) EXPECT_EQ(quilvaron::titleCase(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(TextCase, LowerCase) {
  const Case cases[] = {
      {"FooBar", "foobar"},
      {"already lower 123_-", "already lower 123_-"},
      {"\xC4\xB0", "i"},                            // U+0130: two bytes to one
      {"\xE2\x84\xAA", "k"},                        // Kelvin sign
      {"\xE1\xBA\x9E", "\xC3\x9F"},                 // U+1E9E -> U+00DF
      {"\xC8\xBA", "\xE2\xB1\xA5"},                 // U+023A: two bytes to three
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},     // no final-sigma rule
      {"\xE1\xB2\x90", "\xE1\x83\x90"},             // Mtavruli, new in 11.0
      {"\xEA\x9E\xBA", "\xEA\x9E\xBA"},             // U+A7BA, mapped only later
      {"\xE2\xB0\xAF", "\xE2\xB0\xAF"},             // U+2C2F, mapped only later
      {"\xC7\x85", "\xC7\x86"},                     // title-case digraph
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},     // Deseret, four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(quilvaron::lowerCase(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
