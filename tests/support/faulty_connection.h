// FaultyConnection: a real Connection wrapped so that one chosen operation
// fails, the way LevelDB's and SQLite's tests inject faults.
//
// Every statement run (Query or Execute, each run of a batch being one
// Execute) and every Commit counts as one operation, numbered from 1. With
// fail_at = N the N-th operation does not reach the database and fails with a
// DatabaseError; fail_at = 0 injects nothing. fired() tells whether the fault
// was reached, so a test can run a scenario for N = 1, 2, 3 ... until it no
// longer fires. The wrapper also
// counts the queries, so tests can tell whether a table was read at all, and
// can run an action of the test's just before a chosen statement first runs
// (another connection's work between a run's read and its write, say).
// Apart from that count, set_fail_prepare fails one Prepare by its text, as
// a database does that cannot compile a statement for the moment. A hook set
// with set_before_operation runs before every operation reaches the
// database, so that a test can act from another connection at that point.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/data/database.h"

namespace ys007::testing {

class FaultyConnection final : public Connection {
 public:
  explicit FaultyConnection(Connection& real);
  ~FaultyConnection() override;

  void set_fail_at(int n) { fail_at_ = n; }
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
  bool fired() const { return fired_; }
  // The text of the operation the fault failed ("COMMIT" for the commit).
  const std::string& failed_operation() const { return failed_operation_; }
  int operations() const { return operations_; }
  int queries() const { return queries_; }
  // Attempts to begin a transaction, each a wait for another writer's lock.
  int begins() const { return begins_; }
  // Queries whose text contains `needle`.
  int QueriesMentioning(const std::string& needle) const;

  Result<Statement*> Prepare(std::string_view sql) override;
  Status Begin() override {
    ++begins_;
    return real_.Begin();
  }
  Status Commit() override;
  Status Rollback() override { return real_.Rollback(); }
  bool InTransaction() const override { return real_.InTransaction(); }
  Status ExecuteScript(std::string_view sql) override { return real_.ExecuteScript(sql); }
  std::string Describe() const override { return "faulty " + real_.Describe(); }
  bool ComparesAsDeclared() const override { return real_.ComparesAsDeclared(); }

  // True when operation `sql` is the one to fail; counts it either way.
  bool ShouldFail(const std::string& sql);
  // Runs the action set by set_before_first if `sql` is its statement.
  void BeforeRunning(const std::string& sql);
  void CountQuery(const std::string& sql) { ++queries_; query_texts_.push_back(sql); }

 private:
  class FaultyStatement;

  Connection& real_;
  int fail_at_ = 0;
  int operations_ = 0;
  int queries_ = 0;
  int begins_ = 0;
  bool fired_ = false;
  std::string failed_operation_;
  std::function<void(int, const std::string&)> before_operation_;
  std::string fail_prepare_needle_;
  int fail_prepare_countdown_ = 0;
  std::vector<std::string> query_texts_;
  std::string before_needle_;
  std::function<void()> before_action_;
  std::unordered_map<Statement*, std::unique_ptr<FaultyStatement>> statements_;
};

}  // namespace ys007::testing
