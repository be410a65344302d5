// Reading a printf format into its directives, and which verbs print which kinds: the one
// reading that the printer formats by and the checker judges formats by.
//
// Contract: a DirectiveReader goes through a format once, left to right, for a given number of
// operands; each next() gives the plain text before the following directive and the directive
// itself: its flags, width and precision (a number, or "*" and the operand it takes), its
// verb and the operand it prints, or why it prints a marker instead (an operand index that is
// malformed or names no operand, no operand left, the format ending before the verb). Which
// operand each directive takes depends on the format and the number of operands alone, never
// on their values. Nothing allocates; any bytes are accepted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/value/value.h"

namespace quilvaron::tmpl {

// The largest width, precision or operand index a printf format may give.
inline constexpr size_t kMaxFormatNumber = limits::kMaxFormatNumber;
// Reads the decimal digits of s[i, end) into num, as the format rule reads a width, a
// precision or an operand index. A number growing past kMaxFormatNumber gives up: nothing is
// read and i moves to end.
bool parseFormatNumber(std::string_view s, size_t& i, size_t end, size_t& num);

struct Directive {
  enum class What : uint8_t {
    Percent,   // "%%": prints a percent sign, takes no operand
    Operand,   // prints operand `operand` with the verb
    BadIndex,  // an operand index is malformed or names no operand: %!V(BADINDEX)
    Missing,   // no operand left: %!V(MISSING)
    NoVerb,    // the format ends inside the directive: %!(NOVERB), and reading stops
  };
  static constexpr size_t kNoOperand = SIZE_MAX;

  std::string_view text;  // the plain text before the "%" (or after the last directive)
  size_t start = 0;       // offset of the "%"
  What what = What::Operand;
  char32_t verb = 0;
  size_t operand = kNoOperand;
  // Flags as they stand after reading: "-" cancels "0", and a "0" after "-" is ignored.
  bool sharp = false, zero = false, plus = false, minus = false, space = false;
  // A width or precision given as digits, and "*" ones with the operand each takes
  // (kNoOperand when none is left).
  bool widthPresent = false, precisionPresent = false;
  size_t width = 0, precision = 0;
  bool widthStar = false, precisionStar = false;
  size_t widthOperand = kNoOperand, precisionOperand = kNoOperand;
};

class DirectiveReader {
 public:
  DirectiveReader(std::string_view format, size_t operands) : f_(format), n_(operands) {}

  // The next directive; false when the format has none left, d.text then holding the rest.
  bool next(Directive& d);
  // An operand index was read: left-over operands are then not reported.
  bool reordered() const { return reordered_; }
  // The operand after the last one a directive took.
  size_t nextOperand() const { return next_; }

 private:
  bool index();
  bool amount(bool& isStar, size_t& operand, size_t& value);
  size_t star() { return next_ < n_ ? next_++ : Directive::kNoOperand; }

  std::string_view f_;
  size_t n_;
  size_t pos_ = 0, next_ = 0;
  bool good_ = true, reordered_ = false, ended_ = false;
};

// Whether the printer prints a value of type t with the verb without the bad-verb marker, as
// far as the type decides: a container formats each element with the verb, and is taken as
// fitting; absent stands for nil. (%q of an integer beyond U+10FFFF is the one case where the
// value decides further.)
bool verbFits(char32_t verb, Type t);

}  // namespace quilvaron::tmpl
