// The PostgreSQL backend. This is the one file of the program that speaks to
// libpq; everything above it sees only Connection and Statement.
//
// How each call reaches the server (RT: a network round trip):
//
//   call           protocol                                              RTs
//   Open           PQconnectStartParams + PQconnectPoll under a deadline  several, then 1 for the session
//   Prepare        pipeline [SAVEPOINT] Parse Describe [RELEASE] Sync     1
//   Query          one prepared run in single-row mode                    1
//   QueryEach      pipeline run ... Sync, run ... Sync, ...               1 per kRunsPerExchange runs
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

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/data/postgresql/numbered_placeholders.h"

namespace ys007 {
namespace {

constexpr const char* kSavepoint = "SAVEPOINT ys007_statement";
constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT ys007_statement";

// Type identifiers of the built-in types this backend reads as other than text.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// libpq's messages end in a newline and may run over several lines.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The failure the connection reports, when there is no result to ask.
Status ConnectionError(PGconn* connection, const RedactedUrl& url) {
  std::string message = OneLine(PQerrorMessage(connection));
  if (message.empty()) message = "the connection to the server failed";
  return Status::DatabaseError(url.Scrub(std::move(message)));
}

// The failure a result reports: the server's message with its detail and
// SQLSTATE. Conflicts with other connections are named as such, because the
// remedy is to run again once the other work is done.
Status ResultError(const PGresult* result, PGconn* connection, const RedactedUrl& url) {
  if (result == nullptr) return ConnectionError(connection, url);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) {
    std::string message = OneLine(PQresultErrorMessage(result));
    if (message.empty()) message = std::string("unexpected answer ") + PQresStatus(PQresultStatus(result));
    return Status::DatabaseError(url.Scrub(std::move(message)));
  }
  std::string message = primary;
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) message += " (" + OneLine(detail) + ")";
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const std::string_view sqlstate = state != nullptr ? state : "";
  if (sqlstate == "40001") {
    message = "another connection changed or deleted the row since this transaction read it (" + message + ")";
  } else if (sqlstate == "55P03" || sqlstate == "40P01") {
    message = "the row is locked by another connection (" + message + ")";
  }
  if (!sqlstate.empty()) message += " [SQLSTATE " + std::string(sqlstate) + "]";
  return Status::DatabaseError(url.Scrub(std::move(message)));
}

bool IsSuccess(const PGresult* result) {
  if (result == nullptr) return false;
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// True for a failure made by giving up waiting for a lock another
// connection holds (ResultError names the server's SQLSTATE in the message).
bool IsLockTimeout(const Status& status) {
  return !status.ok() && status.message().find("[SQLSTATE 55P03]") != std::string::npos;
}

// One exchange in libpq's pipeline mode: queries are sent one after another,
// each group closed by a Sync, and their answers read afterwards in order.
// The destructor reads whatever is left up to the last Sync and leaves
// pipeline mode.
class Pipeline {
 public:
  explicit Pipeline(PGconn* connection) : connection_(connection), entered_(PQenterPipelineMode(connection) == 1) {}
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() {
    if (!entered_) return;
    // Two empty answers in a row mean nothing more is coming; a broken
    // connection sends nothing more either.
    bool last_empty = false;
    while (syncs_ > 0 && PQstatus(connection_) == CONNECTION_OK) {
      ResultHandle result(PQgetResult(connection_));
      if (result == nullptr) {
        if (last_empty) break;
        last_empty = true;
        continue;
      }
      last_empty = false;
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) --syncs_;
    }
    PQexitPipelineMode(connection_);
  }

  bool entered() const { return entered_; }

  // Each returns false when libpq could not queue the query (the connection's
  // message tells why).
  bool Command(const char* sql) {
    return PQsendQueryParams(connection_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
  }
  bool Prepare(const std::string& name, const std::string& sql) {
    return PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr) == 1;
  }
  bool Describe(const std::string& name) { return PQsendDescribePrepared(connection_, name.c_str()) == 1; }
  bool Run(const std::string& name, int count, const char* const* values, const int* lengths, const int* formats) {
    return PQsendQueryPrepared(connection_, name.c_str(), count, values, lengths, formats, 0) == 1;
  }
  bool Sync() {
    if (PQpipelineSync(connection_) != 1) return false;
    ++syncs_;
    return true;
  }

  // The answer to the next query sent; null when the connection failed.
  ResultHandle Next() {
    ResultHandle answer(PQgetResult(connection_));
    if (answer == nullptr) return answer;
    // The answer ends with an empty one, unless the connection failed.
    while (PGresult* extra = PQgetResult(connection_)) PQclear(extra);
    return answer;
  }
  // True when the next answer is the Sync that closes a group.
  bool NextSync() {
    ResultHandle answer(PQgetResult(connection_));
    if (answer == nullptr || PQresultStatus(answer.get()) != PGRES_PIPELINE_SYNC) return false;
    --syncs_;
    return true;
  }

 private:
  PGconn* connection_;
  bool entered_;
  int syncs_ = 0;  // Syncs sent whose answer has not been read
};

