// The command line: six text options, each empty unless given.
//
// Contract: parseCommandLine() reads the words after the program name. It returns true when
// the run may go on. It returns false for a help request or an option error; report then
// holds everything to write to standard error (the error line, if any, and the usage text)
// and the process must end with status 2. Words after the point where parsing stops are
// ignored.
#pragma once
#include <string>
#include <string_view>

namespace qvgen {

struct Options {
  std::string i;  // input schema file
  std::string d;  // object identifier
  std::string b;  // binding schema file
  std::string n;  // binding field name
  std::string k;  // key fields JSON
  std::string K;  // bound key fields JSON
};

// The usage text for the program as invoked (argv[0] unchanged).
std::string usageText(std::string_view program);

bool parseCommandLine(int argc, const char* const* argv, Options& opts, std::string& report);

}  // namespace qvgen
