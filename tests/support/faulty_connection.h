// FaultyConnection: a real Connection wrapped so that one chosen operation
// fails, the way LevelDB's and SQLite's tests inject faults.
//
// It forwards everything (ForwardingConnection), the backend's mover
// included, so a run through it takes the path a run takes in production:
// rows moved and read by their addresses, reads and saves of many runs
// grouped as the backend groups them. Operations, numbered from 1, and the
// path each belongs to:
//
//   operation                                              path
//   a Query or Execute                                     kStatement, or the mover call's path
//   each run of ExecuteBatch                               kBatch
//   each run of QueryEach                                  kGroupedRead
//   each run of ExecuteRowWork                             kRowWork
//   a statement of a mover call (row_mover.h):
//     MoveRows: its copy and delete                        kMove
//     ReadAtAddresses: its SELECT                          kWideningRead
//     RowAddress, DeclaredTypes: their look-ups            kAddressLookup
//   a script a mover call runs (SAVEPOINT, RELEASE, ROLLBACK TO)  kSavepoint
//   a statement of a move in the database by a condition         kSetMove
//     (set_move.h: its tables go by names that begin ys007_set_)
//   Commit                                                 kCommit
//
// With fail_at = N the N-th operation does not reach the database and fails
// with a DatabaseError; fail_at = 0 injects nothing. A run of a batch, a
// grouped read or a row work that fails does so as the backend reports its
// own failure of that run: the runs before it are made by the real call,
// the failing one is handed to the caller's check (or ends the read there),
// and no later run is made. fired() tells whether the fault was reached, so
// a test can run a scenario for N = 1, 2, 3 ... until it no longer fires.
//
// The wrapper also counts the queries (each run of a grouped read being one),
// so tests can tell whether a table was read at all, and can run an action
// of the test's just before a chosen statement first runs (another
// connection's work between a run's read and its write, say). Apart from
// that count, set_fail_prepare fails one Prepare by its text, as a database
// does that cannot compile a statement for the moment. A hook set with
// set_before_operation runs before every operation reaches the database, so
// that a test can act from another connection at that point (for the runs
// of one call: before the call, once for each run).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/data/forwarding_connection.h"

namespace ys007::testing {

class FaultyConnection final : public ForwardingConnection {
 public:
  enum class Path {
    kStatement,
    kBatch,
    kGroupedRead,
    kRowWork,
    kMove,
    kWideningRead,
    kAddressLookup,
    kSavepoint,
    kSetMove,
    kCommit,
  };
  static constexpr int kPaths = static_cast<int>(Path::kCommit) + 1;
  static const char* PathName(Path path);

  explicit FaultyConnection(Connection& real);
  ~FaultyConnection() override;

  void set_fail_at(int n) { fail_at_ = n; }
  // From now on the real connection's mover is withheld: every row takes
  // the row path, as on a backend that cannot move rows by address.
  void WithholdMover() { mover_withheld_ = true; }
  // From now on no table has a row address: every row takes the row path,
  // while the mover still tells the tables' declared types, which the row
  // path's messages name.
  void HideAddresses() { addresses_hidden_ = true; }
  // From now on no pair moves by a condition in the database: each takes
  // the row path, its rows still moved by their addresses.
  void WithholdSetMoves() { set_moves_withheld_ = true; }
  // Runs `action` once, just before the first run of a statement whose text
  // contains `needle`.
  void set_before_first(std::string needle, std::function<void()> action) {
    before_needle_ = std::move(needle);
    before_action_ = std::move(action);
  }
  // The `nth` Prepare (from 1) of a text containing `needle` fails.
  void set_fail_prepare(std::string needle, int nth) {
    fail_prepare_needle_ = std::move(needle);
    fail_prepare_countdown_ = nth;
  }
  // `hook` gets the operation's number and text ("COMMIT" for the commit).
  void set_before_operation(std::function<void(int operation, const std::string& sql)> hook) {
    before_operation_ = std::move(hook);
  }
  // A before_operation hook that appends each operation's text, lower case, to `texts`.
  void RecordOperations(std::vector<std::string>& texts) {
    set_before_operation([&texts](int, const std::string& sql) {
      std::string lower = sql;
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      texts.push_back(std::move(lower));
    });
  }
  bool fired() const { return fired_; }
  // The text of the operation the fault failed ("COMMIT" for the commit), and its path.
  const std::string& failed_operation() const { return failed_operation_; }
  Path failed_path() const { return failed_path_; }
  // True when the fault hit an operation that the run goes around by design,
  // so that it must still succeed: a look-up of a table's addresses or
  // declared types (that table's rows then take the row path), or a
  // statement of a move group (the group is undone and its rows take the
  // row path).
  bool fault_gone_around() const {
    return fired_ && (failed_path_ == Path::kAddressLookup || failed_path_ == Path::kMove ||
                      failed_path_ == Path::kSetMove);
  }
  int operations() const { return operations_; }
  int queries() const { return queries_; }
  // Attempts to begin a transaction, each a wait for another writer's lock.
  int begins() const { return begins_; }
  // Queries whose text contains `needle`.
  int QueriesMentioning(const std::string& needle) const;

  Result<Statement*> Prepare(std::string_view sql) override;
  Status Begin() override {
    ++begins_;
    return ForwardingConnection::Begin();
  }
  Status Commit() override;
  // A script is an operation when a mover call runs it (its savepoints);
  // any other (a schema script) goes straight to the real connection.
  Status ExecuteScript(std::string_view sql) override;
  std::string Describe() const override { return "faulty " + ForwardingConnection::Describe(); }
  RowMover* mover() override;

 private:
  class FaultyStatement;
  class FaultyMover;

  // True when operation `sql` of `path` is the one to fail; counts it either way.
  bool ShouldFail(const std::string& sql, Path path);
  // The first of `runs` runs of `sql` that is to fail, or `runs`; each run
  // counts as an operation of `path` (and as a query when `query`).
  std::size_t FailingRun(const std::string& sql, Path path, std::size_t runs, bool query);
  // `plain`, or the path of the mover call under way.
  Path PathOf(Path plain) const { return in_mover_call_ ? mover_path_ : plain; }
  // Runs the action set by set_before_first if `sql` is its statement.
  void BeforeRunning(const std::string& sql);
  void CountQuery(const std::string& sql) { ++queries_; query_texts_.push_back(sql); }

  int fail_at_ = 0;
  bool addresses_hidden_ = false;
  bool set_moves_withheld_ = false;
  int operations_ = 0;
  int queries_ = 0;
  int begins_ = 0;
  bool fired_ = false;
  std::string failed_operation_;
  Path failed_path_ = Path::kStatement;
  bool mover_withheld_ = false;
  bool in_mover_call_ = false;
  Path mover_path_ = Path::kMove;
  std::function<void(int, const std::string&)> before_operation_;
  std::string fail_prepare_needle_;
  int fail_prepare_countdown_ = 0;
  std::vector<std::string> query_texts_;
  std::string before_needle_;
  std::function<void()> before_action_;
  std::unordered_map<Statement*, std::unique_ptr<FaultyStatement>> statements_;
  std::unique_ptr<FaultyMover> mover_;  // over the real connection's, made when first asked for
};

}  // namespace ys007::testing
