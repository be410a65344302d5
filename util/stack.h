// How deep the current thread may still recurse.
//
// Contract: stackFloor(reserve) returns the lowest frame address that recursion on this
// thread may reach while keeping `reserve` bytes free below it (stacks grow downwards), or
// null when the thread's stack cannot be queried (the system is asked once per thread); a
// stack smaller than twice the reserve keeps half of itself in reserve instead.
// Recursive stages (parsing and rendering templates) ask a StackGuard instead of calling it
// themselves: the guard queries the stack on its first check only, so a run that never
// recurses deep enough to ask pays nothing, and then compares the caller's frame with the
// floor. exhausted() is true once the caller lies within the reserve; the stage then stops
// with a report instead of overflowing. Without a known floor it is never true.
//
// runOnStack(bytes, work) runs work() on a thread whose stack reserves `bytes`, waits for it
// and returns its result (an exception work() throws is thrown again here). The threads are
// kept and reused, one job at a time each, so concurrent callers run side by side; one idle
// for half a minute ends. When no such thread can be started (a tight address-space limit,
// say) it tries smaller stacks, down to 8 MiB, and then runs work() on the calling thread,
// whose own stack bounds the guard.
#pragma once
#include <cstddef>
#include <functional>

namespace quilvaron::util {

const char* stackFloor(size_t reserve);

class StackGuard {
 public:
  explicit StackGuard(size_t reserve) : reserve_(reserve) {}

  // Inlined, so the frame compared is the caller's.
  [[gnu::always_inline]] bool exhausted() {
    if (!queried_) {
      floor_ = stackFloor(reserve_);
      queried_ = true;
    }
    return floor_ && static_cast<const char*>(__builtin_frame_address(0)) < floor_;
  }

 private:
  size_t reserve_;
  bool queried_ = false;
  const char* floor_ = nullptr;
};

int runOnStack(size_t bytes, const std::function<int()>& work);

}  // namespace quilvaron::util
