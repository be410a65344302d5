#include "util/fileio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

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

// Reads the open fd to its end into out and closes it.
bool readAll(int fd, const std::string& path, std::string& out, std::string& error) {
  out.clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<size_t>(st.st_size));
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

FileText::FileText(FileText&& o) noexcept : map_(o.map_), size_(o.size_), copy_(std::move(o.copy_)) {
  o.map_ = nullptr;
}

FileText& FileText::operator=(FileText&& o) noexcept {
  if (this != &o) {
    release();
    map_ = o.map_;
    size_ = o.size_;
    copy_ = std::move(o.copy_);
    o.map_ = nullptr;
  }
  return *this;
}

FileText::~FileText() { release(); }

void FileText::release() {
  if (map_) ::munmap(const_cast<char*>(map_), size_);
  map_ = nullptr;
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
      ::close(fd);
      map_ = static_cast<const char*>(p);
      size_ = size;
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

}  // namespace util
