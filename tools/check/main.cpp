// quilvaron-check: finds template mistakes before any run, each with a fix.
//
//   quilvaron-check [-data FILE] [-format text|json|sarif] [-fix | -diff] [FILE...]
//   quilvaron-check [-format ...] -i SCHEMA [-d ATTR] [-k JSON] [-b SCHEMA -n NAME] [-K JSON]
//   quilvaron-check [-format ...] -manifest FILE
//
// Without FILEs it checks the generator's three templates of the working directory, parsed as
// the generator parses them, against the generation record: any record, or the very record
// of the run that quilvaron-gen's options (read as quilvaron-gen reads them) would make, or
// that of every line of a manifest. With FILEs it parses them as quilvaron-render does (each
// named by its base name) and checks them against the shape of the -data document, or
// against no data at all. Every file is checked even when another does not parse. Options
// may come after FILEs.
// Exit status: 0 no error (warnings may be printed); 1 an error; 2 usage error or a file
// that cannot be read (a template, the data, a manifest, a schema). With -format json or
// sarif the output is a whole document whatever the status. With -fix the certain fixes are
// made in the files and the report holds what they leave, then a line per fix made; with
// -diff the files are left alone, standard output holds the diff alone and the report goes
// to standard error. The status then is that of what the fixes leave.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "quilvaron/template.h"
#include "tools/check/fix.h"
#include "tools/check/object_types.h"
#include "tools/check/report.h"
#include "tools/common/flags.h"
#include "tools/common/manifest.h"
#include "tools/common/record_shape.h"
#include "tools/main/cli.h"
#include "util/fileio.h"
#include "util/path.h"

#ifndef QV_CHECKS_DOC
#define QV_CHECKS_DOC ""
#endif

