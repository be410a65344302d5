// The text forms of values and the format rule, checked straight on the formatter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "template/text/printf.h"
#include "tests/values.h"

using namespace quilvaron::tmpl;
using namespace testvalues;

namespace {

// Checks the formatter directly, with no template around it: the shortest and default text forms
// from formatValue, the spacing rules of formatPrint and formatPrintln, quote, and formatPrintf's
// verbs, flags, widths, argument indexes and error markers. Most tests are tables of Case rows;
// runTable passes each row through fmt, which formats into a fresh string, so every row is checked
// apart from the others. Operands come from the testvalues builders (T, I, D, B, jlist, jmap,
// tmap), plus the U8 and Nil helpers here. The Containers fixture builds a fresh record for each
// test. A final test feeds pseudo-random formats over every kind of operand to show that
// formatting always finishes with bounded output.
Value U8(uint8_t b) { return Value::byte(b); }
Value Nil() { return Value::nothing(); }

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// The arguments are taken by value so each table row can pass a braced list. The output starts
// empty, so nothing from an earlier row can leak into a comparison.
std::string fmt(const char* format, std::vector<Value> args) {
  std::string out;
  formatPrintf(out, format, args);
  return out;
}

struct Case {
  const char* format;
  std::vector<Value> args;
  std::string want;
};

// Each row is checked with EXPECT, so one wrong row does not hide the rows after it. The format is
// printed with a failure to name the row.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(fmt(c.format, c.args), c.want) << "format: " << c.format;
}

