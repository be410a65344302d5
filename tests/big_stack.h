// Test helper: runs a function on a thread with a chosen stack size (by default the one the
// program gives parsing and rendering), for cases that nest deeply on purpose.
#pragma once
#include <cstddef>
#include <functional>

#include "template/exec/exec.h"
#include "util/stack.h"

inline void onBigStack(const std::function<void()>& fn, size_t stackBytes = quilvaron::tmpl::kExecStackBytes) {
  quilvaron::util::runOnStack(stackBytes, [&fn] {
    fn();
    return 0;
  });
}
