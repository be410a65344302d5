// The generation run: template set, input schema, record, binding, then the three output
// files in order, with the program's exit statuses.
//
// Contract: run() does the whole work after the command line has been parsed and returns the
// exit status (0 done; 1 fatal log report or unreadable/undecodable schema; 2 template set
// cannot be built). Every report is written to standard error in one piece before it
// returns; nothing goes to standard output. It runs once per process: what it builds is
// left for the operating system to reclaim (freed in builds with QUILVARON_TEARDOWN, such as
// the sanitizer builds).
// runOnLargeStack() does the same on a thread whose stack is large enough for deeply
// recursive rendering; without QUILVARON_TEARDOWN that thread ends the process with the exit
// status once every output file is closed, otherwise it returns the status.
#pragma once
#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/main/cli.h"

namespace qvgen {

int run(const Options& opts);
int runOnLargeStack(const Options& opts);

// The output directory and the cleaned path of an output file inside it.
inline constexpr std::string_view kOutputDir = "quilvaron";
std::string outputPath(std::string_view fileName);

// The three templates, read from the working directory and rendered in this order, and the
// paths of the files they render into for an input schema's id.
inline constexpr std::array<std::string_view, 3> kTemplateFiles = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};
std::array<std::string, 3> outputFiles(std::string_view id);

// The fatal log line: local "YYYY/MM/DD HH:MM:SS " + message, newline added unless present.
std::string fatalLine(std::string_view message, std::time_t when);

}  // namespace qvgen
