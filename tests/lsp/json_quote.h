// A text as a JSON string for the messages the language server tests send: quotes,
// backslashes and newlines escaped (the tests' texts hold no other control characters).
#pragma once
#include <string>

namespace lsp_test {

inline std::string quotedJson(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace lsp_test
