#include "util/fileio.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it harmlessly
#endif

namespace quilvaron::util {

std::string osErrorText(int err) {
  std::string s = std::strerror(err);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string osError(std::string_view op, std::string_view path, int err) {
  std::string s;
  s.append(op).append(" ").append(path).append(": ").append(osErrorText(err));
  return s;
}

namespace {

int openRead(const std::string& path, std::string& error) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) error = osError("open", path, errno);
  return fd;
}

// Has the kernel fill in the whole pages of a fresh buffer in one go (in large pages where it
// can): faulting them in one at a time costs far more than reading into them.
void prefault(char* p, size_t n) {
  const uintptr_t page = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end <= begin + (1 << 20)) return;
  void* b = reinterpret_cast<void*>(begin);
  ::madvise(b, end - begin, MADV_HUGEPAGE);
  ::madvise(b, end - begin, MADV_POPULATE_WRITE);
}

// Reads the open fd to its end into out and closes it. A regular file is read straight into
// out at its full size; anything else (or what a growing file adds) in pieces.
bool readAll(int fd, const std::string& path, std::string& out, std::string& error) {
  out.clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const size_t size = static_cast<size_t>(st.st_size);
    out.reserve(size);
    prefault(out.data(), size);
    out.resize(size);
    size_t got = 0;
    while (got < size) {
      ssize_t n = ::read(fd, out.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        error = osError("read", path, e);
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    if (got < size) {
      ::close(fd);
      return true;
    }
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      error = osError("read", path, e);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

bool readFile(const std::string& path, std::string& out, std::string& error) {
  int fd = openRead(path, error);
  return fd >= 0 && readAll(fd, path, out, error);
}

bool readStandardInput(std::string& out, std::string& error) { return readAll(0, "standard input", out, error); }

namespace {

// The address ranges of the mappings FileText holds, for the SIGBUS handler to tell a read of
// a shortened input from any other fault. Slots are claimed and read without locks (the
// handler may run at any moment); a mapping that finds no free slot is simply not reported.
struct MappedRange {
  std::atomic<uintptr_t> begin{0}, end{0};
};
MappedRange gMapped[64];

void noteMapped(const void* p, size_t size) {
  const auto b = reinterpret_cast<uintptr_t>(p);
  for (MappedRange& r : gMapped) {
    uintptr_t free = 0;
    if (r.begin.compare_exchange_strong(free, b)) {
      r.end.store(b + size);
      return;
    }
  }
}

void forgetMapped(const void* p) {
  const auto b = reinterpret_cast<uintptr_t>(p);
  for (MappedRange& r : gMapped)
    if (r.begin.load() == b) {
      r.end.store(0);
      r.begin.store(0);
      return;
    }
}

}  // namespace

const char kShortenedInputLine[] = "an input file was shortened by another process while it was being read\n";

namespace {

void onBusError(int sig, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0)  // raised by a fault, not sent by a process
    for (const MappedRange& r : gMapped) {
      uintptr_t b = r.begin.load(), e = r.end.load();
      if (b != 0 && at >= b && at < e) {
        [[maybe_unused]] ssize_t n = ::write(2, kShortenedInputLine, sizeof kShortenedInputLine - 1);
        ::_exit(1);
      }
    }
  // Not ours: the default action, taken when the faulting access runs again (or at once for
  // a signal another process sent).
  ::signal(sig, SIG_DFL);
  if (info->si_code <= 0) ::raise(sig);
}

}  // namespace

void reportShortenedInputs() {
  struct sigaction sa {};
  sa.sa_sigaction = onBusError;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGBUS, &sa, nullptr);
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

FileText::FileText(FileText&& o) noexcept
    : map_(o.map_), size_(o.size_), base_(o.base_), mapped_(o.mapped_), fd_(o.fd_), copy_(std::move(o.copy_)) {
  o.map_ = nullptr;
  o.base_ = nullptr;
  o.fd_ = -1;
}

FileText& FileText::operator=(FileText&& o) noexcept {
  if (this != &o) {
    release();
    map_ = o.map_;
    size_ = o.size_;
    base_ = o.base_;
    mapped_ = o.mapped_;
    fd_ = o.fd_;
    copy_ = std::move(o.copy_);
    o.map_ = nullptr;
    o.base_ = nullptr;
    o.fd_ = -1;
  }
  return *this;
}

FileText::~FileText() { release(); }

void FileText::release() {
  if (base_) {
    forgetMapped(base_);
    ::munmap(base_, mapped_);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  map_ = nullptr;
  base_ = nullptr;
  copy_.clear();
}

bool FileText::open(const std::string& path, std::string& error) {
  release();
  int fd = openRead(path, error);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      ::madvise(p, size, MADV_SEQUENTIAL);
      fd_ = fd;
      map_ = static_cast<const char*>(p);
      size_ = size;
      base_ = p;
      mapped_ = size;
      noteMapped(p, size);
      return true;
    }
  }
  return readAll(fd, path, copy_, error);
}

bool FileText::shortened() const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < size_;
}

bool FileText::copy(const std::string& path, std::string& error) {
  release();
  int fd = openRead(path, error);
  if (fd < 0) return false;
  struct stat st;
  constexpr size_t kLargePage = size_t(2) << 20;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) >= kLargePage) {
    // Fresh anonymous memory aligned to large pages, filled in one go before the read.
    const size_t size = static_cast<size_t>(st.st_size);
    const size_t length = (size + kLargePage - 1) & ~(kLargePage - 1);
    void* p = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      char* raw = static_cast<char*>(p);
      char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1));
      if (aligned > raw) ::munmap(raw, static_cast<size_t>(aligned - raw));
      if (size_t tail = static_cast<size_t>(raw + length + kLargePage - (aligned + length))) ::munmap(aligned + length, tail);
      ::madvise(aligned, length, MADV_HUGEPAGE);
      ::madvise(aligned, length, MADV_POPULATE_WRITE);
      base_ = aligned;
      mapped_ = length;
      size_t got = 0;
      while (got < size) {
        ssize_t n = ::read(fd, aligned + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          int e = errno;
          ::close(fd);
          release();
          error = osError("read", path, e);
          return false;
        }
        if (n == 0) break;  // shortened meanwhile: what was there
        got += static_cast<size_t>(n);
      }
      ::close(fd);
      ::mprotect(aligned, length, PROT_READ);
      map_ = aligned;
      size_ = got;
      return true;
    }
  }
  return readAll(fd, path, copy_, error);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void writeStderr(std::string_view text) { writeAll(2, text); }

}  // namespace quilvaron::util
