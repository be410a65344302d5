// The syntax check: an explicit state machine over the bytes, with the nesting kept in a
// small stack of container kinds, so no input depth reaches the call stack.
#include <string>

#include "json/json.h"
#include "json/scan.h"

namespace quilvaron::json {
namespace {

constexpr const char kUnexpectedEnd[] = "unexpected end of JSON input";

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The offending byte as it appears in a syntax message, quotes included. A byte is taken as
// the character of the same code (Latin-1 above 0x7F).
std::string quoteByte(unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  std::string q = "'";
  switch (b) {
    case '\'': q += "\\'"; break;
    case '\\': q += "\\\\"; break;
    case 0x07: q += "\\a"; break;
    case 0x08: q += "\\b"; break;
    case 0x0C: q += "\\f"; break;
    case 0x0A: q += "\\n"; break;
    case 0x0D: q += "\\r"; break;
    case 0x09: q += "\\t"; break;
    case 0x0B: q += "\\v"; break;
    default:
      if (b >= 0x20 && b <= 0x7E) {
        q += static_cast<char>(b);
      } else if (b >= 0xA1 && b != 0xAD) {
        q += static_cast<char>(0xC0 | (b >> 6));
        q += static_cast<char>(0x80 | (b & 0x3F));
      } else if (b < 0x20) {
        q += "\\x";
        q += kHex[b >> 4];
        q += kHex[b & 15];
      } else {
        q += "\\u00";
        q += kHex[b >> 4];
        q += kHex[b & 15];
      }
  }
  q += '\'';
  return q;
}

class Checker {
 public:
  Checker(std::string_view text, std::string& error) : s_(text), n_(text.size()), error_(error) {}

  bool run() {
    State st = State::Value;
    for (;;) {
      switch (st) {
        case State::Value: st = value(); break;
        case State::AfterValue: st = afterValue(); break;
        case State::AfterKey: st = afterKey(); break;
        case State::Done: return true;
        case State::Failed: return false;
      }
    }
  }

  size_t offset() const { return pos_; }

 private:
  // What the text may hold next: a value, what follows a value (a separator, the end of a
  // container or of the text), or the colon after an object key; or the check is over.
  enum class State { Value, AfterValue, AfterKey, Done, Failed };

  static State then(bool ok, State next) { return ok ? next : State::Failed; }
  State ended() {
    end();
    return State::Failed;
  }
  State refuse(const char* context) {
    bad(context);
    return State::Failed;
  }

  // A value: a scalar is read whole; a container is opened and, unless empty, the check
  // moves on to its first member or element.
  State value() {
    if (!skipSpace()) return ended();
    unsigned char c = at();
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return then(string(), State::AfterValue);
    if (c == '-' || isDigit(c)) return then(number(), State::AfterValue);
    if (c == 't') return then(literal("true"), State::AfterValue);
    if (c == 'f') return then(literal("false"), State::AfterValue);
    if (c == 'n') return then(literal("null"), State::AfterValue);
    return refuse("looking for beginning of value");
  }

  // At '{'.
  State object() {
    if (!push(true)) return State::Failed;
    ++pos_;
    if (!skipSpace()) return ended();
    if (at() == '}') {
      ++pos_;
      stack_.pop_back();
      return State::AfterValue;
    }
    return key();
  }

  // At '['.
  State array() {
    if (!push(false)) return State::Failed;
    ++pos_;
    if (!skipSpace()) return ended();
    if (at() != ']') return State::Value;
    ++pos_;
    stack_.pop_back();
    return State::AfterValue;
  }

  // An object key, after white space.
  State key() {
    if (at() != '"') return refuse("looking for beginning of object key string");
    return then(string(), State::AfterKey);
  }

  State afterValue() {
    if (stack_.empty()) return skipSpace() ? refuse("after top-level value") : State::Done;
    if (!skipSpace()) return ended();
    return stack_.back() ? afterMember() : afterElement();
  }

