// LockWatch: looks at the sessions of one PostgreSQL database every few
// milliseconds, from a connection and a thread of its own, and keeps every
// lock one of them was seen waiting for.
//
// Runs that should not get in each other's way (companies archived side by
// side) may still do so on the server: one company's run waiting for a lock
// that another's holds serialises them, and only the time would show it.
// The watch names the wait instead, and counts what the active sessions
// were doing meanwhile, for the time that went elsewhere. A session counts
// as waiting when pg_stat_activity shows it with wait_event_type 'Lock';
// what it waits for comes from its lock in pg_locks that is not granted yet,
// and the statements of the waiting session and of the first that blocks it
// from pg_stat_activity. The server names no blocking session for some locks (the
// one that extends a table's file). The two views are read one after the
// other, so a wait that ends in between is seen without its lock. Sampling
// sees a wait only when it lasts across a sample: no wait seen is no wait
// longer than about the interval, not none at all.
//
// One watch may look at several databases of a server at once, for runs
// that share the server and no database: a sample sees the sessions of all
// of them at the same moment. A relation is named as the database the watch
// is connected to knows it, which is right for another database only when
// that is a copy of the same template (a copy keeps its tables' identities),
// as a benchmark's copies are.
//
// Only client sessions count, and not the watch's own; the watch's
// connection is one more session of its database, so that database cannot
// be a template or be dropped until the watch has stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

// One kind of wait: a lock type and mode on a relation.
struct LockWait {
  std::string relation;   // "DYS013": locked, or holding the row whose transaction is waited for; may be empty
  std::string lock_type;  // pg_locks.locktype: relation, tuple, transactionid ...
  std::string mode;       // the mode waited for: RowExclusiveLock ...
  std::int64_t samples = 0;                // in which a session waited so
  std::int64_t sessions = 0;               // how many different sessions did
  std::string waiting_statement;           // of the first session seen waiting so, shortened
  std::string blocking_statement;          // of the first session that blocked it, shortened

  // "RowExclusiveLock on relation DYS013, 3 samples, 2 sessions",
  // "ShareLock on transactionid (a row of DYS002), 9 samples, 5 sessions",
  // "ExclusiveLock on extend of relation DYS002ls, 14 samples, 7 sessions"
  std::string Describe() const;
};

struct LockWatchReport {
  std::int64_t samples = 0;
  std::int64_t samples_with_a_wait = 0;  // in which some session waited
  int most_sessions = 0;                 // the most client sessions seen in one sample
  std::vector<LockWait> waits;
  // What the active sessions were doing, counted once per session and
  // sample: "running" (no wait), or the wait's type and event as
  // pg_stat_activity names them ("LWLock:WALWrite", "IO:DataFileExtend",
  // "Lock:extend"). It tells where time went that is not a lock wait.
  std::map<std::string, std::int64_t> active;
  Status error;  // why sampling stopped early, if it did
};

class LockWatch {
 public:
  // Connects to the database `url` names and samples the sessions of
  // `databases` (names of that server's databases; none: the one `url`
  // names) every `interval` until Stop. Fails when the database cannot be
  // opened.
  static Result<std::unique_ptr<LockWatch>> Start(const std::string& url, std::chrono::milliseconds interval,
                                                  const std::vector<std::string>& databases = {});
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;
  ~LockWatch();

  // Stops sampling, closes the connection and returns what was seen; the
  // first call only.
  LockWatchReport Stop();

 private:
  LockWatch(std::unique_ptr<Connection> db, std::string databases, std::chrono::milliseconds interval);
  void Sample();
  void Loop();

  std::unique_ptr<Connection> db_;
  std::string databases_;  // the names, one a line, as the sampling statement takes them
  std::chrono::milliseconds interval_;
  std::atomic<bool> stop_{false};
  LockWatchReport report_;                 // the thread's until it is joined
  struct KindSeen {
    std::vector<std::string> pids;  // of the sessions seen waiting so
    std::int64_t last_sample = -1;  // the last sample that saw one
  };
  std::vector<KindSeen> kinds_;  // per wait of report_
  std::thread thread_;
};

}  // namespace ys007::bench
