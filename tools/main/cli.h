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
#include <vector>

namespace qvgen {

// Each field holds the value of the option named in its comment.
struct Options {
  std::string inputSchema;     // -i: the object's JSON schema file
  std::string identifier;      // -d: the object's identifier field (default "name")
  std::string bindingSchema;   // -b: the binding's JSON schema file
  std::string bindingName;     // -n: the field that names the binding
  std::string keyFields;       // -k: key fields as a JSON object
  std::string boundKeyFields;  // -K: the bound object's key fields as a JSON object
};

// The usage text for the program as invoked (argv[0] unchanged).
std::string usageText(std::string_view program);

bool parseCommandLine(int argc, const char* const* argv, Options& opts, std::string& report);

// The options of a run given as words (a manifest line's), read as the command line: false
// with error set to the one line that says why ("-h asks for help: not a run" for a help
// request), as the programs that read manifests report it.
bool optionsFromWords(const std::vector<std::string>& words, Options& opts, std::string& error);

// The six option names, in the order of the usage text; the programs that take the
// generator's options (quilvaron-check) read them with these names and setOption().
const std::vector<std::string_view>& optionNames();
// Sets the option of that name to value as the command line does; false for a name that is
// not one of the six.
bool setOption(Options& opts, std::string_view name, std::string_view value);

}  // namespace qvgen
