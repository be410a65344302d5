// Manifest lines split into words as a shell splits them, and the lines a manifest holds.
#include <gtest/gtest.h>

#include "tools/common/manifest.h"

namespace {

TEST(ManifestWords, SplitAsAShellQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;  // ignored when error is set
    const char* error = "";
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"-i a.json  -d\tname", {"-i", "a.json", "-d", "name"}},
      {R"(-k '{"a": 1, "b": "x y"}')", {"-k", R"({"a": 1, "b": "x y"})"}},
      {R"('it'\''s')", {"it's"}},                                  // quotes join into one word
      {R"(a'b c'd "e f"g)", {"ab cd", "e fg"}},
      {R"("a \" \\ \$ \` \n b")", {R"(a " \ $ ` \n b)"}},         // only four escapes in "..."
      {R"('a \" b')", {R"(a \" b)"}},                             // none in '...'
      {R"(a\ b \'c \\)", {"a b", "'c", "\\"}},                    // outside quotes: any character
      {R"('' "")", {"", ""}},                                      // empty words stay
      {R"($HOME ~ * #x)", {"$HOME", "~", "*", "#x"}},              // nothing is expanded
      {R"(-k '{"a": 1})", {}, "unterminated single quote"},
      {R"(-k "{\"a\": 1})", {}, "unterminated double quote"},
      {R"(-k "x\")", {}, "unterminated double quote"},
      {R"(-k x\)", {}, "backslash at the end of the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    std::string error;
    const bool ok = tools::splitWords(c.line, words, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ok, *c.error == '\0');
    if (ok) {
      EXPECT_EQ(words, c.words);
    }
  }
}

TEST(ManifestLines, SkipsBlanksAndCommentsAndNamesTheFaultyLine) {
  std::vector<tools::ManifestLine> lines;
  std::string error;
  ASSERT_TRUE(tools::readManifest("# head\n\n  -i a.json\n   # indented comment\n\t\n-i 'b c.json' -d x", lines, error));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].line, 3u);
  EXPECT_EQ(lines[0].words, (std::vector<std::string>{"-i", "a.json"}));
  EXPECT_EQ(lines[1].line, 6u);  // the last line needs no newline
  EXPECT_EQ(lines[1].words, (std::vector<std::string>{"-i", "b c.json", "-d", "x"}));

  EXPECT_FALSE(tools::readManifest("-i a.json\n\n-k '{\"a\": 1}\n-i b.json\n", lines, error));
  EXPECT_EQ(error, "3: unterminated single quote");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
