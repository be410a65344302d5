// Writing a value's place in a document as a path a reader can follow.
#include "json/json.h"
#include "unicode/unicode.h"

namespace quilvaron::json {
namespace {

bool plainKey(std::string_view key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '-'))) return false;
  }
  return true;
}

// Characters that would end the line or not show: controls, line and paragraph separators,
// zero-width and direction marks, the byte-order mark.
bool invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

void appendQuoted(std::string& out, std::string_view key) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < key.size();) {
    uni::Decoded d = uni::decodeUtf8(key.data() + i, key.size() - i);
    char32_t cp = d.cp;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (invisible(cp) || (d.len == 1 && cp >= 0x80)) {  // or a byte of no valid sequence
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
    } else {
      out.append(key.data() + i, static_cast<size_t>(d.len));
    }
    i += static_cast<size_t>(d.len);
  }
  out += '"';
}

}  // namespace

std::string Path::str() const {
  std::string out;
  for (const Seg& s : segs_) {
    if (!s.isKey) {
      out.append("[").append(std::to_string(s.index)).append("]");
    } else if (plainKey(s.key)) {
      if (!out.empty()) out += '.';
      out.append(s.key);
    } else {
      out += '[';
      appendQuoted(out, s.key);
      out += ']';
    }
  }
  return out;
}

}  // namespace quilvaron::json
