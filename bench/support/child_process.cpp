/*
 * Runs a command as a child and reports its time, peak memory, exit status and output. RunChild
 * sends the child's two output streams to files, waits, then reads them back through ReadFile.
 * With files instead of pipes, a child that prints a lot cannot block on a parent that is only
 * waiting. The file names are fixed, so runs going on at once need separate folders.
 */
#include "bench/support/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace ys007::bench {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

ChildRun RunChild(const std::vector<std::string>& argv, const fs::path& folder) {
  const fs::path out_path = folder / "child.out";
  const fs::path err_path = folder / "child.err";
  // Made before the fork: between fork and exec the child calls only what
  // is safe there while another thread of the parent may hold a lock.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the list by this null pointer.
  args.push_back(nullptr);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) {
    run.err = "fork failed";
    return run;
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would mix in others reaped earlier.
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.err = "wait4 failed";
    return run;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  // A child killed by a signal keeps the -1.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

}  // namespace ys007::bench
