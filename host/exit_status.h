// How the commands of the ys007 program end: their exit statuses, and the one
// way a command says why it stops.
//
// A command's parts return a Status or a Result<T> whose message is the whole
// sentence the user reads; the command prints it once, where it decides its
// exit status (EndWith), as "ys007: MESSAGE".
#pragma once

#include <ostream>

#include "platform/values/status.h"

namespace ys007 {

enum ExitStatus : int {
  kExitSucceeded = 0,
  kExitFailed = 1,
  kExitCouldNotStart = 2,
  kExitRuntimeError = 3,
  // Every run ended as 0 says (the archive committed and stands; in a
  // preview: the run would commit), but the --json report could not be written.
  kExitReportNotWritten = 4,
  // Stopped by the signal (128 + its number): rolled back, unless the line
  // it prints says that the commit had been made.
  kExitInterruptedBySigint = 130,
  kExitInterruptedBySigterm = 143,
};

// The exit status of a command that `signal` interrupted: 130 for SIGINT,
// 143 for SIGTERM, as shells report a program the signal ended.
inline int InterruptedExitStatus(int signal) { return 128 + signal; }

// Says `why` on `err`, as one line "ys007: MESSAGE".
inline void SayWhy(std::ostream& err, const Status& why) { err << "ys007: " << why.message() << "\n"; }

// Says `why` on `err` and returns `status`, for `return EndWith(...)` where a
// command stops.
inline int EndWith(std::ostream& err, const Status& why, int status) {
  SayWhy(err, why);
  return status;
}

}  // namespace ys007
