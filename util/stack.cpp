#include "util/stack.h"

#include <pthread.h>

namespace quilvaron::util {

namespace {

// The calling thread's stack, asked of the system once per thread: on the main thread the
// answer comes from reading the process's memory map, far too slow to repeat per rendering.
struct ThreadStack {
  const char* base = nullptr;  // lowest address; null when it cannot be told
  size_t size = 0;
};

const ThreadStack& threadStack() {
  thread_local const ThreadStack stack = [] {
    ThreadStack s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0 && size > 0) {
      s.base = static_cast<const char*>(base);
      s.size = size;
    }
    pthread_attr_destroy(&attr);
    return s;
  }();
  return stack;
}

}  // namespace

const char* stackFloor(size_t reserve) {
  const ThreadStack& s = threadStack();
  if (!s.base) return nullptr;
  // A stack smaller than twice the reserve (a small main stack under a tight limit) keeps
  // half of itself in reserve: the guard must fire on every stack, however small.
  return s.base + (s.size > 2 * reserve ? reserve : s.size / 2);
}

namespace {

struct StackJob {
  const std::function<int()>* work;
  int result;
};

void* runStackJob(void* arg) {
  auto* job = static_cast<StackJob*>(arg);
  job->result = (*job->work)();
  return nullptr;
}

}  // namespace

int runOnStack(size_t bytes, const std::function<int()>& work) {
  // Under a tight address-space limit a smaller thread may still start where the large one
  // cannot: each try asks for an eighth of the one before, down to a few megabytes.
  constexpr size_t kSmallest = size_t(8) << 20;
  for (size_t size = bytes;; size /= 8) {
    StackJob job{&work, 1};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) break;
    bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                   pthread_create(&thread, &attr, runStackJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      pthread_join(thread, nullptr);
      return job.result;
    }
    if (size / 8 < kSmallest) break;
  }
  return work();
}

}  // namespace quilvaron::util
