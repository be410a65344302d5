// QV_ASSERT(condition): an invariant the code relies on (an index inside its run, a count that
// never drops below zero, keys kept sorted). Checked in debug, sanitizer and fuzz builds,
// where a broken invariant ends the process at once with its place (abort, so the sanitizers
// and the fuzzer report it with a stack); compiled out of release builds, where the condition
// is not evaluated. Define QV_ASSERTIONS to 1 or 0 to choose regardless of the build type.
#pragma once

#if !defined(QV_ASSERTIONS)
#if defined(NDEBUG)
#define QV_ASSERTIONS 0
#else
#define QV_ASSERTIONS 1
#endif
#endif

namespace quilvaron::util {
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line) noexcept;
}  // namespace quilvaron::util

#if QV_ASSERTIONS
#define QV_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::quilvaron::util::assertionFailed(#condition, __FILE__, __LINE__))
#else
#define QV_ASSERT(condition) static_cast<void>(0)
#endif
