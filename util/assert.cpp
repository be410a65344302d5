/*
 * Prints a failed QV_ASSERT to standard error as file:line with the condition text, then aborts so
 * sanitizers report a stack.
 */
#include "util/assert.h"

#include <cstdio>
#include <cstdlib>

namespace quilvaron::util {

void assertionFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d", file, line);
  std::fputs(": internal invariant broken: ", stderr);
  std::fputs(condition, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quilvaron::util
