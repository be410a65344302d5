#include "tools/main/driver.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quilvaron/template.h"
#include "template/api_bridge.h"
#include "tools/jsonschema/schema.h"
#include "tools/main/config.h"
#include "tools/main/funcs.h"
#include "tools/main/templates.h"
#include "util/fileio.h"
#include "util/path.h"

namespace qvgen {

namespace {

constexpr const char* kTemplateFiles[] = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};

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
  util::writeStderr(fatalLine(message, std::time(nullptr)));
  return 1;
}

// Creates (or truncates) the output file; returns the descriptor, or -1 with error set to
// the creation error's text.
int createOutput(const std::string& path, std::string& error) {
  // The identifier in the file name comes from the schema; a path that climbs out of the
  // output directory is refused like a file that cannot be created.
  if (path.compare(0, kOutputDir.size() + 1, std::string(kOutputDir) + "/") != 0) {
    error = "open " + path + ": output path leaves the output directory";
    return -1;
  }
  // A NUL byte would silently cut the name short and write to another file.
  if (path.find('\0') != std::string::npos) {
    error = util::osError("open", path, EINVAL);
    return -1;
  }
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) error = util::osError("open", path, errno);
  return fd;
}

// Renders one template into its file; false with error set on any failure. Everything
// rendered before a failure is flushed into the file first.
bool renderRow(const quilvaron::TemplateSet& set, const char* name, const std::string& path,
               const quilvaron::Value& data, std::string& error) {
  int fd = createOutput(path, error);
  if (fd < 0) return false;
  quilvaron::Error failure;
  bool ok = set.execute(name, data, fd, path, failure);
  ::close(fd);
  if (!ok) error = std::move(failure.text);
  return ok;
}

// run() reports its own failures as values; only running out of memory (a schema or an
// output too large for the machine) can still throw. Any exception ends the run with a
// fatal report rather than an abort.
int runGuarded(const Options& opts) {
  try {
    return run(opts);
  } catch (const std::bad_alloc&) {
    return fatal("out of memory");
  } catch (const std::length_error&) {
    return fatal("out of memory");
  } catch (const std::exception& e) {
    return fatal(std::string("internal error: ") + e.what());
  }
}

}  // namespace

std::string outputPath(std::string_view fileName) {
  std::string joined(kOutputDir);
  joined.append("/").append(fileName);
  return util::cleanPath(joined);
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

int run(const Options& opts) {
  quilvaron::TemplateSet set("");
  registerProgramFunctions(set);
  for (const char* file : kTemplateFiles) {
    std::string report;
    bool unreadable;
    if (!loadTemplate(set, file, file, report, unreadable)) {
      if (unreadable) report += templatesHint();
      util::writeStderr(report);
      return 2;
    }
  }

  if (opts.inputSchema.empty()) return fatal("No input schema file provided");
  std::unique_ptr<jsonschema::Schema> schema = jsonschema::parseSchema(opts.inputSchema);
  if (!schema) return 1;

  Config config = getConfigFromSchema(util::dirName(opts.inputSchema), *schema, opts.keyFields, opts.boundKeyFields,
                                      opts.identifier.empty() ? std::string("name") : opts.identifier);
  if (!opts.bindingName.empty() && !opts.bindingSchema.empty()) {
    std::unique_ptr<jsonschema::Schema> binding = jsonschema::parseSchema(opts.bindingSchema);
    if (!binding) return 1;
    bindConfig(config, opts.bindingName, util::dirName(opts.bindingSchema), *binding);
  }
  // The record is built from engine values the key-field decoding shares with the engine.
  const quilvaron::Value data = quilvaron::detail::ValueAccess::out(configValue(config));

  const std::string& id = schema->ID;
  const std::string files[] = {"resource_" + id + ".go", "provider.go", "resource_" + id + "_test.go"};
  for (size_t row = 0; row < std::size(files); ++row) {
    std::string error;
    if (!renderRow(set, kTemplateFiles[row], outputPath(files[row]), data, error))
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
  return quilvaron::runOnEngineStack([&opts] { return runGuarded(opts); });
}

}  // namespace qvgen
