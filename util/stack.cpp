#include "util/stack.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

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

// Threads with large stacks are kept once started: starting one costs far more than the
// work a caller usually hands it. Each worker serves one job at a time; a caller takes an
// idle worker of the size it asks for (or starts one), hands it the job and waits. So
// concurrent callers run side by side on workers of their own, and a worker left idle for
// kIdleLimit ends. The pool is never destroyed: a worker may still wait on it while the
// process exits (work may call exit()), and nothing must be torn down under it.

// One call's job, on the caller's stack. The worker touches it last while holding m, so the
// caller may return as soon as it sees done.
struct Job {
  const std::function<int()>* work = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int result = 0;
  std::exception_ptr failure;
};

struct Worker {
  size_t bytes = 0;  // the stack size asked for: the key idle workers are found by
  std::mutex m;
  std::condition_variable cv;
  Job* job = nullptr;  // handed over, not yet taken
};

constexpr auto kIdleLimit = std::chrono::seconds(30);

struct Pool {
  std::mutex m;
  std::vector<Worker*> idle;
};

// Replaced (the old one left alone) in a child after fork(): the child has none of the
// parent's threads.
Pool* pool = new Pool;

void forgetWorkersAfterFork() { pool = new Pool; }

// Takes the worker off the idle list; false when a caller took it meanwhile (its job is
// then on the way).
bool retire(Worker* w) {
  Pool* p = pool;
  std::lock_guard lock(p->m);
  auto it = std::find(p->idle.begin(), p->idle.end(), w);
  if (it == p->idle.end()) return false;
  p->idle.erase(it);
  return true;
}

void* serve(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(w->m);
      if (!w->cv.wait_for(lock, kIdleLimit, [w] { return w->job != nullptr; })) {
        if (retire(w)) break;
        continue;
      }
      job = std::exchange(w->job, nullptr);
    }
    int result = 0;
    std::exception_ptr failure;
    try {
      result = (*job->work)();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(job->m);
      job->result = result;
      job->failure = std::move(failure);
      job->done = true;
      job->cv.notify_one();
    }
    Pool* p = pool;
    std::lock_guard lock(p->m);
    p->idle.push_back(w);
  }
  delete w;
  return nullptr;
}

// Starts a worker with a stack of `stack` bytes, or null when no thread can be started.
Worker* start(size_t bytes, size_t stack) {
  static const bool registered = pthread_atfork(nullptr, nullptr, forgetWorkersAfterFork) == 0;
  (void)registered;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  auto* w = new Worker;
  w->bytes = bytes;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, stack) == 0 &&
                 pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                 pthread_create(&thread, &attr, serve, w) == 0;
  pthread_attr_destroy(&attr);
  if (started) return w;
  delete w;
  return nullptr;
}

Worker* takeWorker(size_t bytes) {
  {
    Pool* p = pool;
    std::lock_guard lock(p->m);
    for (size_t i = p->idle.size(); i-- > 0;) {
      Worker* w = p->idle[i];
      if (w->bytes != bytes) continue;
      p->idle.erase(p->idle.begin() + static_cast<std::ptrdiff_t>(i));
      return w;
    }
  }
  // Under a tight address-space limit a smaller thread may still start where the large one
  // cannot: each try asks for an eighth of the one before, down to a few megabytes.
  constexpr size_t kSmallest = size_t(8) << 20;
  for (size_t size = bytes;; size /= 8) {
    if (Worker* w = start(bytes, size)) return w;
    if (size / 8 < kSmallest) return nullptr;
  }
}

}  // namespace

int runOnStack(size_t bytes, const std::function<int()>& work) {
  Worker* w = takeWorker(bytes);
  if (!w) return work();
  Job job;
  job.work = &work;
  {
    std::lock_guard lock(w->m);
    w->job = &job;
    w->cv.notify_one();
  }
  std::unique_lock lock(job.m);
  job.cv.wait(lock, [&job] { return job.done; });
  if (job.failure) std::rethrow_exception(job.failure);
  return job.result;
}

}  // namespace quilvaron::util