// The shortest digits that read back as the same double, in a form both
// float and numeric columns accept.
std::string RealText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// Adds `value` to the text of an array, "{" and its elements so far; false for
// a value an array's text cannot carry (a blob, text with a NUL byte).
bool AppendElement(std::string& array, const StoredValue& value) {
  if (array.size() > 1) array += ',';
  switch (value.kind()) {
    case StoredValue::Kind::kNull: array += "NULL"; return true;
    case StoredValue::Kind::kInteger: array += std::to_string(value.integer()); return true;
    case StoredValue::Kind::kReal: array += RealText(value.real()); return true;
    case StoredValue::Kind::kText:
      array += '"';
      for (char c : value.bytes()) {
        if (c == '\0') return false;
        if (c == '"' || c == '\\') array += '\\';
        array += c;
      }
      array += '"';
      return true;
    case StoredValue::Kind::kBlob: return false;
  }
  return false;
}

// Adds `value` as one field of a line of COPY's text format, a tab before
// every field but the first; false for a value that the row-by-row INSERT
// would bind otherwise (a blob, which goes in binary form) or that text cannot
// carry (a NUL byte). The server reads every field with the input function of
// its column's type, as it reads a bound text.
bool AppendCopyField(std::string& line, const StoredValue& value, bool first) {
  if (!first) line += '\t';
  switch (value.kind()) {
    case StoredValue::Kind::kNull: line += "\\N"; return true;
    case StoredValue::Kind::kInteger: line += std::to_string(value.integer()); return true;
    case StoredValue::Kind::kReal: line += RealText(value.real()); return true;
    case StoredValue::Kind::kText: {
      std::string_view rest = value.bytes();
      // Most texts hold nothing to escape: they go in whole.
      for (std::size_t special; (special = rest.find_first_of(std::string_view("\0\\\t\n\r", 5))) != rest.npos;) {
        line.append(rest.substr(0, special));
        switch (rest[special]) {
          case '\0': return false;
          case '\\': line += "\\\\"; break;
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          default: line += "\\r"; break;
        }
        rest.remove_prefix(special + 1);
      }
      line.append(rest);
      return true;
    }
    case StoredValue::Kind::kBlob: return false;
  }
  return false;
}

// The values of one run in libpq's form. Texts are copied, because libpq
// wants them ending in a NUL byte; blobs go in binary form.
class Parameters {
 public:
  Status Set(std::span<const StoredValue> values) {
    texts_.resize(values.size());
    pointers_.assign(values.size(), nullptr);
    lengths_.assign(values.size(), 0);
    formats_.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const StoredValue& v = values[i];
      std::string& text = texts_[i];
      switch (v.kind()) {
        case StoredValue::Kind::kNull: continue;
        case StoredValue::Kind::kInteger: text = std::to_string(v.integer()); break;
        case StoredValue::Kind::kReal: text = RealText(v.real()); break;
        case StoredValue::Kind::kText:
          if (std::memchr(v.bytes().data(), '\0', v.bytes().size()) != nullptr) {
            return Status::InvalidArgument("value " + std::to_string(i + 1) +
                                           " is text with a NUL byte, which PostgreSQL cannot store");
          }
          text.assign(v.bytes());
          break;
        case StoredValue::Kind::kBlob:
          pointers_[i] = v.bytes().empty() ? "" : v.bytes().data();
          lengths_[i] = static_cast<int>(v.bytes().size());
          formats_[i] = 1;
          continue;
      }
      pointers_[i] = text.c_str();
    }
    return Status::Ok();
  }

  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* values() const { return pointers_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// How the value of one result column becomes a StoredValue.
enum class Reading { kText, kPaddedText, kInteger, kReal, kBoolean, kBlob };

Reading ReadingOf(Oid type) {
  switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return Reading::kInteger;
    case kFloat4Oid:
    case kFloat8Oid: return Reading::kReal;
    case kBoolOid: return Reading::kBoolean;
    case kByteaOid: return Reading::kBlob;
    case kBpcharOid: return Reading::kPaddedText;
    default: return Reading::kText;
  }
}

