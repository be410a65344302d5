// The buffered output stream that rendering writes into.
//
// Contract: write() appends to an in-memory buffer and hands full buffers to the sink;
// flush() hands over the rest. Once the sink refuses a write the stream is failed: error()
// holds the sink's text ("write PATH: reason") and every later write returns false. The
// owner must flush() before reporting anything, so the file holds every byte rendered
// before a failure.
#pragma once
#include <string>
#include <string_view>

namespace quilvaron::tmpl {

class Output {
 public:
  virtual ~Output() = default;

  bool write(std::string_view s) {
    if (failed_) return false;
    if (buf_.size() + s.size() > kLimit) return spill(s);
    buf_.append(s);
    return true;
  }
  bool flush() {
    if (failed_) return false;
    if (!buf_.empty()) {
      if (!sink(buf_)) failed_ = true;
      buf_.clear();
    }
    return !failed_;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 protected:
  // Writes all of data, or sets error_ and returns false.
  virtual bool sink(std::string_view data) = 0;
  std::string error_;

 private:
  static constexpr size_t kLimit = 1 << 16;
  bool spill(std::string_view s) {
    if (!flush()) return false;
    if (s.size() >= kLimit) {
      if (!sink(s)) failed_ = true;
      return !failed_;
    }
    buf_.append(s);
    return true;
  }
  std::string buf_;
  bool failed_ = false;
};

// Collects everything in a string (tests, benchmarks).
class StringOutput final : public Output {
 public:
  std::string text;
  const std::string& str() { flush(); return text; }
 protected:
  bool sink(std::string_view data) override { text.append(data); return true; }
};

// Writes to an open file descriptor; path names it in error texts. Does not close it.
class FdOutput final : public Output {
 public:
  FdOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FdOutput() override { flush(); }
 protected:
  bool sink(std::string_view data) override;
 private:
  int fd_;
  std::string path_;
};

}  // namespace quilvaron::tmpl
