#include "tools/common/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "util/fileio.h"

namespace tools {
namespace {

// The temporary file a signal handler removes: a fixed buffer, since the handler may only
// make async-signal-safe calls.
char pendingPath[4096];
std::atomic<bool> pending{false};

void removePending(int sig) {
  if (pending.exchange(false)) ::unlink(pendingPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watchSignals() {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = removePending;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    pending = false;
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool ReplacementFile::openInPlace(bool throughLink, std::string& error) {
  int fd;
  do fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = quilvaron::util::osError("open", target_, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {  // replaced meanwhile
    ::close(fd);
    error = quilvaron::util::osError("open", target_, EINVAL);
    return false;
  }
  fd_ = fd;
  return true;
}

bool ReplacementFile::open(std::string& error) {
  // What the target is decides how it is written: replaced, written in place, or refused.
  struct stat existing {};
  const bool exists = ::lstat(target_.c_str(), &existing) == 0;  // when absent, the create says why
  const char* refusal = nullptr;
  if (exists && S_ISLNK(existing.st_mode)) {
    struct stat to {};
    if (::stat(target_.c_str(), &to) == 0 && (S_ISCHR(to.st_mode) || S_ISFIFO(to.st_mode)))
      return openInPlace(true, error);
    refusal = "is a symbolic link";
  } else if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
    return openInPlace(false, error);
  } else if (exists && S_ISDIR(existing.st_mode)) {
    refusal = "is a directory";
  } else if (exists && !S_ISREG(existing.st_mode)) {
    refusal = "not a regular file, FIFO or character device";
  }
  if (refusal) {
    error = "-o " + target_ + ": " + refusal;
    return false;
  }

  std::string folder = folderOf(target_);
  size_t slash = target_.rfind('/');
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (folder.size() + base.size() + 32 >= sizeof pendingPath) {
    error = quilvaron::util::osError("open", target_, ENAMETOOLONG);
    return false;
  }
  watchSignals();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = quilvaron::util::osError("open", name, errno);
      return false;
    }
    fd_ = fd;
    temp_ = name;
    std::memcpy(pendingPath, name.c_str(), name.size() + 1);
    pending = true;
    if (exists) {
      // The owner first: a change of owner clears the set-user-ID and set-group-ID bits that
      // the mode then sets again. Only root may give a file away; others may still keep the
      // group when they belong to it; a change refused stays undone.
      if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0)
        [[maybe_unused]] int kept = ::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid);
      ::fchmod(fd_, existing.st_mode & 07777);
    }
    return true;
  }
  error = quilvaron::util::osError("open", target_, EEXIST);
  return false;
}

bool ReplacementFile::commit(std::string& error) {
  int fd = fd_;
  fd_ = -1;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some special file systems cannot sync
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    error = quilvaron::util::osError("write", target_, err);
    discard();
    return false;
  }
  if (temp_.empty()) return true;  // written in place
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = quilvaron::util::osError("rename", target_, errno);
    discard();
    return false;
  }
  pending = false;
  temp_.clear();
  return true;
}

}  // namespace tools
