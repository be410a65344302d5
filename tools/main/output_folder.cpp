#include "tools/main/output_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fileio.h"

namespace qvgen {

namespace {

int retryOpenAt(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Why an existing entry cannot be an output file or a folder on the way to one, or 0 when
// it is what it should be (or absent). A symbolic link is never followed below the folder.
int unusable(int dir, const std::string& name, bool folder) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;  // the open tells
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (folder) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

int OutputFolder::create(const std::string& path, std::string& error) {
  auto fail = [&](int err) {
    error = quilvaron::util::osError("open", path, err);
    return -1;
  };
  // The identifier in the file name comes from the schema; a path that climbs out of the
  // output folder is refused like a file that cannot be created.
  if (path.size() <= name_.size() || path.compare(0, name_.size(), name_) != 0 || path[name_.size()] != '/') {
    error = "open " + path + ": output path leaves the output directory";
    return -1;
  }
  // A NUL byte would silently cut the name short and write to another file.
  if (path.find('\0') != std::string::npos) return fail(EINVAL);

  if (fd_ < 0) {
    fd_ = retryOpenAt(AT_FDCWD, name_.c_str(), O_RDONLY | O_DIRECTORY);
    bool lockable = fd_ >= 0;
    if (fd_ < 0 && errno == EACCES) fd_ = retryOpenAt(AT_FDCWD, name_.c_str(), O_PATH | O_DIRECTORY);
    if (fd_ < 0) return fail(errno);
    if (lockable) {
      int r;
      do r = ::flock(fd_, LOCK_EX);
      while (r != 0 && errno == EINTR);
    }
  }

  // Walk the folders of the path one at a time from the output folder's descriptor.
  int dir = fd_;
  auto closeDir = [&] {
    if (dir != fd_) ::close(dir);
  };
  size_t start = name_.size() + 1;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string part = path.substr(start, slash - start);
    int err = unusable(dir, part, true);
    int next = err ? -1 : retryOpenAt(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0 && !err) err = errno == ENOTDIR ? unusable(dir, part, true) : errno;
    closeDir();
    if (next < 0) return fail(err ? err : ENOTDIR);
    dir = next;
  }

  // The file: checked first, so a FIFO or a device is never opened for writing; opened without
  // blocking and without following a link; checked again on the descriptor in case the entry
  // was replaced in between (truncation affects only a regular file).
  std::string file = path.substr(start);
  int err = unusable(dir, file, false);
  int fd = err ? -1 : retryOpenAt(dir, file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0 && !err) err = errno;
  closeDir();
  if (fd < 0) return fail(err);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace qvgen
