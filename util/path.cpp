/*
 * Normalizes paths by their text alone and takes out their folder and base names. folderName
 * cleans the directory part with cleanPath before taking its last element.
 */
#include "util/path.h"

#include <vector>

namespace quilvaron::util {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> elems;
  size_t backtrack = 0;  // leading ".." elements of a relative path, which nothing can drop
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // Leading ".." elements are never popped. For "../a/..", the second ".." drops "a", while
      // "../.." keeps both.
      if (elems.size() > backtrack) {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(e);
        ++backtrack;
      }
      continue;
    }
    elems.push_back(e);
  }
  if (elems.empty()) return rooted ? "/" : ".";
  std::string out;
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k > 0 || rooted) out += '/';
    out.append(elems[k]);
  }
  return out;
}

std::string folderName(std::string_view path) {
  size_t slash = path.rfind('/');
  // The slash stays with the directory part, so "/x.json" cleans to "/" rather than to ".".
  std::string dir = cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") return dir;
  size_t last = dir.rfind('/');
  // With no slash left the path is one element, such as "." or "..", and is returned whole.
  return last == std::string::npos ? dir : dir.substr(last + 1);
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace quilvaron::util
