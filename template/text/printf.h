// Text forms of values and formatted printing.
//
// Contract: every function appends to the caller's buffer and never fails; a format that
// does not fit its operands shows error markers ("%!d(MISSING)", ...) inside the text.
// Operands are values as functions receive them: Nothing stands for nil; a Slot is
// formatted as the value it holds (an empty one as nil); Absent is treated like Nothing.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "template/text/forms.h"
#include "template/value/value.h"
#include "util/limits.h"

namespace quilvaron::tmpl {

// The default text form (verb v) of one value.
void formatValue(std::string& out, const Value& v);
inline std::string formatValue(const Value& v) {
  std::string s;
  formatValue(s, v);
  return s;
}

// The print rule: a space between two neighbours when neither is text.
void formatPrint(std::string& out, std::span<const Value> args);
// The println rule: always one space between neighbours, and a final line feed.
void formatPrintln(std::string& out, std::span<const Value> args);
// The largest width, precision or operand index a printf format may give.
inline constexpr size_t kMaxFormatNumber = limits::kMaxFormatNumber;
// Reads the decimal digits of s[i, end) into num, as the format rule reads a width, a
// precision or an operand index. A number growing past kMaxFormatNumber gives up: nothing is
// read and i moves to end.
bool parseFormatNumber(std::string_view s, size_t& i, size_t end, size_t& num);
// The format rule of printf.
void formatPrintf(std::string& out, std::string_view format, std::span<const Value> args);

}  // namespace quilvaron::tmpl