// Plain layout holds while the first digit's decimal power stays within a narrow band. For
// example, 999999 and 123456.7 print plain, but 1000000 and 12345678 switch to an exponent. At the
// small end, 0.0001 stays plain while 0.00001 becomes 1e-05.
TEST(ShortestDouble, LayoutFollowsThePowerOfTheFirstDigit) {
  const std::pair<double, const char*> cases[] = {
      {1, "1"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {100000, "100000"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {123456.7, "123456.7"},
      {12345678, "1.2345678e+07"},
      {1.5e300, "1.5e+300"},
      {1e21, "1e+21"},
      {0.3, "0.3"},
      {2.0 / 3, "0.6666666666666666"},
      {-1.5, "-1.5"},
      {0, "0"},
      {-0.0, "-0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
      {kNaN, "NaN"},
  };
  for (auto [d, want] : cases) {
    EXPECT_EQ(formatValue(D(d)), want) << d;
  }
}

// A default-constructed Value and the nothing value both print <nil>. INT64_MIN prints all its
// digits with no overflow on negation.
TEST(DefaultForm, Scalars) {
  EXPECT_EQ(formatValue(T("a b")), "a b");
  EXPECT_EQ(formatValue(B(true)), "true");
  EXPECT_EQ(formatValue(I(-42)), "-42");
  EXPECT_EQ(formatValue(I(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(formatValue(U8(200)), "200");
  EXPECT_EQ(formatValue(Value::complex(1, 2)), "(1+2i)");
  EXPECT_EQ(formatValue(Value::complex(0, -1.5)), "(0-1.5i)");
  EXPECT_EQ(formatValue(Nil()), "<nil>");
  EXPECT_EQ(formatValue(Value()), "<nil>");
}

// listElem yields a slot, and formatting sees through it. %T reports the held value's kind
// (double), or <nil> for an empty element, never the slot itself.
TEST(DefaultForm, SlotsShowTheirContent) {
  Value list = jlist({D(80), Nil()});
  EXPECT_EQ(formatValue(list.listElem(0)), "80");
  EXPECT_EQ(formatValue(list.listElem(1)), "<nil>");
  EXPECT_EQ(fmt("%T %T", {list.listElem(0), list.listElem(1)}), "double <nil>");
}

// formatPrint puts a space only between two neighbours that are both non-text, so 1,a,2 gives
// "1a2". formatPrintln puts spaces between every pair and always ends with a newline, even with no
// arguments.
TEST(PrintRules, SpacesOnlyBetweenNonTexts) {
  auto print = [](std::vector<Value> args) {
    std::string s;
    formatPrint(s, args);
    return s;
  };
  auto println = [](std::vector<Value> args) {
    std::string s;
    formatPrintln(s, args);
    return s;
  };
  EXPECT_EQ(print({T("a"), T("b")}), "ab");
  EXPECT_EQ(print({I(1), I(2)}), "1 2");
  EXPECT_EQ(print({T("a"), I(1)}), "a1");
  EXPECT_EQ(print({I(1), T("a"), I(2)}), "1a2");
  EXPECT_EQ(print({Nil(), Nil(), T("a")}), "<nil> <nil>a");
  EXPECT_EQ(print({D(1.5), B(true)}), "1.5 true");
  EXPECT_EQ(print({}), "");
  EXPECT_EQ(println({I(1), T("a")}), "1 a\n");
  EXPECT_EQ(println({T("a"), T("b")}), "a b\n");
  EXPECT_EQ(println({}), "\n");
}

TEST(Quote, EscapesEverythingNotPrintable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\"b", R"("a\"b")"},
      {"back\\slash 'single'", R"("back\\slash 'single'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1f", R"("\x01\x1f")"},
      {"\x7f", R"("\u007f")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},              // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc2\xa0\xc2\xad", R"("\u00a0\u00ad")"},
      {"é\xc2\xa1ÿ", "\"é\xc2\xa1ÿ\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is printable
      // Beyond Latin-1 the Unicode tables decide.
      {"日本", "\"日本\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"\u2028\ufeff\u0378", R"("\u2028\ufeff\u0378")"},
      {"\U000E0001", R"("\U000e0001")"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(quote(in), want) << in;
}

// An explicit [n] index is 1-based and moves the running position. After %[1]d, the next plain %d
// takes argument 2, so a third %d finds nothing and prints MISSING. Any argument left unused is
// listed once in a trailing EXTRA marker. An index followed by width or precision digits is
// rejected like a malformed index.
TEST(Printf, OperandsIndexesAndMarkers) {
  runTable({
      {"%d", {I(1), I(2)}, "1%!(EXTRA int=2)"},
      {"%d", {I(1), Nil(), T("x")}, "1%!(EXTRA <nil>, text=x)"},
      {"", {tmap({{"a", "1"}})}, "%!(EXTRA map[text]text=map[a:1])"},
      {"%d %d", {I(1)}, "1 %!d(MISSING)"},
      {"%[2]d %[1]d", {I(1), I(2)}, "2 1"},
      {"%[2]d", {I(1), I(2), I(3)}, "2"},
      {"%[1]d %d %d", {I(1), I(2)}, "1 2 %!d(MISSING)"},
      {"%[3]d", {I(1), I(2)}, "%!d(BADINDEX)"},
      {"%[0]d", {I(1)}, "%!d(BADINDEX)"},
      {"%[x]d", {I(1)}, "%!d(BADINDEX)"},
      {"%[]d", {I(1)}, "%!d(BADINDEX)"},
      {"%[1d", {I(1)}, "%!d(BADINDEX)"},
      {"%[99999999]d", {I(1)}, "%!d(BADINDEX)"},
      {"%[2]5d", {I(1), I(2)}, "%!d(BADINDEX)"},
      {"%[2].3d", {I(1), I(2)}, "%!d(BADINDEX)"},
      {"%.[2]d|", {I(1), I(2)}, "2|"},
      {"%[2]*[1]d", {I(12), I(5)}, "   12"},
      {"%", {}, "%!(NOVERB)"},
      {"%-", {}, "%!(NOVERB)"},
      {"ab%-", {}, "ab%!(NOVERB)"},
      {"%.5", {}, "%!(NOVERB)"},
      {"%", {I(1)}, "%!(NOVERB)%!(EXTRA int=1)"},
      {"%.", {I(1)}, "%!.(int=1)"},
      {"%%|%5%", {}, "%|%"},
      {"%%", {I(1)}, "%%!(EXTRA int=1)"},
      {"%z", {I(1)}, "%!z(int=1)"},
      {"%é", {I(1)}, "%!é(int=1)"},
      {"%\xff", {I(1)}, "%!\xef\xbf\xbd(int=1)"},
      {"%w", {T("x")}, "%!w(text=x)"},
      {"%w", {jlist({D(1), T("x")})}, "%!w([]json=[1 x])"},
      {"%d", {Nil()}, "%!d(<nil>)"},
      {"%s", {Value()}, "%!s(<nil>)"},
      {"%v|%7v|%T", {Nil(), Nil(), Nil()}, "<nil>|  <nil>|<nil>"},
      {"%d", {D(80)}, "%!d(double=80)"},
      {"%5d", {D(1.5)}, "%!d(double=  1.5)"},
      {"%d", {B(true)}, "%!d(bool=true)"},
      {"%d", {Value::complex(1, 2)}, "%!d(complex=(1+2i))"},
      {"%t", {T("x")}, "%!t(text=x)"},
      {"%s", {I(5)}, "%!s(int=5)"},
  });
}

// A * width comes from an integer argument, and a byte counts as one. A negative width means
// left-justify and also cancels zero padding, so "%0*d" with -3 and 1 gives "1  ". A non-integer
// width, or one of 1000001, gives BADWIDTH, and the verb still consumes its operand.
TEST(Printf, WidthAndPrecision) {
  runTable({
      {"%5.2f|%-5d|%05d|%x|%X|%o|%#x|%+d",
       {D(3.14159), I(7), I(-7), I(255), I(255), I(8), I(255), I(5)},
       " 3.14|7    |-0007|ff|FF|10|0xff|+5"},
      {"%*d", {I(5), I(42)}, "   42"},
      {"%*d", {I(-5), I(42)}, "42   "},
      {"%0*d", {I(-3), I(1)}, "1  "},
      {"%*d", {U8(3), I(1)}, "  1"},
      {"%.*f", {I(-1), D(2.0)}, "%!(BADPREC)2.000000"},
      {"%.*f", {I(1), D(2.0)}, "2.0"},
      {"%*d", {D(2.0), I(42)}, "%!(BADWIDTH)42"},
      {"%*d", {I(1000001), I(1)}, "%!(BADWIDTH)1"},
      {"%*d", {}, "%!(BADWIDTH)%!d(MISSING)"},
      {"%20000000d", {I(5)}, "%!(NOVERB)%!(EXTRA int=5)"},
      {"%.20000000d", {I(5)}, "%!(NOVERB)%!(EXTRA int=5)"},
      {"%-05d|%0-5d|", {I(5), I(5)}, "5    |5    |"},
  });
  // A literal width of two million is honoured in full. Twenty million, in the table above, is
  // refused with NOVERB.
  std::string wide = fmt("%2000000d", {I(5)});
  EXPECT_EQ(wide.size(), 2000000u);
  EXPECT_EQ(wide.back(), '5');
  EXPECT_EQ(fmt("%.1000000d", {I(5)}).size(), 1000000u);
}

// A precision of 0 with value 0 prints no digits. Any precision makes the 0 flag pad with spaces
// instead: "%08.3d" of 5 is five spaces and "005". Negative values in hex print a sign and the
// magnitude, not two's complement.
TEST(Printf, Integers) {
  runTable({
      {"%#08x", {I(255)}, "0x000000ff"},
      {"%.0d|%5.0d|%.3d|%+.3d", {I(0), I(0), I(7), I(-7)}, "|     |007|-007"},
      {"%08.3d|%+05d|% 05d|% d", {I(5), I(5), I(5), I(5)}, "     005|+0005| 0005| 5"},
      {"%+d|%x|%X|%b|%#b", {I(0), I(-255), I(-255), I(-5), I(5)}, "+0|-ff|-FF|-101|0b101"},
      {"%#o|%#o|%#.3o|%O|%#X", {I(8), I(0), I(8), I(8), I(255)}, "010|0|010|0o10|0XFF"},
      {"%x|%d", {I(INT64_MIN), I(INT64_MAX)}, "-8000000000000000|9223372036854775807"},
      {"%v|%#v|%+d|% x|%T", {U8(200), U8(65), U8(5), U8(255), U8(1)}, "200|0x41|+5| ff|byte"},
      {"%#v|%x", {I(65), I(65)}, "65|41"},
      {"%6d|%-6d|", {I(-12), I(-12)}, "   -12|-12   |"},
  });
}

// With %c, a negative number, a surrogate or anything above 0x10FFFF prints the same three-byte
// replacement sequence. %q marks numbers above 0x10FFFF and negatives as bad, but quotes the
// replacement for a surrogate. %U of -1 shows the 64-bit unsigned pattern.
TEST(Printf, Characters) {
  runTable({
      {"%c|%q|%U|%#U", {I(65), I(65), I(65), I(65)}, "A|'A'|U+0041|U+0041 'A'"},
      {"%q|%q|%q", {I('\''), I('"'), I('\n')}, R"('\''|'"'|'\n')"},
      {"%q|%+q|%q", {I(0xE9), I(0xE9), I(0x7F)}, "'\xc3\xa9'|'\\u00e9'|'\\u007f'"},
      {"%q|%q", {I(0x110000), I(-1)}, "%!q(int=1114112)|%!q(int=-1)"},
      {"%c|%c|%c", {I(-1), I(0xD800), I(0x110000)}, "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
      {"%q|%+q", {I(0xD800), I(0xD800)}, "'\xef\xbf\xbd'|'\\ufffd'"},
      {"%U|%.6U|%08U|%-8U|", {I(-1), I(65), I(65), I(65)}, "U+FFFFFFFFFFFFFFFF|U+000041|  U+0041|U+0041  |"},
      {"%#U|%#U|%#U", {I(10), I(0x1F600), I(0xD800)}, "U+000A|U+1F600 '\U0001F600'|U+D800"},
      {"%5c|%05c|%-3c|%4q", {I(65), I(65), I(65), I(65)}, "    A|0000A|A  | 'A'"},
      {"%c|%q", {U8(0xE9), U8('a')}, "\xc3\xa9|'a'"},
  });
}

// Width and precision on texts count characters, not bytes: "%.2s" of the six-byte "héllo" keeps
// "hé". %#q uses backquotes only when the text can be written raw, so a backquote or an invalid
// byte forces double quotes.
TEST(Printf, Texts) {
  runTable({
      {"%q", {T("a\"b")}, "\"a\\\"b\""},
      {"%+q|%q", {T("é"), T("é")}, "\"\\u00e9\"|\"é\""},
      {"%#q|%#q|%#q|%#q", {T("abc"), T("a`b"), T("a\tb"), T("\xff")}, "`abc`|\"a`b\"|`a\tb`|\"\\xff\""},
      {"%#q|%#q|%#+q", {T("a\x7f"), T("\ufeff"), T("é")}, "\"a\\u007f\"|\"\\ufeff\"|`é`"},
      {"%.2s|%5s|%-4s|%05s|%.1q|%8q", {T("héllo"), T("é"), T("ab"), T("ab"), T("héllo"), T("é")},
       "hé|    é|ab  |000ab|\"h\"|     \"é\""},
      {"%x|% x|%# x|%#x|%X|% X", {T("hi"), T("hi"), T("hi"), T("hi"), T("\xab\xcd"), T("\xab\xcd")},
       "6869|68 69|0x68 0x69|0x6869|ABCD|AB CD"},
      {"%.1x|%5x|%x|%-8x|%08x", {T("hi"), T(""), T(""), T("hi"), T("hi")}, "68|     ||6869    |00006869"},
      {"%v|%#v|%.1v|%s", {T("a\"b"), T("a\"b"), T("xyz"), T("")}, "a\"b|\"a\\\"b\"|x|"},
      {"%T|%.2T|%8T|", {T(""), D(1), B(true)}, "text|do|    bool|"},
  });
}

// The 0 flag pads booleans with zeros, so "%06v" of true gives "00true".
TEST(Printf, Booleans) {
  runTable({{"%t|%v|%6t|%-6t|%06v", {B(true), B(false), B(true), B(true), B(true)},
             "true|false|  true|true  |00true"}});
}

// Rounding looks at the exact binary value and breaks true ties to even: 2.5 gives 2 and 3.5 gives
// 4. The stored 0.35 lies just below .35, so it rounds to 0.3.
TEST(Printf, DoublesRoundTheExactBinaryValue) {
  runTable({
      {"%.0f|%.0f|%.0f|%.0f", {D(2.5), D(3.5), D(0.5), D(1.5)}, "2|4|0|2"},
      {"%.1f|%.1f|%.2f|%.1f", {D(0.25), D(0.35), D(1.005), D(0.05)}, "0.2|0.3|1.00|0.1"},
      {"%.0e|%.0g|%.1e", {D(2.5), D(2.5), D(1.25)}, "2e+00|2|1.2e+00"},
      {"%.20f|%.17g", {D(0.1), D(0.1)}, "0.10000000000000000555|0.10000000000000001"},
      {"%.3f", {D(0.0005)}, "0.001"},  // 0.0005 lies just above the tie
      {"%f|%f", {D(1e-7), D(-0.0)}, "0.000000|-0.000000"},
  });
}

// For %g, the precision counts significant digits and can switch to an exponent: "%.5g" of 123456
// gives 1.2346e+05. Infinities and NaN ignore the 0 flag and pad with spaces; + and space still
// add a sign.
TEST(Printf, DoubleVerbs) {
  runTable({
      {"%v|%g|%.0f", {D(80), D(80), D(80)}, "80|80|80"},
      {"%e|%.3g|%.3g|%g", {D(0), D(1234567), D(100), D(1e8)}, "0.000000e+00|1.23e+06|100|1e+08"},
      {"%e|%e|%.0e|%v", {D(1e99), D(1e100), D(1e-310), D(-1.25e-100)}, "1.000000e+99|1.000000e+100|1e-310|-1.25e-100"},
      {"%.3g|%.3g|%.5g|%.10g", {D(0.0001234), D(0.00001234), D(123456), D(1e5)},
       "0.000123|1.23e-05|1.2346e+05|100000"},
      {"%g|%g|%G|%E", {D(123456), D(1234567), D(1e-10), D(1e-10)}, "123456|1.234567e+06|1E-10|1.000000E-10"},
      {"%+.1e|%F|%5.2v|%.3v", {D(12345), D(1.5), D(3.14159), D(1e6)}, "+1.2e+04|1.500000|  3.1|1e+06"},
      {"%08.3f|%+08.2f|% .2f|%-8.2f|%08.2f", {D(-3.14159), D(3.14159), D(1), D(1), D(1)},
       "-003.142|+0003.14| 1.00|1.00    |00001.00"},
      {"%f|%08f|%f|%+f|% f|%5.1f|% f|%05v", {D(kInf), D(-kInf), D(kNaN), D(kNaN), D(kNaN), D(kNaN), D(kInf), D(kInf)},
       "+Inf|    -Inf|NaN|+NaN| NaN|  NaN| Inf| +Inf"},
      {"%b|%b|%b|%b", {D(1), D(0), D(-2), D(5e-324)}, "4503599627370496p-52|0p-1074|-4503599627370496p-51|1p-1074"},
      {"%x|%x|%X|%x|%x", {D(1), D(3), D(3), D(0), D(-0.5)}, "0x1p+00|0x1.8p+01|0X1.8P+01|0x0p+00|-0x1p-01"},
      {"%.0x|%.0x|%.1x|%.3x|%x", {D(1.5), D(2.5), D(1), D(1.0 / 3), D(5e-324)},
       "0x1p+01|0x1p+01|0x1.0p+00|0x1.555p-02|0x1p-1074"},
      {"%x|%.1x", {D(1e300), D(0x1.f8p+0)}, "0x1.7e43c8800759cp+996|0x1.0p+01"},
  });
  // %.1000f of 0.5 is "0." followed by 1000 digits, 1002 characters in all. %.2000g still stops at
  // the shortest digits, "0.5".
  EXPECT_EQ(fmt("%.1000f", {D(0.5)}).size(), 1002u);
  EXPECT_EQ(fmt("%.1000e", {D(0.5)}), "5." + std::string(1000, '0') + "e-01");
  EXPECT_EQ(fmt("%.2000g", {D(0.5)}), "0.5");
}

// The # flag keeps the decimal point and trailing zeros that %g and %.0f would otherwise drop.
TEST(Printf, SharpOnDoubles) {
  runTable({
      {"%#g|%#.0f|%#g|%#.0e|%#g", {D(1), D(1), D(0), D(1), D(1e6)}, "1.00000|1.|0.00000|1.e+00|1.00000e+06"},
      {"%#.3g|%#e|%#x|%#X|%#b", {D(1), D(1), D(1), D(1), D(1)},
       "1.00|1.000000e+00|0x1.0000p+00|0X1.P+00|4503599627370496p-52"},
      {"%#g|%#.4g", {D(0.001), D(123.0)}, "0.00100000|123.0"},
  });
}

// Width, precision and verb apply to the real and imaginary parts separately, inside one pair of
// parentheses.
TEST(Printf, Complex) {
  runTable({
      {"%v|%.1f|%5v|%+v|%e",
       {Value::complex(1, 2), Value::complex(1, 2), Value::complex(1, 2), Value::complex(1, -2), Value::complex(0, 0)},
       "(1+2i)|(1.0+2.0i)|(    1   +2i)|(1-2i)|(0.000000e+00+0.000000e+00i)"},
  });
}

// Containers of the shapes templates see: a record with a field table and key-field maps.
class Containers : public ::testing::Test {
 protected:
  // The field names pair with the record's fields by position, which is how %+v and %#v label each
  // field.
  RecordType configType{"Config", {"Package", "TfName", "Fields", "KeyFields", "KeyFieldsBound"}};
  Value list = jlist({D(1), Nil(), T("x")});
  Value fields = tmap({{"b", "2"}, {"a", "1"}});
  Value keyFields = jmap({{"p", D(80)}, {"n", Nil()}});
  Value never = Value::nilMap();
  // The record is built in SetUp, so every test of the fixture gets its own.
  Value record;
  void SetUp() override {
    auto* r = new RecordObject;
    r->type = &configType;
    r->fields = {T("net"), T(""), fields, keyFields, never};
    record = Value::record(r);
  }
};

// Maps print in key order whatever the insertion order: b,a prints as a:1 b:2. The empty TfName
// leaves a double space in %v.
TEST_F(Containers, DefaultFieldNameAndSourceForms) {
  runTable({
      {"%v", {list}, "[1 <nil> x]"},
      {"%v|%v", {fields, never}, "map[a:1 b:2]|map[]"},
      {"%v", {record}, "{net  map[a:1 b:2] map[n:<nil> p:80] map[]}"},
      {"%+v", {record}, "{Package:net TfName: Fields:map[a:1 b:2] KeyFields:map[n:<nil> p:80] KeyFieldsBound:map[]}"},
      {"%#v", {record},
       "Config{Package:\"net\", TfName:\"\", Fields:map[text]text{\"a\":\"1\", \"b\":\"2\"}, "
       "KeyFields:map[text]json{\"n\":json(nil), \"p\":80}, KeyFieldsBound:map[text]json(nil)}"},
      {"%#v|%#v|%#v", {list, jlist({}), jmap({})}, "[]json{1, json(nil), \"x\"}|[]json{}|map[text]json{}"},
      {"%T|%T|%T|%T", {record, list, fields, keyFields}, "Config|[]json|map[text]text|map[text]json"},
      {"%v", {jmap({{"l", jlist({jmap({{"k", B(false)}})})}})}, "map[l:[map[k:false]]]"},
  });
}

// The verb and flags reach each element, key and value, and each element gets its own marker. %x
// hex-encodes the keys and values of a text map.
TEST_F(Containers, VerbAndFlagsApplyToEachElement) {
  runTable({
      {"%5v", {jlist({D(1), D(2)})}, "[    1     2]"},
      {"%d", {jlist({D(1.5), D(2)})}, "[%!d(double=1.5) %!d(double=2)]"},
      {"%+.1f|%+v", {jlist({D(1)}), keyFields}, "[+1.0]|map[n:<nil> p:80]"},
      {"%x|%s", {fields, keyFields}, "map[61:31 62:32]|map[n:%!s(<nil>) p:%!s(double=80)]"},
      {"%q", {list}, "[%!q(double=1) %!q(<nil>) \"x\"]"},
      {"%7v|%-6v|%06d", {list, keyFields, list}, "[      1   <nil>       x]|map[n     :<nil>  p     :80    ]|[%!d(double=000001) %!d(<nil>) %!d(text=00000x)]"},
  });
}

// A nil map prints 0x0 under %p, and %#p drops the 0x prefix. A non-nil map's address differs from
// that. Texts and records are not addresses and get the bad-verb marker.
TEST_F(Containers, Addresses) {
  EXPECT_EQ(fmt("%p|%#p|%5p", {never, never, never}), "0x0|0|  0x0");
  std::string p = fmt("%p", {fields});
  EXPECT_EQ(p.substr(0, 2), "0x");
  EXPECT_NE(p, "0x0");
  EXPECT_EQ(fmt("%#p", {fields}), p.substr(2));
  EXPECT_EQ(fmt("%p", {list}).substr(0, 2), "0x");
  EXPECT_EQ(fmt("%p|%p", {T("x"), record}), "%!p(text=x)|%!p(Config={net  map[a:1 b:2] map[n:<nil> p:80] map[]})");
}

TEST(Nesting, DeepListPrintsWithoutExhaustingTheStack) {
  // 10000 nested lists must print without recursing the stack away.
  constexpr int kDepth = 10000;  // the JSON reader's nesting bound
  Value v = jlist({});
  for (int i = 1; i < kDepth; ++i) v = jlist({v});
  std::string s = formatValue(v);
  EXPECT_EQ(s, std::string(kDepth, '[') + std::string(kDepth, ']'));
}

}  // namespace

namespace {

// Malformed and random formats over every kind of operand: formatting must always finish.
TEST(Printf, RandomFormatsNeverFail) {
  // % appears three times to make directives more likely. The last three bytes put non-ASCII and
  // invalid input into the formats.
  const char alphabet[] = "%%%[]*.-+# 0123456789vdsqxXeEfgGbcoOUTptw\xff\xc3\xa9";
  Value list = jlist({D(1), Nil(), T("x"), jmap({{"k", jlist({})}})});
  std::vector<Value> args = {I(-3), D(-0.5), T("h\xc3\xa9\xff"), B(true), U8(7), Nil(), Value::complex(1, kNaN),
                             list, tmap({{"a", "b"}}), Value::nilMap(), I(1000000), D(1e-300)};
  // A fixed seed and multiply-add step make the 3000 formats the same on every run, so a failure
  // can be reproduced.
  uint64_t state = 12345;
  for (int n = 0; n < 3000; ++n) {
    std::string format;
    state = state * 6364136223846793005u + 1442695040888963407u;
    size_t len = (state >> 40) % 12;
    for (size_t k = 0; k < len; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // sizeof alphabet - 1 leaves out the terminating NUL.
      format += alphabet[(state >> 33) % (sizeof alphabet - 1)];
    }
    // Dropping a random number of leading arguments varies both the kinds and the count given to
    // the same kind of format, from all twelve down to one.
    size_t first = (state >> 20) % args.size();
    std::string out;
    formatPrintf(out, format, std::span<const Value>(args).subspan(first));
    // A format is at most 11 characters, so this bound catches runaway output from a malformed
    // width or precision.
    EXPECT_LT(out.size(), 4000000u) << format;
  }
}

}  // namespace
