// The checker against the renderer on every template of the fuzz corpora: checked against the
// shape of the fuzz record and rendered with it, no error may fall on a top-level action that
// rendered cleanly, and a failure of a class the checker finds must have been found
// (fuzz/check_oracle.h tells the rules).
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/check_oracle.h"
#include "tests/program_run.h"

namespace {

TEST(CheckCorpus, CheckerAgreesWithRendering) {
  size_t templates = 0, rendered = 0, failed = 0, matched = 0, findings = 0;
  for (const char* corpus : {"render", "parse", "check"}) {
    std::filesystem::path dir = std::filesystem::path(QV_SOURCE_DIR) / "fuzz/corpus" / corpus;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string text = testing_support::slurpFile(entry.path().string());
      fuzz::OracleRun run;
      EXPECT_EQ(fuzz::checkOracle(text, &run), "") << entry.path();
      ++templates;
      if (!run.rendered) continue;
      ++rendered;
      if (!run.ok) ++failed;
      if (run.matched) ++matched;
      findings += run.findings.size();
    }
  }
  EXPECT_GT(rendered, 100u) << templates << " templates read";
  RecordProperty("templates", static_cast<int>(templates));
  RecordProperty("rendered", static_cast<int>(rendered));
  std::printf("corpus: %zu templates, %zu rendered (%zu failing, %zu of those at a top-level action where the checker "
              "found the error), %zu findings\n",
              templates, rendered, failed, matched, findings);
}

}  // namespace
