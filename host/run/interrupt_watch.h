// InterruptWatch: what SIGINT (Ctrl-C) and SIGTERM do while the ys007
// program works on a ledger.
//
// A signal must not end the program where it stands: a PostgreSQL server
// would go on with the statement it was given (a DELETE waiting for a lock,
// say) after the program had gone, an SQLite file would keep a hot journal,
// and the user would be told nothing. So while an InterruptWatch lives, the
// two signals are blocked and one thread of its own waits for them
// (sigwait). The first one is noted (signal()) and interrupts every watched
// connection (Connection::Interrupt): the running statement is cancelled, no
// transaction can commit any more, and the run fails and rolls back as after
// any failure; the command then says what stands and exits with 128 plus the
// signal's number. A second signal ends the program at once, as the signal
// does by default, for a user who will not wait for the rollback.
//
//   watched connection      first signal                 second signal
//   opened before it        interrupted now              the program ends
//   opened after it         interrupted when watched     the program ends
//
// Threads and lifetime: make it on the thread that runs the command, before
// any other thread starts (threads started later inherit the blocked
// signals); at most one at a time. Its destructor stops the waiting thread
// and unblocks the signals again. signal() and Watch may be called from any
// thread.
#pragma once

#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/data/database.h"

namespace ys007 {

class InterruptWatch {
 public:
  InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

  // The first signal received (SIGINT or SIGTERM); 0 while none came.
  int signal() const;

  // `connection`, watched for as long as the connection returned lives (it
  // does what `connection` does); one watched after a signal came is
  // interrupted at once.
  std::unique_ptr<Connection> Watch(std::unique_ptr<Connection> connection);
  // Watch, as DatabaseOptions::wrap takes it (database_url.h).
  auto Wrapper() {
    return [this](std::unique_ptr<Connection> connection) { return Watch(std::move(connection)); };
  }

 private:
  class WatchedConnection;

  void WaitForSignals();
  void Add(Connection& connection);
  void Remove(Connection& connection);

  sigset_t signals_;
  sigset_t mask_before_;
  struct sigaction stop_action_before_ {};
  bool stop_replaced_ = false;
  mutable std::mutex mutex_;
  int signal_ = 0;        // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::vector<Connection*> watched_;  // guarded by mutex_; none destroyed while it is held
  std::thread waiter_;
};

}  // namespace ys007