// Builds a Row over every column of row `row` of `result`.
Result<SharedRow> ReadRow(const PGresult* result, int row, const std::vector<Reading>& readings,
                          Row::Builder& builder) {
  for (int c = 0; c < static_cast<int>(readings.size()); ++c) {
    if (PQgetisnull(result, row, c)) {
      builder.Add(StoredValue::Null());
      continue;
    }
    const char* text = PQgetvalue(result, row, c);
    const auto size = static_cast<std::size_t>(PQgetlength(result, row, c));
    const std::string_view value(text, size);
    switch (readings[c]) {
      case Reading::kText: builder.Add(StoredValue::Text(value)); break;
      case Reading::kPaddedText: {
        // A char(n) value is its text without the blanks that pad it to n:
        // PostgreSQL ignores them when it compares char values and drops
        // them when it makes text of one, and pads the value again when it
        // is written back. Kept, they would make 'A1  ' differ from the 'A1'
        // that the database finds equal.
        const std::size_t end = value.find_last_not_of(' ');
        builder.Add(StoredValue::Text(value.substr(0, end == std::string_view::npos ? 0 : end + 1)));
        break;
      }
      case Reading::kInteger: {
        std::int64_t v = 0;
        const auto [end, error] = std::from_chars(text, text + size, v);
        if (error != std::errc() || end != text + size) {
          return Status::BadData("the server sent \"" + std::string(value) + "\" as an integer");
        }
        builder.Add(StoredValue::Integer(v));
        break;
      }
      case Reading::kReal: {
        double v = 0;
        const auto [end, error] = std::from_chars(text, text + size, v);
        if (error != std::errc() || end != text + size) {
          return Status::BadData("the server sent \"" + std::string(value) + "\" as a float");
        }
        builder.Add(StoredValue::Real(v));
        break;
      }
      case Reading::kBoolean: builder.Add(StoredValue::Integer(value == "t" ? 1 : 0)); break;
      case Reading::kBlob: {
        std::size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        if (bytes == nullptr) return Status::DatabaseError("out of memory reading a bytea value");
        builder.Add(StoredValue::Blob(std::string_view(reinterpret_cast<const char*>(bytes), length)));
        PQfreemem(bytes);
        break;
      }
    }
  }
  return builder.Build();
}

// The rows a run changed, from its command tag; a SELECT changes none.
std::int64_t ChangedRows(const PGresult* result) {
  if (std::strncmp(PQcmdStatus(const_cast<PGresult*>(result)), "SELECT", 6) == 0) return 0;
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t n = 0;
  std::from_chars(count, count + std::strlen(count), n);
  return n;
}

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

class PostgresqlConnection::PreparedStatement final : public Statement {
 public:
  PreparedStatement(PostgresqlConnection& connection, std::string name, std::string sql, std::string numbered_sql,
                    ServerStatement made)
      : connection_(connection),
        name_(std::move(name)),
        sql_(std::move(sql)),
        numbered_sql_(std::move(numbered_sql)),
        parameters_(made.parameters),
        parameter_types_(std::move(made.parameter_types)),
        columns_(std::move(made.columns)),
        made_in_(connection.transactions_) {}

