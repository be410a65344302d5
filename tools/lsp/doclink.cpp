/*
 * Locates documentation from the running executable's directory plus a relative folder and file,
 * turning an existing file into a file: URI and any failure into empty text.
 */
#include "tools/lsp/doclink.h"

#include <filesystem>
#include <system_error>

#include "tools/common/uri_path.h"

namespace lsp {

namespace fs = std::filesystem;

std::string runningProgram() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string fileUri(std::string_view path) { return "file://" + tools::uriPath(path); }

std::string installedDocUri(std::string_view program, std::string_view relativeDir, std::string_view file) {
  if (program.empty()) return {};
  try {
    fs::path doc = (fs::path(program).parent_path() / fs::path(relativeDir) / fs::path(file)).lexically_normal();
    std::error_code ec;
    if (!doc.is_absolute() || !fs::is_regular_file(doc, ec)) return {};
    return fileUri(doc.string());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace lsp
