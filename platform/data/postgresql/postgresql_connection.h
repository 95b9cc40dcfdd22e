// PostgresqlConnection: the Connection backend for a PostgreSQL server (or a
// server that speaks its protocol), through libpq.
//
// Guarantees:
// - Open takes a libpq URL, postgresql:// or postgres://, a unix-socket folder
//   as host included ("postgresql:///ledger?host=/run/postgresql"). What the
//   URL leaves out comes from libpq's environment variables (PGHOST, PGUSER,
//   PGPASSWORD ...) and its password file (~/.pgpass, PGPASSFILE), as for any
//   libpq program. Connecting gives up after a bounded time (options below).
// - No message names a password: the URL is shown without it (redacted_url.h),
//   and the driver's messages are scrubbed of it.
// - Every session is set up the same way, whatever the server's defaults:
//   client_encoding is the database's own encoding, so text goes both ways
//   byte for byte, never converted; ISO dates; floats written with every
//   digit; standard strings; lock_timeout from the options.
// - Values are read in the server's text form and written back in it, so
//   what was read goes back unchanged:
//
//     column type                  read as             bound as
//     smallint, integer, bigint    kInteger            its digits
//     real, double precision       kReal               the shortest digits that give the same double;
//                                                      Infinity, -Infinity, NaN
//     boolean                      kInteger 1 or 0     its digit (the server takes 1 and 0 as booleans)
//     bytea                        kBlob               the bytes, in binary form
//     char(n)                      kText, without the  the text (padded again by the server)
//                                  blanks that pad it
//     numeric, timestamp, date,    kText, as the       the text (a text may not hold a NUL byte,
//     varchar, text, others        server writes it    which PostgreSQL cannot store)
//
//   Numeric is thus exact to the last digit and a timestamp keeps its
//   microseconds. A char(n) value is read as PostgreSQL compares it, its
//   padding aside, so that the row set finds it equal where the server does.
//   Bound values carry no type of their own: the server takes each as the
//   type of the column or value it meets.
// - '?' placeholders become $1, $2 ... (numbered_placeholders.h). Prepared
//   statements are kept for the connection's lifetime, one per text. The
//   server's statement behind one is made again at its first use after each
//   Begin: between transactions another connection may change the tables (a
//   column's type, say), and the server refuses to run a statement made
//   before such a change whose result would change ("cached plan must not
//   change result type"). Inside the transaction, which locks the tables a
//   statement reads or writes once it is made, no such change can come.
// - Begin opens a REPEATABLE READ transaction: every read sees the database
//   as it was at the run's first statement, and a DELETE (or any write) of a
//   row that another connection changed or deleted since then fails with a
//   serialization error instead of acting on the newer row. A row another
//   connection holds locked is waited for up to lock_timeout, then the
//   statement fails. So a row is never archived stale and never twice.
// - Inside a transaction each Execute, ExecuteBatch and Prepare runs under a
//   savepoint: one the database rejects is undone alone and the transaction
//   goes on, as with SQLite. A failing Query or ExecuteScript is not covered:
//   PostgreSQL then aborts the transaction, InTransaction turns false, every
//   later statement fails with the server's "current transaction is aborted"
//   until Rollback, and a COMMIT, which the server answers with "ROLLBACK",
//   fails.
// - ExecuteBatch sends its runs in libpq's pipeline mode, up to
//   kRunsPerExchange before it reads their answers, so many rows cost one
//   round trip; each run's answer is still checked on its own.
// - ExecuteRowWork, inside a transaction, does the rows of a save in groups,
//   each under a savepoint of its own: an INSERT's as one COPY FROM STDIN of
//   up to kRowsPerCopy rows in text form (read by the same input functions
//   as a bound text), into a plain table without rules only, since COPY
//   applies no rule; a DELETE's as one statement over arrays of up to
//   kRowsPerGroup keys, each key looked up by index whatever the table's
//   statistics (hash and merge joins are off for it, and stay off for the
//   rest of the transaction, whose other statements make no joins). A group whose outcome is not exactly one row per run
//   is undone and sent again through ExecuteBatch, so every failure is the
//   one a run alone would have met.
// - Query reads row by row (single-row mode): a large result is never held
//   whole in memory twice. QueryEach of a SELECT makes up to
//   kRunsPerGroupedRead runs as one statement over arrays of their values
//   (grouped_reads.cpp), under a savepoint of its own inside a transaction;
//   where that statement cannot be made, cannot carry the values or fails,
//   the runs go in pipeline mode, as ExecuteBatch sends them, each run's
//   answer read whole, so that a failure is the one the run's own Query
//   meets.
//
// Lifetime and threads: statements returned by Prepare belong to the
// connection and stay valid until it is destroyed; destroying the connection
// closes it, and the server rolls back a transaction still open. One thread
// at a time, but Interrupt from any (database.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/postgresql/redacted_url.h"
#include "platform/values/status.h"

struct pg_conn;
struct pg_cancel;

