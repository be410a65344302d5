/*
 * Checks the JSON layer against exact expectations. It covers the wording of syntax errors from
 * parse, the nesting limit, the shape of the built tree, and how strings are decoded. Numbers are
 * compared against strtod, the streaming Reader's skip and read calls are exercised, and
 * decodeJson must match check on every nearby faulty text. The Reader tests call check first and
 * only then walk the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "quilvaron/template.h"

namespace {

// Parses text that must be refused and returns parse's message. If parse succeeds, the EXPECT
// records a failure and whatever err holds is still returned.
std::string errorOf(std::string_view text) {
  std::string err;
  quilvaron::json::Value v;
  EXPECT_FALSE(quilvaron::json::parse(text, v, err)) << text;
  return err;
}

TEST(JsonSyntax, ErrorTexts) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"fals0", "invalid character '0' in literal false (expecting 'e')"},
      {"nul", "unexpected end of JSON input"},
      {"nil", "invalid character 'i' in literal null (expecting 'u')"},
      {"\v", "invalid character '\\v' looking for beginning of value"},
      {std::string("\0", 1), "invalid character '\\x00' looking for beginning of value"},
      {"\x1f", "invalid character '\\x1f' looking for beginning of value"},
      {"\x7f", "invalid character '\\u007f' looking for beginning of value"},
      {"\xA0", "invalid character '\\u00a0' looking for beginning of value"},
      {"\xAD", "invalid character '\\u00ad' looking for beginning of value"},
      {"\xFF", "invalid character '\xC3\xBF' looking for beginning of value"},
      {"'", "invalid character '\\'' looking for beginning of value"},
      {"\\", "invalid character '\\\\' looking for beginning of value"},
      {"[\"", "unexpected end of JSON input"},
      // A syntax fault anywhere wins over an early end.
      {"[x", "invalid character 'x' looking for beginning of value"},
  };
  // The failing text is streamed alongside each mismatch so the broken case can be found in the
  // table.
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;
}

TEST(JsonSyntax, NestingLimit) {
  // Exactly kMaxDepth levels of nesting must still parse, so the limit counts levels and the last
  // one allowed is reached.
  std::string ok(quilvaron::json::kMaxDepth, '[');
  ok += std::string(quilvaron::json::kMaxDepth, ']');
  quilvaron::json::Value v;
  std::string err;
  EXPECT_TRUE(quilvaron::json::parse(ok, v, err)) << err;

  // A million levels: refused at the first level past the limit, without recursion.
  std::string deep(1000000, '[');
  // With a million unmatched brackets, any recursive descent would exhaust the stack before
  // reporting. The error message names the depth at which refusal happens.
  EXPECT_EQ(errorOf(deep), "exceeded max nesting depth of 10000");
  std::string objects;
  // Each repetition opens an object and gives it a key, so depth grows through object values as
  // well as array elements.
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  EXPECT_EQ(errorOf(objects), "exceeded max nesting depth of 10000");
  // An earlier syntax fault is reported first.
  EXPECT_EQ(errorOf("[x" + deep), "invalid character 'x' looking for beginning of value");
}

TEST(JsonTree, BuildsMembersInOrder) {
  quilvaron::json::Value v;
  std::string err;
  // The duplicate key "b" is kept as a separate third member rather than merged, and members stay
  // in text order. Numbers keep their literal text, such as "-2.5e3".
  ASSERT_TRUE(quilvaron::json::parse(R"( {"b": [1, -2.5e3, true, null], "a": {"x": "y"}, "b": false} )", v, err)) << err;
  ASSERT_EQ(v.kind, quilvaron::json::Kind::Object);
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].key, "b");
  const quilvaron::json::Value& arr = v.members[0].value;
  ASSERT_EQ(arr.items.size(), 4u);
  EXPECT_EQ(arr.items[0].text, "1");
  EXPECT_EQ(arr.items[1].kind, quilvaron::json::Kind::Number);
  EXPECT_EQ(arr.items[1].text, "-2.5e3");
  EXPECT_TRUE(arr.items[2].boolean);
  EXPECT_EQ(arr.items[3].kind, quilvaron::json::Kind::Null);
  EXPECT_EQ(v.members[1].value.members[0].value.text, "y");
  EXPECT_EQ(v.members[2].key, "b");
  EXPECT_EQ(v.members[2].value.kind, quilvaron::json::Kind::Bool);
  // v is reused here; the size checks show the second parse replaces the earlier tree.
  ASSERT_TRUE(quilvaron::json::parse("[[], {}, [[]]]", v, err));
  EXPECT_EQ(v.items.size(), 3u);
  EXPECT_EQ(v.items[2].items.size(), 1u);
}

TEST(JsonStrings, Decoding) {
  struct Case {
    std::string literal, decoded;
  };
  // An unpaired or misordered surrogate escape becomes U+FFFD. Malformed raw UTF-8 gets one U+FFFD
  // per byte in these cases: a truncated 2-byte sequence gives two, the encoded surrogate gives
  // three, and the sequence above U+10FFFF gives four. 0x7f passes through unchanged.
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},         // surrogate pair
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},                 // lone high surrogate
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // reversed pair
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {"\"\xC3\xA9\xEF\xBF\xBD\"", "\xC3\xA9\xEF\xBF\xBD"},  // valid UTF-8 kept
      {"\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // truncated: one per byte
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\x7f\"", "\x7f"},
  };
  for (const Case& c : cases) {
    quilvaron::json::Value v;
    std::string err;
    ASSERT_TRUE(quilvaron::json::parse(c.literal, v, err)) << c.literal << ": " << err;
    EXPECT_EQ(v.text, c.decoded) << c.literal;
  }
}

// Strings are scanned eight bytes at a time; a byte that needs attention must be found at
// every offset within and across those steps.
TEST(JsonStrings, SpecialBytesAtEveryOffset) {
  // Offsets 0 to 19 place the byte at each position of the first three eight-byte steps, and the
  // 11 following bytes keep a step's worth of text after it.
  for (size_t at = 0; at < 20; ++at) {
    std::string pad(at, 'a');
    std::string tail(11, 'b');
    quilvaron::json::Value v;
    std::string err;
    // Each pass checks the same offset five ways: a raw control byte that is refused, an escape,
    // valid UTF-8 followed by an invalid byte, a closing quote, and a string with no end.
    EXPECT_EQ(errorOf("\"" + pad + "\x01" + tail + "\""), "invalid character '\\x01' in string literal") << at;
    ASSERT_TRUE(quilvaron::json::parse("\"" + pad + "\\n" + tail + "\"", v, err)) << at;
    EXPECT_EQ(v.text, pad + "\n" + tail);
    ASSERT_TRUE(quilvaron::json::parse("\"" + pad + "\xC3\xA9\xFF" + tail + "\"", v, err)) << at;
    EXPECT_EQ(v.text, pad + "\xC3\xA9\xEF\xBF\xBD" + tail);
    ASSERT_TRUE(quilvaron::json::parse("[\"" + pad + "\",\"" + tail + "\"]", v, err)) << at;
    EXPECT_EQ(v.items[0].text, pad);
    EXPECT_EQ(errorOf("\"" + pad), "unexpected end of JSON input") << at;
  }
}

TEST(JsonNumbers, ToDouble) {
  struct Case {
    const char* literal;
    bool ok;
    double value;
  };
  // Values too large for a double fail. Values too small underflow to zero with the sign kept, and
  // subnormals such as 4.9e-324 still convert.
  const Case cases[] = {
      {"3", true, 3.0},
      {"-0", true, -0.0},
      {"0.1", true, 0.1},
      {"12345678901234567890", true, 12345678901234567168.0},
      {"1e308", true, 1e308},
      {"1e-400", true, 0.0},
      {"-1e-400", true, -0.0},
      {"4.9e-324", true, 4.9e-324},
      {"1e-310", true, 1e-310},
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"2e308", false, 0},
      // Where short literals are read exactly and where the general conversion takes over.
      {"9007199254740992", true, 9007199254740992.0},
      {"9007199254740993", true, 9007199254740992.0},  // ties to even
      {"9007199254740995", true, 9007199254740996.0},
      {"1e22", true, 1e22},
      {"1e23", true, 1e23},
      {"123.456e-20", true, 123.456e-20},
      {"0.000001234", true, 0.000001234},
      {"-0.0e5", true, -0.0},
      {"8.98846567431158e307", true, 8.98846567431158e307},
      {"1234567890123456789012e-22", true, 0.1234567890123456789012},
      // Digit runs read eight at a time: runs of seven, eight and nine digits.
      {"1234567", true, 1234567.0},
      {"12345678", true, 12345678.0},
      {"123456789.87654321", true, 123456789.87654321},
      {"0.00000000123456789", true, 0.00000000123456789},
  };
  for (const Case& c : cases) {
    // d starts at 42 so that a success which leaves d unwritten shows up as a mismatch.
    double d = 42;
    EXPECT_EQ(quilvaron::json::toDouble(c.literal, d), c.ok) << c.literal;
    if (c.ok) {
      EXPECT_EQ(d, c.value) << c.literal;
      // Equality treats -0.0 and 0.0 as equal, so the sign is compared separately.
      EXPECT_EQ(std::signbit(d), std::signbit(c.value)) << c.literal;
    }
  }
}

// Literals of up to 19 digits with a power of ten within 27 of zero are converted through a
// wider intermediate; every one must round as the general conversion does, halfway cases
// (exactly between two doubles) included.
TEST(JsonNumbers, LongLiteralsRoundAsTheGeneralConversion) {
  // A fixed seed makes the same 40000 generated literals each run.
  std::mt19937_64 rnd(5);
  std::vector<std::string> literals = {"9007199254740993", "9007199254740995", "900719925474099.3e1",
                                       "0.9007199254740993e16", "18014398509481985", "1801439850948198.5e1",
                                       "90071992547409930e-1", "6649015660553724766e-9", "2860686082649392891e-8", "1147591575517879948e-10",
                                       "4779693972174023802e-13", "9999999999999999999", "1000000000000000000e-27", "123456789012345678e27"};
  char buf[64];
  for (int i = 0; i < 20000; ++i) {
    // Takes 53 random bits scaled into [0, 1) and multiplies by 10^k with k from -10 to 13. The
    // value is then printed with 15 to 18 significant digits.
    double d = static_cast<double>(rnd() >> 11) / 9007199254740992.0 * std::pow(10.0, static_cast<int>(rnd() % 24) - 10);
    std::snprintf(buf, sizeof buf, "%.*g", 15 + i % 4, d);
    literals.push_back(buf);
    // Digits with the scale of map coordinates and the last digits of halfway cases.
    std::snprintf(buf, sizeof buf, "%s%llu.%llue%d", i % 2 ? "-" : "", static_cast<unsigned long long>(rnd() % 1000),
                  static_cast<unsigned long long>(rnd() % 100000000000000000ULL), static_cast<int>(rnd() % 40) - 20);
    literals.push_back(buf);
  }
  for (const std::string& literal : literals) {
    double d = 0;
    ASSERT_TRUE(quilvaron::json::toDouble(literal, d)) << literal;
    // strtod serves as the general conversion; each literal must give the identical double.
    EXPECT_EQ(d, std::strtod(literal.c_str(), nullptr)) << literal;
  }
}

TEST(JsonReader, ReadsNumbersUpToTheEndOfTheText) {
  // A literal at the end of the text, or close to it, is read without looking past the end.
  for (std::string text : {"[0.5, 12345678, 123456789, -7]", "98765432109876", "1.25e3", "[1e400]"}) {
    std::string err;
    ASSERT_TRUE(quilvaron::json::check(text, err)) << text;
    quilvaron::json::Reader r(text);
    std::string literals;
    auto one = [&] {
      std::string_view literal;
      double d = 0;
      bool ok = r.readDouble(literal, d);
      double want = 0;
      EXPECT_EQ(quilvaron::json::toDouble(literal, want), ok) << literal;
      if (ok) {
        EXPECT_EQ(d, want) << literal;
      }
      literals += std::string(literal) + ";";
    };
    if (r.peek() == quilvaron::json::Kind::Array) {
      r.beginArray();
      while (r.nextElement()) one();
    } else {
      one();
    }
    // The expected record drops brackets and spaces and turns commas into ';'. For example, "[0.5,
    // 12345678, 123456789, -7]" becomes "0.5;12345678;123456789;-7;".
    std::string want = text;
    for (const char* drop : {"[", "]", " "})
      for (size_t at; (at = want.find(drop)) != std::string::npos;) want.erase(at, 1);
    for (size_t at; (at = want.find(',')) != std::string::npos;) want[at] = ';';
    EXPECT_EQ(literals, want + ";");
  }
}

TEST(JsonReader, SkipsAndReadsInPlace) {
  // The value of "n" holds a string containing "]}". skip must not take those bytes as closing the
  // array or object, nor treat the escaped quote in "s" as the string's end.
  std::string text = R"({"s": "q\"\\", "n": [1, {"x": "]}"}], "t": true, "k": "v\u0041"})";
  std::string err;
  ASSERT_TRUE(quilvaron::json::check(text, err)) << err;
  quilvaron::json::Reader r(text);
  std::string key, val;
  std::string seen;
  r.beginObject();
  while (r.nextMember(key)) {
    seen += key;
    if (key == "k") {
      ASSERT_EQ(r.peek(), quilvaron::json::Kind::String);
      r.readString(val);
    } else {
      r.skip();
    }
  }
  EXPECT_EQ(seen, "sntk");
  EXPECT_EQ(val, "vA");
}

}  // namespace

// Decoding into template values checks the syntax in the same pass as it decodes: it must
// refuse exactly the texts the syntax check refuses, with the check's report. Every text one
// edit away from documents that hold each piece of the grammar is tried.
TEST(JsonDecoding, RefusesWhatTheCheckRefuses) {
  // Together the documents hold every escape, a surrogate pair, signed exponents in both cases,
  // empty containers, raw UTF-8 and each whitespace byte.
  const std::string docs[] = {
      R"({"a": [1, -2.5e+3, 0, -0.0E-1, true, false, null], "b\u00e9\n": {"c": "d\"\\\/\ud83d\ude00"}})",
      "[\"\xC3\xA9\xE6\x9D\xB1\", {}, [], [{}], 10, 0.5, 1e5]",
      " \t\r\n{ \"k\" : [ 12 , \"v\" ] } ",
  };
  const char edits[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '1', '-', '+', '.', 'e', 'E', 'u',
                        ' ', 'x', 't', 'n', '\x01', '\x7f', static_cast<char>(0xFF)};
  std::vector<std::string> texts;
  for (const std::string& doc : docs) {
    // i runs to doc.size() inclusive, so the whole document is also tried as a "cut" and must be
    // accepted.
    for (size_t i = 0; i <= doc.size(); ++i) {
      texts.push_back(doc.substr(0, i));                      // cut short
      if (i == doc.size()) continue;
      texts.push_back(doc.substr(0, i) + doc.substr(i + 1));  // a byte left out
      for (char e : edits) {
        texts.push_back(doc.substr(0, i) + e + doc.substr(i + 1));  // a byte replaced
        texts.push_back(doc.substr(0, i) + e + doc.substr(i));      // a byte added
      }
    }
  }
  for (const std::string& text : texts) {
    std::string message;
    size_t at = 0;
    // check supplies the expected verdict, message and byte offset. decodeJson has to produce all
    // three itself in its single pass.
    bool ok = quilvaron::json::check(text, message, at);
    quilvaron::Value v;
    quilvaron::JsonError error;
    ASSERT_EQ(quilvaron::decodeJson(text, v, error, {.byteOrderMark = false}), ok) << text;
    if (!ok) {
      EXPECT_EQ(error.message, message) << text;
      EXPECT_EQ(error.offset, at) << text;
    }
  }
}
