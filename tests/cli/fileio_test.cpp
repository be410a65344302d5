// Mapped input files: with the report installed, a file shortened by another process while
// it is mapped ends the process with a report and status 1, never with a signal; any other
// SIGBUS keeps its default action.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/program_run.h"
#include "util/fileio.h"

namespace {

TEST(FileText, ShortenedWhileMappedEndsWithAReport) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string path = work.path("input.json");
  work.write("input.json", std::string(1 << 16, 'x'));
  const std::string err = work.path("stderr");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(e, 2);
    quilvaron::util::reportShortenedInputs();
    quilvaron::util::FileText text;
    std::string error;
    if (!text.open(path, error)) _exit(3);
    if (::truncate(path.c_str(), 0) != 0) _exit(4);
    volatile char last = text.view().back();  // the page is gone: SIGBUS
    (void)last;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(work.read("stderr"), "an input file was shortened by another process while it was being read\n");
}

TEST(FileText, OtherBusErrorsKeepTheirDefaultAction) {
  for (bool installed : {false, true}) {
    if (!installed && QV_SANITIZED) continue;  // there the sanitizer's own handler takes SIGBUS
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (installed) quilvaron::util::reportShortenedInputs();
      ::raise(SIGBUS);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << installed;
    EXPECT_EQ(WTERMSIG(status), SIGBUS) << installed;
  }
}

}  // namespace
