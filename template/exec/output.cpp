/*
 * Writes rendered output to a file descriptor, retrying interrupted writes and keeping an OS error
 * message when a write fails.
 */
#include "template/exec/output.h"

#include <cerrno>
#include <unistd.h>

#include "util/fileio.h"

namespace quilvaron::tmpl {

bool FdOutput::sink(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = util::osError("write", path_, errno);
      return false;
    }
    // A short write leaves the remainder for the next pass, so the loop ends only when all data is
    // written.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace quilvaron::tmpl
