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

// The lock file of a folder that cannot be locked itself. Output file names end in ".go", so
// it never meets one.
const std::string kLockFile = ".quilvaron-gen.lock";

// Opens the folder's lock file, creating it when create is set; -1 with errno set when it
// cannot. Like an output file it is never reached through a link and only ever a regular file.
// Write access is asked for first, since some network file systems lock only files open for
// writing; read access is enough elsewhere, and all that a file made by another user allows.
int openLockFile(int dir, bool create) {
  if (int err = unusable(dir, kLockFile, false)) {
    errno = err;
    return -1;
  }
  const int flags = O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd = retryOpenAt(dir, kLockFile.c_str(), O_WRONLY | flags, 0666);
  if (fd < 0 && errno == EACCES) fd = retryOpenAt(dir, kLockFile.c_str(), O_RDONLY | flags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Takes an exclusive lock on fd; 0, or the errno of a lock that cannot be had. A lock held by
// another run is tried again for about 200 ms, so a short overlap goes unremarked; then the
// run says once (announced) that it waits, and waits.
int takeLock(int fd, const std::string& folder, bool& announced) {
  for (int tries = 0;; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (tries == 20) break;
    ::usleep(10000);
  }
  if (!announced) quilvaron::util::writeStderr("waiting for another run to finish writing " + folder + "/\n");
  announced = true;
  int r;
  do r = ::flock(fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

}  // namespace

OutputFolder::~OutputFolder() {  // closing releases the locks
  if (lockFd_ >= 0) ::close(lockFd_);
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFolder::openLocked(const std::string& path, std::string& error) {
  fd_ = retryOpenAt(AT_FDCWD, name_.c_str(), O_RDONLY | O_DIRECTORY);
  const bool readable = fd_ >= 0;
  if (!readable && errno == EACCES) fd_ = retryOpenAt(AT_FDCWD, name_.c_str(), O_PATH | O_DIRECTORY);
  if (fd_ < 0) {
    error = quilvaron::util::osError("open", path, errno);
    return false;
  }
  bool announced = false;
  int err = readable ? takeLock(fd_, name_, announced) : EBADF;  // a descriptor for a path only
  const bool folderLocked = err == 0;
  // Without the folder's lock the lock file is made and locked; with it, a lock file that runs
  // of the other kind made is locked as well where it can be.
  lockFd_ = openLockFile(fd_, !folderLocked);
  if (lockFd_ >= 0) {
    int fileErr = takeLock(lockFd_, name_, announced);
    if (!folderLocked) err = fileErr;  // the file's lock is the run's lock
  } else if (!folderLocked) {
    err = errno;
  }
  if (err == 0) return true;
  error = quilvaron::util::osError("lock", name_, err);
  if (lockFd_ >= 0) ::close(lockFd_);
  ::close(fd_);
  lockFd_ = fd_ = -1;
  return false;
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

  if (fd_ < 0 && !openLocked(path, error)) return -1;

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
  int fd = err ? -1 : retryOpenAt(dir, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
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
