// How deep the current thread may still recurse.
//
// Contract: stackFloor(reserve) returns the lowest frame address that recursion on this
// thread may reach while keeping `reserve` bytes free below it (stacks grow downwards), or
// null when the thread's stack cannot be queried or is smaller than twice the reserve.
// Recursive stages compare __builtin_frame_address(0) against it and stop with a report
// instead of overflowing.
//
// runOnStack(bytes, work) runs work() on a new thread whose stack reserves `bytes`, waits for
// it and returns its result; when no such thread can be started (a tight address-space
// limit, say) it runs work() on the calling thread instead.
#pragma once
#include <cstddef>
#include <functional>

namespace util {

const char* stackFloor(size_t reserve);

int runOnStack(size_t bytes, const std::function<int()>& work);

}  // namespace util
