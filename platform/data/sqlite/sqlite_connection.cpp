// The SQLite backend. This is the one file of the program that speaks to the
// SQLite library; everything above it sees only Connection and Statement.
//
// A run of a statement, Query or Execute:
//
//   step                      what happens
//   ------------------------  -------------------------------------------------
//   transaction check         refused with kTransactionEnded when SQLite ended
//                             the transaction that Begin opened (header comment)
//   bind                      count checked, values bound without copying: the
//                             caller's bytes outlive the run, and the bindings
//                             are cleared before the run returns
//   step until SQLITE_DONE    each row built over all result columns by the
//                             storage class SQLite reports for that value
//   reset + clear bindings    always, on every path out of the run
#include "platform/data/sqlite/sqlite_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/data/run_by_run.h"

namespace ys007 {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A zero-length value must still be bound from a non-null pointer: SQLite
// binds a null pointer as NULL, and empty text is not NULL.
const char* NonNull(std::string_view bytes) { return bytes.empty() ? "" : bytes.data(); }

// The rows a run changes row by row it deletes by key, one after another
// across the table and each of its indexes; with SQLite's default cache of
// 2 MB many of those pages are read from the file again and written out
// early. Moved rows go in the order of their addresses, and 8 MB served a
// company of a million-row ledger as fast as 32 MB did, with 25 MB less at
// its peak. The cache is taken only as pages are used, so a small database
// costs no more.
constexpr const char* kCacheSize = "PRAGMA cache_size = -8192";

// The failure SQLite reported for `rc` on `db`, read before anything else can
// overwrite it. Lock conflicts are named as such, because the usual cause is
// another program holding the database and the remedy is to wait or close it.
Status SqliteError(sqlite3* db, int rc, std::string_view suffix = {}) {
  std::string message = sqlite3_errmsg(db);
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    message = "the database is locked by another connection (" + message + ")";
  }
  message += suffix;
  return Status::DatabaseError(std::move(message), rc);
}

// Puts a statement back to its initial state when a run ends, whichever way it
// ends. A statement left mid-way keeps its read lock and makes COMMIT fail.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() {
    // The code sqlite3_reset returns repeats the failed step's, already reported.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_;
};

// True when `rest`, the text after the first statement, holds anything but
// blanks, comments and empty statements.
bool HoldsAnotherStatement(sqlite3* db, std::string_view rest) {
  while (!rest.empty()) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &raw, &tail);
    const StatementHandle stmt(raw);
    if (rc != SQLITE_OK || stmt != nullptr) return true;
    const auto consumed = static_cast<std::size_t>(tail - rest.data());
    if (consumed == 0) return false;
    rest.remove_prefix(consumed);
  }
  return false;
}

}  // namespace

