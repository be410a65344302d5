// The buffered output stream that rendering writes into.
//
// Contract: write() appends to an in-memory buffer and hands full buffers (64 KiB) to the
// sink; flush() hands over the rest. Once the sink refuses a write the stream is failed:
// error() holds the sink's text ("write PATH: reason") and every later write returns false.
// The owner must flush() before reporting anything, so the file holds every byte rendered
// before a failure. An output into a caller's string (AppendOutput) has no buffer of its
// own: it writes into the string's storage, sized ahead, and flush() (or its end) cuts the
// string to what was written; its sink is never called.
//
// A write is a copy into room already there, inline: the buffer's size is set ahead of the
// writes (free room is [cur_, end_) inside *buf_), and settled at flush.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quilvaron::tmpl {

class Output {
 public:
  Output() : buf_(&own_) { cur_ = end_ = own_.data(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  virtual ~Output() {
    if (direct_) settle();
  }

  bool write(std::string_view s) {
    if (!failed_ && static_cast<size_t>(end_ - cur_) >= s.size()) {
      copy(cur_, s.data(), s.size());
      cur_ += s.size();
      return true;
    }
    return writeSlow(s);
  }
  bool flush() {
    if (failed_) return false;
    if (direct_) {
      settle();
    } else if (cur_ != buf_->data()) {
      if (!sink(std::string_view(buf_->data(), used()))) failed_ = true;
      cur_ = buf_->data();
    }
    return !failed_;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 protected:
  // Appends everything written to text itself (after what it holds), never clearing it.
  explicit Output(std::string& text) : buf_(&text), direct_(true) { cur_ = end_ = text.data() + text.size(); }
  // Writes all of data, or sets error_ and returns false.
  virtual bool sink(std::string_view data) = 0;
  std::string error_;

 private:
  static constexpr size_t kLimit = 1 << 16;
  // Most pieces are short (a name, a number, the text between two actions): up to 16 bytes
  // are copied inline, as two overlapping words, without a call.
  static void copy(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }
  size_t used() const { return static_cast<size_t>(cur_ - buf_->data()); }
  // Sizes the buffer for `more` bytes beyond those written: twice over, or up to four times
  // that where the string already has the room (a string reused for many renderings), so
  // this stays rare; never far beyond what is written, as the new room is filled with zeros.
  void grow(size_t more) {
    size_t n = used();
    size_t size = std::max({n + more, 2 * buf_->size(), size_t(256)});
    if (buf_->capacity() > size) size = std::min(buf_->capacity(), 4 * size);
    if (!direct_) size = std::min(size, std::max(kLimit, n + more));
    buf_->resize(size);
    cur_ = buf_->data() + n;
    end_ = buf_->data() + buf_->size();
  }
  // Cuts the string to what was written; the next write sizes it again.
  void settle() {
    buf_->resize(used());
    cur_ = end_ = buf_->data() + buf_->size();
  }
  // Out of line, so the inline fast path above needs no saved registers.
  [[gnu::noinline]] bool writeSlow(std::string_view s) {
    if (failed_) return false;
    if (!direct_ && used() + s.size() > kLimit) {
      if (!flush()) return false;
      if (s.size() >= kLimit) {
        if (!sink(s)) failed_ = true;
        return !failed_;
      }
    }
    grow(s.size());
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
    return true;
  }
  std::string own_;
  std::string* buf_;   // own_, or the string written into directly
  char* cur_;          // where the next byte goes
  char* end_;          // the end of the room sized ahead
  bool direct_ = false;
  bool failed_ = false;
};

// Appends the rendering to a caller's string as it goes.
class AppendOutput final : public Output {
 public:
  explicit AppendOutput(std::string& text) : Output(text) {}
 protected:
  bool sink(std::string_view) override { return true; }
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
