// Lexical path rules: they look only at the text, never at the file system.
//
// cleanPath(): runs of "/" become one, "." elements are dropped, each ".." drops the nearest
// earlier element that is not itself ".." (at the root it is dropped; in a relative path with
// nothing left to drop it stays in front), a trailing "/" is dropped, and an empty result
// becomes ".".
// folderName(): the last element of the cleaned directory part of a path (the text up to its
// last "/"): "a/b/x.json" -> "b", "x.json" -> ".", "/x.json" -> "/", "../x.json" -> "..".
// baseName(): the text after the last "/" (the whole path when it has none).
#pragma once
#include <string>
#include <string_view>

namespace quilvaron::util {

std::string cleanPath(std::string_view path);
std::string folderName(std::string_view path);
std::string baseName(std::string_view path);

}  // namespace quilvaron::util
