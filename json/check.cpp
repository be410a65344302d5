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
      bool ok = false;
      switch (st) {
        case State::Value: ok = value(st); break;
        case State::AfterValue: ok = afterValue(st); break;
        case State::AfterKey: ok = afterKey(st); break;
        case State::Done: return true;
      }
      if (!ok) return false;
    }
  }

  size_t offset() const { return pos_; }

 private:
  // What the text may hold next: a value, what follows a value (a separator, the end of a
  // container or of the text), or the colon after an object key.
  enum class State { Value, AfterValue, AfterKey, Done };

  // A value: a scalar is read whole; a container is opened and, unless empty, the state
  // moves on to its first member or element.
  bool value(State& st) {
    if (!skipSpace()) return end();
    unsigned char c = at();
    st = State::AfterValue;
    switch (c) {
      case '{': return object(st);
      case '[': return array(st);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default:
        if (c == '-' || isDigit(c)) return number();
        return bad("looking for beginning of value");
    }
  }

  // At '{'.
  bool object(State& st) {
    if (!push(true)) return false;
    ++pos_;
    if (!skipSpace()) return end();
    if (at() == '}') {
      ++pos_;
      stack_.pop_back();
      return true;
    }
    return key(st);
  }

  // At '['.
  bool array(State& st) {
    if (!push(false)) return false;
    ++pos_;
    if (!skipSpace()) return end();
    if (at() == ']') {
      ++pos_;
      stack_.pop_back();
    } else {
      st = State::Value;
    }
    return true;
  }

  // An object key, after white space.
  bool key(State& st) {
    if (at() != '"') return bad("looking for beginning of object key string");
    st = State::AfterKey;
    return string();
  }

  bool afterValue(State& st) {
    if (stack_.empty()) {
      if (skipSpace()) return bad("after top-level value");
      st = State::Done;
      return true;
    }
    if (!skipSpace()) return end();
    return stack_.back() ? afterMember(st) : afterElement(st);
  }

  bool afterMember(State& st) {
    switch (at()) {
      case ',':
        ++pos_;
        if (!skipSpace()) return end();
        return key(st);
      case '}':
        ++pos_;
        stack_.pop_back();
        return true;
      default: return bad("after object key:value pair");
    }
  }

  bool afterElement(State& st) {
    switch (at()) {
      case ',':
        ++pos_;
        st = State::Value;
        return true;
      case ']':
        ++pos_;
        stack_.pop_back();
        return true;
      default: return bad("after array element");
    }
  }

  bool afterKey(State& st) {
    if (!skipSpace()) return end();
    if (at() != ':') return bad("after object key");
    ++pos_;
    st = State::Value;
    return true;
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
    while (pos_ < n_ && isDigit(at())) ++pos_;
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
