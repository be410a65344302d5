// Where the installed documentation of the checks is, found from the running program rather
// than from the prefix chosen when the project was configured, so that a relocated or
// unpacked installation links to its own copy.
//
// Contract: installedDocUri() never throws; it gives the file: URI of
// <directory of program>/<relativeDir>/<file> (normalised, percent-encoded) when that file
// exists, else an empty text (no link rather than a broken one). runningProgram() is the
// path of this process's executable (/proc/self/exe), empty when it cannot be read.
#pragma once
#include <string>
#include <string_view>

namespace lsp {

std::string runningProgram();
std::string installedDocUri(std::string_view program, std::string_view relativeDir, std::string_view file);
// A file: URI for an absolute path, percent-encoded as tools::uriPath() does.
std::string fileUri(std::string_view path);

}  // namespace lsp