namespace {

// Fixes tried on a copy of the set at most: each costs a check of the whole set.
constexpr size_t kMaxTries = 16;

constexpr std::string_view kUsage =
    "Usage: quilvaron-check [-data FILE] [-format text|json|sarif] [-fix | -diff] [FILE...]\n"
    "       quilvaron-check [-format FORMAT] -i SCHEMA [-d ATTRIBUTE] [-k JSON] [-b SCHEMA -n NAME] [-K JSON]\n"
    "       quilvaron-check [-format FORMAT] -manifest FILE\n"
    "Finds the template mistakes that can be known before a run, with a fix for each.\n"
    "Without FILEs: resource.tmpl, provider.tmpl and resource_test.tmpl of the working\n"
    "directory, checked against the generator's record: with quilvaron-gen's options, the\n"
    "record of that run; with -manifest, the record of every line (object type) of the\n"
    "manifest. With FILEs: those templates, checked against the shape of the -data document\n"
    "(without it, against any data).\n"
    "  -data FILE       a JSON document whose shape the data has (\"-\" reads standard input)\n"
    "  -format FORMAT   text (default: FILE:LINE:COL: error: ...), json, or sarif (SARIF 2.1.0)\n"
    "  -manifest FILE   one run's quilvaron-gen options per line, quoted as in a shell\n"
    "  -fix             make the certain fixes in the template files, and say which\n"
    "  -diff            show those fixes as a unified diff instead (files are left as they are)\n"
    "quilvaron-gen's options, read as it reads them:\n"
    "  -i SCHEMA        the object's JSON schema\n"
    "  -d ATTRIBUTE     the object's identifier field\n"
    "  -b SCHEMA        the binding's JSON schema\n"
    "  -n NAME          the field that names the binding\n"
    "  -k JSON          the key fields\n"
    "  -K JSON          the bound object's key fields\n"
    "  -h, -help        print this text\n"
    "Options may follow the FILEs; \"--\" ends them.\n"
    "Exit status: 0 no error, 1 errors found, 2 usage error or unreadable file; with -fix\n"
    "or -diff, of what the fixes leave (2 also for a file that cannot be written).\n";

struct CheckArgs {
  std::string dataFile;
  bool hasData = false;
  std::string manifest;
  bool hasManifest = false;
  qvgen::Options generator;
  bool hasGenerator = false;
  qvcheck::Format format = qvcheck::Format::Text;
  bool fix = false, diff = false;
  std::vector<std::string> files;
};

// The report of a run that cannot go on: in the text format nothing but standard error's
// line; otherwise a document holding the failure.
void writeFailureDocument(qvcheck::Format format, std::string check, std::string path, std::string message) {
  if (format == qvcheck::Format::Text) return;
  std::vector<qvcheck::Located> found(1);
  found[0].failure = true;
  found[0].path = std::move(path);
  found[0].finding.check = std::move(check);
  found[0].finding.message = std::move(message);
  quilvaron::util::writeAll(1, format == qvcheck::Format::Json ? qvcheck::jsonReport(found)
                                                               : qvcheck::sarifReport(found, {}, QV_CHECKS_DOC));
}

int usageError(const CheckArgs& args, const std::string& message) {
  writeFailureDocument(args.format, "usage", "", message);
  return tools::usageError("quilvaron-check", message, kUsage);
}

bool readFormat(std::string_view value, qvcheck::Format& format) {
  if (value == "text") format = qvcheck::Format::Text;
  else if (value == "json") format = qvcheck::Format::Json;
  else if (value == "sarif") format = qvcheck::Format::Sarif;
  else return false;
  return true;
}

// Returns -1 when the run may go on, else the exit status.
int parseArgs(int argc, char** argv, CheckArgs& args) {
  std::vector<std::string_view> names = {"data", "format", "manifest"};
  for (std::string_view n : qvgen::optionNames()) names.push_back(n);
  tools::CommandLine line = tools::readCommandLine(argc, argv, names, {"fix", "diff"}, true);
  // The format asked for, wherever it stands, so that even a usage error is reported in it.
  for (int at = 1; at < argc; ++at) {
    const tools::OptionWord w = tools::readOptionWord(argv[at]);
    if (w.kind == tools::OptionWord::Kind::End) break;
    if (w.kind != tools::OptionWord::Kind::Option || w.name != "format") continue;
    std::string_view value = w.hasValue ? w.value : at + 1 < argc ? std::string_view(argv[at + 1]) : "";
    readFormat(value, args.format);
  }
  if (line.help) return tools::helpOrUsageError(line, "quilvaron-check", kUsage);
  if (!line.error.empty()) return usageError(args, line.error);
  for (const tools::Flag& f : line.flags) {
    if (f.name == "data") {
      args.dataFile = std::string(f.value);
      args.hasData = true;
    } else if (f.name == "manifest") {
      args.manifest = std::string(f.value);
      args.hasManifest = true;
    } else if (f.name == "fix") {
      args.fix = true;
    } else if (f.name == "diff") {
      args.diff = true;
    } else if (f.name == "format") {
      if (!readFormat(f.value, args.format)) {
        args.format = qvcheck::Format::Text;
        return usageError(args, "unknown format: " + std::string(f.value) + " (text, json or sarif)");
      }
    } else {
      qvgen::setOption(args.generator, f.name, f.value);
      args.hasGenerator = true;
    }
  }
  args.files = std::move(line.operands);
  if ((args.hasManifest || args.hasGenerator) && (args.hasData || !args.files.empty()))
    return usageError(args, "-manifest and quilvaron-gen's options check the generator's three templates: "
                            "they take no -data and no FILEs");
  if (args.fix && args.diff) return usageError(args, "-fix writes the fixes and -diff only shows them: give one");
  if ((args.fix || args.diff) && args.format != qvcheck::Format::Text)
    return usageError(args, "-fix and -diff report in the text format only");
  if (args.hasManifest && args.hasGenerator)
    return usageError(args, "-manifest takes no quilvaron-gen options: each line of the manifest gives its own");
  return -1;
}

// The object types of a manifest, each line's words read as quilvaron-gen reads its command
// line. Returns false (after reporting) when the manifest cannot be read or split.
bool readObjectTypes(const CheckArgs& args, std::vector<qvcheck::ObjectType>& types, std::vector<qvcheck::Located>& found) {
  std::string text, error;
  std::vector<tools::ManifestLine> lines;
  std::string place = args.manifest;
  if (quilvaron::util::readFile(args.manifest, text, error)) {
    if (tools::readManifest(text, lines, error)) {
      for (tools::ManifestLine& l : lines) {
        qvcheck::ObjectType& type = types.emplace_back();
        type.file = args.manifest;
        type.line = l.line;
        type.name = args.manifest + ":" + std::to_string(l.line);
        qvgen::optionsFromWords(l.words, type.options, type.error);
      }
      return true;
    }
    place += ":" + error.substr(0, error.find(':'));
    error = error.substr(error.find(':') + 2);
  }
  quilvaron::util::writeStderr("quilvaron-check: manifest " + place + ": " + error + "\n");
  qvcheck::Located& l = found.emplace_back();
  l.failure = true;
  l.path = args.manifest;
  l.finding.line = place.size() > args.manifest.size() ? std::stoul(place.substr(args.manifest.size() + 1)) : 0;
  l.finding.check = "input";
  l.finding.message = "manifest " + place + ": " + error;
  return false;
}

int run(const CheckArgs& args) {
  const bool generator = args.files.empty();
  std::vector<std::string> files = args.files;
  if (generator) files = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};