  // Makes the server's statement again if it was made before the current
  // transaction began; the old one is dropped in the same exchange.
  Status Refresh() {
    if (made_in_ == connection_.transactions_) return Status::Ok();
    const std::string name = connection_.NextStatementName();
    Result<ServerStatement> made = connection_.MakeServerStatement(name, numbered_sql_, name_);
    if (!made.ok()) return made.status().WithStatement(sql_);
    if (made->parameters != parameters_) {
      return Status::DatabaseError("the server now counts " + std::to_string(made->parameters) + " parameters, not " +
                                   std::to_string(parameters_))
          .WithStatement(sql_);
    }
    name_ = name;
    parameter_types_ = std::move(made->parameter_types);
    group_sql_.reset();  // the table may have changed, and with it the types of the arrays
    columns_ = std::move(made->columns);
    made_in_ = connection_.transactions_;
    return Status::Ok();
  }

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override {
    PGconn* const pg = connection_.connection_.get();
    if (Status fresh = Refresh(); !fresh.ok()) return fresh;
    if (Status bound = Bind(values); !bound.ok()) return bound;
    if (PQsendQueryPrepared(pg, name_.c_str(), parameters_buffer_.count(), parameters_buffer_.values(),
                            parameters_buffer_.lengths(), parameters_buffer_.formats(), 0) != 1) {
      return ConnectionError(pg, connection_.url_);
    }
    PQsetSingleRowMode(pg);
    // Every answer is read to its end, whatever fails on the way, so that the
    // connection is free for the next statement.
    Status failure;
    std::vector<Reading> readings;
    Row::Builder builder;
    while (ResultHandle result{PQgetResult(pg)}) {
      if (!failure.ok()) continue;
      switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE: {
          if (readings.empty()) {
            for (int c = 0; c < PQnfields(result.get()); ++c) readings.push_back(ReadingOf(PQftype(result.get(), c)));
          }
          Result<SharedRow> row = ReadRow(result.get(), 0, readings, builder);
          if (row.ok()) {
            on_row(std::move(row).value());
          } else {
            failure = row.status();
          }
          break;
        }
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: break;
        default: failure = ResultError(result.get(), pg, connection_.url_).WithStatement(sql_); break;
      }
    }
    return failure;
  }

  Result<std::int64_t> Execute(std::span<const StoredValue> values) override {
    std::int64_t changed = 0;
    // Only the database can fail this run, so its savepoint goes in the same exchange.
    Status s = Exchange(
        1, [values](std::size_t, std::vector<StoredValue>& run) { run.assign(values.begin(), values.end()); },
        [&changed](std::size_t, const Result<std::int64_t>& outcome) {
          if (outcome.ok()) changed = *outcome;
          return Status::Ok();
        },
        true);
    if (!s.ok()) return s;
    return changed;
  }

  Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    return Exchange(runs, bind, check, false);
  }

  // The runs go in pipeline mode, up to kRunsPerExchange before their
  // answers are read, each answer read whole (a run is meant to read the few
  // rows of one key). A run the server rejects aborts the transaction, as
  // its Query would, and the server makes none of the runs queued after it.
  Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) override {
    read = 0;
    if (runs < 2) return Statement::QueryEach(runs, bind, on_row, read);
    if (Status fresh = Refresh(); !fresh.ok()) return fresh;
    PGconn* const pg = connection_.connection_.get();
    const RedactedUrl& url = connection_.url_;
    Status failure;
    Pipeline pipeline(pg);
    if (!pipeline.entered()) return ConnectionError(pg, url);
    std::vector<StoredValue> values;
    std::vector<Reading> readings;
    Row::Builder builder;
    for (std::size_t first = 0; first < runs && failure.ok(); first += kRunsPerExchange) {
      const std::size_t end = std::min(runs, first + kRunsPerExchange);
      std::optional<Status> refused;  // the values of run `sent` could not be bound
      bool queued = true;
      const std::size_t sent = QueueRuns(pipeline, first, end, bind, values, refused, queued);
      if (!queued) return ConnectionError(pg, url);
      if (!pipeline.Sync()) return ConnectionError(pg, url);
      for (; read < sent && failure.ok(); ++read) {
        ResultHandle answer = pipeline.Next();
        if (PQresultStatus(answer.get()) != PGRES_TUPLES_OK) {
          failure = ResultError(answer.get(), pg, url).WithStatement(sql_);
          break;
        }
        if (readings.empty()) {
          for (int c = 0; c < PQnfields(answer.get()); ++c) readings.push_back(ReadingOf(PQftype(answer.get(), c)));
        }
        for (int row = 0; row < PQntuples(answer.get()) && failure.ok(); ++row) {
          Result<SharedRow> made = ReadRow(answer.get(), row, readings, builder);
          if (made.ok()) {
            on_row(read, std::move(made).value());
          } else {
            failure = made.status();
          }
        }
        if (!failure.ok()) break;
      }
      if (failure.ok() && refused) failure = *refused;
      if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
    }
    return failure;
  }

  // Inside a transaction, the runs of an INSERT go in COPYs of up to
  // kRowsPerCopy rows (see RunCopy), those of a DELETE in groups of up to
  // kRowsPerGroup rows, each one statement that takes every key column's
  // values as an array (see RunGroup).
  Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    if (runs < 2 || PQtransactionStatus(connection_.connection_.get()) != PQTRANS_INTRANS) {
      return ExecuteBatch(runs, bind, check);
    }
    if (work.kind == RowWork::Kind::kInsert) {
      Result<bool> copies = connection_.TakesCopy(work.table);
      if (!copies.ok()) return copies.status();
      if (!*copies) return ExecuteBatch(runs, bind, check);
      for (std::size_t first = 0; first < runs; first += PostgresqlConnection::kRowsPerCopy) {
        const std::size_t end = std::min(runs, first + PostgresqlConnection::kRowsPerCopy);
        if (Status s = RunCopy(work, first, end, bind, check); !s.ok()) return s;
      }
      return Status::Ok();
    }
    Result<Statement*> group = GroupStatement(work);
    // A statement the server would not make is no reason to fail: the runs go one by one.
    if (!group.ok()) return ExecuteBatch(runs, bind, check);
    for (std::size_t first = 0; first < runs; first += PostgresqlConnection::kRowsPerGroup) {
      const std::size_t end = std::min(runs, first + PostgresqlConnection::kRowsPerGroup);
      if (Status s = RunGroup(**group, first, end, bind, check); !s.ok()) return s;
    }
    return Status::Ok();
  }

  int parameter_count() const override { return parameters_; }
  std::vector<std::string> ColumnNames() const override { return columns_; }

 private:
  Status Bind(std::span<const StoredValue> values) {
    if (values.size() != static_cast<std::size_t>(parameters_)) {
      return Status::InvalidArgument("the statement takes " + std::to_string(parameters_) + " values, " +
                                     std::to_string(values.size()) + " were given")
          .WithStatement(sql_);
    }
    return parameters_buffer_.Set(values).WithStatement(sql_);
  }

  // Queues runs [first, end) on `pipeline`. Returns the first run not
  // queued: `end`, or the run whose values could not be bound (`refused`
  // says why) or that libpq could not queue (`queued` turns false).
  std::size_t QueueRuns(Pipeline& pipeline, std::size_t first, std::size_t end, const BindRun& bind,
                        std::vector<StoredValue>& values, std::optional<Status>& refused, bool& queued) {
    for (std::size_t run = first; run < end; ++run) {
      values.clear();
      bind(run, values);
      if (Status bound = Bind(values); !bound.ok()) {
        refused = bound;
        return run;
      }
      if (!pipeline.Run(name_, parameters_buffer_.count(), parameters_buffer_.values(), parameters_buffer_.lengths(),
                        parameters_buffer_.formats())) {
        queued = false;
        return run;
      }
    }
    return end;
  }

  // The runs of a batch in pipeline mode. Inside a transaction they run under
  // a savepoint, which `release_with_runs` releases in the exchange of the
  // last runs; otherwise it is released after every run is judged, since a
  // run that `check` refuses has been made already and a released savepoint
  // could not be gone back to.
  Status Exchange(std::size_t runs, const BindRun& bind, const CheckRun& check, bool release_with_runs);

  // The statement that deletes a whole group of rows by their keys, each key
  // column's values bound as one array of the type the server gave this
  // statement's parameter, planned as a nested loop over the group (see
  // RunGroup):
  //   DELETE FROM t AS ys007_row USING unnest(CAST(? AS type[]), ...) WITH ORDINALITY AS ys007_group(v1, ..., run)
  //     WHERE ys007_row.key1 = ys007_group.v1 AND ... RETURNING ys007_group.run
  Result<Statement*> GroupStatement(const RowWork& work);
  // Runs [first, end) as one DELETE under a savepoint of its own. Its outcome
  // stands only when it is what the runs one by one would have done without a
  // failure: every run removed exactly one row (the numbers it returns).
  // Anything else (a rejected statement, a count that differs, a value an
  // array cannot carry) undoes the group and makes its runs one by one (see
  // OneByOne).
  Status RunGroup(Statement& group, std::size_t first, std::size_t end, const BindRun& bind, const CheckRun& check);
  // Runs [first, end) of an INSERT as one COPY FROM STDIN in text form under a
  // savepoint of its own, which stands only when it added one row per run.
  // Otherwise, as RunGroup.
  Status RunCopy(const RowWork& work, std::size_t first, std::size_t end, const BindRun& bind,
                 const CheckRun& check);
  // After a group was undone: its runs [first, end) one at a time, as
  // ExecuteBatch makes them, so that the run that fails and its failure are
  // those ExecuteBatch reports. When the group gave up waiting for a lock
  // (`waited_for_lock`), the runs wait for none: another connection held a
  // row of the group for the whole lock timeout already, and the run that
  // meets it fails at once, naming the row, instead of waiting a second time.
  Status OneByOne(std::size_t first, std::size_t end, const BindRun& bind, const CheckRun& check,
                  bool waited_for_lock);

  PostgresqlConnection& connection_;
  std::string name_;          // the server's name for it
  std::string sql_;           // as the caller wrote it, for messages
  std::string numbered_sql_;  // as the server takes it
  int parameters_;
  std::vector<unsigned int> parameter_types_;
  std::optional<std::string> group_sql_;  // GroupStatement's text, made in this statement's transaction
  std::optional<std::string> copy_sql_;   // RunCopy's COPY ... FROM STDIN
  std::vector<std::string> columns_;      // of the rows it returns, as the server names them
  std::uint64_t made_in_;             // the transaction of the connection in which the server's statement was made
  Parameters parameters_buffer_;
};

