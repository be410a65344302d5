// Token streams: each case lists the tokens as "kind(text)" (delimiters as {{ and }},
// spaces as _, end of input as EOF, lines as @N when they matter).
#include <gtest/gtest.h>

#include <string>

#include "template/syntax/lex.h"

namespace quilvaron::tmpl {
namespace {

// Maps each token kind to the short name used in the listings. Kinds not named in the switch fall
// to "kw", so keywords such as if, else and nil tell apart only by their text, as in kw(if).
const char* kindName(Tok k) {
  switch (k) {
    case Tok::Error: return "error";
    case Tok::EndOfInput: return "EOF";
    case Tok::Text: return "text";
    case Tok::LeftDelim: return "{{";
    case Tok::RightDelim: return "}}";
    case Tok::Space: return "_";
    case Tok::Identifier: return "ident";
    case Tok::Bool: return "bool";
    case Tok::Dot: return "dot";
    case Tok::Field: return "field";
    case Tok::Variable: return "var";
    case Tok::Number: return "num";
    case Tok::Complex: return "complex";
    case Tok::CharConst: return "charconst";
    case Tok::String: return "str";
    case Tok::RawString: return "raw";
    case Tok::Assign: return "=";
    case Tok::Declare: return ":=";
    case Tok::Pipe: return "|";
    case Tok::LeftParen: return "(";
    case Tok::RightParen: return ")";
    case Tok::Char: return "char";
    default: return "kw";
  }
}

// Kinds whose text is fixed by the kind, so the listing leaves it out.
bool textImplied(Tok k) {
  // Space and Char are left out on purpose: "_( )" shows the whitespace the lexer actually kept,
  // which can differ from what the input had.
  switch (k) {
    case Tok::EndOfInput: case Tok::LeftDelim: case Tok::RightDelim: case Tok::Assign:
    case Tok::Declare: case Tok::Pipe: case Tok::LeftParen: case Tok::RightParen: case Tok::Dot:
      return true;
    default:
      return false;
  }
}

// Pulls tokens until EndOfInput or Error and joins them as kind(text). With lines set, each token
// also gets @ and its line. For example, "a{{.X}}b" gives "text(a) {{ field(.X) }} text(b) EOF".
std::string lexAll(std::string_view in, bool lines = false) {
  Lexer lx(in);
  std::string out;
  for (;;) {
    Token t = lx.next();
    // The separator goes before every token but the first, so the listing has no leading or
    // trailing space.
    if (!out.empty()) out += ' ';
    out += kindName(t.kind);
    if (!textImplied(t.kind)) {
      out += '(';
      out += t.text;
      out += ')';
    }
    if (lines) {
      out += '@';
      out += std::to_string(t.line);
    }
    // An Error token ends the stream just as EndOfInput does, so an error listing ends with
    // error(...) and has no EOF.
    if (t.kind == Tok::EndOfInput || t.kind == Tok::Error) {
      // The stream stays at its final token.
      Token again = lx.next();
      // A second call must give the same kind again, so reading past the end or past an error
      // never yields more tokens.
      EXPECT_EQ(again.kind, t.kind);
      return out;
    }
  }
}

struct Case {
  const char* in;
  const char* tokens;
};

TEST(Lexer, TokenStreams) {
  const Case cases[] = {
      {"", "EOF"},
      {"plain }} text", "text(plain }} text) EOF"},
      {"a{{.X}}b", "text(a) {{ field(.X) }} text(b) EOF"},
      {"a  \n\t{{- .X -}}  \n b", "text(a) {{ field(.X) }} text(b) EOF"},
      {"a {{-3}} b", "text(a ) {{ num(-3) }} text( b) EOF"},
      {"a {{- 3}} b", "text(a) {{ num(3) }} text( b) EOF"},
      {"a {{3 -}} b", "text(a ) {{ num(3) }} text(b) EOF"},
      {"{{ -}}\n x", "{{ }} text(x) EOF"},
      {"{{-}}", "{{ num(-) }} EOF"},
      {"{{.A  -}}", "{{ field(.A) _( ) }} EOF"},
      {"{{.A \t-}}", "{{ field(.A) _( \t) num(-) }} EOF"},
      {"x {{/* note */}} y", "text(x ) text( y) EOF"},
      {"x {{- /* a\nb */ -}} y", "text(x) text(y) EOF"},
      {"{{ /* x */ }}", "{{ _( ) char(/) char(*) _( ) ident(x) _( ) char(*) char(/) _( ) }} EOF"},
      {"{{{", "{{ char({) error(unclosed action)"},
      {"{{5 -3}}", "{{ num(5) _( ) num(-3) }} EOF"},
      {"{{1+2i -1.5e3i 0x1F 1__2 0x 08 .5 0x1p-2}}",
       "{{ complex(1+2i) _( ) num(-1.5e3i) _( ) num(0x1F) _( ) num(1__2) _( ) num(0x) _( ) "
       "num(08) _( ) num(.5) _( ) num(0x1p-2) }} EOF"},
      {"{{..X $ . $x.A $1}}", "{{ dot field(.X) _( ) var($) _( ) dot _( ) var($x) field(.A) _( ) var($1) }} EOF"},
      {"{{$x = 1}}{{$x:=1}}", "{{ var($x) _( ) = _( ) num(1) }} {{ var($x) := num(1) }} EOF"},
      {"{{if ends If END else nil true false}}",
       "{{ kw(if) _( ) ident(ends) _( ) ident(If) _( ) ident(END) _( ) kw(else) _( ) kw(nil) _( ) "
       "bool(true) _( ) bool(false) }} EOF"},
      {"{{ünïcode_1 ٣x}}", "{{ ident(ünïcode_1) _( ) ident(٣x) }} EOF"},
      {"{{f (g .X) | h, `r}}`}}", "{{ ident(f) _( ) ( ident(g) _( ) field(.X) ) _( ) | _( ) ident(h) char(,) _( ) raw(`r}}`) }} EOF"},
      {"{{\"a\\\"b\" 'x' '\\''}}", "{{ str(\"a\\\"b\") _( ) charconst('x') _( ) charconst('\\'') }} EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.in), c.tokens) << "input: " << c.in;
}

// Each listing stops at the first error token, whose text is the message. "{{0x1p}}" is not an
// error here: the lexer takes it as a number token. For "{{12ab}}" the bad text quoted is "12a",
// one letter past the digits.
TEST(Lexer, Errors) {
  const Case cases[] = {
      {"{{/* a */ b}}", "error(comment ends before closing delimiter)"},
      {"x{{/* a", "text(x) error(unclosed comment)"},
      {"{{.X\n}}", "{{ field(.X) error(unclosed action)"},
      {"{{.X", "{{ field(.X) error(unclosed action)"},
      {"{{.X\r}}", "{{ field(.X) error(unclosed action)"},
      {"{{(.X}}", "{{ ( field(.X) error(unclosed left paren)"},
      {"{{(.X -}}", "{{ ( field(.X) error(unclosed left paren)"},
      {"{{a:b}}", "{{ ident(a) error(expected :=)"},
      {"{{$x=1}}", "{{ error(bad character U+003D '=')"},
      {"{{.X-}}", "{{ error(bad character U+002D '-')"},
      {"{{abc\"}}", "{{ error(bad character U+0022 '\"')"},
      {"{{.X\xc2\xa0}}", "{{ error(bad character U+00A0)"},
      {"{{\x01}}", "{{ error(unrecognized character in action: U+0001)"},
      {"{{\xe2\x82\xac}}", "{{ error(unrecognized character in action: U+20AC '\xe2\x82\xac')"},
      {"{{\xff}}", "{{ error(unrecognized character in action: U+FFFD '\xef\xbf\xbd')"},
      {"{{\"abc\n\"}}", "{{ error(unterminated quoted string)"},
      {"{{\"abc\\", "{{ error(unterminated quoted string)"},
      {"{{`abc", "{{ error(unterminated raw quoted string)"},
      {"{{'a\n'}}", "{{ error(unterminated character constant)"},
      {"{{5-3}}", "{{ error(bad number syntax: \"5-3\")"},
      {"{{3-}}", "{{ error(bad number syntax: \"3-\")"},
      {"{{12ab}}", "{{ error(bad number syntax: \"12a\")"},
      {"{{0x1p}}", "{{ num(0x1p) }} EOF"},
      {"{{1+2}}", "{{ error(bad number syntax: \"1+2\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.in), c.tokens) << "input: " << c.in;
}

TEST(Lexer, Lines) {
  const Case cases[] = {
      {"a\nb{{.X}}\n", "text(a\nb)@1 {{@2 field(.X)@2 }}@2 text(\n)@2 EOF@3"},
      {"{{`a\nb` .X}}", "{{@1 raw(`a\nb`)@1 _( )@2 field(.X)@2 }}@2 EOF@2"},
      {"{{/*\n\n*/}}{{.X}}", "{{@3 field(.X)@3 }}@3 EOF@3"},
      {"a\r\n{{- .X -}}\n\n{{.Y}}", "text(a)@1 {{@2 field(.X)@2 }}@2 {{@4 field(.Y)@4 }}@4 EOF@4"},
      {"x\n{{.X\ny", "text(x\n)@1 {{@2 field(.X)@2 error(unclosed action)@2"},
      {"\n{{`a\nb", "text(\n)@1 {{@2 error(unterminated raw quoted string)@2"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.in, true), c.tokens) << "input: " << c.in;
}

// renderToken appends a token as a message would show it. EOF is shown as EOF, an error as its
// text, and keywords and dot in angle brackets. Other tokens are quoted with escapes. Long text is
// cut to ten characters plus "...", counting characters, not bytes. "\"hello, world\"" keeps its
// first 10, and the raw string keeps its backquote plus nine umlauts.
TEST(Lexer, TokenRendering) {
  struct R {
    Token tok;
    const char* want;
  } cases[] = {
      {{Tok::EndOfInput, 0, 1, ""}, "EOF"},
      {{Tok::Error, 0, 1, "unclosed action"}, "unclosed action"},
      {{Tok::Define, 0, 1, "define"}, "<define>"},
      {{Tok::Dot, 0, 1, "."}, "<.>"},
      {{Tok::Field, 0, 1, ".Name"}, "\".Name\""},
      {{Tok::String, 0, 1, "\"abc\""}, "\"\\\"abc\\\"\""},
      {{Tok::String, 0, 1, "\"hello, world\""}, "\"\\\"hello, wo\"..."},
      {{Tok::RawString, 0, 1, "`äöüäöüäöüäöü`"}, "\"`äöüäöüäöü\"..."},
  };
  for (const R& c : cases) {
    std::string out;
    // renderToken appends, so out starts empty for each case.
    renderToken(out, c.tok);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
}  // namespace quilvaron::tmpl