class SqliteConnection::PreparedStatement final : public Statement {
 public:
  PreparedStatement(SqliteConnection& connection, StatementHandle stmt, std::string sql)
      : connection_(connection), stmt_(std::move(stmt)), sql_(std::move(sql)) {}

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override {
    if (Status kept = connection_.CheckTransactionKept(); !kept.ok()) return kept;
    sqlite3_stmt* const stmt = stmt_.get();
    const ResetOnExit reset(stmt);
    if (Status bound = Bind(values); !bound.ok()) return bound;
    // One builder for every row: its buffers are sized by the first row.
    Row::Builder builder(static_cast<std::size_t>(sqlite3_column_count(stmt)));
    builder.SpreadAs(row_spread());
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return Status::Ok();
      if (rc != SQLITE_ROW) return SqliteError(db(), rc).WithStatement(sql_);
      Result<SharedRow> row = ReadRow(builder);
      if (!row.ok()) return row.status();
      on_row(std::move(row).value());
    }
  }

  Result<std::int64_t> Execute(std::span<const StoredValue> values) override {
    if (Status kept = connection_.CheckTransactionKept(); !kept.ok()) return kept;
    sqlite3_stmt* const stmt = stmt_.get();
    const ResetOnExit reset(stmt);
    if (Status bound = Bind(values); !bound.ok()) return bound;
    const sqlite3_int64 total_before = sqlite3_total_changes64(db());
    int rc = SQLITE_ROW;
    // A statement with RETURNING hands out rows; its changes are made all the
    // same, so it is run to its end and the rows are dropped.
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return SqliteError(db(), rc).WithStatement(sql_);
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE;
    // a statement of another kind (CREATE, SELECT) must not report that count.
    if (sqlite3_total_changes64(db()) == total_before) return std::int64_t{0};
    return static_cast<std::int64_t>(sqlite3_changes64(db()));
  }

  // SQLite runs in this process: a run costs no round trip, and one run
  // after another is as fast as the library goes.
  Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    return ExecuteRunByRun(*this, runs, bind, check);
  }
  Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) override {
    return QueryRunByRun(*this, runs, bind, on_row, read);
  }
  Status ExecuteRowWork(const RowWork&, std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    return ExecuteBatch(runs, bind, check);
  }

  int parameter_count() const override { return sqlite3_bind_parameter_count(stmt_.get()); }

  std::vector<std::string> ColumnNames() const override {
    std::vector<std::string> names;
    const int columns = sqlite3_column_count(stmt_.get());
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(stmt_.get(), c);
      names.emplace_back(name == nullptr ? "" : name);
    }
    return names;
  }

 private:
  sqlite3* db() const { return connection_.db_.get(); }

  Status Bind(std::span<const StoredValue> values) {
    sqlite3_stmt* const stmt = stmt_.get();
    const int expected = parameter_count();
    if (values.size() != static_cast<std::size_t>(expected)) {
      return Status::InvalidArgument("the statement takes " + std::to_string(expected) + " values, " +
                                     std::to_string(values.size()) + " were given")
          .WithStatement(sql_);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const StoredValue& v = values[i];
      const int index = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      switch (v.kind()) {
        case StoredValue::Kind::kNull: rc = sqlite3_bind_null(stmt, index); break;
        case StoredValue::Kind::kInteger: rc = sqlite3_bind_int64(stmt, index, v.integer()); break;
        case StoredValue::Kind::kReal:
          // SQLite stores NaN as NULL; refuse it rather than change the value.
          if (std::isnan(v.real())) {
            return Status::InvalidArgument("value " + std::to_string(index) +
                                           " is not a number (NaN), which the database would store as NULL")
                .WithStatement(sql_);
          }
          rc = sqlite3_bind_double(stmt, index, v.real());
          break;
        // SQLITE_STATIC: the caller's bytes stay valid for the whole run and
        // ResetOnExit clears the bindings before the run returns.
        case StoredValue::Kind::kText:
          rc = sqlite3_bind_text64(stmt, index, NonNull(v.bytes()), v.bytes().size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case StoredValue::Kind::kBlob:
          rc = sqlite3_bind_blob64(stmt, index, NonNull(v.bytes()), v.bytes().size(), SQLITE_STATIC);
          break;
      }
      if (rc != SQLITE_OK) return SqliteError(db(), rc, " (binding value " + std::to_string(index) + ")");
    }
    return Status::Ok();
  }

  Result<SharedRow> ReadRow(Row::Builder& builder) const {
    sqlite3_stmt* const stmt = stmt_.get();
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: builder.Add(StoredValue::Integer(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: builder.Add(StoredValue::Real(sqlite3_column_double(stmt, c))); break;
        case SQLITE_TEXT: {
          // Pointer first, then the length: that order keeps the bytes unconverted.
          const unsigned char* text = sqlite3_column_text(stmt, c);
          const int size = sqlite3_column_bytes(stmt, c);
          if (text == nullptr && sqlite3_errcode(db()) == SQLITE_NOMEM) return SqliteError(db(), SQLITE_NOMEM);
          builder.Add(StoredValue::Text(
              text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text),
                                                                      static_cast<std::size_t>(size))));
          break;
        }
        case SQLITE_BLOB: {
          const void* blob = sqlite3_column_blob(stmt, c);
          const int size = sqlite3_column_bytes(stmt, c);
          // A zero-length blob comes back as a null pointer; any other null is a failure.
          if (blob == nullptr && size > 0) return SqliteError(db(), SQLITE_NOMEM);
          builder.Add(StoredValue::Blob(
              blob == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(blob),
                                                                      static_cast<std::size_t>(size))));
          break;
        }
        default: builder.Add(StoredValue::Null()); break;
      }
    }
    return builder.Build();
  }

  SqliteConnection& connection_;
  StatementHandle stmt_;
  std::string sql_;
};

