/*
 * Turns libpq's answers into the backend's terms: a Status for a failure, a yes or no for success,
 * a row count for a change. Both error functions pass the finished message through Scrub last, so
 * the detail and any added words are covered. IsLockTimeout reads back the SQLSTATE suffix that
 * ResultError writes, so the two must change together.
 */
#include "platform/data/postgresql/server_answer.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace ys007::postgresql {

std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\t') {
      // A run of breaks becomes one space and leading ones vanish: "a\n\tb" gives "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Status ConnectionError(PGconn* connection, const RedactedUrl& url) {
  std::string message = OneLine(PQerrorMessage(connection));
  if (message.empty()) message = "the connection to the server failed";
  return Status::DatabaseError(url.Scrub(std::move(message)));
}

Status ResultError(const PGresult* result, PGconn* connection, const RedactedUrl& url) {
  if (result == nullptr) return ConnectionError(connection, url);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  // Without a primary message the result is no server error report; an unexpected COPY start, for
  // example, is named by its status.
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

bool IsLockTimeout(const Status& status) {
  // A deadlock (40P01) shares the plain wording but not this code, so it gives false.
  return !status.ok() && status.message().find("[SQLSTATE 55P03]") != std::string::npos;
}

std::int64_t ChangedRows(const PGresult* result) {
  // PQcmdTuples also counts the rows a SELECT returned, hence the check of the tag first.
  if (std::strncmp(PQcmdStatus(const_cast<PGresult*>(result)), "SELECT", 6) == 0) return 0;
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t n = 0;
  // A command without a count gives an empty string, which leaves n at 0.
  std::from_chars(count, count + std::strlen(count), n);
  return n;
}

}  // namespace ys007::postgresql