  State afterMember() {
    if (at() == ',') {
      ++pos_;
      if (!skipSpace()) return ended();
      return key();
    }
    if (at() != '}') return refuse("after object key:value pair");
    ++pos_;
    stack_.pop_back();
    return State::AfterValue;
  }

  State afterElement() {
    if (at() == ',') {
      ++pos_;
      return State::Value;
    }
    if (at() != ']') return refuse("after array element");
    ++pos_;
    stack_.pop_back();
    return State::AfterValue;
  }

  State afterKey() {
    if (!skipSpace()) return ended();
    if (at() != ':') return refuse("after object key");
    ++pos_;
    return State::Value;
  }

  unsigned char at() const { return static_cast<unsigned char>(s_[pos_]); }

  // Skips whitespace; false at the end of the text.
  bool skipSpace() {
    while (pos_ < n_ && isSpace(at())) ++pos_;
    return pos_ < n_;
  }

  bool end() {
    error_ = kUnexpectedEnd;
    return false;
  }
  bool bad(const char* context) {
    error_ = "invalid character " + quoteByte(at()) + " " + context;
    return false;
  }

  bool push(bool object) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      error_ = "exceeded max nesting depth of 10000";
      return false;
    }
    stack_.push_back(static_cast<char>(object));
    return true;
  }

  // At the opening quote; ends after the closing quote.
  bool string() {
    ++pos_;
    for (;;) {
      pos_ += plainRun(s_.data() + pos_, n_ - pos_, false);
      if (pos_ >= n_) return end();
      unsigned char c = at();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return bad("in string literal");
      // backslash
      if (++pos_ >= n_) return end();
      switch (at()) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++pos_;
          break;
        case 'u':
          ++pos_;
          for (int i = 0; i < 4; ++i, ++pos_) {
            if (pos_ >= n_) return end();
            if (!isHex(at())) return bad("in \\u hexadecimal character escape");
          }
          break;
        default:
          return bad("in string escape code");
      }
    }
  }

  bool digits() {
    pos_ += digitRun(s_.data() + pos_, s_.data() + n_, nullptr);
    return true;
  }

  // At '-' or a digit; ends at the first byte after the literal.
  bool number() {
    if (at() == '-') {
      if (++pos_ >= n_) return end();
      if (!isDigit(at())) return bad("in numeric literal");
    }
    if (at() == '0')
      ++pos_;
    else
      digits();
    if (pos_ < n_ && at() == '.') {
      if (++pos_ >= n_) return end();
      if (!isDigit(at())) return bad("after decimal point in numeric literal");
      digits();
    }
    if (pos_ < n_ && (at() == 'e' || at() == 'E')) {
      if (++pos_ >= n_) return end();
      if (at() == '+' || at() == '-') {
        if (++pos_ >= n_) return end();
      }
      if (!isDigit(at())) return bad("in exponent of numeric literal");
      digits();
    }
    return true;
  }

  bool literal(std::string_view word) {
    ++pos_;
    for (size_t i = 1; i < word.size(); ++i, ++pos_) {
      if (pos_ >= n_) return end();
      if (at() != static_cast<unsigned char>(word[i])) {
        std::string context = "in literal ";
        context.append(word).append(" (expecting '").append(1, word[i]).append("')");
        return bad(context.c_str());
      }
    }
    return true;
  }

  std::string_view s_;
  size_t n_;
  size_t pos_ = 0;
  std::string stack_;  // 1: object, 0: array; one byte each, which is quicker to keep than bits
  std::string& error_;
};

}  // namespace

bool check(std::string_view text, std::string& error) {
  return Checker(text, error).run();
}

bool check(std::string_view text, std::string& error, size_t& at) {
  Checker checker(text, error);
  bool ok = checker.run();
  at = ok ? 0 : checker.offset();
  return ok;
}

}  // namespace quilvaron::json
