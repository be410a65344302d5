// Template lexer: turns one file text into a stream of tokens, on demand.
//
// Contract: tokens are views into the file text (or, for the error token, into the
// lexer's own message buffer), so the text and the lexer must outlive every token.
// The stream ends with exactly one EndOfInput or Error token; asking again after that
// returns the same final token. Lines are 1-based; every newline byte the lexer moves
// over counts, inside or outside actions. The lexer never allocates per token (its stack
// of open parentheses only grows to the deepest nesting seen). After an error token it
// tells what the error was about (errorKind() and the offsets), for the parser's hints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilvaron::tmpl {

enum class Tok : uint8_t {
  Error,
  EndOfInput,
  Text,
  LeftDelim,
  RightDelim,
  Space,
  Identifier,
  Bool,
  Dot,
  Field,
  Variable,
  Number,
  Complex,
  CharConst,
  String,
  RawString,
  Assign,
  Declare,
  Pipe,
  LeftParen,
  RightParen,
  Char,
  // Keywords, each a kind of its own.
  Block,
  Define,
  Else,
  End,
  If,
  Nil,
  Range,
  Template,
  With,
};

struct Token {
  Tok kind = Tok::EndOfInput;
  uint32_t start = 0;      // byte offset of the token's first byte
  uint32_t line = 0;       // line of the token's first character
  std::string_view text;   // the bytes as written, or the error message
};

// What the error token of a stream was about, for the hints after a failed parse: the
// constructs left open, and everything else.
enum class LexError : uint8_t {
  Other,
  UnclosedAction,   // opened: the "{{" of the action
  UnclosedParen,    // opened: the innermost "(" not closed (none recorded: kNoOffset)
  UnclosedComment,  // opened: the "{{" of the comment
  CommentEnd,       // opened: the "{{" of the comment; detail: its "*/"
  UnclosedString,   // opened: the quote
  UnclosedChar,     // opened: the quote
  UnclosedRaw,      // opened: the back quote
};

class Lexer {
 public:
  static constexpr uint32_t kNoOffset = UINT32_MAX;

  // The text must be shorter than 4 GiB (offsets are 32-bit).
  explicit Lexer(std::string_view text) : src_(text) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  Token next();

  // After an error token: what it was about and the byte offsets it concerns.
  LexError errorKind() const { return errKind_; }
  uint32_t errorOpened() const { return errOpened_; }
  uint32_t errorDetail() const { return errDetail_; }

 private:
  enum class State : uint8_t { Text, LeftDelim, Inside, Done };

  bool lexText(Token& t);
  bool lexLeftDelim(Token& t);
  bool lexComment(Token& t);
  void lexInside(Token& t);
  void lexSpace(Token& t);
  void lexQuoted(Token& t, char quote);
  void lexRawString(Token& t);
  void lexFieldOrVariable(Token& t, char sigil);
  void lexNumber(Token& t);
  void lexWord(Token& t);
  Token badCharacter(size_t p);
  void lexRightDelim(Token& t);

  Token emit(Tok kind, size_t end);
  Token fail(std::string msg, LexError kind = LexError::Other, size_t opened = kNoOffset,
             size_t detail = kNoOffset);
  bool at(std::string_view prefix) const { return src_.substr(pos_).starts_with(prefix); }
  void skipTrimSpace();
  void countLines(size_t from, size_t to);

  std::string_view src_;
  size_t pos_ = 0;     // scanning position
  size_t start_ = 0;   // start of the token being scanned
  uint32_t line_ = 1;  // line at start_
  int parenDepth_ = 0;
  State state_ = State::Text;
  Token last_;         // the final token, returned again when asked past the end
  std::string err_;    // message of the error token
  size_t actionStart_ = 0;          // the "{{" of the current action or comment
  std::vector<uint32_t> openParens_;  // offsets of the "(" not yet closed in this action
  LexError errKind_ = LexError::Other;
  uint32_t errOpened_ = kNoOffset, errDetail_ = kNoOffset;
};

// The reserved words: the keywords and the two boolean constants, with their token kinds.
struct Keyword {
  std::string_view word;
  Tok kind;
};
std::span<const Keyword> keywords();

// Scans one number (optional sign, prefix, digits, fraction, exponent, "i") starting at
// p. Advances p past what it took; on failure p is just past the offending character.
bool scanNumber(std::string_view s, size_t& p);

// The rendering of a token in parse messages: EOF, the error text, <keyword>, or the
// quoted text (at most 10 characters followed by "...").
void renderToken(std::string& out, const Token& t);

}  // namespace quilvaron::tmpl
