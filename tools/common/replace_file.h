// Replacing a file whole or not at all: quilvaron-render's -o and quilvaron-check -fix.
//
// Contract: open() looks at the target first. A target that does not exist or is a regular
// file is replaced: open() creates a fresh temporary file beside it (same folder, so the final
// rename stays on one file system), exclusively and with mode 0666 less the umask, or an
// existing target's mode and, where the user may give them, its owner and group. commit()
// syncs the temporary file and renames it over the target; until then the target is
// untouched. A ReplacementFile that is not committed removes its temporary file when
// destroyed, and so does a SIGHUP, SIGINT, SIGTERM or SIGPIPE that ends the process
// meanwhile. A character device or a FIFO, named or reached through a symbolic link, is
// written in place instead (opened for writing, which for a FIFO waits for a reader; nothing
// is renamed and nothing written can be taken back). Anything else is refused before any file
// is made: a symbolic link to anything else, a folder, a socket or a block device, with the
// texts "-o PATH: is a symbolic link", "-o PATH: is a directory" and "-o PATH: not a regular
// file, FIFO or character device" (-fix refuses these itself first). Other error texts read "OP PATH: reason", with the
// temporary file's path when it cannot be created and the target's path otherwise. One at a
// time per process.
#pragma once
#include <string>

namespace tools {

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
  bool openInPlace(bool throughLink, std::string& error);
  std::string target_, temp_;  // temp_ is empty when the target is written in place
  int fd_ = -1;
};

}  // namespace tools
