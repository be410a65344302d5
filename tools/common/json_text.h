// JSON strings as the small programs write them (quilvaron-check's reports, quilvaron-lsp's
// messages): quotes, backslashes and control characters escaped, bytes that are not valid
// UTF-8 replaced by U+FFFD, so the output is always valid JSON; and JSON texts passed on as
// they came, with the same replacement.
#pragma once
#include <string>
#include <string_view>

#include "unicode/unicode.h"

namespace tools {

// Appends the UTF-8 sequence that starts at s[i], or U+FFFD when none does; returns the bytes
// it took from s.
inline size_t appendSequence(std::string& out, std::string_view s, size_t i) {
  quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(s.data() + i, s.size() - i);
  if (d.valid())
    out.append(s.substr(i, d.len));
  else
    quilvaron::uni::appendUtf8(out, 0xFFFD);
  return d.len ? d.len : 1;
}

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
      i += appendSequence(out, s, i);
    }
  }
  out += '"';
}

// Appends a JSON text as it is (a value read from a client, to send back the same), with
// bytes that are not valid UTF-8 replaced by U+FFFD: outside strings JSON is ASCII, so only
// the strings' bytes can change, and those only where the text was not valid UTF-8.
inline void appendJsonText(std::string& out, std::string_view json) {
  for (size_t i = 0; i < json.size();) {
    if (static_cast<unsigned char>(json[i]) < 0x80) out += json[i++];
    else i += appendSequence(out, json, i);
  }
}

}  // namespace tools
