/*
 * Maps the generator's one-letter command-line options onto string fields of Options through one
 * table, and parses argument words against it. parseCommandLine reads words from argv[1] until the
 * first operand or end marker; an option takes its value attached or from the next word. Any
 * failure returns false, with the message and usage text in report.
 */
#include "tools/main/cli.h"

#include "tools/common/flags.h"

namespace qvgen {

namespace {

// field is a pointer to a member, so one table serves lookup, setting and the usage text.
struct OptionDef {
  const char* name;
  std::string Options::*field;
  const char* help;
};

// In ascending byte order of the names, the order of the usage text.
constexpr OptionDef kOptions[] = {
    {"K", &Options::boundKeyFields,
     "If this resource is always bound to another, this parameter provides a JSON string mapping "
     "key fields to values for the Bound type"},
    {"b", &Options::bindingSchema, "The JSON schema file for the binding if any"},
    {"d", &Options::identifier, "The KW identifier for the object: e.g., name, policyname, etc"},
    {"i", &Options::inputSchema, "The input JSON Schema file."},
    {"k", &Options::keyFields, "JSON string mapping key fields to values for testing and documentation"},
    {"n", &Options::bindingName, "The name for the HCL field that specifies the binding"},
};

// The comparison is byte for byte, so "k" and "K" are different options.
const OptionDef* findOption(std::string_view name) {
  for (const OptionDef& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

const std::vector<std::string_view>& optionNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> list;
    for (const OptionDef& o : kOptions) list.emplace_back(o.name);
    return list;
  }();
  return names;
}

// An unknown name returns false and leaves opts unchanged; a repeated name overwrites the earlier
// value.
bool setOption(Options& opts, std::string_view name, std::string_view value) {
  const OptionDef* def = findOption(name);
  if (!def) return false;
  opts.*(def->field) = std::string(value);
  return true;
}

std::string usageText(std::string_view program) {
  std::string s = "Usage of ";
  s.append(program).append(":\n");
  for (const OptionDef& o : kOptions) s.append("  -").append(o.name).append(" string\n    \t").append(o.help).append("\n");
  return s;
}

bool parseCommandLine(int argc, const char* const* argv, Options& opts, std::string& report) {
  std::string_view program = argc > 0 && argv[0] ? argv[0] : "";
  auto fail = [&](std::string message) {
    report = std::move(message);
    if (!report.empty()) report += '\n';
    report += usageText(program);
    return false;
  };
  // Words after the first operand are never read or checked.
  for (int at = 1; at < argc;) {
    std::string_view w = argv[at] ? argv[at] : "";
    const tools::OptionWord word = tools::readOptionWord(w);
    if (word.kind == tools::OptionWord::Kind::Operand || word.kind == tools::OptionWord::Kind::End) break;
    if (word.kind == tools::OptionWord::Kind::Malformed) return fail("bad flag syntax: " + std::string(w));
    ++at;
    const std::string_view name = word.name;
    std::string_view value = word.value;
    const bool hasValue = word.hasValue;
    const OptionDef* def = findOption(name);
    if (!def) {
      // help and h are not in the table, so they fail with an empty message, which gives the usage
      // text alone.
      if (name == "help" || name == "h") return fail("");
      return fail("flag provided but not defined: -" + std::string(name));
    }
    // A value not attached to the option is the whole next word, even one starting with '-': "-k
    // -d" sets keyFields to "-d".
    if (!hasValue) {
      if (at >= argc) return fail("flag needs an argument: -" + std::string(name));
      value = argv[at] ? argv[at] : "";
      ++at;
    }
    setOption(opts, name, value);
  }
  return true;
}

bool optionsFromWords(const std::vector<std::string>& words, Options& opts, std::string& error) {
  std::vector<const char*> argv = {"quilvaron-gen"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::string report;
  if (parseCommandLine(static_cast<int>(argv.size()), argv.data(), opts, report)) return true;
  // For help the report starts with the usage header, so the first line is replaced.
  error = report.substr(0, report.find('\n'));
  if (error.empty() || error.rfind("Usage of ", 0) == 0) error = "-h asks for help: not a run";
  return false;
}

}  // namespace qvgen
