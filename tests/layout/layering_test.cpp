// Which folder may include which: the engine's stages only look down, programs use the
// engine through its public header alone, and the support code knows nothing above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The folder a project header or source belongs to, as the rules below name them.
std::string areaOf(const std::string& path) {
  static const char* const kAreas[] = {
      "template/value", "template/text", "template/syntax", "template/rules", "template/exec", "template/check", "template/generator",
      "tools/common",   "tools/jsonschema", "tools/main",  "tools/render",  "tools/check",    "tools/lsp",
      "template",       "include",          "json",        "unicode",       "util"};
  for (const char* area : kAreas)
    if (path.rfind(std::string(area) + "/", 0) == 0) return area;
  return "";
}

// For each area, the areas its files may include (besides its own).
const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::set<std::string> kSupport = {"json", "unicode", "util"};
  static const std::set<std::string> kTools = {"include", "json", "unicode", "util", "tools/common",
                                               "tools/jsonschema"};
  static const std::map<std::string, std::set<std::string>> kRules = {
      {"unicode", {}},
      {"util", {}},
      {"json", {"unicode", "util"}},
      {"template/value", kSupport},
      {"template/text", {"json", "unicode", "util", "template/value"}},
      {"template/syntax", {"json", "unicode", "util", "template/value", "template/text"}},
      // What the evaluator and the checker must decide alike, below both of them.
      {"template/rules", {"json", "unicode", "util", "template/value", "template/text", "template/syntax"}},
      {"template/exec", {"json", "unicode", "util", "template/value", "template/text", "template/syntax",
                         "template/rules"}},
      // The set and the public bridge stand at the top; the checker reads a parsed set.
      {"template", {"include", "json", "unicode", "util", "template/value", "template/text", "template/syntax",
                    "template/exec", "template/check", "template/generator"}},
      // The generator's functions reach the engine through the bridge, beside it at the top.
      {"template/generator", {"include", "json", "unicode", "util", "template/value", "template/text",
                              "template/syntax", "template/exec", "template"}},
      {"template/check", {"json", "unicode", "util", "template/value", "template/text", "template/syntax",
                          "template/rules", "template/exec", "template"}},
      {"include", {}},
      {"tools/common", {"include", "json", "unicode", "util", "tools/jsonschema"}},
      {"tools/jsonschema", {"json", "unicode", "util"}},
      {"tools/main", kTools},
      {"tools/render", kTools},
      // The checker builds the records of real runs with the generator's own code (its option
      // table and its record), so that it checks what a run would render.
      {"tools/check", {"include", "json", "unicode", "util", "tools/common", "tools/jsonschema", "tools/main"}},
      // The server's preview renders with the record and output names of the generator's own code.
      {"tools/lsp", {"include", "json", "unicode", "util", "tools/common", "tools/jsonschema", "tools/main"}},
  };
  return kRules;
}

TEST(Layering, EveryIncludeLooksDown) {
  const fs::path root = QV_SOURCE_DIR;
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  size_t files = 0;
  for (const char* top : {"template", "tools", "include", "json", "unicode", "util"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string rel = fs::relative(entry.path(), root).generic_string();
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
      const std::string from = areaOf(rel);
      ASSERT_TRUE(allowed().count(from)) << rel << " lies in a folder the rules do not know";
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[1].str();
        // Headers named from the include folder (the public one) and files beside the source.
        const std::string path = target.rfind("quilvaron/", 0) == 0 ? "include/" + target : target;
        const std::string to = areaOf(path);
        if (to.empty() || to == from) continue;
        EXPECT_TRUE(allowed().at(from).count(to)) << rel << " includes " << target;
      }
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
