// quilvaron-render: renders one template of a set of template files with JSON data to
// standard output, for trying templates without a schema or an output directory.
//
//   quilvaron-render [-data FILE] [-template NAME] FILE...
//
// Exit status: 0 rendered; 1 execution failure (the output so far is flushed first, then the
// report); 2 usage error, unreadable data or template file, or a template that does not parse.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "quilvaron/template.h"
#include "tools/common/flags.h"
#include "tools/common/functions.h"
#include "tools/common/templates.h"
#include "util/fileio.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quilvaron-render [-data FILE] [-template NAME] FILE...\n"
    "Parses the template FILEs into one set (each named by its base name) and renders one\n"
    "template to standard output.\n"
    "  -data FILE       the JSON document used as dot (\"-\" reads standard input);\n"
    "                   without it dot is nothing\n"
    "  -template NAME   the template to render (default: the first FILE's base name)\n"
    "  -h, -help        print this text\n";

struct RenderOptions {
  std::string dataFile;
  bool hasData = false;
  std::string templateName;
  std::vector<std::string> files;
};

int usageError(std::string_view message) { return tools::usageError("quilvaron-render", message, kUsage); }

// Returns -1 when the run may go on, else the exit status.
int parseArgs(int argc, char** argv, RenderOptions& opts) {
  tools::CommandLine line = tools::readCommandLine(argc, argv, {"data", "template"});
  if (int status = tools::helpOrUsageError(line, "quilvaron-render", kUsage); status >= 0) return status;
  for (const tools::Flag& f : line.flags) {
    if (f.name == "data") {
      opts.dataFile = std::string(f.value);
      opts.hasData = true;
    } else {
      opts.templateName = std::string(f.value);
    }
  }
  opts.files = std::move(line.operands);
  if (opts.files.empty()) return usageError("no template file given");
  return -1;
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool readData(const std::string& file, std::string& text, std::string& error) {
  return file == "-" ? quilvaron::util::readStandardInput(text, error) : quilvaron::util::readFile(file, text, error);
}

int render(const RenderOptions& opts) {
  quilvaron::TemplateSet set("");
  qvgen::registerProgramFunctions(set);
  for (const std::string& file : opts.files) {
    std::string report;
    bool unreadable;
    if (!qvgen::loadTemplate(set, file, baseName(file), report, unreadable)) {
      // A relative path that names nothing may just be run from another directory.
      if (unreadable && !file.starts_with('/') && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT) {
        std::string dir = qvgen::workingDirectory();
        if (!dir.empty()) report += qvgen::hintLine("relative paths are read from the working directory, here " + dir);
      }
      quilvaron::util::writeStderr(report);
      return 2;
    }
  }

  quilvaron::Value data = quilvaron::Value::absent();
  if (opts.hasData) {
    std::string text, error;
    if (readData(opts.dataFile, text, error)) error = quilvaron::decodeJson(text, data);
    if (!error.empty()) {
      quilvaron::util::writeStderr("quilvaron-render: data " + opts.dataFile + ": " + error + "\n");
      return 2;
    }
  }

  std::string name = opts.templateName.empty() ? baseName(opts.files.front()) : opts.templateName;
  quilvaron::Error failure;
  if (set.execute(name, data, 1, "standard output", failure)) return 0;
  quilvaron::util::writeStderr(failure.text + "\n");
  return 1;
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
  RenderOptions opts;
  if (int status = parseArgs(argc, argv, opts); status >= 0) return status;
  return quilvaron::runOnEngineStack([&opts] { return renderGuarded(opts); });
}