namespace ys007 {

struct PostgresqlOptions {
  // Seconds to wait for the server to answer the connection. When set it
  // overrides the URL's connect_timeout; when neither it nor the URL nor
  // PGCONNECT_TIMEOUT gives one, kDefaultConnectTimeoutSeconds applies.
  std::optional<int> connect_timeout_s;
  // How long a statement waits for a row another connection holds locked; 0
  // does not wait.
  int lock_timeout_ms = 5000;
  // Every transaction of the session is READ ONLY: the server refuses any
  // write. For looking at a database without touching it.
  bool read_only = false;
};

class PostgresqlConnection final : public Connection {
 public:
  static constexpr int kDefaultConnectTimeoutSeconds = 10;
  static constexpr std::size_t kRunsPerExchange = 1000;
  // ExecuteRowWork's rows per statement. Few enough that the planner looks
  // each key of a DELETE up by index rather than hash the whole table for it.
  static constexpr std::size_t kRowsPerGroup = 500;
  // ExecuteRowWork's rows per COPY: a few MB of text at most.
  static constexpr std::size_t kRowsPerCopy = 5000;
  // QueryEach's runs per grouped read, one statement over arrays of the
  // runs' values: a group's rows come back whole, in one answer.
  static constexpr std::size_t kRunsPerGroupedRead = 5000;

  // kInvalidArgument for a URL libpq cannot read or a bad option, with the URL
  // shown without its password; kDatabaseError when the server cannot be
  // reached in time or refuses the connection.
  static Result<std::unique_ptr<PostgresqlConnection>> Open(std::string_view url, const PostgresqlOptions& options);

  PostgresqlConnection(const PostgresqlConnection&) = delete;
  PostgresqlConnection& operator=(const PostgresqlConnection&) = delete;
  ~PostgresqlConnection() override;

  // Besides what the server rejects, refuses with kInvalidArgument a text that
  // holds a NUL byte.
  Result<Statement*> Prepare(std::string_view sql) override;
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  bool InTransaction() const override;
  Status ExecuteScript(std::string_view sql) override;
  // The URL without its password.
  std::string Describe() const override { return url_.text(); }
  bool ComparesAsDeclared() const override { return true; }
  // Every column holds values of its declared type: none holds only texts.
  Result<std::vector<std::string>> TextOnlyColumns(std::string_view) override { return std::vector<std::string>{}; }
  // Moves inside the database (row_moves.cpp): by ctid, for an ordinary
  // table; the REPEATABLE READ snapshot keeps each ctid read naming the row
  // version read.
  RowMover* mover() override { return &mover_; }

 protected:
  // Asks the server to cancel what the session runs (PQcancel), with the
  // cancel key obtained when the connection opened.
  void CancelRunningStatement() override;

 private:
  class PreparedStatement;
  class Mover final : public RowMover {
   public:
    explicit Mover(PostgresqlConnection& connection) : connection_(connection) {}
    Result<std::optional<std::string>> RowAddress(Connection& through, std::string_view table) override;
    Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(Connection& through,
                                                                           std::string_view table) override;
    Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) override;
    Status ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                           std::string_view select_list, std::span<const StoredValue> addresses,
                           const std::function<void(SharedRow)>& on_row) override;

   private:
    PostgresqlConnection& connection_;
  };
  struct ConnectionCloser {
    void operator()(pg_conn* connection) const;
  };
  struct CancelFreer {
    void operator()(pg_cancel* cancel) const;
  };

  PostgresqlConnection(std::unique_ptr<pg_conn, ConnectionCloser> connection, RedactedUrl url);

  // What the server says of a statement it made.
  struct ServerStatement {
    int parameters = 0;
    std::vector<unsigned int> parameter_types;  // the server's type of each, as it inferred them
    std::vector<std::string> columns;           // of the rows it returns
    std::vector<unsigned int> column_types;     // the server's type of each
  };

  Status SetUpSession(const PostgresqlOptions& options);
  std::string NextStatementName();
  // Makes the server's statement `name` of `sql` ('?' numbered already) and
  // drops the statement `replaced` (none if empty) in the same exchange;
  // inside a transaction under a savepoint.
  Result<ServerStatement> MakeServerStatement(const std::string& name, const std::string& sql,
                                              const std::string& replaced);
  // Runs SQL text that binds nothing, in the simple protocol.
  Status Run(const std::string& sql);
  // After a failure under a savepoint: back to it, so the transaction goes on.
  void UndoToSavepoint();
  // Whether COPY into `table` adds exactly what an INSERT of the same rows
  // would: an ordinary or partitioned table without rules. Asked of the
  // server once per table and transaction.
  Result<bool> TakesCopy(const std::string& table);
  // Runs `copy`, a COPY ... FROM STDIN, with `data` in its text form; the
  // rows it added.
  Result<std::int64_t> CopyIn(const std::string& copy, std::string_view data);
  // The schema-qualified name of type `oid`, for a cast; asked of the server once.
  Result<std::string> TypeName(unsigned int oid);

  std::unique_ptr<pg_conn, ConnectionCloser> connection_;
  std::unique_ptr<pg_cancel, CancelFreer> cancel_;  // for Interrupt, from any thread
  RedactedUrl url_;
  std::size_t statements_made_ = 0;  // names the server-side statements
  std::unordered_map<unsigned int, std::string> type_names_;
  std::uint64_t transactions_ = 0;   // begun on this connection
  int lock_timeout_ms_ = 1;          // the session's, as set up
  // The tables of the last move group that gave up waiting for a lock, in
  // transaction lock_waited_in_: their rows go on one by one without waiting
  // a second time (grouped_saves.cpp).
  std::vector<std::string> lock_waited_tables_;
  std::uint64_t lock_waited_in_ = 0;
  bool WaitedForLockMoving(std::string_view table) const;
  std::unordered_map<std::string, bool> copy_targets_;  // TakesCopy's answers in transaction copy_targets_in_
  std::uint64_t copy_targets_in_ = 0;
  std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> statements_;
  Mover mover_{*this};
};

}  // namespace ys007
