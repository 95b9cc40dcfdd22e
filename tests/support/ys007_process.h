// The ys007 program run as a process of its own, as a user runs it, for the
// tests that kill it or start two at once.
//
// The process's standard output and error go to files in the test's folder;
// its exit is waited for once, by Wait or by the destructor (which kills it
// first, so that no test leaves a process behind).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ys007::testing {

struct ProgramEnd {
  bool killed = false;  // ended by a signal
  int exit_status = -1;  // when not killed
  std::string out, err;
};

class Ys007Process {
 public:
  // Starts `ys007 <arguments>`; the files for its output are made in `dir`.
  Ys007Process(const std::vector<std::string>& arguments, const TempDir& dir);
  Ys007Process(const Ys007Process&) = delete;
  Ys007Process& operator=(const Ys007Process&) = delete;
  ~Ys007Process();

  pid_t pid() const { return pid_; }
  // Time since the start.
  std::chrono::duration<double> Elapsed() const { return std::chrono::steady_clock::now() - started_; }
  // True while it has not ended; never waits.
  bool Running();
  // Sends SIGKILL; the process ends at once, wherever it was.
  void Kill();
  // Sends `signal` (SIGINT, SIGTERM ...) while it runs.
  void Signal(int signal);
  // What it has written to standard output so far.
  std::string OutSoFar() const;
  ProgramEnd Wait();

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  int raw_status_ = 0;
  std::string out_path_, err_path_;
  std::chrono::steady_clock::time_point started_;
};

// Runs `ys007 <arguments>` to its end.
ProgramEnd RunYs007(const std::vector<std::string>& arguments, const TempDir& dir);

}  // namespace ys007::testing
