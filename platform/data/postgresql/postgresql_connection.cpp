// The PostgreSQL backend's connection: opening it, the session, Prepare and
// the transaction. The files of this folder are the only ones of the program
// that speak to libpq; everything above them sees only Connection and
// Statement. The backend's parts, a file each:
//
//   postgresql_connection    this: Open, the session, Prepare, Begin, Commit, Rollback
//   prepared_statement       the Statement: Query, Execute, ExecuteBatch, QueryEach
//   grouped_saves            ExecuteRowWork: a save's rows a group at a time
//   grouped_reads            QueryEach: many runs of a SELECT as one statement
//   row_moves                the mover: rows moved and read by ctid, through the caller's connection
//   pipeline                 one exchange in libpq's pipeline mode
//   parameters               a run's values as libpq takes them
//   text_codec               values in the server's text forms: bound, in an array, in COPY
//   row_reader               an answer's rows into Rows
//   server_answer            success, rows changed, the Status of a failure
//   statement_savepoint      the savepoint a statement runs under in a transaction
//   numbered_placeholders    '?' as $1, $2 ...
//   redacted_url             the URL without its password
//
// How each call reaches the server (RT: a network round trip):
//
//   call           protocol                                              RTs
//   Open           PQconnectStartParams + PQconnectPoll under a deadline  several, then 1 for the session
//   Prepare        pipeline [SAVEPOINT] Parse Describe [RELEASE] Sync     1
//   Query          one prepared run in single-row mode                    1
//   QueryEach      per kRunsPerGroupedRead runs: pipeline [SAVEPOINT]    1, and the pipelined
//                  SET LOCAL jit, one statement over arrays, SET LOCAL  runs of the group when
//                  jit, [RELEASE] Sync                                  it must go run by run:
//                  run by run: pipeline run ... Sync, run ... Sync      1 per kRunsPerExchange runs
//   Execute        pipeline [SAVEPOINT] run [RELEASE] Sync                1
//   ExecuteBatch   pipeline [SAVEPOINT] run ... Sync, run ... Sync, ...   1 per kRunsPerExchange runs,
//                  then [RELEASE Sync] once every run is judged           + 1 inside a transaction
//   ExecuteRowWork inside a transaction, a DELETE per kRowsPerGroup runs:  3, and the
//                  SAVEPOINT, one statement over arrays, RELEASE         ExecuteBatch of the group
//                  an INSERT per kRowsPerCopy runs:                      when it must go one by one
//                  SAVEPOINT, COPY FROM STDIN and its data, RELEASE      3, the same
//   Begin, Commit, Rollback, ExecuteScript: simple query                  1
//   first use after a Begin of a statement made before it:                + 1
//                  pipeline [SAVEPOINT] Parse Describe DEALLOCATE [RELEASE] Sync
//
// The bracketed savepoint is used only inside a transaction; after a failure
// under it, ROLLBACK TO and RELEASE take one more round trip. Every pipeline
// is read to its last Sync and left before the call returns, so the
// connection is always back in its plain mode between calls.
#include "platform/data/postgresql/postgresql_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/data/postgresql/numbered_placeholders.h"
#include "platform/data/postgresql/pipeline.h"
#include "platform/data/postgresql/prepared_statement.h"
#include "platform/data/postgresql/server_answer.h"
#include "platform/data/postgresql/statement_savepoint.h"

