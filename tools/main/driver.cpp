#include "tools/main/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quilvaron/template.h"
#include "tools/main/record.h"
#include "tools/main/output_folder.h"
#include "tools/common/templates.h"
#include "util/fileio.h"
#include "util/path.h"

namespace qvgen {

namespace {

// Said after a template file that cannot be read: which files the program looks for, and
// where.
std::string templatesHint() {
  constexpr size_t n = std::size(kTemplateFiles);
  std::string text = "quilvaron-gen reads its templates ";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " and " : ", ";
    text += kTemplateFiles[i];
  }
  text += " from the working directory";
  if (std::string dir = workingDirectory(); !dir.empty()) text += ", here " + dir;
  return hintLine(text);
}

int fatal(std::string_view message) {
  quilvaron::util::writeStderr(fatalLine(message, std::time(nullptr)));
  return 1;
}

// Renders one template into its file; false with error set on any failure. Everything
// rendered before a failure is flushed into the file first.
bool renderRow(const quilvaron::TemplateSet& set, std::string_view name, OutputFolder& folder, const std::string& path,
               const quilvaron::Value& data, std::string& error) {
  int fd = folder.create(path, error);
  if (fd < 0) return false;
  quilvaron::Error failure;
  bool ok = set.execute(name, data, fd, path, failure);
  if (!ok) error = std::move(failure.text);
  ::close(fd);
  return ok;
}

// run() reports its own failures as values; only running out of memory (a schema or an
// output too large for the machine) or a size beyond what the program can hold (a property
// key over 4 GiB) can still throw. Any exception ends the run with a fatal report rather
// than an abort, and each says what it is.
int runGuarded(const Options& opts) {
  try {
    return run(opts);
  } catch (const std::bad_alloc&) {
    return fatal("out of memory");
  } catch (const std::length_error& e) {
    return fatal(std::string("too large: ") + e.what());
  } catch (const std::exception& e) {
    return fatal(std::string("internal error: ") + e.what());
  }
}

}  // namespace

std::string outputPath(std::string_view fileName) {
  std::string joined(kOutputDir);
  joined.append("/").append(fileName);
  return quilvaron::util::cleanPath(joined);
}

std::array<std::string, 3> outputFiles(std::string_view id) {
  const std::string name(id);
  return {outputPath("resource_" + name + ".go"), outputPath("provider.go"), outputPath("resource_" + name + "_test.go")};
}

std::string fatalLine(std::string_view message, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line.append(message);
  if (line.back() != '\n') line += '\n';
  return line;
}

namespace {

// What a run builds. Its memory is left to the operating system at the end: freeing the
// hundreds of thousands of small objects of a large schema one by one would cost a good part
// of the whole run. Builds with QV_TEARDOWN (the build option QUILVARON_TEARDOWN, on in
// sanitizer builds) free it and return from main, so their leak check holds.
struct RunState {
  quilvaron::TemplateSet set{""};
  quilvaron::Value data;
};

struct RunStateEnd {
  RunState* state;
  ~RunStateEnd() {
#if QV_TEARDOWN
    delete state;
#endif
  }
};

}  // namespace

int run(const Options& opts) {
  RunState* state = new RunState;
  RunStateEnd end{state};
  quilvaron::TemplateSet& set = state->set;
  quilvaron::addGeneratorFunctions(set);
  for (std::string_view file : kTemplateFiles) {
    std::string report;
    bool unreadable;
    if (!loadTemplate(set, std::string(file), report, unreadable)) {
      if (unreadable) report += templatesHint();
      quilvaron::util::writeStderr(report);
      return 2;
    }
  }

  Record record;
  if (!buildRecord(opts, record)) {
    if (record.failure == Record::Failure::NoSchema) return fatal(record.report);
    quilvaron::util::writeStderr(record.report);
    return 1;
  }
  state->data = std::move(record.data);
  const quilvaron::Value& data = state->data;

  const std::array<std::string, 3> files = outputFiles(record.id);
  OutputFolder folder(kOutputDir);  // locked from the first file's creation to the end of the run
  for (size_t row = 0; row < files.size(); ++row) {
    std::string error;
    if (!renderRow(set, kTemplateFiles[row], folder, files[row], data, error))
      return fatal("execution failed: " + error);
  }
  return 0;
}

int runOnLargeStack(const Options& opts) {
#if defined(__GLIBC__)
  // The working thread would otherwise get a malloc arena of its own, which grows a page at
  // a time with one system call each; a large schema allocates hundreds of megabytes there.
  // The main arena grows in larger steps and serves the single working thread better.
  mallopt(M_ARENA_MAX, 1);
#endif
  // The engine's own depth bound applies whether or not the large thread could be started.
  return quilvaron::runOnEngineStack([&opts] {
    int status = runGuarded(opts);
#if !QV_TEARDOWN
    // Every output file is closed and every report written: the working thread ends the
    // process itself, so the waiting main thread need not be woken (on a busy machine a
    // wake-up waits for a free core) and nothing is torn down piece by piece. _Exit runs no
    // static destructors, which must not run while the main thread still waits for this one.
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
  });
}

}  // namespace qvgen
