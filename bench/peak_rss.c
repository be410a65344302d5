// Peak memory of one command, measured from a small parent: prints the maximum resident size
// of the command's process in kilobytes. A child forked from a bench script's python would
// start its peak at the size of python.
//
//   peak_rss COMMAND [ARG...]
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t p = fork();
  if (p == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage ru;
  if (wait4(p, &status, 0, &ru) < 0) return 1;
  printf("%ld\n", ru.ru_maxrss);
  return 0;
}
