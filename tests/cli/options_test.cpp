/*
 * Tests the generator's command-line parser through parseCommandLine and usageText. parseWords
 * puts a program name in front of the words and calls the parser the way main would. AcceptedForms
 * checks which word ends up in which Options field. ErrorsAndHelp checks that every failure, and
 * every help request, returns false with a report that is an optional error line followed by the
 * usage text kUsage. Flags take one or two dashes, and their value is attached with '=' or is the
 * next word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/main/cli.h"

using namespace qvgen;  // the generator's code

namespace {

// The expected usage text for the program name "./gen" that parseWords inserts. Flags are sorted
// by byte value, so -K comes before the lowercase flags.
const char kUsage[] =
    "Usage of ./gen:\n"
    "  -K string\n"
    "    \tIf this resource is always bound to another, this parameter provides a JSON string "
    "mapping key fields to values for the Bound type\n"
    "  -b string\n"
    "    \tThe JSON schema file for the binding if any\n"
    "  -d string\n"
    "    \tThe KW identifier for the object: e.g., name, policyname, etc\n"
    "  -i string\n"
    "    \tThe input JSON Schema file.\n"
    "  -k string\n"
    "    \tJSON string mapping key fields to values for testing and documentation\n"
    "  -n string\n"
    "    \tThe name for the HCL field that specifies the binding\n";

// ok is the parser's return value; report is checked only in the failing cases.
struct Parsed {
  bool ok;
  Options opts;
  std::string report;
};

// words is taken by value, so inserting the program name leaves the caller's table untouched, and
// its data() array serves as argv.
Parsed parseWords(std::vector<const char*> words) {
  words.insert(words.begin(), "./gen");
  Parsed p;
  p.ok = parseCommandLine(static_cast<int>(words.size()), words.data(), p.opts, p.report);
  return p;
}

TEST(CommandLine, AcceptedForms) {
  struct Case {
    std::vector<const char*> words;
    std::string i, d, k, K;
  };
  // The last repeated flag wins ("b.json"). A value is taken as it stands even when it looks like
  // a flag ("-d", "--"). The first non-flag word, a lone "-", an empty word or "--" ends parsing,
  // so a later -d is ignored. "x -I y" is accepted because parsing stops at "x" and never reaches
  // -I.
  const Case cases[] = {
      {{}, "", "", "", ""},
      {{"-i", "a.json", "-d", "x"}, "a.json", "x", "", ""},
      {{"--i", "a.json", "--d=x"}, "a.json", "x", "", ""},
      {{"-i", "a.json", "extra", "-d", "x"}, "a.json", "", "", ""},
      {{"-i", "a.json", "-i", "b.json"}, "b.json", "", "", ""},
      {{"-i", "-d"}, "-d", "", "", ""},
      {{"-i", "--"}, "--", "", "", ""},
      {{"-i", ""}, "", "", "", ""},
      {{"-i="}, "", "", "", ""},
      {{"-i=a=b.json"}, "a=b.json", "", "", ""},
      {{"-k", "{\"a\":1}", "-K", "null"}, "", "", "{\"a\":1}", "null"},
      {{"-i", "a", "-", "-d", "x"}, "a", "", "", ""},
      {{"-i", "a", "", "-d", "x"}, "a", "", "", ""},
      {{"-i", "a", "--", "-d", "x"}, "a", "", "", ""},
      {{"x", "-I", "y"}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    Parsed p = parseWords(c.words);
    // The first word serves only as a label in failure output.
    std::string shown = c.words.empty() ? "(none)" : c.words[0];
    ASSERT_TRUE(p.ok) << shown << ": " << p.report;
    EXPECT_EQ(p.opts.inputSchema, c.i) << shown;
    EXPECT_EQ(p.opts.identifier, c.d) << shown;
    EXPECT_EQ(p.opts.keyFields, c.k) << shown;
    EXPECT_EQ(p.opts.boundKeyFields, c.K) << shown;
  }
}

TEST(CommandLine, ErrorsAndHelp) {
  struct Case {
    std::vector<const char*> words;
    std::string message;  // the line before the usage text; empty for help
  };
  // Help in any spelling, even "-help=1" or after other flags, gives the bare usage text. "-I"
  // after "-h" is never reached. An unknown "--x" is reported with one dash. Three dashes, or an
  // empty name before '=', is bad syntax.
  const Case cases[] = {
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--h"}, ""},
      {{"--help"}, ""},
      {{"-help=1"}, ""},
      {{"-i", "a", "-h", "-I"}, ""},
      {{"-i"}, "flag needs an argument: -i"},
      {{"-d", "x", "--K"}, "flag needs an argument: -K"},
      {{"-I", "x"}, "flag provided but not defined: -I"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-i=a", "-help2"}, "flag provided but not defined: -help2"},
      {{"---i", "x"}, "bad flag syntax: ---i"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    Parsed p = parseWords(c.words);
    // Every row has at least one word, so words[0] exists.
    EXPECT_FALSE(p.ok) << c.words[0];
    std::string expected = c.message.empty() ? kUsage : c.message + "\n" + kUsage;
    EXPECT_EQ(p.report, expected) << c.words[0];
  }
}

TEST(CommandLine, UsageNamesProgramAsTyped) {
  // The name is printed as typed, not cut to its last component. 40 bytes cover the 38-byte "Usage
  // of …:" header, its newline and the first space of the next line.
  EXPECT_EQ(usageText("/usr/local/bin/quilvaron-gen").substr(0, 40), "Usage of /usr/local/bin/quilvaron-gen:\n ");
}

}  // namespace
