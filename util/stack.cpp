#include "util/stack.h"

#include <pthread.h>

namespace util {

const char* stackFloor(size_t reserve) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* base = nullptr;
  size_t size = 0;
  const char* floor = nullptr;
  if (pthread_attr_getstack(&attr, &base, &size) == 0 && size > 2 * reserve)
    floor = static_cast<const char*>(base) + reserve;
  pthread_attr_destroy(&attr);
  return floor;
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
  StackJob job{&work, 1};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
              pthread_create(&thread, &attr, runStackJob, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) return work();
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace util
