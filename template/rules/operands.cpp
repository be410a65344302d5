/*
 * Maps a comparison fault to the built-ins' failure text; None gives the empty string.
 */
#include "template/rules/operands.h"

namespace quilvaron::tmpl::rules {

const char* compareFaultText(CompareFault f) {
  switch (f) {
    case CompareFault::Invalid: return "invalid type for comparison";
    case CompareFault::Incompatible: return "incompatible types for comparison";
    case CompareFault::None: break;
  }
  return "";
}

}  // namespace quilvaron::tmpl::rules