Status PostgresqlConnection::PreparedStatement::Exchange(std::size_t runs, const BindRun& bind, const CheckRun& check,
                                                         bool release_with_runs) {
  if (runs == 0) return Status::Ok();
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  PGconn* const pg = connection_.connection_.get();
  const RedactedUrl& url = connection_.url_;
  const bool contained = PQtransactionStatus(pg) == PQTRANS_INTRANS;
  Status failure;
  {
    Pipeline pipeline(pg);
    if (!pipeline.entered()) return ConnectionError(pg, url);
    const auto expect_success = [&] {
      ResultHandle answer = pipeline.Next();
      if (!IsSuccess(answer.get())) failure = ResultError(answer.get(), pg, url);
    };
    bool savepoint_sent = contained && pipeline.Command(kSavepoint);
    if (contained && !savepoint_sent) return ConnectionError(pg, url);

    std::vector<StoredValue> values;
    std::size_t sent = 0;
    std::optional<Status> refused;  // the values of run `sent` could not be bound
    while (failure.ok() && sent < runs && !refused) {
      const std::size_t first = sent;
      const std::size_t end = std::min(runs, sent + kRunsPerExchange);
      bool queued = true;
      sent = QueueRuns(pipeline, first, end, bind, values, refused, queued);
      const bool release = contained && release_with_runs && sent == runs && queued;
      if (!queued || (release && !pipeline.Command(kReleaseSavepoint)) || !pipeline.Sync()) {
        failure = ConnectionError(pg, url);
        break;
      }

      if (savepoint_sent) {
        expect_success();
        savepoint_sent = false;
      }
      for (std::size_t run = first; run < sent && failure.ok(); ++run) {
        ResultHandle answer = pipeline.Next();
        const Result<std::int64_t> outcome = IsSuccess(answer.get())
                                                 ? Result<std::int64_t>(ChangedRows(answer.get()))
                                                 : ResultError(answer.get(), pg, url).WithStatement(sql_);
        Status judged = check(run, outcome);
        failure = !judged.ok() ? judged : outcome.status();
      }
      if (failure.ok() && refused) {
        Status judged = check(sent, *refused);
        failure = judged.ok() ? *refused : judged;
      }
      if (failure.ok() && release) expect_success();
      if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
    }
    if (failure.ok() && contained && !release_with_runs) {
      if (!pipeline.Command(kReleaseSavepoint) || !pipeline.Sync()) {
        failure = ConnectionError(pg, url);
      } else {
        expect_success();
        if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
      }
    }
  }
  if (!failure.ok() && contained) connection_.UndoToSavepoint();
  return failure;
}

