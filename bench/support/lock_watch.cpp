#include "bench/support/lock_watch.h"

#include <algorithm>

#include "host/database_url.h"

namespace ys007::bench {
namespace {

// Everything as text, so that a row reads the same whatever types the
// server's catalogue gives its columns. The lock's type falls back on the
// wait event, which names it too, for a lock released between the reads of
// the two views. A session that waits for another's transaction to end, to
// change a row that transaction changed, holds the lock of that row's tuple
// meanwhile, which names the table. The databases watched come as one text,
// their names one a line, since a database's name may hold a comma.
constexpr const char* kSessions = R"sql(
SELECT a.pid::text, coalesce(a.wait_event_type, ''),
       coalesce(l.locktype, a.wait_event, ''), coalesce(l.mode, ''),
       coalesce(l.relation::regclass::text,
                CASE WHEN l.locktype = 'transactionid' THEN
                  (SELECT t.relation::regclass::text FROM pg_locks t
                   WHERE t.pid = a.pid AND t.locktype = 'tuple' AND t.granted LIMIT 1) END, ''),
       left(coalesce(a.query, ''), 160),
       CASE WHEN a.wait_event_type = 'Lock' THEN
         (SELECT left(coalesce(b.query, ''), 160) FROM pg_stat_activity b
          WHERE b.pid = (pg_blocking_pids(a.pid))[1] LIMIT 1) END,
       coalesce(a.state, ''), coalesce(a.wait_event, '')
FROM pg_stat_activity a
LEFT JOIN pg_locks l ON l.pid = a.pid AND NOT l.granted
WHERE a.datname = ANY(string_to_array(?, chr(10))) AND a.pid <> pg_backend_pid() AND a.backend_type = 'client backend'
)sql";

std::string TextOf(const StoredValue& v) {
  if (v.is_null()) return "";
  return std::string(v.bytes());
}

}  // namespace

std::string LockWait::Describe() const {
  std::string text;
  if (mode.empty()) {
    text = "a wait (" + lock_type + ") that ended before its lock could be read";
  } else if (lock_type == "relation") {
    text = mode + " on relation " + relation;
  } else if (lock_type == "transactionid") {
    text = mode + " on transactionid" + (relation.empty() ? "" : " (a row of " + relation + ")");
  } else {
    text = mode + " on " + lock_type + (relation.empty() ? "" : " of relation " + relation);
  }
  return text + ", " + std::to_string(samples) + (samples == 1 ? " sample, " : " samples, ") +
         std::to_string(sessions) + (sessions == 1 ? " session" : " sessions");
}

Result<std::unique_ptr<LockWatch>> LockWatch::Start(const std::string& url, std::chrono::milliseconds interval,
                                                    const std::vector<std::string>& databases) {
  Result<std::unique_ptr<Connection>> db = OpenDatabase(url, DatabaseOptions{});
  if (!db.ok()) return db.status();
  std::string names;
  for (const std::string& name : databases) names += (names.empty() ? "" : "\n") + name;
  if (databases.empty()) {
    Result<Statement*> own = (*db)->Prepare("SELECT current_database()::text");
    if (!own.ok()) return own.status();
    if (Status s = (*own)->Query({}, [&names](SharedRow row) { names = TextOf(row->at(0)); }); !s.ok()) return s;
  }
  // Prepared here, so that a server that cannot answer it fails the start
  // rather than the first sample.
  if (Result<Statement*> prepared = (*db)->Prepare(kSessions); !prepared.ok()) return prepared.status();
  return std::unique_ptr<LockWatch>(new LockWatch(std::move(db).value(), std::move(names), interval));
}

LockWatch::LockWatch(std::unique_ptr<Connection> db, std::string databases, std::chrono::milliseconds interval)
    : db_(std::move(db)), databases_(std::move(databases)), interval_(interval), thread_([this] { Loop(); }) {}

LockWatch::~LockWatch() {
  if (thread_.joinable()) Stop();
}

LockWatchReport LockWatch::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  db_.reset();
  return report_;
}

void LockWatch::Loop() {
  auto next = std::chrono::steady_clock::now();
  while (!stop_ && report_.error.ok()) {
    Sample();
    next += interval_;
    const auto now = std::chrono::steady_clock::now();
    // A sample that took longer than the interval is followed by the next at once, not by a burst.
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
}

// Each sample is a statement of its own outside any transaction, so that it
// sees the views as they are now rather than a snapshot of the first.
void LockWatch::Sample() {
  Result<Statement*> sessions = db_->Prepare(kSessions);
  if (!sessions.ok()) {
    report_.error = sessions.status();
    return;
  }
  int seen = 0;
  bool waiting = false;
  const std::int64_t sample = report_.samples;
  const StoredValue databases[] = {StoredValue::Text(databases_)};
  Status read = (*sessions)->Query(databases, [this, &seen, &waiting, sample](SharedRow row) {
    ++seen;
    const std::string wait_type = TextOf(row->at(1));
    if (TextOf(row->at(7)) == "active") {
      ++report_.active[wait_type.empty() ? "running" : wait_type + ":" + TextOf(row->at(8))];
    }
    if (wait_type != "Lock") return;
    waiting = true;
    const std::string pid = TextOf(row->at(0));
    const std::string lock_type = TextOf(row->at(2)), mode = TextOf(row->at(3)), relation = TextOf(row->at(4));
    auto found = std::find_if(report_.waits.begin(), report_.waits.end(), [&](const LockWait& w) {
      return w.relation == relation && w.lock_type == lock_type && w.mode == mode;
    });
    if (found == report_.waits.end()) {
      report_.waits.push_back({relation, lock_type, mode, 0, 0, TextOf(row->at(5)), TextOf(row->at(6))});
      kinds_.emplace_back();
      found = report_.waits.end() - 1;
    }
    KindSeen& kind = kinds_[static_cast<std::size_t>(found - report_.waits.begin())];
    // Sessions waiting alike in one sample make one sample of the kind.
    if (kind.last_sample != sample) {
      kind.last_sample = sample;
      ++found->samples;
    }
    if (std::find(kind.pids.begin(), kind.pids.end(), pid) == kind.pids.end()) {
      kind.pids.push_back(pid);
      ++found->sessions;
    }
  });
  if (!read.ok()) {
    report_.error = read;
    return;
  }
  ++report_.samples;
  if (waiting) ++report_.samples_with_a_wait;
  report_.most_sessions = std::max(report_.most_sessions, seen);
}

}  // namespace ys007::bench
