// What the server's answers mean to the PostgreSQL backend: whether one is a
// success, how many rows it changed, and the Status of a failure.
//
// Guarantees: a failure's message is the server's, its detail in brackets on
// the same line and its SQLSTATE after it, and never names a password (it is
// scrubbed with the connection's RedactedUrl). Conflicts with other
// connections (a serialization failure, a lock given up waiting for, a
// deadlock) say so in plain words, because the remedy is to run again once
// the other work is done.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/postgresql/redacted_url.h"
#include "platform/values/status.h"

namespace ys007::postgresql {

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
// Owns one answer; null stands for "no answer", as PQgetResult gives it.
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// libpq's messages end in a newline and may run over several lines.
std::string OneLine(std::string_view text);

// The failure the connection reports, when there is no result to ask.
Status ConnectionError(PGconn* connection, const RedactedUrl& url);

// The failure a result reports (null: the connection's failure).
Status ResultError(const PGresult* result, PGconn* connection, const RedactedUrl& url);

// A command done or rows returned; false for null and every other answer.
bool IsSuccess(const PGresult* result);

// True for a failure made by giving up waiting for a lock another
// connection holds (ResultError names the server's SQLSTATE in the message).
bool IsLockTimeout(const Status& status);

// `failure` of an INSERT into `table` that bound `inserted_columns`, told
// for what it is when the key it duplicates is a column the INSERT left to
// the table (an identity or serial id): the sequence behind that column is
// behind the table's largest value, and the failure names the value, the
// statement that moves the sequence on, and then the server's own words.
// Any other failure comes back as it is.
Status ExplainGeneratedKeyTaken(const Status& failure, std::string_view table,
                                const std::vector<std::string>& inserted_columns);

// The rows a run changed, from its command tag; a SELECT changes none.
std::int64_t ChangedRows(const PGresult* result);

}  // namespace ys007::postgresql
