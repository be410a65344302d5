// quilvaron-check: finds template mistakes before any run, each with a fix.
//
//   quilvaron-check [-data FILE] [-format text|json|sarif] [FILE...]
//
// Without FILEs it checks the generator's three templates of the working directory, parsed as
// the generator parses them, against the generation record. With FILEs it parses them as
// quilvaron-render does (each named by its base name) and checks them against the shape of
// the -data document, or against no data at all. Every file is checked even when another
// does not parse.
// Exit status: 0 no error (warnings may be printed); 1 an error; 2 usage error or a file
// that cannot be read.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "quilvaron/template.h"
#include "tools/check/report.h"
#include "tools/common/flags.h"
#include "tools/common/record_shape.h"
#include "util/fileio.h"
#include "util/path.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quilvaron-check [-data FILE] [-format text|json|sarif] [FILE...]\n"
    "Finds the template mistakes that can be known before a run, with a fix for each.\n"
    "Without FILEs: resource.tmpl, provider.tmpl and resource_test.tmpl of the working\n"
    "directory, checked against the generator's record. With FILEs: those templates, checked\n"
    "against the shape of the -data document (without it, against any data).\n"
    "  -data FILE       a JSON document whose shape the data has (\"-\" reads standard input)\n"
    "  -format FORMAT   text (default: FILE:LINE:COL: error: ...), json, or sarif (SARIF 2.1.0)\n"
    "  -h, -help        print this text\n"
    "Exit status: 0 no error, 1 errors found, 2 usage error or unreadable file.\n";

struct CheckArgs {
  std::string dataFile;
  bool hasData = false;
  qvcheck::Format format = qvcheck::Format::Text;
  std::vector<std::string> files;
};

int usageError(std::string_view message) { return tools::usageError("quilvaron-check", message, kUsage); }

// Returns -1 when the run may go on, else the exit status.
int parseArgs(int argc, char** argv, CheckArgs& args) {
  tools::CommandLine line = tools::readCommandLine(argc, argv, {"data", "format"});
  if (int status = tools::helpOrUsageError(line, "quilvaron-check", kUsage); status >= 0) return status;
  for (const tools::Flag& f : line.flags) {
    if (f.name == "data") {
      args.dataFile = std::string(f.value);
      args.hasData = true;
    } else if (f.value == "text") {
      args.format = qvcheck::Format::Text;
    } else if (f.value == "json") {
      args.format = qvcheck::Format::Json;
    } else if (f.value == "sarif") {
      args.format = qvcheck::Format::Sarif;
    } else {
      return usageError("unknown format: " + std::string(f.value) + " (text, json or sarif)");
    }
  }
  args.files = std::move(line.operands);
  return -1;
}

int run(const CheckArgs& args) {
  const bool generator = args.files.empty();
  std::vector<std::string> files = args.files;
  if (generator) files = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};

  quilvaron::TemplateSet set("");
  quilvaron::addGeneratorFunctions(set);
  quilvaron::CheckOptions options;
  std::vector<qvcheck::Located> found;
  std::vector<std::pair<std::string, std::string>> paths;  // template file name -> path
  bool unreadable = false;
  for (const std::string& file : files) {
    std::string name = generator ? file : quilvaron::util::baseName(file);
    std::string text, error;
    if (!quilvaron::util::readFile(file, text, error)) {
      quilvaron::util::writeStderr("quilvaron-check: " + error + "\n");
      unreadable = true;
      continue;
    }
    paths.emplace_back(name, file);
    quilvaron::Error failure;
    if (set.parse(name, std::move(text), failure)) {
      options.entries.push_back(name);
      continue;
    }
    qvcheck::Located& l = found.emplace_back();
    l.path = file;
    l.finding.check = "parse";
    l.finding.file = name;
    l.finding.line = failure.line;
    l.finding.message = failure.message.empty() ? failure.text : failure.message;
    l.finding.hints = failure.hints;
  }

  if (generator) {
    options.data = qvgen::generatorRecordShape();
  } else if (args.hasData) {
    std::string text, error;
    bool read = args.dataFile == "-" ? quilvaron::util::readStandardInput(text, error) : quilvaron::util::readFile(args.dataFile, text, error);
    quilvaron::Value data;
    if (read) error = quilvaron::decodeJson(text, data);
    if (!error.empty()) {
      quilvaron::util::writeStderr("quilvaron-check: data " + args.dataFile + ": " + error + "\n");
      return 2;
    }
    options.data = quilvaron::DataShape::sample(data);
  }
  options.results = qvgen::programFunctionResults();

  for (quilvaron::Finding& f : quilvaron::check(set, options)) {
    qvcheck::Located& l = found.emplace_back();
    l.path = f.file;
    for (const auto& [name, path] : paths)
      if (name == f.file) l.path = path;
    l.finding = std::move(f);
  }

  std::string report = args.format == qvcheck::Format::Json    ? qvcheck::jsonReport(found)
                       : args.format == qvcheck::Format::Sarif ? qvcheck::sarifReport(found)
                                                               : qvcheck::textReport(found);
  quilvaron::util::writeAll(1, report);
  if (unreadable) return 2;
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
