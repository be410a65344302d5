// JSON strings as the small programs write them (quilvaron-check's reports, quilvaron-lsp's
// messages): quotes, backslashes and control characters escaped, bytes that are not valid
// UTF-8 replaced by U+FFFD, so the output is always valid JSON.
#pragma once
#include <string>
#include <string_view>

#include "unicode/unicode.h"

namespace tools {

inline void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(s.data() + i, s.size() - i);
      if (d.valid())
        out.append(s.substr(i, d.len));
      else
        quilvaron::uni::appendUtf8(out, 0xFFFD);
      i += d.len ? d.len : 1;
    }
  }
  out += '"';
}

}  // namespace tools