namespace ys007 {

using postgresql::ConnectionError;
using postgresql::IsSuccess;
using postgresql::kReleaseSavepoint;
using postgresql::kSavepoint;
using postgresql::OneLine;
using postgresql::Pipeline;
using postgresql::ResultError;
using postgresql::ResultHandle;

namespace {

// Waits until `socket` is ready for what `polling` asks, or the deadline
// passes (false). No deadline waits as long as it takes.
bool WaitForSocket(int socket, PostgresPollingStatusType polling,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  pollfd descriptor{socket, static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = poll(&descriptor, 1, wait_ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // PQconnectPoll will report the socket's trouble
  }
}

// The value libpq settled on for `keyword`, from the URL, the options given or
// the environment; empty when none set it.
std::string ConnectionSetting(PGconn* connection, const char* keyword) {
  std::string value;
  PQconninfoOption* options = PQconninfo(connection);
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

}  // namespace

void PostgresqlConnection::ConnectionCloser::operator()(pg_conn* connection) const { PQfinish(connection); }
void PostgresqlConnection::CancelFreer::operator()(pg_cancel* cancel) const { PQfreeCancel(cancel); }

Result<std::unique_ptr<PostgresqlConnection>> PostgresqlConnection::Open(std::string_view url,
                                                                          const PostgresqlOptions& options) {
  RedactedUrl shown(url);
  const std::string where = "cannot connect to " + shown.text();
  if (url.find('\0') != std::string_view::npos) return Status::InvalidArgument("the URL holds a NUL byte");
  if (options.connect_timeout_s && *options.connect_timeout_s < 1) {
    return Status::InvalidArgument("the connect timeout must be at least 1 second");
  }
  if (options.lock_timeout_ms < 0) return Status::InvalidArgument("the lock timeout must not be negative");
  const std::string url_text(url);

  // Read first without connecting, so that a malformed URL is named as such.
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(url_text.c_str(), &parse_error);
  if (parsed == nullptr) {
    std::string reason = parse_error != nullptr ? OneLine(parse_error) : "out of memory";
    PQfreemem(parse_error);
    return Status::InvalidArgument("invalid PostgreSQL URL " + shown.text() + ": " + shown.Scrub(std::move(reason)));
  }
  PQconninfoFree(parsed);

  // Later entries override what the URL says; the URL overrides the environment.
  const std::string timeout = options.connect_timeout_s ? std::to_string(*options.connect_timeout_s) : "";
  const char* const keywords[] = {"fallback_application_name", "dbname", "connect_timeout", nullptr};
  const char* const values[] = {"ys007", url_text.c_str(), timeout.empty() ? nullptr : timeout.c_str(), nullptr};
  std::unique_ptr<pg_conn, ConnectionCloser> connection(PQconnectStartParams(keywords, values, 1));
  if (connection == nullptr) return Status::DatabaseError(where + ": out of memory");
  PGconn* const pg = connection.get();
  if (PQstatus(pg) == CONNECTION_BAD) return ConnectionError(pg, shown).WithContext(where);

  // PQconnectPoll leaves the timeout to its caller.
  int seconds = kDefaultConnectTimeoutSeconds;
  if (const std::string setting = ConnectionSetting(pg, "connect_timeout"); !setting.empty()) {
    seconds = 0;
    std::from_chars(setting.data(), setting.data() + setting.size(), seconds);
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (seconds > 0) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;) {
    if (polling == PGRES_POLLING_FAILED) return ConnectionError(pg, shown).WithContext(where);
    if (PQsocket(pg) < 0) return ConnectionError(pg, shown).WithContext(where);
    if (!WaitForSocket(PQsocket(pg), polling, deadline)) {
      return Status::DatabaseError(where + ": no answer from the server within " + std::to_string(seconds) +
                                   (seconds == 1 ? " second" : " seconds"));
    }
    polling = PQconnectPoll(pg);
  }
  // The server's notices (a table that DROP ... IF EXISTS did not find) are not errors.
  PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);

  std::unique_ptr<PostgresqlConnection> opened(new PostgresqlConnection(std::move(connection), std::move(shown)));
  if (Status set_up = opened->SetUpSession(options); !set_up.ok()) return set_up.WithContext(where);
  return opened;
}

PostgresqlConnection::PostgresqlConnection(std::unique_ptr<pg_conn, ConnectionCloser> connection, RedactedUrl url)
    : connection_(std::move(connection)), cancel_(PQgetCancel(connection_.get())), url_(std::move(url)) {}

PostgresqlConnection::~PostgresqlConnection() = default;

Status PostgresqlConnection::SetUpSession(const PostgresqlOptions& options) {
  // The database's own encoding as client encoding: no conversion either way.
  const char* encoding = PQparameterStatus(connection_.get(), "server_encoding");
  std::string name = encoding != nullptr ? encoding : "";
  const bool plain = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                                          std::string::npos;
  if (!plain) return Status::DatabaseError("the server names no usable encoding ('" + name + "')");
  // lock_timeout 0 would wait for ever; the smallest wait stands for none.
  const int lock_ms = options.lock_timeout_ms > 0 ? options.lock_timeout_ms : 1;
  lock_timeout_ms_ = lock_ms;
  return Run("SET client_encoding = '" + name + "'; SET datestyle = 'ISO, YMD'; SET intervalstyle = 'postgres'; "
             "SET extra_float_digits = 3; SET standard_conforming_strings = on; SET lock_timeout = " +
             std::to_string(lock_ms) + (options.read_only ? "; SET default_transaction_read_only = on" : ""));
}

Result<Statement*> PostgresqlConnection::Prepare(std::string_view sql) {
  std::string key(sql);
  if (auto found = statements_.find(key); found != statements_.end()) {
    if (Status fresh = found->second->Refresh(); !fresh.ok()) return fresh;
    return found->second.get();
  }
  if (sql.find('\0') != std::string_view::npos) {
    return Status::InvalidArgument("a statement must not contain a NUL byte");
  }
  const NumberedStatement numbered = NumberPlaceholders(sql);
  const std::string name = NextStatementName();
  Result<ServerStatement> made = MakeServerStatement(name, numbered.sql, "");
  if (!made.ok()) return made.status().WithStatement(key);
  if (made->parameters != numbered.placeholders) {
    return Status::InvalidArgument("the statement has " + std::to_string(numbered.placeholders) +
                                   " placeholders but the server counts " + std::to_string(made->parameters))
        .WithStatement(key);
  }
  auto prepared = std::make_unique<PreparedStatement>(*this, name, key, numbered.sql, std::move(made).value());
  Statement* result = prepared.get();
  statements_.emplace(std::move(key), std::move(prepared));
  return result;
}

std::string PostgresqlConnection::NextStatementName() { return "ys007_" + std::to_string(++statements_made_); }

Result<PostgresqlConnection::ServerStatement> PostgresqlConnection::MakeServerStatement(const std::string& name,
                                                                                     const std::string& sql,
                                                                                     const std::string& replaced) {
  PGconn* const pg = connection_.get();
  const bool contained = PQtransactionStatus(pg) == PQTRANS_INTRANS;
  const std::string deallocate = "DEALLOCATE " + replaced;
  Status failure;
  ServerStatement made;
  {
    Pipeline pipeline(pg);
    if (!pipeline.entered()) return ConnectionError(pg, url_);
    if ((contained && !pipeline.Command(kSavepoint)) || !pipeline.Prepare(name, sql) || !pipeline.Describe(name) ||
        (!replaced.empty() && !pipeline.Command(deallocate.c_str())) ||
        (contained && !pipeline.Command(kReleaseSavepoint)) || !pipeline.Sync()) {
      return ConnectionError(pg, url_);
    }
    const int described = contained ? 2 : 1;
    const int answers = described + 1 + (replaced.empty() ? 0 : 1) + (contained ? 1 : 0);
    for (int i = 0; i < answers && failure.ok(); ++i) {
      ResultHandle answer = pipeline.Next();
      if (!IsSuccess(answer.get())) {
        failure = ResultError(answer.get(), pg, url_);
      } else if (i == described) {
        made.parameters = PQnparams(answer.get());
        for (int p = 0; p < made.parameters; ++p) made.parameter_types.push_back(PQparamtype(answer.get(), p));
        for (int c = 0; c < PQnfields(answer.get()); ++c) {
          made.columns.emplace_back(PQfname(answer.get(), c));
          made.column_types.push_back(PQftype(answer.get(), c));
        }
      }
    }
    if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url_);
  }
  if (!failure.ok()) {
    if (contained) UndoToSavepoint();
    return failure;
  }
  return made;
}

void PostgresqlConnection::CancelRunningStatement() {
  // PQcancel is made for this: safe from another thread, and it asks the
  // server over a connection of its own, so the session may be busy. A server
  // that runs nothing for the session ignores the request.
  char error[256];
  if (cancel_) PQcancel(cancel_.get(), error, sizeof error);
}

Status PostgresqlConnection::Begin() {
  if (Interrupted()) return Status::Interrupted("interrupted: no transaction was begun");
  if (PQtransactionStatus(connection_.get()) != PQTRANS_IDLE) {
    return Status::InvalidArgument("a transaction is open already; it must end before another begins");
  }
  Status begun = Run("BEGIN ISOLATION LEVEL REPEATABLE READ");
  if (begun.ok()) ++transactions_;
  return begun;
}

Status PostgresqlConnection::Commit() {
  if (Interrupted()) return Status::Interrupted("interrupted: nothing was committed");
  PGconn* const pg = connection_.get();
  ResultHandle answer(PQexec(pg, "COMMIT"));
  if (!IsSuccess(answer.get())) return ResultError(answer.get(), pg, url_);
  // After an error the server takes COMMIT for ROLLBACK and says so only in the tag.
  if (std::strcmp(PQcmdStatus(answer.get()), "ROLLBACK") == 0) {
    return Status::DatabaseError(
        "the server rolled the transaction back instead of committing it, after an earlier error in it");
  }
  return Status::Ok();
}

Status PostgresqlConnection::Rollback() {
  PGconn* const pg = connection_.get();
  if (PQstatus(pg) != CONNECTION_OK) {
    return ConnectionError(pg, url_).WithContext("the connection is lost; the server discards the transaction");
  }
  if (PQtransactionStatus(pg) == PQTRANS_IDLE) return Status::Ok();
  return Run("ROLLBACK");
}

bool PostgresqlConnection::InTransaction() const {
  // An aborted transaction (PQTRANS_INERROR) can only be rolled back: ended.
  return PQstatus(connection_.get()) == CONNECTION_OK && PQtransactionStatus(connection_.get()) == PQTRANS_INTRANS;
}

Status PostgresqlConnection::ExecuteScript(std::string_view sql) {
  if (sql.find('\0') != std::string_view::npos) return Status::InvalidArgument("a script must not contain a NUL byte");
  return Run(std::string(sql));
}

Status PostgresqlConnection::Run(const std::string& sql) {
  PGconn* const pg = connection_.get();
  // A script of several statements answers with one result each; any failure counts.
  if (PQsendQuery(pg, sql.c_str()) != 1) return ConnectionError(pg, url_);
  Status failure;
  while (ResultHandle result{PQgetResult(pg)}) {
    if (failure.ok() && !IsSuccess(result.get()) && PQresultStatus(result.get()) != PGRES_EMPTY_QUERY) {
      failure = ResultError(result.get(), pg, url_);
    }
  }
  return failure;
}

void PostgresqlConnection::UndoToSavepoint() {
  // Should this fail too, the transaction stays aborted, which InTransaction
  // reports, and the caller's rollback ends it.
  Run(std::string("ROLLBACK TO SAVEPOINT ys007_statement; ") + kReleaseSavepoint).IgnoreError();
}

}  // namespace ys007
