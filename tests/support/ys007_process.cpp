/*
 * Starts the program with fork and execv, its standard output and error sent to two files, and
 * reports how it ended. The constructor forks; Running polls the child without blocking, while
 * Wait blocks until it ends and then reads both files. Whichever of the two reaps the child sets
 * waited_, which keeps later calls from waiting again or from signalling a process id the system
 * may have reused. raw_status_ holds the status until Wait decodes it, even when Running did the
 * reaping.
 */
#include "tests/support/ys007_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace ys007::testing {
namespace {

int next_process = 0;  // names the output files of each process apart

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Ys007Process::Ys007Process(const std::vector<std::string>& arguments, const TempDir& dir) {
  const std::string name = "process" + std::to_string(++next_process);
  out_path_ = dir.File(name + ".out").string();
  err_path_ = dir.File(name + ".err").string();
  std::vector<std::string> words = {YS007_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // execv wants mutable pointers ended by a null one. They point into words, which must not change
  // after this loop. Both vectors are filled before the fork because allocating in the child is
  // not async-signal-safe.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The tests see these failures as ordinary exit statuses: 126 when the output files could not
    // be set up, 127 when execv returned.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(pid_, 0) << "fork failed";
}

Ys007Process::~Ys007Process() {
  if (pid_ > 0 && !waited_) {
    Kill();
    Wait();
  }
}

bool Ys007Process::Running() {
  if (pid_ <= 0 || waited_) return false;
  const pid_t ended = waitpid(pid_, &raw_status_, WNOHANG);
  if (ended == pid_) waited_ = true;
  return !waited_;
}

void Ys007Process::Kill() {
  if (pid_ > 0 && !waited_) kill(pid_, SIGKILL);
}

void Ys007Process::Signal(int signal) {
  if (pid_ > 0 && !waited_) kill(pid_, signal);
}

std::string Ys007Process::OutSoFar() const { return Slurp(out_path_); }

ProgramEnd Ys007Process::Wait() {
  if (pid_ > 0 && !waited_) {
    while (waitpid(pid_, &raw_status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  ProgramEnd end;
  end.killed = WIFSIGNALED(raw_status_);
  if (WIFEXITED(raw_status_)) end.exit_status = WEXITSTATUS(raw_status_);
  end.out = Slurp(out_path_);
  end.err = Slurp(err_path_);
  return end;
}

ProgramEnd RunYs007(const std::vector<std::string>& arguments, const TempDir& dir) {
  Ys007Process process(arguments, dir);
  return process.Wait();
}

}  // namespace ys007::testing