  quilvaron::TemplateSet set("");
  quilvaron::addGeneratorFunctions(set);
  quilvaron::CheckOptions options;
  std::vector<qvcheck::Located> found;
  qvcheck::FileTexts texts;  // path -> text, for SARIF's columns
  std::vector<qvcheck::FileToFix> toFix;  // with -fix or -diff, every file read
  const bool fixing = args.fix || args.diff;
  bool failed = false;
  for (const std::string& file : files) {
    std::string name = generator ? file : quilvaron::util::baseName(file);
    std::string text, error;
    if (!quilvaron::util::readFile(file, text, error)) {
      quilvaron::util::writeStderr("quilvaron-check: " + error + "\n");
      qvcheck::Located& l = found.emplace_back();
      l.failure = true;
      l.path = file;
      l.finding.check = "input";
      l.finding.message = error;
      failed = true;
      continue;
    }
    if (args.format == qvcheck::Format::Sarif) texts.emplace_back(file, text);
    if (fixing) toFix.push_back({file, name, text, {}});
    quilvaron::Error failure;
    if (set.parse(name, std::move(text), failure)) {
      options.entries.push_back(name);
      continue;
    }
    if (fixing) toFix.back().parseError = failure;
    qvcheck::Located& l = found.emplace_back();
    l.path = file;
    l.finding.check = "parse";
    l.finding.file = name;
    l.finding.line = failure.line;
    l.finding.message = failure.message.empty() ? failure.text : failure.message;
    l.finding.hints = failure.hints;
  }

  std::vector<qvcheck::ObjectType> types;
  bool checked = false;  // by object types, or else against a shape below
  if (args.hasManifest) {
    checked = !readObjectTypes(args, types, found);
    failed = failed || checked;
  } else if (args.hasGenerator) {
    types.emplace_back().options = args.generator;
  }
  if (!types.empty()) {
    failed = !qvcheck::checkObjectTypes(set, options.entries, types, found) || failed;
    checked = true;
  } else if (generator) {
    options.data = qvgen::generatorRecordShape();  // also for a manifest without object types
  } else if (args.hasData) {
    std::string text, error;
    bool read = args.dataFile == "-" ? quilvaron::util::readStandardInput(text, error) : quilvaron::util::readFile(args.dataFile, text, error);
    quilvaron::Value data;
    if (read) error = quilvaron::decodeJson(text, data);
    if (!error.empty()) {
      quilvaron::util::writeStderr("quilvaron-check: data " + args.dataFile + ": " + error + "\n");
      if (args.format == qvcheck::Format::Text) return 2;
      qvcheck::Located& l = found.emplace_back();
      l.failure = true;
      l.path = args.dataFile == "-" ? "" : args.dataFile;
      l.finding.check = "input";
      l.finding.message = "data " + args.dataFile + ": " + error;
      failed = checked = true;
    } else {
      options.data = quilvaron::DataShape::sample(data);
    }
  }
  if (!checked) {
    options.results = qvgen::programFunctionResults();
    for (quilvaron::Finding& f : quilvaron::check(set, options)) {
      qvcheck::Located& l = found.emplace_back();
      l.path = f.file;
      for (const std::string& file : files)
        if (f.file == (generator ? file : quilvaron::util::baseName(file))) l.path = file;
      l.finding = std::move(f);
    }
  }

  std::string fixed, diff;
  if (fixing) {
    // An edit that may not mend its finding is tried on a copy of the set, checked as above;
    // with object types it is not tried, and so not made.
    tools::FixTrial trial;
    size_t tries = 0;
    if (!checked)
      trial = [&](const quilvaron::Finding& f, const tools::Fix& fix) {
        if (tries++ >= kMaxTries) return false;
        quilvaron::TemplateSet copy("");
        quilvaron::addGeneratorFunctions(copy);
        quilvaron::CheckOptions tried = options;
        tried.entries.clear();
        for (const qvcheck::FileToFix& file : toFix) {
          std::string text = file.text;
          if (file.name == f.file) text.replace(fix.begin, fix.end - fix.begin, fix.replacement);
          quilvaron::Error ignored;
          if (copy.parse(file.name, std::move(text), ignored)) tried.entries.push_back(file.name);
        }
        for (const quilvaron::Finding& g : quilvaron::check(copy, tried))
          if (g.file == f.file && g.line == f.line && g.column == f.column && g.check == f.check) return false;
        return true;
      };
    failed = !qvcheck::fixFiles(toFix, quilvaron::symbols(set), trial, args.fix, found, fixed, diff) || failed;
  }

  std::string report = args.format == qvcheck::Format::Json    ? qvcheck::jsonReport(found)
                       : args.format == qvcheck::Format::Sarif ? qvcheck::sarifReport(found, texts, QV_CHECKS_DOC)
                                                               : qvcheck::textReport(found);
  if (args.diff) {
    quilvaron::util::writeStderr(report + fixed);
    quilvaron::util::writeAll(1, diff);
  } else {
    quilvaron::util::writeAll(1, report + fixed);
  }
  if (failed) return 2;
  for (const qvcheck::Located& l : found)
    if (l.finding.severity == quilvaron::Finding::Severity::Error) return 1;
  return 0;
}

int runGuarded(const CheckArgs& args) {
  try {
    return run(args);
  } catch (const std::exception& e) {
    quilvaron::util::writeStderr(std::string("quilvaron-check: ") +
                      (dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what()) + "\n");
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  quilvaron::util::ignoreFileSizeSignal();
  CheckArgs args;
  if (int status = parseArgs(argc, argv, args); status >= 0) return status;
  return quilvaron::runOnEngineStack([&args] { return runGuarded(args); });
}
