// Test helper: runs a function on a thread with a chosen stack size (by default the one the
// program gives parsing and rendering), for cases that nest deeply on purpose.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "template/exec.h"

inline void onBigStack(std::function<void()> fn, size_t stackBytes = tmpl::kExecStackBytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t th;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, run, &fn), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}