void SqliteConnection::HandleCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::Open(const std::string& path,
                                                                  const SqliteOptions& options) {
  if (path.empty()) return Status::InvalidArgument("no database path given");
  if (options.busy_timeout_ms < 0) {
    return Status::InvalidArgument("the busy timeout must not be negative, got " +
                                   std::to_string(options.busy_timeout_ms) + " ms");
  }
  // Checked before SQLite sees the path, so a mistyped path is reported as
  // missing instead of leaving an empty database behind.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    if (!options.create_if_missing) return Status::NotFound("no database file at " + path);
  } else if (status.type() == std::filesystem::file_type::none) {
    return Status::InvalidArgument("cannot inspect " + path + ": " + error.message());
  } else if (status.type() == std::filesystem::file_type::directory) {
    return Status::InvalidArgument(path + " is a folder, not a database file");
  }

  // SQLite reads a name that starts with "file:" as a URI and ":memory:" as no
  // file at all; a relative path is written with "./" in front so that the
  // name given is always the file opened.
  const std::string file_name = std::filesystem::path(path).is_absolute() ? path : "./" + path;
  // SQLite counts every allocation it makes under a process-wide lock, for
  // statistics nothing here reads; a run makes several for each row it reads
  // and writes. The setting only takes before SQLite's first use, which is the
  // first open here.
  static const bool statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)statistics_off;
  int flags = (options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  if (options.create_if_missing && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file_name.c_str(), &raw, flags, nullptr);
  std::unique_ptr<sqlite3, HandleCloser> db(raw);  // SQLite hands out a handle even when opening fails
  if (db == nullptr) return Status::DatabaseError("cannot open " + path + ": out of memory", SQLITE_NOMEM);
  if (rc != SQLITE_OK) return SqliteError(db.get(), rc).WithContext("cannot open " + path);
  sqlite3_extended_result_codes(db.get(), 1);
  // SQLite opens any file without reading it; the first read of the schema
  // (before the pragma below, which reads it too) tells whether it is a
  // database at all. It does not wait: a file another connection holds
  // locked is a database, and what waits for that lock is the work that
  // needs it (Begin), which fails as a run fails when the lock outlasts the
  // busy timeout, instead of this open failing as if the file were wrong.
  const int check = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  const bool locked = (check & 0xff) == SQLITE_BUSY;
  // A hot journal: its transaction must be rolled back before anything can
  // be read, and SQLite's own word for it ("attempt to write a readonly
  // database") would send the user to the file's permissions.
  if (check == SQLITE_READONLY_ROLLBACK) {
    return Status::DatabaseError("cannot open " + path + " for reading only: " + path +
                                     "-journal beside it holds the unfinished transaction of an interrupted run, "
                                     "which the next connection that may write rolls back and one that may only "
                                     "read cannot",
                                 check);
  }
  if (check != SQLITE_OK && !locked) return SqliteError(db.get(), check).WithContext("cannot open " + path);
  if (!locked) {
    const int cache = sqlite3_exec(db.get(), kCacheSize, nullptr, nullptr, nullptr);
    if (cache != SQLITE_OK) return SqliteError(db.get(), cache).WithContext("cannot open " + path);
  }
  // A write-protected file opens read-only without complaint; every archive
  // run would then fail at its first write, so it is refused here.
  if (!options.read_only && sqlite3_db_readonly(db.get(), "main") == 1) {
    return Status::InvalidArgument("cannot open " + path + ": the file may only be read, not written");
  }
  // The journal of every write transaction is made beside the file; in a
  // folder this process may not write, each of the run's saves would fail
  // with "attempt to write a readonly database". Asked with the effective
  // ids, as opening the journal will be.
  if (!options.read_only) {
    const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
    if (!error && faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return Status::InvalidArgument("cannot open " + path + ": its folder " + folder.string() +
                                     " may not be written, and it must be: SQLite writes the run's journal there");
    }
  }
  auto connection = std::unique_ptr<SqliteConnection>(
      new SqliteConnection(std::move(db), path, options.read_only, options.busy_timeout_ms));
  connection->cache_size_pending_ = locked;
  return connection;
}

bool SqliteConnection::LeftByInterruptedRun(const Status& status) {
  return status.code() == Status::Code::kDatabaseError && status.database_code() == SQLITE_READONLY_ROLLBACK;
}

SqliteConnection::SqliteConnection(std::unique_ptr<sqlite3, HandleCloser> db, std::string path, bool read_only,
                                   int busy_timeout_ms)
    : db_(std::move(db)), path_(std::move(path)), read_only_(read_only), busy_timeout_ms_(busy_timeout_ms) {
  // In place of sqlite3_busy_timeout, whose wait sqlite3_interrupt does not
  // cut short: an interrupted run must not sit out a long --busy-timeout.
  sqlite3_busy_handler(db_.get(), &SqliteConnection::WaitForLock, this);
}

