#include "host/run/interrupt_watch.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "platform/data/forwarding_connection.h"

namespace ys007 {
namespace {

// Wakes the waiting thread when the watch ends. Only that thread blocks it,
// so a SIGUSR1 sent to the process does what it did before.
constexpr int kStopSignal = SIGUSR1;

// Stands in for an ignoring disposition of the stop signal, which would
// discard the stop before the waiter could take it.
void IgnoreStop(int) {}

}  // namespace

// A connection as the watch sees it: it does what the connection it holds
// does (interrupting it interrupts that one), and is watched from its
// construction to its destruction.
class InterruptWatch::WatchedConnection final : public ForwardingConnection {
 public:
  WatchedConnection(std::unique_ptr<Connection> connection, InterruptWatch& watch)
      : ForwardingConnection(std::move(connection)), watch_(watch) {
    watch_.Add(*this);
  }
  // Off the list first: the watcher never reaches a connection being destroyed.
  ~WatchedConnection() override { watch_.Remove(*this); }

 private:
  InterruptWatch& watch_;
};

InterruptWatch::InterruptWatch() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  struct sigaction stop_action {};
  if (sigaction(kStopSignal, nullptr, &stop_action_before_) == 0 && stop_action_before_.sa_handler == SIG_IGN) {
    stop_action.sa_handler = IgnoreStop;
    sigemptyset(&stop_action.sa_mask);
    stop_replaced_ = sigaction(kStopSignal, &stop_action, nullptr) == 0;
  }
  sigset_t waiter_signals = signals_;
  sigaddset(&waiter_signals, kStopSignal);
  // The waiter starts with the stop signal blocked too; this thread then lets it through again.
  pthread_sigmask(SIG_BLOCK, &waiter_signals, &mask_before_);
  waiter_ = std::thread([this] { WaitForSignals(); });
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, kStopSignal);
  if (!sigismember(&mask_before_, kStopSignal)) pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

InterruptWatch::~InterruptWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pthread_kill(waiter_.native_handle(), kStopSignal);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  if (stop_replaced_) sigaction(kStopSignal, &stop_action_before_, nullptr);
}

int InterruptWatch::signal() const {
  std::lock_guard lock(mutex_);
  return signal_;
}

std::unique_ptr<Connection> InterruptWatch::Watch(std::unique_ptr<Connection> connection) {
  return std::make_unique<WatchedConnection>(std::move(connection), *this);
}

void InterruptWatch::Add(Connection& connection) {
  std::lock_guard lock(mutex_);
  watched_.push_back(&connection);
  if (signal_ != 0) connection.Interrupt();
}

void InterruptWatch::Remove(Connection& connection) {
  std::lock_guard lock(mutex_);
  std::erase(watched_, &connection);
}

void InterruptWatch::WaitForSignals() {
  sigset_t waited = signals_;
  sigaddset(&waited, kStopSignal);
  for (;;) {
    int received = 0;
    if (sigwait(&waited, &received) != 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (received == kStopSignal) continue;
    if (signal_ != 0) {
      // The second one: end the program as the signal would have.
      std::signal(received, SIG_DFL);
      sigset_t again;
      sigemptyset(&again);
      sigaddset(&again, received);
      pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
      raise(received);
      continue;
    }
    signal_ = received;
    for (Connection* connection : watched_) connection->Interrupt();
  }
}

}  // namespace ys007
