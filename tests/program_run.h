// Runs a built program as a child process in a fresh temporary working directory and
// captures its exit status, standard output and standard error.
//
// A WorkDir is created empty and removed with everything in it when it goes out of scope.
// runProgram() gives the child the text `input` on standard input (nothing when empty);
// the status is the exit code, or 1000 + the signal number when a signal ended the child.
//
// Permission bits bind every user but root. A test of a permission case calls
// handOver(): when the tests run as root, the work directory then belongs to the unprivileged
// user nobody and run() runs programs as that user (dropPrivileges() does it in a child the
// test starts itself); otherwise nothing changes.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int status = -1;
  std::string out, err;
};

inline std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr uid_t kNobody = 65534;

// For a child process, before it runs a program: true when it now runs without privileges.
inline bool dropPrivileges() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

class WorkDir {
 public:
  WorkDir() {
    char work[] = "/tmp/qv-work-XXXXXX";
    if (mkdtemp(work)) dir_ = work;
  }
  ~WorkDir() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  std::string read(const std::string& rel) const { return slurpFile(path(rel)); }
  // Everything in the directory so far (and the directory) goes to nobody, and so do the
  // programs run() runs from now on; see the top of this file.
  void handOver() {
    if (geteuid() != 0) return;
    unprivileged_ = true;
    if (lchown(dir_.c_str(), kNobody, kNobody) != 0) return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
      if (lchown(e.path().c_str(), kNobody, kNobody) != 0) return;
  }

  ProgramResult run(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& input = "") const {
    const std::string in = dir_ + "/.stdin", out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    std::ofstream(in, std::ios::binary) << input;
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0 || (unprivileged_ && !dropPrivileges())) _exit(127);
      int i = open(in.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(i, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    ProgramResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    r.out = slurpFile(out);
    r.err = slurpFile(err);
    std::error_code ec;
    for (const std::string& f : {in, out, err}) std::filesystem::remove(f, ec);
    return r;
  }

 private:
  std::string dir_;
  bool unprivileged_ = false;
};

}  // namespace testing_support
