// quilvaron-render: renders one template of a set of template files with JSON data, for
// trying templates without a schema or an output directory.
//
//   quilvaron-render [-data FILE] [-template NAME] [-o FILE] [-strict] [-int] FILE...
//
// Exit status: 0 rendered; 1 rendering failed (to standard output, the output so far is
// flushed first, then the report; with -o a file that is replaced is left as it was) or the
// -o file cannot be written; 2 usage error,
// unreadable data or template file, a template that does not parse, or an unknown -template.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quilvaron/template.h"
#include "tools/common/flags.h"
#include "tools/common/templates.h"
#include "tools/common/replace_file.h"
#include "util/fileio.h"
#include "util/path.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quilvaron-render [-data FILE] [-template NAME] [-o FILE] [-strict] [-int] FILE...\n"
    "Parses the template FILEs into one set (each named by its base name; \"-\" reads standard\n"
    "input) and renders one template to standard output.\n"
    "  -data FILE       the JSON document used as dot (\"-\" reads standard input);\n"
    "                   without it dot is nothing\n"
    "  -template NAME   the template to render (default: the first FILE's base name)\n"
    "  -o FILE          write to FILE instead, replacing it only when rendering succeeds\n"
    "  -strict          a key that a map lacks is an error instead of <no value>\n"
    "  -int             whole JSON numbers that fit 64 bits are integers, not doubles\n"
    "  -version         print the version\n"
    "  -h, -help        print this text\n"
    "Options may follow the FILEs; \"--\" ends them.\n"
    "Exit status: 0 rendered; 1 rendering failed; 2 usage error, a data or template file\n"
    "that cannot be read or decoded, a template that does not parse, or an unknown -template.\n";

struct RenderOptions {
  std::string dataFile;
  bool hasData = false;
  std::string templateName;
  std::string outFile;
  bool strict = false;
  bool integers = false;
  std::vector<std::string> files;
};

int usageError(std::string_view message) { return tools::usageError("quilvaron-render", message, kUsage); }

// Returns -1 when the run may go on, else the exit status.
int parseArgs(int argc, char** argv, RenderOptions& opts) {
  tools::CommandLine line =
      tools::readCommandLine(argc, argv, {"data", "template", "o"}, {"strict", "int", "version"}, true);
  if (int status = tools::helpOrUsageError(line, "quilvaron-render", kUsage); status >= 0) return status;
  for (const tools::Flag& f : line.flags) {
    if (f.name == "version") {
      std::fputs("quilvaron-render " QUILVARON_VERSION "\n", stdout);
      return 0;
    }
    if (f.name == "data") {
      opts.dataFile = std::string(f.value);
      opts.hasData = true;
    } else if (f.name == "template") {
      opts.templateName = std::string(f.value);
    } else if (f.name == "o") {
      opts.outFile = std::string(f.value);
    } else if (f.name == "strict") {
      opts.strict = true;
    } else {
      opts.integers = true;
    }
  }
  opts.files = std::move(line.operands);
  if (opts.files.empty()) return usageError("no template file given");
  int fromInput = opts.hasData && opts.dataFile == "-";
  for (const std::string& file : opts.files) fromInput += file == "-";
  if (fromInput > 1) return usageError("standard input can be read only once");
  return -1;
}

// Parses one template file ("-": standard input); on failure writes the report.
bool loadTemplate(quilvaron::TemplateSet& set, const std::string& file) {
  std::string report;
  if (file == "-") {
    std::string text, error;
    quilvaron::Error failure;
    if (!quilvaron::util::readStandardInput(text, error)) {
      report = error + "\n";
    } else if (!set.parse("-", std::move(text), failure)) {
      report = qvgen::failureReport(failure);
    }
  } else {
    bool unreadable = false;
    if (!qvgen::loadTemplate(set, file, report, unreadable)) {
      // A relative path that names nothing may just be run from another directory.
      if (unreadable && !file.starts_with('/') && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT) {
        std::string dir = qvgen::workingDirectory();
        if (!dir.empty()) report += qvgen::hintLine("relative paths are read from the working directory, here " + dir);
      }
    }
  }
  if (report.empty()) return true;
  quilvaron::util::writeStderr(report);
  return false;
}

