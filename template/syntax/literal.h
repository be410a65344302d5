// Values of literal tokens: strings, raw strings, character constants and numbers.
//
// Contract: each reader takes the token text exactly as the lexer delimited it (quotes
// included) and either fills its result and returns true, or returns false; the failure
// text is "invalid syntax" for strings, and the message given in err otherwise. Readers
// never throw and accept any bytes.
#pragma once
#include <string>
#include <string_view>

#include "template/syntax/tree.h"

namespace quilvaron::tmpl {

// The value of a double-quoted or back-quoted string token, appended to out.
bool unquoteString(std::string_view quoted, std::string& out);

// The code point of a character constant token. err: "invalid syntax" or
// "malformed character constant: TEXT".
bool unquoteChar(std::string_view quoted, char32_t& cp, std::string& err);

// The readings of a number or complex token (text, flags and values of n).
// err: "integer overflow: %q", "illegal number syntax: %q".
bool readNumber(std::string_view text, bool complexToken, NumberNode& n, std::string& err);

// The readings of a character constant with value cp (an integer constant).
void setCharReadings(std::string_view text, char32_t cp, NumberNode& n);

}  // namespace quilvaron::tmpl