Result<Statement*> PostgresqlConnection::PreparedStatement::GroupStatement(const RowWork& work) {
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  if (group_sql_) return connection_.Prepare(*group_sql_);
  if (parameter_types_.size() != work.columns.size()) {
    return Status::InvalidArgument("the work's columns do not match the statement's values");
  }
  std::string arrays;
  for (std::size_t i = 0; i < parameter_types_.size(); ++i) {
    Result<std::string> type = connection_.TypeName(parameter_types_[i]);
    if (!type.ok()) return type.status();
    arrays += (i > 0 ? ", CAST(? AS " : "CAST(? AS ") + *type + "[])";
  }
  std::string names, matches;
  for (std::size_t i = 0; i < work.columns.size(); ++i) {
    const std::string v = "v" + std::to_string(i + 1);
    names += v + ", ";
    matches += (i > 0 ? " AND ys007_row." : "ys007_row.") + work.columns[i] + " = ys007_group." + v;
  }
  std::string sql = "DELETE FROM " + work.table + " AS ys007_row USING unnest(" + arrays +
                    ") WITH ORDINALITY AS ys007_group(" + names + "run) WHERE " + matches +
                    " RETURNING ys007_group.run";
  Result<Statement*> group = connection_.Prepare(sql);
  if (group.ok()) group_sql_ = std::move(sql);
  return group;
}

