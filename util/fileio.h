// Whole-file reading, unbuffered writing and operating-system error texts.
//
// Error texts follow one form everywhere in the program: the operation word, a space,
// the path as given, ": " and the system's lower-case description of errno
// ("open quilvaron/x.go: no such file or directory", "read schemas: is a directory").
#pragma once
#include <string>
#include <string_view>

namespace quilvaron::util {

// The standard description of an errno value, all in lower case.
std::string osErrorText(int err);

// "OP PATH: description" for the given errno value.
std::string osError(std::string_view op, std::string_view path, int err);

// Reads the file at path whole into out. On failure returns false and sets error to
// "open PATH: ..." (cannot open) or "read PATH: ..." (opened but cannot be read,
// e.g. a directory).
bool readFile(const std::string& path, std::string& out, std::string& error);

// Reads standard input to its end into out and closes it; on failure returns false with
// error "read standard input: ...".
bool readStandardInput(std::string& out, std::string& error);

// A whole file's bytes held read-only for as long as the object lives. Move-only.
// open() maps a regular file (the kernel fills the pages in one go and is told they are read
// in order) and reads anything else into memory; what another process writes into a mapped
// file shows through, and reading pages that another process cut off raises SIGBUS (see
// reportShortenedInputs). The part of the last page that a shortening cut off reads as zero
// bytes instead: a reader that finds its input malformed asks shortened() whether that is
// why.
// copy() reads the file into memory of its own instead, so that nothing done to the file
// afterwards changes the bytes; a large file goes into fresh memory laid out in large pages,
// which the kernel fills far faster than page by page.
class FileText {
 public:
  FileText() = default;
  FileText(FileText&& o) noexcept;
  FileText& operator=(FileText&& o) noexcept;
  ~FileText();
  // Both fail as readFile does, with the same texts.
  bool open(const std::string& path, std::string& error);
  bool copy(const std::string& path, std::string& error);
  std::string_view view() const { return map_ ? std::string_view(map_, size_) : std::string_view(copy_); }
  // True when the mapped file is now shorter than the bytes view() shows: another process
  // cut it off after open(). Always false for bytes held in memory of its own.
  bool shortened() const;

 private:
  void release();
  const char* map_ = nullptr;  // the bytes, inside the mapping [base_, base_ + mapped_)
  size_t size_ = 0;
  void* base_ = nullptr;
  size_t mapped_ = 0;
  int fd_ = -1;  // the mapped file, kept open so that shortened() can ask for its size
  std::string copy_;
};

// The line that reports an input shortened while it was read, newline included.
extern const char kShortenedInputLine[];

// For a program's main(): a SIGBUS raised by reading a part of a mapped FileText that another
// process cut off then ends the process with status 1 and kShortenedInputLine; any other
// SIGBUS takes its default action.
void reportShortenedInputs();

// For every program's main(): SIGXFSZ is ignored, so that a write beyond the file size limit
// fails with "file too large" and is reported like any other write error (a temporary file
// removed, the exit status the program gives a failed write) instead of ending the process.
// Apart from this and reportShortenedInputs, nothing in the library changes how a signal is
// handled.
void ignoreFileSizeSignal();

// Writes all of data to fd, retrying short writes; false on a write error (errno is set).
bool writeAll(int fd, std::string_view data);

// Writes one report to standard error in a single piece (no buffering, no interleaving).
void writeStderr(std::string_view text);

}  // namespace quilvaron::util
