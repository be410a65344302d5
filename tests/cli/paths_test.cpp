/*
 * Tests the lexical path helpers cleanPath, folderName and outputPath, and fatalLine, which
 * prefixes a message with a local-time stamp.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tools/main/driver.h"
#include "util/path.h"

using namespace qvgen;  // the generator's code

namespace {

// Cleaning is lexical. ".." above the root is dropped ("/.." gives "/"), while a relative path
// keeps it ("a/../.." gives ".."). An empty path gives ".".
TEST(PathRules, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/../..", ".."},
      {"../../a/..", "../.."},
      {"a/../../b/../c", "../c"},
      {"/..", "/"},
      {"/../a//", "/a"},
      {"//a/./b", "/a/b"},
      {"./", "."},
  };
  for (auto [in, out] : cases) EXPECT_EQ(quilvaron::util::cleanPath(in), out) << in;
}

// The path is cleaned first: "a/b/../schema.json" becomes "a/schema.json", which gives "a".
TEST(PathRules, DirectoryName) {
  const std::pair<const char*, const char*> cases[] = {
      {"schemas/widget.json", "schemas"},
      {"/data/api/widget.json", "api"},
      {"widget.json", "."},
      {"/widget.json", "/"},
      {"../widget.json", ".."},
      {"a/./b/../x.json", "a"},
      {"a//b/x.json", "b"},
      {"a/b/", "b"},
      {"a/b/../schema.json", "a"},
      {"//x", "/"},
      {"", "."},
  };
  for (auto [in, out] : cases) EXPECT_EQ(quilvaron::util::folderName(in), out) << in;
}

// The name is joined under "quilvaron/" and then cleaned, so ".." can climb out:
// "resource_a/../../b.go" gives "b.go".
TEST(PathRules, OutputPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"resource_widget.go", "quilvaron/resource_widget.go"},
      {"resource_.go", "quilvaron/resource_.go"},
      {"resource_group/item.go", "quilvaron/resource_group/item.go"},
      {"resource_x/../y.go", "quilvaron/y.go"},
      {"resource_a/../../b.go", "b.go"},
      {"resource_a/../../../b_test.go", "../b_test.go"},
      {"resource_a//./b.go", "quilvaron/resource_a/b.go"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(outputPath(in), out) << in;
}

// The stamp is in local time, so TZ is pinned and later restored, with tzset after each change.
// Under EST5 (five hours behind UTC), epoch 0 prints as 1969/12/31 19:00:00.
TEST(FatalLine, LocalTimeStamp) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(fatalLine("No input schema file provided", 1735689599),
            "2024/12/31 23:59:59 No input schema file provided\n");
  EXPECT_EQ(fatalLine("ends\n", 0), "1970/01/01 00:00:00 ends\n");
  // A year before 1000 is zero-padded to four digits.
  EXPECT_EQ(fatalLine("", -30636384833), "0999/03/04 05:06:07 \n");
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(fatalLine("m", 0), "1969/12/31 19:00:00 m\n");
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
