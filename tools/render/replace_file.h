// Replacing a file whole or not at all.
//
// Contract: open() creates a fresh temporary file beside the target (same folder, so the
// final rename stays on one file system), exclusively and with mode 0666 less the umask (an
// existing target's mode instead, when it has one). commit() syncs the temporary file and
// renames it over the target; until then the target is untouched. A ReplacementFile that is
// not committed removes its temporary file when destroyed, and so does a SIGHUP, SIGINT,
// SIGTERM or SIGPIPE that ends the process meanwhile. Error texts read "OP PATH: reason" with
// the target's path. One at a time per process.
#pragma once
#include <string>

namespace qvrender {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target) : target_(std::move(target)) {}
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  bool open(std::string& error);
  int fd() const { return fd_; }
  bool commit(std::string& error);

 private:
  void discard();
  std::string target_, temp_;
  int fd_ = -1;
};

}  // namespace qvrender
