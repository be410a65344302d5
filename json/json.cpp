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

// The exact value of most literals, found without the general conversion: when the digits,
// read as an integer w, need at most 53 bits and the power of ten p lies within 22 of zero,
// both w and 10^p are doubles exactly, so one multiplication or division rounds once and the
// result is the correctly rounded value.
size_t scanNumber(std::string_view s, double& out, bool& exact) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = s.data();
  const char* const end = p + s.size();
  auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  // The digits after leading zeros, read as one integer w (it wraps past 19 digits, when the
  // exact conversion no longer applies); scale is the power of ten w is short of.
  uint64_t w = 0;
  auto take = [&] {
    size_t n = digitRun(p, end, &w);
    p += n;
    return static_cast<ptrdiff_t>(n);
  };
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  while (p < end && *p == '0') ++p;
  ptrdiff_t digits = take(), scale = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    if (digits == 0)
      while (p < end && *p == '0') ++p;
    digits += take();
    scale = fraction - p;
  }
  bool fits = digits <= 19;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* first = p;
    ptrdiff_t e = 0;
    for (; digit(); ++p)
      if (p - first < 4) e = e * 10 + (*p - '0');
    if (p - first > 4) fits = false;
    scale += minus ? -e : e;
  }
  const size_t i = static_cast<size_t>(p - s.data());
  exact = fits && w <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22;
  if (exact) {
    double v = static_cast<double>(w);
    v = scale < 0 ? v / kPowers[-scale] : v * kPowers[scale];
    out = negative ? -v : v;
  }
  return i;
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
