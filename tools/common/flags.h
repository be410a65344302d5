// The command lines of the programs. quilvaron-gen reads its words with readOptionWord and
// keeps its own messages; the small programs (quilvaron-render, quilvaron-check) read options as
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

// One word of a command line as the programs read options: "--" ends the options; a word of
// one dash and a name ("-name", "-name=value", the same with two dashes) is an option; a third
// dash or an "=" where the name belongs is malformed; anything else ("-" alone included) is
// an operand. Every program reads its words with this one rule.
struct OptionWord {
  enum class Kind : unsigned char { Operand, End, Option, Malformed };
  Kind kind = Kind::Operand;
  std::string_view name, value;
  bool hasValue = false;
};

inline OptionWord readOptionWord(std::string_view w) {
  OptionWord o;
  if (w == "--") {
    o.kind = OptionWord::Kind::End;
    return o;
  }
  if (w.size() < 2 || w[0] != '-') return o;
  const std::string_view rest = w.substr(w[1] == '-' ? 2 : 1);
  if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
    o.kind = OptionWord::Kind::Malformed;
    return o;
  }
  o.kind = OptionWord::Kind::Option;
  o.name = rest;
  if (size_t eq = rest.find('='); eq != std::string_view::npos) {
    o.name = rest.substr(0, eq);
    o.value = rest.substr(eq + 1);
    o.hasValue = true;
  }
  return o;
}

// `names` lists the options that take a value, `switches` those that take none (a switch is
// recorded with an empty value).
inline CommandLine readCommandLine(int argc, char** argv, const std::vector<std::string_view>& names,
                                   const std::vector<std::string_view>& switches = {}, bool anywhere = false) {
  CommandLine line;
  int at = 1;
  while (at < argc) {
    std::string_view w = argv[at];
    const OptionWord word = readOptionWord(w);
    if (word.kind == OptionWord::Kind::End) {
      ++at;
      break;
    }
    if (word.kind == OptionWord::Kind::Operand) {
      if (!anywhere) break;
      line.operands.emplace_back(w);
      ++at;
      continue;
    }
    if (word.kind == OptionWord::Kind::Malformed) {
      line.error = "unknown option: " + std::string(w);
      return line;
    }
    const std::string_view name = word.name;
    std::string_view value = word.value;
    const bool hasValue = word.hasValue;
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
