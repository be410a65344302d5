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
#include <vector>

#include "template/text/directive.h"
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
// The format rule of printf.
void formatPrintf(std::string& out, std::string_view format, std::span<const Value> args);

// An error marker formatted printing wrote: its text ("%!d(string=x)", "%!(EXTRA int=1)")
// and, for a verb that does not fit its operand, the operand's type name.
struct PrintedMarker {
  std::string text;
  std::string type;
};
// While one lives, every error marker formatted printing writes on this thread is also
// appended to `to` (rendering that reports every problem watches for them). Watches nest:
// the innermost one receives the markers. Plain formatting pays for this only when it
// writes a marker.
class MarkerWatch {
 public:
  explicit MarkerWatch(std::vector<PrintedMarker>& to);
  ~MarkerWatch();
  MarkerWatch(const MarkerWatch&) = delete;
  MarkerWatch& operator=(const MarkerWatch&) = delete;

 private:
  std::vector<PrintedMarker>* outer_;
};

}  // namespace quilvaron::tmpl
