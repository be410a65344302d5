// The output folder of a run: the one way output files are created.
//
// Contract: create(path) takes the cleaned output path of a file (the folder's name, "/",
// then the file's path inside it) and returns a descriptor open for writing only on a
// regular file that it created or truncated to length zero, or -1 with error set to
// "open PATH: reason". The folder itself may be a symbolic link; below it no link is
// followed, neither for the folders of the path nor for the file: a link fails with "too
// many levels of symbolic links", an existing path that is not a regular file with "is a
// directory" or "invalid argument", before anything is opened for writing (a FIFO or a
// device is never opened in a way that blocks or writes). Every step goes through the
// descriptor of the folder before it, so a link swapped in between two steps is not followed
// either. A path outside the folder fails with "output path leaves the output directory".
//
// On its first creation the folder is opened and an exclusive advisory lock (flock) is taken
// on it, so runs that share a folder write their files one run after the other and never mix
// their bytes. A folder that can be searched but not read (or whose file system cannot lock a
// folder) is locked through the file .quilvaron-gen.lock inside it instead: created when
// missing (never through a link, only ever a regular file), kept, never removed; a run that
// locks the folder itself also locks that file when it exists, so both kinds of run take
// turns. A run that finds the lock held tries again for a short while, then writes the line
// "waiting for another run to finish writing NAME/" to standard error once and waits. The
// lock is held until the object is destroyed (or the process ends). When no lock can be had
// the folder is not used: create() fails with "lock NAME: reason".
#pragma once
#include <string>
#include <string_view>

namespace qvgen {

class OutputFolder {
 public:
  explicit OutputFolder(std::string_view name) : name_(name) {}
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  int create(const std::string& path, std::string& error);

 private:
  bool openLocked(const std::string& path, std::string& error);

  std::string name_;
  int fd_ = -1;      // the folder
  int lockFd_ = -1;  // its lock file, when one is locked
};

}  // namespace qvgen
