// The command lines of the small programs (quilvaron-render, quilvaron-check): options as
// -name value or -name=value with one or two dashes, switches as -name, and operands; "--"
// ends the options. The options come first, and the first word that does not begin with a
// dash ends them, unless the program takes them anywhere: then options and operands may
// mix until "--". A lone "-" is always an operand.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include <cstdio>

#include "util/fileio.h"

namespace tools {

struct Flag {
  std::string_view name, value;
};

struct CommandLine {
  std::vector<Flag> flags;          // in the order given
  std::vector<std::string> operands;
  bool help = false;                // -h or -help
  std::string error;                // a usage error; empty when the line is well formed
};

// `names` lists the options that take a value, `switches` those that take none (a switch is
// recorded with an empty value).
inline CommandLine readCommandLine(int argc, char** argv, std::initializer_list<std::string_view> names,
                                   std::initializer_list<std::string_view> switches = {}, bool anywhere = false) {
  CommandLine line;
  int at = 1;
  while (at < argc) {
    std::string_view w = argv[at];
    if (w == "--") {
      ++at;
      break;
    }
    if (w.size() < 2 || w[0] != '-') {
      if (!anywhere) break;
      line.operands.emplace_back(w);
      ++at;
      continue;
    }
    std::string_view rest = w.substr(w[1] == '-' ? 2 : 1);
    std::string_view name = rest, value;
    bool hasValue = false;
    if (size_t eq = rest.find('='); eq != std::string_view::npos) {
      name = rest.substr(0, eq);
      value = rest.substr(eq + 1);
      hasValue = true;
    }
    ++at;
    if (name == "h" || name == "help") {
      line.help = true;
      return line;
    }
    bool known = false, isSwitch = false;
    for (std::string_view n : names) known = known || n == name;
    for (std::string_view n : switches) isSwitch = isSwitch || n == name;
    if (isSwitch) {
      if (hasValue) {
        line.error = "option takes no argument: -" + std::string(name);
        return line;
      }
      line.flags.push_back({name, {}});
      continue;
    }
    if (!known) {
      line.error = "unknown option: " + std::string(w);
      return line;
    }
    if (!hasValue) {
      if (at >= argc) {
        line.error = "option needs an argument: -" + std::string(name);
        return line;
      }
      value = argv[at++];
    }
    line.flags.push_back({name, value});
  }
  for (; at < argc; ++at) line.operands.emplace_back(argv[at]);
  return line;
}

// "PROGRAM: MESSAGE" and the usage text on standard error; the exit status of a usage error.
inline int usageError(std::string_view program, std::string_view message, std::string_view usage) {
  quilvaron::util::writeStderr(std::string(program) + ": " + std::string(message) + "\n" + std::string(usage));
  return 2;
}

// -1 when the line is well formed and asks for no help; else the exit status, after printing
// the usage text (to standard output for -h, with the error to standard error otherwise).
inline int helpOrUsageError(const CommandLine& line, std::string_view program, std::string_view usage) {
  if (line.help) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  return line.error.empty() ? -1 : usageError(program, line.error, usage);
}

}  // namespace tools
