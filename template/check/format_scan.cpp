// Reading a printf format for the checker: which operand each conversion prints, which
// operands "*" takes, and where the printer writes a marker instead.
#include "template/check/parts.h"
#include "template/text/printf.h"
#include "unicode/unicode.h"

namespace quilvaron::tmpl::check {
namespace {

// Walks the format once: pos_ is the cursor, next_ the next operand to consume, good_ is reset per
// conversion, and reordered_ stays set once any "[" appears.
class Scanner {
 public:
  Scanner(std::string_view format, size_t operands) : f_(format), n_(operands) {}

  FormatScan run() {
    FormatScan scan;
    while (true) {
      size_t pct = f_.find('%', pos_);
      if (pct == std::string_view::npos) break;
      pos_ = pct + 1;
      Conversion c;
      c.start = pct;
      good_ = true;
      while (pos_ < f_.size() && (f_[pos_] == '#' || f_[pos_] == '0' || f_[pos_] == '+' || f_[pos_] == '-' ||
                                  f_[pos_] == ' '))
        ++pos_;
      bool afterIndex = index();
      size_t num;
      if (pos_ < f_.size() && f_[pos_] == '*') {
        ++pos_;
        star(c);
        afterIndex = false;
      } else if (parseFormatNumber(f_, pos_, f_.size(), num) && afterIndex) {
        good_ = false;
      }
      // A '.' counts as precision only if a character follows it; a trailing "." becomes the verb.
      if (pos_ + 1 < f_.size() && f_[pos_] == '.') {
        ++pos_;
        // An index directly before '.' spoils it too, so "%[1].2f" is BadIndex.
        if (afterIndex) good_ = false;
        afterIndex = index();
        if (pos_ < f_.size() && f_[pos_] == '*') {
          ++pos_;
          star(c);
          afterIndex = false;
        } else {
          parseFormatNumber(f_, pos_, f_.size(), num);
        }
      }
      // Reads an index just before the verb unless one was already read, as in "%.2[1]f".
      if (!afterIndex) index();
      // The format ended before a verb: record NoVerb and stop scanning.
      if (pos_ >= f_.size()) {
        c.what = Conversion::What::NoVerb;
        scan.conversions.push_back(std::move(c));
        break;
      }
      uni::Decoded d = uni::decodeUtf8(f_.data() + pos_, f_.size() - pos_);
      c.verb = d.cp;
      // A zero-length decode still advances one byte, so the loop always progresses.
      pos_ += d.len ? d.len : 1;
      if (c.verb == '%') {
        c.what = Conversion::What::Percent;
      } else if (!good_) {
        c.what = Conversion::What::BadIndex;
      } else if (next_ >= n_) {
        // E.g. "%d %d" with one operand: the second conversion is Missing.
        c.what = Conversion::What::Missing;
      } else {
        c.operand = next_++;
      }
      scan.conversions.push_back(std::move(c));
    }
    scan.reordered = reordered_;
    // One past the last operand consumed, which lets the caller tell whether operands were left
    // over.
    scan.next = next_;
    return scan;
  }

 private:
  // An operand index "[n]" at the cursor: whether a good one was read; a bad one spoils
  // the conversion.
  bool index() {
    if (pos_ >= f_.size() || f_[pos_] != '[') return false;
    reordered_ = true;
    std::string_view rest = f_.substr(pos_);
    // "[n]" needs at least three characters; shorter or unclosed, only the '[' is consumed and the
    // conversion is spoiled.
    if (rest.size() >= 3) {
      size_t close = rest.find(']', 1);
      if (close != std::string_view::npos) {
        size_t j = 1, num;
        bool ok = parseFormatNumber(rest, j, close, num) && j == close;
        pos_ += close + 1;
        // Indexes are 1-based: with two operands, "[2]" sets next_ to 1.
        if (ok && num >= 1 && num <= n_) {
          next_ = num - 1;
          return true;
        }
        good_ = false;
        // An out-of-range but well-formed index still counts as read, though the conversion is
        // spoiled.
        return ok;
      }
    }
    pos_ += 1;
    good_ = false;
    return false;
  }

  // Each "*" consumes the next operand, or kNoOperand once none are left.
  void star(Conversion& c) { c.stars.push_back(next_ < n_ ? next_++ : Conversion::kNoOperand); }

  std::string_view f_;
  size_t n_;
  size_t pos_ = 0, next_ = 0;
  bool good_ = true, reordered_ = false;
};

}  // namespace

FormatScan scanFormat(std::string_view format, size_t operands) { return Scanner(format, operands).run(); }

bool verbFits(char32_t verb, Type t) {
  // 'T' fits every type, 'w' none, and 'p' only maps and JSON lists; other verbs are checked
  // against each type's list.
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

}  // namespace quilvaron::tmpl::check
