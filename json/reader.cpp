// Decoding a checked text in place: string literals and the forward cursor. The cursor relies
// on check() having accepted the text, so no bounds faults of the grammar are re-tested;
// decodeString checks the literal it decodes.
#include <cstring>

#include "json/json.h"
#include "json/scan.h"
#include "unicode/unicode.h"

namespace quilvaron::json {
namespace {

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The four hex digits at p.
char32_t hex4(const char* p) {
  return (hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]);
}

// Whether four hex digits stand at p of the n bytes at s.
bool hex4At(const char* s, size_t n, size_t p) {
  if (n < 4 || p > n - 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = s[p + i];
    if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) return false;
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

size_t decodeString(std::string_view text, size_t pos, std::string& out) {
  constexpr size_t kFault = std::string_view::npos;
  const char* s = text.data();
  const size_t n = text.size();
  ++pos;  // opening quote
  for (;;) {
    // Runs of plain bytes and valid UTF-8 sequences are copied in one piece.
    size_t run = textRun(s + pos, n - pos);
    out.append(s + pos, run);
    pos += run;
    if (pos >= n) return kFault;  // no closing quote
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c == '"') return pos + 1;
    if (c >= 0x80) {
      // A byte at which no valid sequence starts (the run stopped there) decodes as U+FFFD.
      uni::appendUtf8(out, uni::kReplacement);
      ++pos;
      continue;
    }
    if (c < 0x20 || pos + 1 >= n) return kFault;
    // Escape sequence.
    char e = s[pos + 1];
    pos += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '"': case '\\': case '/': out += e; break;
      case 'u': {
        if (!hex4At(s, n, pos)) return kFault;
        char32_t cp = hex4(s + pos);
        pos += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && pos + 2 <= n && s[pos] == '\\' && s[pos + 1] == 'u' &&
            hex4At(s, n, pos + 2)) {
          char32_t lo = hex4(s + pos + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            pos += 6;
          }
        }
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        uni::appendUtf8(out, cp);
        break;
      }
      default: return kFault;
    }
  }
}

void Reader::skipSpaceRun() {
  while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
}

void Reader::readString(std::string& out) {
  skipSpace();
  out.clear();
  pos_ = decodeString(s_, pos_, out);
}

std::string_view Reader::readNumber() {
  skipSpace();
  size_t start = pos_;
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
    ++pos_;
  }
  return s_.substr(start, pos_ - start);
}

void Reader::skip() {
  switch (peek()) {
    case Kind::String: {
      ++pos_;
      for (;;) {
        const char* p = static_cast<const char*>(std::memchr(s_.data() + pos_, '"', s_.size() - pos_));
        size_t q = static_cast<size_t>(p - s_.data());
        // The quote ends the string unless an odd run of backslashes precedes it.
        size_t k = q;
        while (k > pos_ && s_[k - 1] == '\\') --k;
        pos_ = q + 1;
        if ((q - k) % 2 == 0) return;
      }
    }
    case Kind::Number: readNumber(); return;
    case Kind::Bool: readBool(); return;
    case Kind::Null: readNull(); return;
    case Kind::Array:
    case Kind::Object: {
      size_t depth = 0;
      do {
        char c = s_[pos_];
        if (c == '"') {
          skip();
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        ++pos_;
      } while (depth > 0);
      return;
    }
  }
}

bool Reader::nextMember(std::string& key) {
  std::string_view view;
  if (!nextMember(view, key)) return false;
  if (view.data() != key.data()) key.assign(view);  // the key was read in place
  return true;
}

std::string_view Reader::readStringView(std::string& scratch) {
  skipSpace();
  size_t start = pos_ + 1;
  size_t run = textRun(s_.data() + start, s_.size() - start);
  if (start + run < s_.size() && s_[start + run] == '"') {
    pos_ = start + run + 1;
    return s_.substr(start, run);
  }
  scratch.clear();
  pos_ = decodeString(s_, pos_, scratch);
  return scratch;
}

bool Reader::nextMember(std::string_view& key, std::string& scratch) {
  skipSpace();
  if (s_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (s_[pos_] == ',') ++pos_;
  key = readStringView(scratch);
  skipSpace();
  ++pos_;  // ':'
  return true;
}

}  // namespace quilvaron::json