Status PostgresqlConnection::PreparedStatement::RunGroup(Statement& group, std::size_t first, std::size_t end,
                                                         const BindRun& bind, const CheckRun& check) {
  const std::size_t count = end - first;
  std::vector<std::string> arrays(static_cast<std::size_t>(parameters_), "{");
  bool carried = true;
  std::vector<StoredValue> values;
  for (std::size_t run = first; run < end && carried; ++run) {
    values.clear();
    bind(run, values);
    carried = values.size() == arrays.size();
    for (std::size_t c = 0; c < values.size() && carried; ++c) carried = AppendElement(arrays[c], values[c]);
  }
  bool waited_for_lock = false;
  if (carried) {
    std::vector<StoredValue> bound;
    for (std::string& a : arrays) bound.push_back(StoredValue::Text(a += '}'));
    // The only plan that stays fast whatever the table's statistics: the
    // keys of the group drive, each looked up through an index on all the key
    // columns. Without statistics (a table loaded and never analysed) the
    // planner may instead merge or hash the group with a walk over another
    // index, such as one on (cgsh, ckjn), reading every row of the company's
    // years for each group. Set after the savepoint, so that a group undone
    // takes them back with it; the other statements of a run read one table
    // each and make no join for them to matter.
    if (Status s = connection_.Run("SAVEPOINT ys007_group; SET LOCAL enable_hashjoin = off; "
                                   "SET LOCAL enable_mergejoin = off");
        !s.ok()) {
      return s;
    }
    std::vector<int> removed(count, 0);
    bool stray = false;
    const Status read = group.Query(bound, [&](SharedRow row) {
      const StoredValue n = row->at(0);
      if (n.kind() == StoredValue::Kind::kInteger && n.integer() >= 1 && n.integer() <= static_cast<std::int64_t>(count)) {
        ++removed[static_cast<std::size_t>(n.integer() - 1)];
      } else {
        stray = true;
      }
    });
    if (read.ok() && !stray && std::all_of(removed.begin(), removed.end(), [](int r) { return r == 1; })) {
      if (Status s = connection_.Run("RELEASE SAVEPOINT ys007_group"); !s.ok()) return s;
      for (std::size_t run = first; run < end; ++run) {
        if (Status judged = check(run, std::int64_t{1}); !judged.ok()) return judged;
      }
      return Status::Ok();
    }
    waited_for_lock = IsLockTimeout(read);
    if (Status s = connection_.Run("ROLLBACK TO SAVEPOINT ys007_group; RELEASE SAVEPOINT ys007_group"); !s.ok()) {
      return s;
    }
  }
  return OneByOne(first, end, bind, check, waited_for_lock);
}

Status PostgresqlConnection::PreparedStatement::RunCopy(const RowWork& work, std::size_t first, std::size_t end,
                                                        const BindRun& bind, const CheckRun& check) {
  if (!copy_sql_) {
    std::string names;
    for (std::size_t i = 0; i < work.columns.size(); ++i) names += (i > 0 ? ", " : "") + work.columns[i];
    copy_sql_ = "COPY " + work.table + " (" + names + ") FROM STDIN";
  }
  std::string data;
  data.reserve((end - first) * 16 * work.columns.size());
  bool carried = true;
  std::vector<StoredValue> values;
  for (std::size_t run = first; run < end && carried; ++run) {
    values.clear();
    bind(run, values);
    carried = values.size() == work.columns.size();
    for (std::size_t c = 0; c < values.size() && carried; ++c) carried = AppendCopyField(data, values[c], c == 0);
    data += '\n';
  }
  bool waited_for_lock = false;
  if (carried) {
    if (Status s = connection_.Run("SAVEPOINT ys007_group"); !s.ok()) return s;
    const Result<std::int64_t> added = connection_.CopyIn(*copy_sql_, data);
    if (added.ok() && *added == static_cast<std::int64_t>(end - first)) {
      if (Status s = connection_.Run("RELEASE SAVEPOINT ys007_group"); !s.ok()) return s;
      for (std::size_t run = first; run < end; ++run) {
        if (Status judged = check(run, std::int64_t{1}); !judged.ok()) return judged;
      }
      return Status::Ok();
    }
    waited_for_lock = !added.ok() && IsLockTimeout(added.status());
    if (Status s = connection_.Run("ROLLBACK TO SAVEPOINT ys007_group; RELEASE SAVEPOINT ys007_group"); !s.ok()) {
      return s;
    }
  }
  return OneByOne(first, end, bind, check, waited_for_lock);
}

