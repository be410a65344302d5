/*
 * Carries the language server's messages over a file descriptor and builds the JSON it sends back.
 * MessageReader keeps the bytes it has read in buf_, and at_ marks the first byte not yet used.
 * next() takes header lines, then the body, from the buffer, and calls fill() only when the buffer
 * runs short. The buffer is emptied whenever at_ reaches its end, so it holds at most one
 * unfinished message and one chunk. JsonWriter appends each token to one string, and its flags
 * first_ and afterKey_ decide where commas go, so calls must come in the order of the document.
 */
#include "tools/lsp/protocol.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "json/json.h"

namespace lsp {

namespace {

// Folds ASCII letters only, so "Content-Length" and "content-length" match. Strings of different
// lengths never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Throws the buffer away only when every byte has been used, so bytes of a message still being
// read are kept. Each call adds the result of one read(), retrying after a signal, and returns
// false at end of input or on an error.
bool MessageReader::fill() {
  if (at_ > 0 && at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  }
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// Scans header lines from at_ until the empty line, then reads exactly the number of bytes that
// Content-Length gives, taking buffered bytes first and calling fill() for the rest.
MessageReader::Status MessageReader::next(std::string& body) {
  // Headers: lines ending in "\r\n" (a bare "\n" is taken too), then an empty line.
  long long length = -1;
  bool bad = false;
  for (;;) {
    size_t eol = buf_.find('\n', at_);
    while (eol == std::string::npos) {
      // More than 8192 buffered bytes with no newline cannot be a header, so they are all marked
      // as used.
      if (buf_.size() - at_ > 8192) return at_ = buf_.size(), Status::Malformed;  // no header is that long
      if (!fill()) return Status::End;
      eol = buf_.find('\n', at_);
    }
    std::string_view line(buf_.data() + at_, eol - at_);
    at_ = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // Once a header has been seen, or a bad line has set bad, the empty line ends the header
      // block.
      if (length < 0 && !bad) continue;  // blank lines before any header are skipped
      break;
    }
    size_t colon = line.find(':');
    // A line without a colon does not stop the loop, so the rest of the header block up to its
    // empty line is still used up.
    if (colon == std::string_view::npos) {
      bad = true;
      continue;
    }
    std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Content-Type and any other header are passed over.
    if (!equalsIgnoringCase(name, "content-length")) continue;
    // At most twelve digits, so the value cannot overflow; a longer one is no length to read.
    bool digits = !value.empty() && value.size() <= 12;
    for (char c : value)
      if (c < '0' || c > '9') digits = false;
    if (!digits) {
      bad = true;
      continue;
    }
    length = 0;
    // Builds the number from its digits, so "123" gives 123; if Content-Length appears twice, the
    // last one counts.
    for (char c : value) length = length * 10 + (c - '0');
  }
  if (bad || length < 0) return Status::Malformed;
  const auto size = static_cast<size_t>(length);
  const bool tooLong = size > kMaxBody;
  // A body too long to keep is read and dropped, so the stream stays in step.
  size_t left = size;
  body.clear();
  while (left > 0) {
    // If input ends in the middle of a body, the result is End, not a partial message.
    if (at_ == buf_.size() && !fill()) return Status::End;
    size_t take = std::min(left, buf_.size() - at_);
    if (!tooLong) body.append(buf_, at_, take);
    at_ += take;
    left -= take;
  }
  // Resets the buffer once it is fully used, so it does not keep growing over a long session.
  if (at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  }
  return tooLong ? Status::Malformed : Status::Message;
}

// Returns the source text of the id value, cut from body by reader offsets, so a reply can echo it
// exactly as sent.
std::string idText(std::string_view body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // the decoder skips one
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  quilvaron::json::Reader r(body);
  // A body that is not a JSON object has no id, so the result is "".
  if (r.peek() != quilvaron::json::Kind::Object) return "";
  r.beginObject();
  std::string_view key, id;
  std::string scratch;
  bool found = false;
  // Every member's value is skipped whole, so the offsets move past nested values no matter what
  // kind they are.
  while (r.nextMember(key, scratch)) {
    const bool isId = key == "id";
    r.peek();  // past the white space before the value
    const size_t from = r.offset();
    r.skip();
    if (isId) {
      id = body.substr(from, r.offset() - from);  // a repeated key: the last wins, as decoded
      found = true;
    }
  }
  std::string out;
  // When no id was found, out stays empty, and errorResponse() writes null in its place.
  if (found) appendJsonText(out, id);
  return out;
}

// Puts the header and the body in one buffer, then writes in a loop because write() may take fewer
// bytes than asked. A signal causes a retry; a zero count or an error returns false.
bool writeMessage(int fd, std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed.append(body);
  std::string_view rest = framed;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A value right after a key follows the colon and gets no comma; any other item gets a comma
// unless it is the first in its container.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) out_ += ',';
  first_ = false;
}

// An opening bracket is itself a value, so it is separated first; first_ then marks the new
// container as empty.
JsonWriter& JsonWriter::open(char c) {
  separate();
  out_ += c;
  first_ = true;
  return *this;
}

// Setting first_ to false gives the next sibling its comma: beginArray, beginObject, endObject,
// beginObject writes "[{},{".
JsonWriter& JsonWriter::close(char c) {
  out_ += c;
  first_ = false;
  return *this;
}

// afterKey_ keeps the value that follows from getting a comma after the colon.
JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  appendJsonString(out_, k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view s) {
  separate();
  appendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::number(long long n) {
  separate();
  out_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

// The text is appended as given, so the caller must pass one complete JSON value, such as an id
// returned by idText().
JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
  return *this;
}

}  // namespace lsp
