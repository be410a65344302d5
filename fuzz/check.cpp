// Fuzz target: any bytes as a template file, checked against the shape of the fuzz record and
// rendered with the record; the checker and the rendering must agree on the template's top
// level (fuzz/check_oracle.h), and checking must never crash. The same template is then
// rendered with a random record drawn from the input's hash, through execute() and
// executeAll(), which must agree, and checked against that record's shape, which must agree
// with what executeAll() meets (QV_REAL_DATA_LENIENT lets that half pass).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check_oracle.h"
#include "template/text/printf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string wrong = fuzz::checkOracle(text);
  fuzz::check(wrong.empty(), "the checker and the rendering disagree", wrong + "\n--- template:\n" + text);

  uint64_t seed = 0xcbf29ce484222325;  // FNV-1a of the input
  for (char c : text) seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  fuzz::RandomRecord record(seed);
  fuzz::RealDataVerdict verdict = fuzz::realDataOracle(text, record.value());
  fuzz::check(verdict.engine.empty(), "executeAll and execute disagree", verdict.engine + "\n--- template:\n" + text);
  fuzz::check(verdict.checker.empty() || !fuzz::strictRealData(), "the checker and executeAll disagree on real data",
              verdict.checker + "\n--- data: " + quilvaron::tmpl::formatValue(record.value()) + "\n--- template:\n" + text);
  return 0;
}
