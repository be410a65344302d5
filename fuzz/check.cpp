// Fuzz target: any bytes as a template file, checked against the shape of the fuzz record and
// rendered with the record; the checker and the rendering must agree on the template's top
// level (fuzz/check_oracle.h), and checking must never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string wrong = fuzz::checkOracle(text);
  fuzz::check(wrong.empty(), "the checker and the rendering disagree", wrong + "\n--- template:\n" + text);
  return 0;
}
