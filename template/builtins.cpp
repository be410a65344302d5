// Temporary stand-in.
#include "template/func.h"
namespace tmpl {
const std::vector<Function>& builtinFunctions() {
  static const std::vector<Function> none;
  return none;
}
}  // namespace tmpl
