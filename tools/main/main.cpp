// The program's entry point: command line first, then the generation run.
#include "tools/main/cli.h"
#include "tools/main/driver.h"
#include "util/fileio.h"

int main(int argc, char** argv) {
  // The schema is read from a mapping: a file cut short meanwhile is reported, not a crash.
  quilvaron::util::reportShortenedInputs();
  quilvaron::util::ignoreFileSizeSignal();
  qvgen::Options opts;
  std::string report;
  if (!qvgen::parseCommandLine(argc, argv, opts, report)) {
    quilvaron::util::writeStderr(report);
    return 2;
  }
  return qvgen::runOnLargeStack(opts);
}
