// The wire of the language server: messages framed by a Content-Length header (JSON-RPC over
// standard input and output), and the JSON text the server writes.
//
// Contract: MessageReader::next() reads one message body from its descriptor: header lines
// up to an empty line, of which Content-Length is required and Content-Type ignored. It
// returns Status::Message with the body, Status::End at the end of input (or a read error),
// or Status::Malformed when the headers are unusable or the body is longer than kMaxBody;
// after Malformed the reader has skipped what it could and the stream may go on.
// writeMessage() frames a body and writes it whole. idText() reads a message's id as sent.
// member() and textOf() read a decoded message. JsonWriter builds JSON text from calls in
// document order; text values are written by tools::appendJsonString.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <quilvaron/template.h>

#include "tools/common/json_text.h"

namespace lsp {

inline constexpr size_t kMaxBody = size_t(64) << 20;

class MessageReader {
 public:
  explicit MessageReader(int fd) : fd_(fd) {}
  enum class Status { Message, End, Malformed };
  Status next(std::string& body);
  // Whether bytes already read wait in the buffer (next() may then answer without reading).
  bool buffered() const { return at_ < buf_.size(); }

 private:
  bool fill();  // reads more bytes into buf_; false at the end of input
  int fd_;
  std::string buf_;
  size_t at_ = 0;
};

bool writeMessage(int fd, std::string_view body);

// The id of a JSON-RPC message as the JSON text the client sent (of any kind, white space and
// escapes as they were; bytes that are not valid UTF-8 become U+FFFD), so a reply carries it
// back unchanged; of a repeated "id" the last, as the decoder keeps. Empty when the message
// is no object or has no id. body must be a JSON text that decodes.
std::string idText(std::string_view body);

// The member key of an object (a JSON null read as absent); absent for anything else.
inline quilvaron::Value member(const quilvaron::Value& v, std::string_view key) {
  quilvaron::Value o = v.open();
  return o.kind() == quilvaron::Kind::JsonMap ? o.get(key).open() : quilvaron::Value();
}

// A text value's text; empty for anything else.
inline std::string textOf(const quilvaron::Value& v) {
  return v.kind() == quilvaron::Kind::Text ? std::string(v.asText()) : std::string();
}

using tools::appendJsonString;
using tools::appendJsonText;

class JsonWriter {
 public:
  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  JsonWriter& key(std::string_view k);
  JsonWriter& text(std::string_view s);
  JsonWriter& number(long long n);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  JsonWriter& raw(std::string_view json);  // an already encoded value
  const std::string& str() const { return out_; }

 private:
  JsonWriter& open(char c);
  JsonWriter& close(char c);
  void separate();
  std::string out_;
  bool first_ = true;  // no value yet in the current container
  bool afterKey_ = false;
};

}  // namespace lsp
