// Template lexer: a three-state machine (text, after "{{", inside an action) that scans
// the file once and hands out one token per call.
#include "template/syntax/lex.h"

#include <algorithm>

#include "template/text/forms.h"
#include "unicode/unicode.h"

namespace quilvaron::tmpl {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
// The trim form of the right delimiter; its leading space is part of the marker.
constexpr std::string_view kTrimRight = " -}}";

// White space that trim markers remove.
bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameChar(char32_t c) { return c == '_' || uni::isLetter(c) || uni::isDigit(c); }

// Scanned in full by lexWord; true and false both become Bool tokens, and the token text tells
// them apart.
constexpr Keyword kKeywords[] = {
    {"block", Tok::Block}, {"define", Tok::Define},     {"else", Tok::Else},
    {"end", Tok::End},     {"if", Tok::If},             {"nil", Tok::Nil},
    {"range", Tok::Range}, {"template", Tok::Template}, {"with", Tok::With},
    {"true", Tok::Bool},   {"false", Tok::Bool},
};

// Relies on every keyword kind being declared at or after Block in Tok.
bool isKeyword(Tok k) { return k >= Tok::Block; }

}  // namespace

std::span<const Keyword> keywords() { return kKeywords; }

// ---- helpers over positions ----

void Lexer::countLines(size_t from, size_t to) {
  // Lines are counted from the newlines in each consumed span, so every byte must pass through
  // countLines once to keep line_ right.
  line_ += static_cast<uint32_t>(std::count(src_.begin() + from, src_.begin() + to, '\n'));
}

// The token starts at start_ and takes the line before its own newlines are counted, so a
// multi-line text token carries its first line.
Token Lexer::emit(Tok kind, size_t end) {
  Token t{kind, static_cast<uint32_t>(start_), line_, src_.substr(start_, end - start_)};
  countLines(start_, end);
  start_ = pos_ = end;
  return t;
}

// Records the error and its offsets, then parks the lexer in Done, so every later next() returns
// the same Error token.
Token Lexer::fail(std::string msg, LexError kind, size_t opened, size_t detail) {
  err_ = std::move(msg);
  errKind_ = kind;
  errOpened_ = static_cast<uint32_t>(opened);
  errDetail_ = static_cast<uint32_t>(detail);
  last_ = Token{Tok::Error, static_cast<uint32_t>(start_), line_, err_};
  state_ = State::Done;
  return last_;
}

// Skips the white space after a trim marker and counts its newlines, without a token.
void Lexer::skipTrimSpace() {
  size_t p = pos_;
  while (p < src_.size() && isTrimSpace(src_[p])) ++p;
  countLines(start_, p);
  start_ = pos_ = p;
}

// Every token this file scans starts at start_ == pos_ (skips move both).
static bool atTerminator(std::string_view s, size_t p) {
  if (p >= s.size()) return true;
  switch (s[p]) {
    case ' ': case '\t': case '\n': case '\r':
    case '.': case ',': case '|': case ':': case '(': case ')': case '}':
      return true;
    default:
      return false;
  }
}

