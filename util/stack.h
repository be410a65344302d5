// How deep the current thread may still recurse.
//
// Contract: stackFloor(reserve) returns the lowest frame address that recursion on this
// thread may reach while keeping `reserve` bytes free below it (stacks grow downwards), or
// null when the thread's stack cannot be queried or is smaller than twice the reserve.
// Recursive stages compare __builtin_frame_address(0) against it and stop with a report
// instead of overflowing.
#pragma once
#include <cstddef>

namespace util {

const char* stackFloor(size_t reserve);

}  // namespace util