int SqliteConnection::WaitForLock(void* self, int tries) {
  // The pauses of SQLite's own busy handler, the longest made shorter so that
  // an interruption is seen within 25 ms.
  static constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25};
  auto& connection = *static_cast<SqliteConnection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) connection.waiting_since_ = now;
  if (connection.Interrupted()) return 0;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.waiting_since_).count();
  if (waited >= connection.busy_timeout_ms_) return 0;
  const int pause = kPausesMs[std::min<std::size_t>(static_cast<std::size_t>(tries), std::size(kPausesMs) - 1)];
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::min<long long>(pause, connection.busy_timeout_ms_ - waited)));
  return 1;
}

SqliteConnection::~SqliteConnection() {
  // Statements first: a handle with live statements cannot be closed.
  statements_.clear();
}

Result<Statement*> SqliteConnection::Prepare(std::string_view sql) {
  std::string key(sql);
  if (auto found = statements_.find(key); found != statements_.end()) return found->second.get();

  // SQLite stops reading at a NUL byte, so the statement run would differ from the text given.
  if (sql.find('\0') != std::string_view::npos) {
    return Status::InvalidArgument("a statement must not contain a NUL byte");
  }
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return Status::InvalidArgument("statement text too long");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &raw, &tail);
  StatementHandle stmt(raw);
  if (rc != SQLITE_OK) return SqliteError(db_.get(), rc).WithStatement(key);
  if (stmt == nullptr) return Status::InvalidArgument("no statement in the text").WithStatement(key);
  // A second statement would never run, or run unnoticed from a cached text.
  if (HoldsAnotherStatement(db_.get(), sql.substr(static_cast<std::size_t>(tail - sql.data())))) {
    return Status::InvalidArgument("more than one statement in the text").WithStatement(key);
  }
  auto prepared = std::make_unique<PreparedStatement>(*this, std::move(stmt), key);
  Statement* result = prepared.get();
  statements_.emplace(std::move(key), std::move(prepared));
  return result;
}

Status SqliteConnection::Begin() {
  if (Interrupted()) return Status::Interrupted("interrupted: no transaction was begun");
  // The cache an open that met another connection's lock could not size:
  // the pragma reads the schema, and so waits for that lock as BEGIN would.
  if (cache_size_pending_) {
    if (Status sized = Run(kCacheSize); !sized.ok()) return sized;
    cache_size_pending_ = false;
  }
  // IMMEDIATE takes the write lock now, not at the first write, so that rows
  // read for deletion cannot change before they are deleted. A read-only
  // connection can take no write lock; its reads still see one snapshot.
  Status status = Run(read_only_ ? "BEGIN" : "BEGIN IMMEDIATE");
  if (status.ok()) transaction_begun_ = true;
  return status;
}

Status SqliteConnection::Commit() {
  if (Interrupted()) return Status::Interrupted("interrupted: nothing was committed");
  if (Status kept = CheckTransactionKept(); !kept.ok()) return kept.WithContext("nothing was committed");
  Status status = Run("COMMIT");
  if (status.ok()) transaction_begun_ = false;
  return status;
}

Status SqliteConnection::Rollback() {
  // SQLite may already have rolled back on its own; the work is then done.
  if (sqlite3_get_autocommit(db_.get()) != 0) {
    transaction_begun_ = false;
    return Status::Ok();
  }
  Status status = Run("ROLLBACK");
  if (sqlite3_get_autocommit(db_.get()) != 0) transaction_begun_ = false;
  return status;
}

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

Status SqliteConnection::ExecuteScript(std::string_view sql) {
  if (Status kept = CheckTransactionKept(); !kept.ok()) return kept;
  if (sql.find('\0') != std::string_view::npos) return Status::InvalidArgument("a script must not contain a NUL byte");
  return Run(std::string(sql));
}

std::string SqliteConnection::Describe() const { return "sqlite:" + path_; }

// SQLite documents sqlite3_interrupt as safe from another thread while the
// handle is open; the caller keeps it open for the length of the call.
void SqliteConnection::CancelRunningStatement() { sqlite3_interrupt(db_.get()); }

Status SqliteConnection::CheckTransactionKept() const {
  if (transaction_begun_ && sqlite3_get_autocommit(db_.get()) != 0) {
    return Status::TransactionEnded(
        "the database ended the transaction on its own after an earlier error; it must be rolled back before "
        "anything else runs");
  }
  return Status::Ok();
}

Status SqliteConnection::Run(const std::string& sql) {
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return SqliteError(db_.get(), rc);
  return Status::Ok();
}

}  // namespace ys007
