// The two text case rules: title-casing and lower-casing (UTF-8 in, UTF-8 out).
//
// Contract: both never fail. Each byte at which no valid UTF-8 sequence starts becomes one
// U+FFFD; everything else is copied except the case mapping. titleCase maps the first
// character of each word (after an ASCII non-alphanumeric other than "_", or a Unicode
// white-space character above U+007F) by the Unicode 11.0.0 simple title-case mapping;
// lowerCase maps every character by the simple lower-case mapping.
#pragma once
#include <string>
#include <string_view>

namespace qvgen {

std::string titleCase(std::string_view s);
std::string lowerCase(std::string_view s);

}  // namespace qvgen
