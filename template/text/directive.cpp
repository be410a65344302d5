// The grammar of a format, read left to right in one pass:
//
//   format     := { text | directive }
//   directive  := "%" flags [index] width ["." [index] precision] [index] verb
//   flags      := { "#" | "0" | "+" | "-" | " " }
//   index      := "[" digits "]"     the 1-based operand for what follows; any index
//                                    switches off the EXTRA report at the end
//   width      := [digits] | "*"     "*" takes the width from the next operand
//   precision  := [digits] | "*"     "." with no digits means precision 0; the "." is read
//                                    only when a character follows it
//   verb       := one character      "%" prints itself and takes no operand
//
// Digits right after an index ("%[2]5d") and a "." right after one ("%[2].3d") spoil the
// index, as does an index naming no operand.
#include "template/text/directive.h"

#include <cstring>

#include "unicode/unicode.h"

namespace quilvaron::tmpl {

bool parseFormatNumber(std::string_view s, size_t& i, size_t end, size_t& num) {
  num = 0;
  bool isNum = false;
  size_t k = i;
  for (; k < end && s[k] >= '0' && s[k] <= '9'; ++k) {
    if (num > kMaxFormatNumber) {
      num = 0;
      i = end;
      return false;
    }
    num = num * 10 + static_cast<size_t>(s[k] - '0');
    isNum = true;
  }
  i = k;
  return isNum;
}

// An operand index "[n]" at the cursor: whether a well-formed one was read; one that names
// no operand spoils the directive.
bool DirectiveReader::index() {
  if (pos_ >= f_.size() || f_[pos_] != '[') return false;
  reordered_ = true;
  std::string_view rest = f_.substr(pos_);
  if (rest.size() >= 3) {
    size_t close = rest.find(']', 1);
    if (close != std::string_view::npos) {
      size_t j = 1, num;
      bool ok = parseFormatNumber(rest, j, close, num) && j == close;
      pos_ += close + 1;
      if (ok && num >= 1 && num <= n_) {
        next_ = num - 1;
        return true;
      }
      good_ = false;
      return ok;
    }
  }
  pos_ += 1;  // no closing bracket: reading goes on right after the "["
  good_ = false;
  return false;
}

// A width or precision at the cursor: "*" with the operand it takes, or digits (whether any
// were read).
bool DirectiveReader::amount(bool& isStar, size_t& operand, size_t& value) {
  if (pos_ < f_.size() && f_[pos_] == '*') {
    ++pos_;
    isStar = true;
    operand = star();
    return false;
  }
  return parseFormatNumber(f_, pos_, f_.size(), value);
}

bool DirectiveReader::next(Directive& d) {
  d = Directive{};
  if (ended_) return false;
  const void* pct = pos_ < f_.size() ? std::memchr(f_.data() + pos_, '%', f_.size() - pos_) : nullptr;
  size_t at = pct ? static_cast<size_t>(static_cast<const char*>(pct) - f_.data()) : f_.size();
  d.text = f_.substr(pos_, at - pos_);
  if (at >= f_.size()) {
    pos_ = at;
    ended_ = true;
    return false;
  }
  d.start = at;
  pos_ = at + 1;
  good_ = true;
  for (bool flags = true; flags && pos_ < f_.size();) {
    switch (f_[pos_]) {
      case '#': d.sharp = true; break;
      case '0': d.zero = !d.minus; break;
      case '+': d.plus = true; break;
      case '-': d.minus = true; d.zero = false; break;
      case ' ': d.space = true; break;
      default: flags = false; continue;
    }
    ++pos_;
  }
  bool afterIndex = index();
  d.widthPresent = amount(d.widthStar, d.widthOperand, d.width);
  if (d.widthStar)
    afterIndex = false;
  else if (afterIndex && d.widthPresent)
    good_ = false;
  if (pos_ + 1 < f_.size() && f_[pos_] == '.') {
    ++pos_;
    if (afterIndex) good_ = false;
    afterIndex = index();
    amount(d.precisionStar, d.precisionOperand, d.precision);
    if (d.precisionStar)
      afterIndex = false;
    else
      d.precisionPresent = true;  // no digits: precision 0
  }
  if (!afterIndex) index();
  if (pos_ >= f_.size()) {
    d.what = Directive::What::NoVerb;
    ended_ = true;
    return true;
  }
  d.verb = static_cast<unsigned char>(f_[pos_]);
  if (d.verb < 0x80) {
    ++pos_;
  } else {
    uni::Decoded vd = uni::decodeUtf8(f_.data() + pos_, f_.size() - pos_);
    d.verb = vd.cp;
    pos_ += vd.len ? vd.len : 1;
  }
  if (d.verb == '%') {
    d.what = Directive::What::Percent;
  } else if (!good_) {
    d.what = Directive::What::BadIndex;
  } else if (next_ >= n_) {
    d.what = Directive::What::Missing;
  } else {
    d.what = Directive::What::Operand;
    d.operand = next_++;
  }
  return true;
}

bool verbFits(char32_t verb, Type t) {
  if (verb == 'T') return true;
  if (verb == 'w') return false;
  if (verb == 'p') return t == Type::TextMap || t == Type::JsonMap || t == Type::JsonList;
  auto among = [verb](std::u32string_view verbs) { return verbs.find(verb) != std::u32string_view::npos; };
  switch (t) {
    case Type::Absent:
    case Type::Nothing: return verb == 'v';
    case Type::Bool: return among(U"tv");
    case Type::Int:
    case Type::Byte: return among(U"boOdxXcqUv");
    case Type::Double:
    case Type::Complex: return among(U"beEfFgGxXv");
    case Type::Text: return among(U"sqxXv");
    default: return true;  // containers and slots: decided element by element
  }
}

}  // namespace quilvaron::tmpl
