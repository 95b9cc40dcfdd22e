// Child processes of a benchmark, timed as whole processes.
//
// A benchmark runs the program it measures, and its own heavier commands, as
// children: a child's time then includes its start and its end, as a user
// sees them, and a child's peak resident memory is its own. That memory
// counts the pages it shared with the parent between fork and exec, so a
// parent that measures memory stays small.
//
// RunChild blocks the calling thread until the child ends. Other threads of
// the program may go on meanwhile: between fork and exec the child does
// nothing that could wait for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ys007::bench {

struct ChildRun {
  int exit_status = -1;  // -1: did not exit normally
  double seconds = 0;
  long max_rss_kib = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path, not looked up in PATH) with its standard
// output and error in files of `folder`, and measures it from fork to
// reaping, with its own peak resident memory. A child that cannot be started
// exits with 127.
ChildRun RunChild(const std::vector<std::string>& argv, const std::filesystem::path& folder);

// This program, for running its own commands as children.
std::string Self();

}  // namespace ys007::bench
