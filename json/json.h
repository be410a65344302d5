// A small JSON reader: syntax check of the whole text, then a generic document tree.
//
// Contract:
//  - parse() first checks the whole text against the JSON grammar (RFC 8259; whitespace is
//    space, tab, CR, LF only). A syntax fault yields "invalid character 'X' CONTEXT" and an
//    early end (or a text of only whitespace) yields "unexpected end of JSON input"; nothing
//    is built then.
//  - Nesting deeper than kMaxDepth arrays/objects is refused with the error
//    "exceeded max nesting depth of 10000", so no input can exhaust the stack.
//  - Strings are decoded: escapes resolved, a \u surrogate pair joined, any other \u surrogate
//    becomes U+FFFD, and each byte at which no valid UTF-8 sequence starts becomes U+FFFD.
//  - Numbers keep their literal text; converting them is up to the consumer.
//  - Object members stay in document order, repeated keys included.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

inline constexpr int kMaxDepth = 10000;

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // String: the decoded text; Number: the literal as written
  std::vector<Value> items;                            // Array elements
  std::vector<std::pair<std::string, Value>> members;  // Object members, document order
};

// Decodes text into out. Returns false and sets error on failure (out is then unspecified).
bool parse(std::string_view text, Value& out, std::string& error);

// The kind word used in decoding messages: "null", "bool", "number", "string", "array", "object".
const char* kindName(Kind k);

// Reads a JSON number literal as the nearest double (ties to even). Returns false when the
// magnitude is too large for a double; a too-small magnitude reads as zero or a subnormal.
bool toDouble(std::string_view literal, double& out);

}  // namespace json
