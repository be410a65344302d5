// The generic document tree, kind names and number conversion.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "json/json.h"
#include "json/scan.h"

namespace quilvaron::json {

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "null";
}

bool parse(std::string_view text, Value& out, std::string& error) {
  if (!check(text, error)) return false;
  // Built with an explicit stack of open containers: depth never reaches the call stack.
  struct Frame {
    Value value;
    std::string key;  // the member being read, for objects
  };
  std::vector<Frame> open;
  Reader r(text);
  out = Value();
  auto place = [&](Value&& v) {
    if (open.empty()) {
      out = std::move(v);
    } else if (open.back().value.kind == Kind::Array) {
      open.back().value.items.push_back(std::move(v));
    } else {
      Frame& f = open.back();
      f.value.members.emplace_back(std::move(f.key), std::move(v));
    }
  };
  for (;;) {
    // Read the value at the cursor.
    Value v;
    v.kind = r.peek();
    switch (v.kind) {
      case Kind::Object: r.beginObject(); break;
      case Kind::Array: r.beginArray(); break;
      case Kind::String: r.readString(v.text); break;
      case Kind::Number: v.text = r.readNumber(); break;
      case Kind::Bool: v.boolean = r.readBool(); break;
      case Kind::Null: r.readNull(); break;
    }
    if (v.kind == Kind::Object || v.kind == Kind::Array)
      open.push_back(Frame{std::move(v), {}});
    else
      place(std::move(v));
    // Close finished containers until one has another entry to read.
    for (;;) {
      if (open.empty()) return true;
      Frame& f = open.back();
      bool more = f.value.kind == Kind::Object ? r.nextMember(f.key) : r.nextElement();
      if (more) break;
      Value done = std::move(f.value);
      open.pop_back();
      place(std::move(done));
    }
  }
}

bool toDouble(std::string_view literal, double& out) {
  double exactValue = 0;
  bool exact = false;
  if (scanNumber(literal, exactValue, exact) == literal.size() && exact) {
    out = exactValue;
    return true;
  }
  const char* first = literal.data();
  const char* last = first + literal.size();
  auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: strtod tells overflow (infinity) from underflow (zero or a subnormal,
  // correctly rounded).
  std::string copy(literal);
  double v = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

}  // namespace quilvaron::json
