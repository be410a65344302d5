// Fuzz target: any bytes as the text of a template file, parsed into a set with the
// program's functions and rendered against a small generation record (text fields, a field
// table, a key-field map holding every JSON shape, a never-filled key-field map). Rendering
// must end in success, an execution report or the output's own error, never a crash, and
// give the same result when repeated.
// The output stops accepting bytes after a fixed amount and function calls fail past a fixed
// amount of work, so inputs that multiply their output or a value end early with a report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quilvaron::tmpl::Set set;
  std::string error;
  if (!fuzz::parseProgramSet(set, "resource.tmpl", std::string(reinterpret_cast<const char*>(data), size), error))
    return 0;
  if (!fuzz::cheapToRender(set, "resource.tmpl")) return 0;
  // A second rendering of the same set gives the same result: nothing of one run leaks into
  // the next.
  fuzz::Rendering a = fuzz::render(set, "resource.tmpl");
  fuzz::Rendering b = fuzz::render(set, "resource.tmpl");
  fuzz::check(a.ok == b.ok && a.output == b.output && a.error == b.error, "a second rendering differs",
              a.output + a.error + "\n---\n" + b.output + b.error);
  return 0;
}
