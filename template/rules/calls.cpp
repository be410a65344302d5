/*
 * Words the arity failure for a call: empty when arityFits accepts the count, else the engine's
 * message, with "at least" for variadic functions.
 */
#include "template/rules/calls.h"

namespace quilvaron::tmpl::rules {

std::string arityFault(const Function& fn, size_t words, bool piped) {
  bool variadic = fn.variadic && !fn.params.empty();
  size_t n = words + (piped ? 1 : 0);
  size_t fixed = fixedParams(fn);
  if (arityFits(fn, words, piped)) return "";
  std::string msg = "wrong number of args for " + fn.name + ": want ";
  if (variadic) msg += "at least ";
  msg += std::to_string(fixed) + " got " + std::to_string(variadic ? words : n);
  return msg;
}

}  // namespace quilvaron::tmpl::rules
