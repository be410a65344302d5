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

}  // namespace util
