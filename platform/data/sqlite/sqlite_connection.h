// SqliteConnection: the Connection backend for an SQLite database file.
//
// Guarantees:
// - Open never creates a file unless asked to (create_if_missing), and it
//   rejects at once a path that is missing, a folder, or a file that is not an
//   SQLite database, so a wrong path fails before any work starts. A file
//   another connection holds locked opens all the same: what needs the lock
//   (Begin, a read) waits for it as every statement does.
// - Text and blob values are bound and read byte for byte: text that is not
//   valid UTF-8 (GBK, say) comes back exactly as it went in, and empty text
//   stays apart from NULL.
// - Every run of a statement ends with the statement reset, on success and on
//   error alike, so no statement keeps a read lock that would make COMMIT fail.
// - Begin takes the write lock at once (BEGIN IMMEDIATE): between this
//   connection's reads and its deletes no other connection can write. Another
//   connection's lock is waited for up to busy_timeout_ms, then reported as
//   "locked by another connection"; an interrupted connection stops waiting.
// - SQLite ends a transaction on its own after some errors (a trigger's
//   RAISE(ROLLBACK), a full disk). From then on, until Rollback, every statement
//   and Commit fails with kTransactionEnded instead of running: a statement run
//   then would commit on its own, outside the transaction the caller believes
//   it is in, and could delete a live row whose history copy was rolled back.
//   Transactions are therefore ended only through Commit and Rollback.
//
// Lifetime and threads: statements returned by Prepare belong to the
// connection and stay valid until it is destroyed; destroying the connection
// rolls back a transaction still open. One thread at a time, but Interrupt
// from any (database.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/data/database.h"
#include "platform/values/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ys007 {

struct SqliteOptions {
  int busy_timeout_ms = 5000;      // how long a statement waits for another connection's lock
  bool create_if_missing = false;  // only the demo and tests create databases
  // Opens the file for reading only: nothing this connection runs can change
  // it, and Begin opens a plain read transaction instead of taking the write
  // lock. For looking at a database without touching it.
  bool read_only = false;
};

class SqliteConnection final : public Connection {
 public:
  // Fails with kNotFound when there is no file at `path` (and
  // create_if_missing is false), with kInvalidArgument for an empty path, a
  // folder, a negative timeout or a file this process may only read, and with
  // kDatabaseError when the file is not an SQLite database. A read_only
  // connection accepts a file this process may only read.
  static Result<std::unique_ptr<SqliteConnection>> Open(const std::string& path, const SqliteOptions& options);
  // True for Open's failure on a read_only connection to a file whose
  // journal holds the unfinished transaction of a program that ended in the
  // middle of it (killed, or the machine stopped): the next connection that
  // may write rolls it back, one that may only read cannot.
  static bool LeftByInterruptedRun(const Status& status);

  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection() override;

  // Besides what the database rejects, refuses with kInvalidArgument a text
  // that holds no statement, more than one, or a NUL byte.
  Result<Statement*> Prepare(std::string_view sql) override;
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  bool InTransaction() const override;
  Status ExecuteScript(std::string_view sql) override;
  std::string Describe() const override;
  bool ComparesAsDeclared() const override { return false; }
  Result<std::vector<std::string>> TextOnlyColumns(std::string_view table) override;
  // Moves inside the database (sqlite_moves.cpp): by rowid, for a table
  // without triggers, whose RAISE(ROLLBACK) would end the whole transaction
  // in the middle of a group instead of at its own row. A group that a
  // failure ends with the transaction (a full disk) fails with that failure.
  RowMover* mover() override { return &mover_; }

 protected:
  // sqlite3_interrupt: the running statement fails with SQLITE_INTERRUPT, a
  // write among them taking the whole transaction with it.
  void CancelRunningStatement() override;

 private:
  class PreparedStatement;
  class Mover final : public RowMover {
   public:
    explicit Mover(SqliteConnection& connection) : connection_(connection) {}
    Result<std::optional<std::string>> RowAddress(Connection& through, std::string_view table) override;
    // Takes a table with triggers where they cannot tell the statements from
    // the row path (sqlite_moves.cpp).
    Result<std::optional<std::string>> SetAddress(Connection& through, std::string_view from,
                                                  std::string_view into) override;
    Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(Connection& through,
                                                                           std::string_view table) override;
    Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) override;
    Status ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                           std::string_view select_list, std::span<const StoredValue> addresses,
                           const std::function<void(SharedRow)>& on_row) override;

   private:
    SqliteConnection& connection_;
  };
  struct HandleCloser {
    void operator()(sqlite3* db) const;
  };

  SqliteConnection(std::unique_ptr<sqlite3, HandleCloser> db, std::string path, bool read_only, int busy_timeout_ms);

  // The busy handler: waits for another connection's lock up to
  // busy_timeout_ms_, and not at all once interrupted.
  static int WaitForLock(void* self, int tries);

  // kTransactionEnded when Begin succeeded, no Commit or Rollback followed, and
  // SQLite has nonetheless ended the transaction; ok otherwise.
  Status CheckTransactionKept() const;
  // Runs SQL text that binds nothing, without the statement cache.
  Status Run(const std::string& sql);

  std::unique_ptr<sqlite3, HandleCloser> db_;
  std::string path_;
  bool read_only_;
  int busy_timeout_ms_;
  std::chrono::steady_clock::time_point waiting_since_;  // of the wait WaitForLock is in
  bool transaction_begun_ = false;  // Begin succeeded; no Commit or Rollback yet
  bool cache_size_pending_ = false;  // Open met another connection's lock; Begin sizes the cache
  Mover mover_{*this};
  // Declared after db_, so destroyed (finalised) before the handle is closed.
  std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> statements_;
};

}  // namespace ys007