// Reads and decodes the data file; the decoded texts borrow from the bytes read.
bool loadData(const RenderOptions& opts, quilvaron::Value& data) {
  std::string error;
  std::shared_ptr<const void> keep;
  std::string_view text;
  if (opts.dataFile == "-") {
    auto input = std::make_shared<std::string>();
    if (quilvaron::util::readStandardInput(*input, error)) text = *input;
    keep = std::move(input);
  } else {
    auto file = std::make_shared<quilvaron::util::FileText>();
    if (file->copy(opts.dataFile, error)) text = file->view();
    keep = std::move(file);
  }
  if (error.empty()) {
    quilvaron::JsonOptions options;
    options.integers = opts.integers;
    quilvaron::JsonError failure;
    if (quilvaron::decodeJson(text, std::move(keep), data, failure, options)) return true;
    error = opts.dataFile + ":" + failure.text();
  } else {
    error = opts.dataFile + ": " + error;
  }
  quilvaron::util::writeStderr("quilvaron-render: data " + error + "\n");
  return false;
}

int render(const RenderOptions& opts) {
  quilvaron::TemplateSet set("");
  quilvaron::addGeneratorFunctions(set);
  for (const std::string& file : opts.files)
    if (!loadTemplate(set, file)) return 2;
  set.setStrict(opts.strict);

  std::string name = opts.templateName.empty() ? quilvaron::util::baseName(opts.files.front()) : opts.templateName;
  quilvaron::Error failure;
  if (!set.has(name)) {
    set.execute(name, quilvaron::Value(), 1, "standard output", failure);  // composes the lookup report
    quilvaron::util::writeStderr(failure.text + "\n");
    return 2;
  }

  // The decoded data is left to the operating system at the end: freeing millions of small
  // objects one by one would add a good part of the reading time. Builds with QV_TEARDOWN
  // (the sanitizer builds) free it, so their leak check holds.
#if QV_TEARDOWN
  auto kept = std::make_unique<quilvaron::Value>();
#else
  auto* kept = new quilvaron::Value;
#endif
  quilvaron::Value& data = *kept;
  if (opts.hasData && !loadData(opts, data)) return 2;

  if (opts.outFile.empty() || opts.outFile == "-") {
    if (set.execute(name, data, 1, "standard output", failure)) return 0;
    quilvaron::util::writeStderr(failure.text + "\n");
    return 1;
  }
  tools::ReplacementFile out(opts.outFile);
  std::string error;
  if (!out.open(error)) {
    quilvaron::util::writeStderr("quilvaron-render: " + error + "\n");
    return 1;
  }
  if (!set.execute(name, data, out.fd(), opts.outFile, failure)) {
    quilvaron::util::writeStderr(failure.text + "\n");
    return 1;
  }
  if (!out.commit(error)) {
    quilvaron::util::writeStderr("quilvaron-render: " + error + "\n");
    return 1;
  }
  return 0;
}

int renderGuarded(const RenderOptions& opts) {
  try {
    return render(opts);
  } catch (const std::exception& e) {
    quilvaron::util::writeStderr(std::string("quilvaron-render: ") + (dynamic_cast<const std::bad_alloc*>(&e)
                                                                ? "out of memory"
                                                                : e.what()) + "\n");
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  quilvaron::util::ignoreFileSizeSignal();
  RenderOptions opts;
  if (int status = parseArgs(argc, argv, opts); status >= 0) return status;
#if defined(__GLIBC__)
  // The working thread would otherwise get a malloc arena of its own, which grows a page at a
  // time with one system call each; large data allocates hundreds of megabytes there.
  mallopt(M_ARENA_MAX, 1);
#endif
  return quilvaron::runOnEngineStack([&opts] { return renderGuarded(opts); });
}
