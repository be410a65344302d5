/*
 * Checks the first character: ASCII needs A to Z; otherwise the decoded code point must be a
 * letter that lower-casing changes.
 */
#include "template/rules/names.h"

#include "unicode/unicode.h"

namespace quilvaron::tmpl::rules {

bool fieldReachable(std::string_view name) {
  if (name.empty()) return false;
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  char32_t cp = uni::decodeUtf8(name).cp;
  return uni::isLetter(cp) && uni::toLower(cp) != cp;
}

}  // namespace quilvaron::tmpl::rules
