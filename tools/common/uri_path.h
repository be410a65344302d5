// A file path as the path part of a URI, shared by quilvaron-check's reports and
// quilvaron-lsp's links: bytes other than letters, digits, "-._~" and "/" percent-encoded
// (upper-case hex), everything else kept as it is.
#pragma once
#include <string>
#include <string_view>

namespace tools {

inline std::string uriPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tools
