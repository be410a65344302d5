// A small JSON reader: syntax check of the whole text, then either a generic document tree
// or a cursor that decodes the checked text in place.
//
// Contract:
//  - check() tests the whole text against the JSON grammar (RFC 8259; whitespace is space,
//    tab, CR, LF only) without building anything. A syntax fault yields
//    "invalid character 'X' CONTEXT" and an early end (or a text of only whitespace) yields
//    "unexpected end of JSON input". It never recurses.
//  - Nesting deeper than kMaxDepth arrays/objects is refused with the error
//    "exceeded max nesting depth of 10000", so no input can exhaust the stack.
//  - parse() = check() + building a Value tree; nothing is built when check() fails.
//  - Strings are decoded: escapes resolved, a \u surrogate pair joined, any other \u surrogate
//    becomes U+FFFD, and each byte at which no valid UTF-8 sequence starts becomes U+FFFD.
//  - Numbers keep their literal text; converting them is up to the consumer (toDouble).
//  - Object members stay in document order, repeated keys included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/scan.h"
#include "util/limits.h"

namespace quilvaron::json {

inline constexpr int kMaxDepth = limits::kMaxJsonDepth;

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // String: the decoded text; Number: the literal as written
  std::vector<Value> items;                            // Array elements
  std::vector<Member> members;  // Object members, document order
};

// One object member; declared after Value so that every standard library sees a complete type.
struct Member {
  std::string key;
  Value value;
  Member(std::string k, Value v) : key(std::move(k)), value(std::move(v)) {}
};

// Syntax check of the whole text. Returns false and sets error on the first fault.
bool check(std::string_view text, std::string& error);
// The same, with the byte offset of the fault in at (the end of the text for an early end).
bool check(std::string_view text, std::string& error, size_t& at);

// Decodes text into out. Returns false and sets error on failure (out is then unspecified).
bool parse(std::string_view text, Value& out, std::string& error);

// The kind word used in decoding messages: "null", "bool", "number", "string", "array", "object".
const char* kindName(Kind k);

// Reads a JSON number literal as the nearest double (ties to even). Returns false when the
// magnitude is too large for a double; a too-small magnitude reads as zero or a subnormal.
bool toDouble(std::string_view literal, double& out);

// Appends the decoded contents of the string literal starting at text[pos] (the opening
// quote) to out and returns the position after the closing quote; npos when the literal is
// not one of the grammar (a control byte, an unknown escape, no closing quote), out then
// holding part of it.
size_t decodeString(std::string_view text, size_t pos, std::string& out);

// The place of a value inside a document, written as a path from the root that a reader can
// follow: object keys joined by '.', array positions as [N] (from 0), e.g. properties.disk.type
// or enum[3]. A key that is empty, does not begin with an ASCII letter, '_' or '$', or holds
// anything but those, digits and '-' is written in brackets as a quoted JSON string, e.g.
// properties["a.b"]; inside the quotes control and invisible characters are escaped, so the
// path stays on one line and reads back to the same key. The root is the empty path.
// Keys are held as views: each must outlive its segment.
class Path {
 public:
  void pushKey(std::string_view key) { segs_.push_back({key, 0, true}); }
  void pushIndex(size_t index) { segs_.push_back({{}, index, false}); }
  void pop() { segs_.pop_back(); }
  bool empty() const { return segs_.empty(); }
  std::string str() const;

 private:
  struct Seg {
    std::string_view key;
    size_t index;
    bool isKey;
  };
  std::vector<Seg> segs_;
};

// A forward cursor over a text that passed check(): it reads the values in document order
// without building a tree. Every call must match the kind of the value at the cursor
// (use peek()); the object/array loops are:
//   r.beginObject(); while (r.nextMember(key)) { ...read or skip the value... }
//   r.beginArray();  while (r.nextElement())   { ...read or skip the element... }
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // kind of the next value
  Kind peek() {
    skipSpace();
    switch (s_[pos_]) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't': case 'f': return Kind::Bool;
      case 'n': return Kind::Null;
      default: return Kind::Number;
    }
  }
  void readString(std::string& out);    // out = the decoded text
  std::string_view readNumber();        // the literal as written
  // readNumber and toDouble at once: false when the literal is beyond the double range.
  bool readDouble(std::string_view& literal, double& out) {
    skipSpace();
    bool exact = false;
    size_t n = scanNumber(s_.substr(pos_), out, exact);
    literal = s_.substr(pos_, n);
    pos_ += n;
    return exact || toDouble(literal, out);
  }
  size_t offset() const { return pos_; }  // where the cursor stands
  bool readBool() {
    skipSpace();
    bool v = s_[pos_] == 't';
    pos_ += v ? 4 : 5;
    return v;
  }
  void readNull() {
    skipSpace();
    pos_ += 4;
  }
  void skip();                          // passes over the next value whole

  void beginObject() {
    skipSpace();
    ++pos_;
  }
  bool nextMember(std::string& key);    // false (and the '}' consumed) at the end
  // nextMember with the key as a view: into the text when the key holds no escape and is valid
  // UTF-8 (so decoding would not change it), else into scratch, which holds the decoded key.
  bool nextMember(std::string_view& key, std::string& scratch);
  // readString with the same choice of where the view points.
  std::string_view readStringView(std::string& scratch);
  void beginArray() {
    skipSpace();
    ++pos_;
  }
  // false (and the ']' consumed) at the end
  bool nextElement() {
    skipSpace();
    if (s_[pos_] == ']') {
      ++pos_;
      return false;
    }
    if (s_[pos_] == ',') ++pos_;
    return true;
  }

 private:
  // Most values follow their separator at once: only white space takes the loop.
  void skipSpace() {
    if (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) > ' ') return;
    skipSpaceRun();
  }
  void skipSpaceRun();
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace quilvaron::json