Status PostgresqlConnection::PreparedStatement::OneByOne(std::size_t first, std::size_t end, const BindRun& bind,
                                                         const CheckRun& check, bool waited_for_lock) {
  // A group that an interruption cancelled is not made again: its rows would wait for the same lock.
  if (connection_.Interrupted()) return Status::Interrupted("interrupted: the statement was cancelled");
  // The smallest wait the server knows; 0 would wait for ever.
  if (waited_for_lock) {
    if (Status s = connection_.Run("SET LOCAL lock_timeout = 1"); !s.ok()) return s;
  }
  Status s = Exchange(
      end - first, [&](std::size_t run, std::vector<StoredValue>& v) { bind(first + run, v); },
      [&](std::size_t run, const Result<std::int64_t>& changed) { return check(first + run, changed); }, false);
  if (waited_for_lock && connection_.InTransaction()) {
    if (Status reset = connection_.Run("SET LOCAL lock_timeout = " + std::to_string(connection_.lock_timeout_ms_));
        !reset.ok() && s.ok()) {
      return reset;
    }
  }
  return s;
}

Result<std::string> PostgresqlConnection::TypeName(unsigned int oid) {
  if (auto found = type_names_.find(oid); found != type_names_.end()) return found->second;
  Result<Statement*> lookup = Prepare(
      "SELECT quote_ident(n.nspname) || '.' || quote_ident(t.typname) FROM pg_type t JOIN pg_namespace n ON n.oid = "
      "t.typnamespace WHERE t.oid = CAST(? AS oid)");
  if (!lookup.ok()) return lookup.status();
  std::optional<std::string> name;
  const StoredValue key[] = {StoredValue::Integer(oid)};
  Status read = (*lookup)->Query(key, [&name](SharedRow row) {
    if (row->at(0).kind() == StoredValue::Kind::kText) name = std::string(row->at(0).bytes());
  });
  if (!read.ok()) return read;
  if (!name) return Status::NotFound("the server has no type " + std::to_string(oid));
  type_names_.emplace(oid, *name);
  return *name;
}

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
        for (int c = 0; c < PQnfields(answer.get()); ++c) made.columns.emplace_back(PQfname(answer.get(), c));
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

Result<bool> PostgresqlConnection::TakesCopy(const std::string& table) {
  if (copy_targets_in_ != transactions_) {
    copy_targets_.clear();
    copy_targets_in_ = transactions_;
  }
  if (auto found = copy_targets_.find(table); found != copy_targets_.end()) return found->second;
  // to_regclass finds the table as the INSERT's text names it, and gives null
  // (no row passes) for a name that is not a table's.
  Result<Statement*> ask = Prepare(
      "SELECT count(*) FROM pg_catalog.pg_class WHERE oid = to_regclass(?) AND relkind IN ('r', 'p') AND NOT "
      "relhasrules");
  if (!ask.ok()) return ask.status();
  bool plain = false;
  const StoredValue name[] = {StoredValue::Text(table)};
  Status read = (*ask)->Query(name, [&plain](SharedRow row) {
    plain = row->at(0).kind() == StoredValue::Kind::kInteger && row->at(0).integer() == 1;
  });
  if (!read.ok()) return read;
  copy_targets_.emplace(table, plain);
  return plain;
}

Result<std::int64_t> PostgresqlConnection::CopyIn(const std::string& copy, std::string_view data) {
  PGconn* const pg = connection_.get();
  ResultHandle started(PQexec(pg, copy.c_str()));
  if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
    Status failure = ResultError(started.get(), pg, url_);
    while (ResultHandle rest{PQgetResult(pg)}) {
    }
    return failure;
  }
  bool sent = true;
  for (std::size_t at = 0; at < data.size() && sent;) {
    const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 << 20);
    sent = PQputCopyData(pg, data.data() + at, static_cast<int>(piece)) == 1;
    at += piece;
  }
  if (PQputCopyEnd(pg, sent ? nullptr : "the data could not be sent") != 1) return ConnectionError(pg, url_);
  Result<std::int64_t> added = Status::DatabaseError("the server did not answer the COPY");
  while (ResultHandle result{PQgetResult(pg)}) {
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
      added = ChangedRows(result.get());
    } else {
      added = ResultError(result.get(), pg, url_);
    }
  }
  if (!sent && added.ok()) return ConnectionError(pg, url_);
  return added;
}

void PostgresqlConnection::UndoToSavepoint() {
  // Should this fail too, the transaction stays aborted, which InTransaction
  // reports, and the caller's rollback ends it.
  Run(std::string("ROLLBACK TO SAVEPOINT ys007_statement; ") + kReleaseSavepoint).IgnoreError();
}

}  // namespace ys007