static size_t scanName(std::string_view s, size_t p) {
  while (p < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[p]);
    if (b < 0x80) {  // ASCII, the common case, without decoding
      // Setting bit 0x20 folds ASCII letters to lower case, so one range test covers both cases.
      if (!(b == '_' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'))) break;
      ++p;
      continue;
    }
    // Non-ASCII bytes are decoded and judged as a whole code point, advancing by its encoded
    // length.
    uni::Decoded d = uni::decodeUtf8(s.data() + p, s.size() - p);
    if (!isNameChar(d.cp)) break;
    p += d.len;
  }
  return p;
}

// ---- the states ----

Token Lexer::next() {
  // Loops because Text and LeftDelim may consume input without a token (an empty text run, a
  // comment); Inside always yields one.
  Token t;
  for (;;) {
    switch (state_) {
      case State::Text:
        if (lexText(t)) return t;
        break;
      case State::LeftDelim:
        if (lexLeftDelim(t)) return t;
        break;
      case State::Inside:
        lexInside(t);
        return t;
      case State::Done:
        return last_;
    }
  }
}

bool Lexer::lexText(Token& t) {
  size_t i = src_.find(kLeftDelim, pos_);
  if (i == std::string_view::npos) {
    if (pos_ < src_.size()) {
      t = emit(Tok::Text, src_.size());
    } else {
      // The EndOfInput token is kept in last_, so Done returns it on every further call.
      t = last_ = emit(Tok::EndOfInput, pos_);
      state_ = State::Done;
    }
    return true;
  }
  size_t end = i;
  // A "{{- " trim marker removes the white space before it from the text token; e.g. "a \n{{- x}}"
  // emits the text "a".
  if (src_.substr(i + 2).starts_with("- "))
    while (end > pos_ && isTrimSpace(src_[end - 1])) --end;
  state_ = State::LeftDelim;
  bool haveText = end > pos_;
  if (haveText) t = emit(Tok::Text, end);
  // The trimmed white space gives no token, but its newlines still count toward line_.
  countLines(end, i);
  start_ = pos_ = i;
  // False when no text precedes the delimiter, so next() goes straight on to LeftDelim.
  return haveText;
}

bool Lexer::lexLeftDelim(Token& t) {
  // Kept so unclosed-action and comment errors can point back at the "{{".
  actionStart_ = pos_;
  size_t after = pos_ + kLeftDelim.size();
  bool trim = src_.substr(after).starts_with("- ");
  if (trim) after += 2;
  if (src_.substr(after).starts_with("/*")) {
    start_ = pos_ = after;  // "{{" and the marker hold no newline
    return lexComment(t);
  }
  // The LeftDelim token covers just "{{"; the trim marker after it is passed over without a token.
  t = emit(Tok::LeftDelim, pos_ + kLeftDelim.size());
  if (trim) start_ = pos_ = after;
  parenDepth_ = 0;
  openParens_.clear();
  state_ = State::Inside;
  return true;
}

bool Lexer::lexComment(Token& t) {
  size_t close = src_.find("*/", pos_ + 2);
  if (close == std::string_view::npos) {
    t = fail("unclosed comment", LexError::UnclosedComment, actionStart_);
    return true;
  }
  size_t p = close + 2;
  bool trim = src_.substr(p).starts_with(kTrimRight);
  if (!trim && !src_.substr(p).starts_with(kRightDelim)) {
    t = fail("comment ends before closing delimiter", LexError::CommentEnd, actionStart_, close);
    return true;
  }
  p += trim ? kTrimRight.size() : kRightDelim.size();
  countLines(start_, p);
  start_ = pos_ = p;
  if (trim) skipTrimSpace();
  state_ = State::Text;
  // A comment yields no token; returning false lets next() go on in Text.
  return false;
}

void Lexer::lexRightDelim(Token& t) {
  // pos_ is at " -}}" or "}}"; for the trim form the " -" is stepped over, so the token text is
  // "}}".
  bool trim = at(" -");
  if (trim) start_ = pos_ = pos_ + 2;
  t = emit(Tok::RightDelim, pos_ + kRightDelim.size());
  if (trim) skipTrimSpace();
  state_ = State::Text;
}

void Lexer::lexInside(Token& t) {
  const size_t n = src_.size();
  if (at(kTrimRight) || at(kRightDelim)) {
    // A right delimiter with a parenthesis still open fails, pointing at the innermost unmatched
    // "(" when one was recorded.
    if (parenDepth_ != 0) {
      t = fail("unclosed left paren", LexError::UnclosedParen,
               openParens_.empty() ? kNoOffset : openParens_.back());
      return;
    }
    lexRightDelim(t);
    return;
  }
  // Checked after the delimiter test, so running off the end inside an action reports where the
  // action opened.
  if (pos_ >= n) {
    t = fail("unclosed action", LexError::UnclosedAction, actionStart_);
    return;
  }
  const char c = src_[pos_];
  switch (c) {
    case '\n':
    // A line end inside an action fails as an unclosed action.
    case '\r': t = fail("unclosed action", LexError::UnclosedAction, actionStart_); return;
    case ' ':
    case '\t': lexSpace(t); return;
    case '=': t = emit(Tok::Assign, pos_ + 1); return;
    case ':':
      t = pos_ + 1 < n && src_[pos_ + 1] == '=' ? emit(Tok::Declare, pos_ + 2) : fail("expected :=");
      return;
    case '|': t = emit(Tok::Pipe, pos_ + 1); return;
    case '(':
      ++parenDepth_;
      openParens_.push_back(static_cast<uint32_t>(pos_));
      t = emit(Tok::LeftParen, pos_ + 1);
      return;
    case ')':
      --parenDepth_;
      if (!openParens_.empty()) openParens_.pop_back();
      t = emit(Tok::RightParen, pos_ + 1);
      return;
    case '"':
    case '\'': lexQuoted(t, c); return;
    case '`': lexRawString(t); return;
    case '$': lexFieldOrVariable(t, c); return;
    case '.':
      // A dot before a digit, or at the very end, starts a number.
      if (pos_ + 1 < n && !(src_[pos_ + 1] >= '0' && src_[pos_ + 1] <= '9')) {
        lexFieldOrVariable(t, c);
        return;
      }
      break;
    default: break;
  }
  // A sign, a digit, or a dot before a digit or at the end goes to the number scanner, so "-1" and
  // ".5" lex as numbers.
  if (c == '.' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
    lexNumber(t);
    return;
  }
  // Anything else is judged by its whole code point: name characters start a word, other printable
  // ASCII becomes a one-byte Char token, and the rest fails naming the code point.
  const uni::Decoded d = uni::decodeUtf8(src_.data() + pos_, n - pos_);
  if (isNameChar(d.cp)) {
    lexWord(t);
  } else if (d.cp >= 0x20 && d.cp < 0x7F) {
    t = emit(Tok::Char, pos_ + 1);
  } else {
    std::string msg = "unrecognized character in action: ";
    textform::appendCodePoint(msg, d.cp, 4, true);
    t = fail(std::move(msg));
  }
}

// Spaces and tabs: one Space token, leaving a final space that starts " -}}" for the right
// delimiter.
void Lexer::lexSpace(Token& t) {
  size_t e = pos_;
  while (e < src_.size() && (src_[e] == ' ' || src_[e] == '\t')) ++e;
  // A space directly before "-}}" is left unconsumed so the right delimiter sees " -}}"; e.g. "
  // -}}" yields a one-byte Space.
  if (src_[e - 1] == ' ' && src_.substr(e).starts_with("-}}")) --e;
  // With a single space before "-}}" nothing is left for Space, and lexInside takes the right
  // delimiter instead.
  if (e == pos_) {
    lexInside(t);  // now at " -}}"
    return;
  }
  t = emit(Tok::Space, e);
}

// A double-quoted string or a character constant (quote is its quote character): escapes are
// passed over here and read by the literal reader; a line end or the text's end unterminates it.
void Lexer::lexQuoted(Token& t, char quote) {
  const size_t n = src_.size();
  size_t p = pos_ + 1;
  for (;;) {
    if (p >= n || src_[p] == '\n') {
      t = quote == '"' ? fail("unterminated quoted string", LexError::UnclosedString, pos_)
                       : fail("unterminated character constant", LexError::UnclosedChar, pos_);
      return;
    }
    if (src_[p] == '\\') {
      // The byte after a backslash is skipped, so an escaped quote does not close the string.
      ++p;
      if (p >= n || src_[p] == '\n') continue;  // reported on the next round
    } else if (src_[p] == quote) {
      break;
    }
    ++p;
  }
  t = emit(quote == '"' ? Tok::String : Tok::CharConst, p + 1);
}

void Lexer::lexRawString(Token& t) {
  // Only a missing closing backquote is an error; newlines inside are allowed and emit counts
  // them.
  const size_t close = src_.find('`', pos_ + 1);
  t = close == std::string_view::npos ? fail("unterminated raw quoted string", LexError::UnclosedRaw, pos_)
                                      : emit(Tok::RawString, close + 1);
}

// "." or "$" alone, or followed by a name: a field or a variable (sigil is the first byte).
void Lexer::lexFieldOrVariable(Token& t, char sigil) {
  size_t p = pos_ + 1;
  // A lone "." or "$" before a terminator is the dot or the bare variable.
  if (atTerminator(src_, p)) {
    t = emit(sigil == '.' ? Tok::Dot : Tok::Variable, p);
    return;
  }
  p = scanName(src_, p);
  // A name must end at a terminator; e.g. ".a-b" fails at "-" with a bad character error.
  if (!atTerminator(src_, p)) {
    t = badCharacter(p);
    return;
  }
  t = emit(sigil == '.' ? Tok::Field : Tok::Variable, p);
}

// A number, or a complex number written as a real part and a signed imaginary part.
void Lexer::lexNumber(Token& t) {
  size_t p = pos_;
  bool ok = scanNumber(src_, p);
  Tok kind = Tok::Number;
  // A sign right after a number starts the imaginary part, which must end in "i"; e.g. "1+2i" is
  // one Complex token, "1+2" fails.
  if (ok && p < src_.size() && (src_[p] == '+' || src_[p] == '-')) {
    ok = scanNumber(src_, p) && src_[p - 1] == 'i';
    kind = Tok::Complex;
  }
  if (!ok) {
    std::string msg = "bad number syntax: ";
    quote(msg, src_.substr(start_, p - start_));
    t = fail(std::move(msg));
    return;
  }
  t = emit(kind, p);
}

// An identifier or a reserved word.
void Lexer::lexWord(Token& t) {
  const size_t p = scanName(src_, pos_);
  if (!atTerminator(src_, p)) {
    t = badCharacter(p);
    return;
  }
  const std::string_view word = src_.substr(pos_, p - pos_);
  Tok kind = Tok::Identifier;
  for (const Keyword& k : kKeywords)
    if (k.word == word) kind = k.kind;
  t = emit(kind, p);
}

// The character at p may not follow a name.
Token Lexer::badCharacter(size_t p) {
  std::string msg = "bad character ";
  textform::appendCodePoint(msg, uni::decodeUtf8(src_.data() + p, src_.size() - p).cp, 4, true);
  return fail(std::move(msg));
}

// ---- numbers ----

bool scanNumber(std::string_view s, size_t& p) {
  const size_t n = s.size();
  auto accept = [&](std::string_view set) {
    if (p < n && set.find(s[p]) != std::string_view::npos) {
      ++p;
      return true;
    }
    return false;
  };
  auto run = [&](std::string_view set) {
    while (accept(set)) {
    }
  };
  constexpr std::string_view dec = "0123456789_";
  constexpr std::string_view hex = "0123456789abcdefABCDEF_";
  // A leading sign is allowed; "0x", "0o" and "0b" switch the digit set, and underscores pass as
  // digits in every base.
  accept("+-");
  std::string_view digits = dec;
  if (accept("0")) {
    if (accept("xX"))
      digits = hex;
    else if (accept("oO"))
      digits = "01234567_";
    else if (accept("bB"))
      digits = "01_";
  }
  run(digits);
  if (accept(".")) run(digits);
  // Decimal numbers take an e exponent and hexadecimal ones a p exponent, both with decimal
  // digits; octal and binary take none.
  if (digits == dec && accept("eE")) {
    accept("+-");
    run(dec);
  }
  if (digits == hex && accept("pP")) {
    accept("+-");
    run(dec);
  }
  accept("i");
  // A name character right after the number makes it bad, and p moves past it so the error text
  // shows it; e.g. "12ab" reports "12a".
  if (p < n) {
    uni::Decoded d = uni::decodeUtf8(s.data() + p, n - p);
    if (isNameChar(d.cp)) {
      p += d.len;
      return false;
    }
  }
  return true;
}

// ---- rendering ----

void renderToken(std::string& out, const Token& t) {
  if (t.kind == Tok::EndOfInput) {
    out += "EOF";
  } else if (t.kind == Tok::Error) {
    out += t.text;
  } else if (t.kind == Tok::Dot || isKeyword(t.kind)) {
    out += '<';
    out += t.text;
    out += '>';
  } else if (t.text.size() > 10) {
    size_t p = 0;
    for (int i = 0; i < 10 && p < t.text.size(); ++i)
      p += uni::decodeUtf8(t.text.data() + p, t.text.size() - p).len;
    quote(out, t.text.substr(0, p));
    out += "...";
  } else {
    quote(out, t.text);
  }
}

}  // namespace quilvaron::tmpl
