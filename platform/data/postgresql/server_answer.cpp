/*
 * Turns libpq's answers into a Status or a row count. ResultError builds the failure text in
 * steps: the primary message, the detail in brackets, plain words for a conflict, the SQLSTATE
 * tag, and last the scrubbing of the URL's password. That text is also what later code reads:
 * IsLockTimeout and ExplainGeneratedKeyTaken search it for the tag and the bracketed detail, so a
 * change to its wording or layout must be made in them too.
 */
#include "platform/data/postgresql/server_answer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <utility>

namespace ys007::postgresql {

std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\t') {
      // A break adds a space only after something other than a space, so "a\n\tb" becomes "a b"
      // and leading breaks vanish. Runs of ordinary spaces stay as they are.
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
  if (primary == nullptr) {
    std::string message = OneLine(PQresultErrorMessage(result));
    if (message.empty()) message = std::string("unexpected answer ") + PQresStatus(PQresultStatus(result));
    return Status::DatabaseError(url.Scrub(std::move(message)));
  }
  std::string message = primary;
  // The bracket put before the detail here gives the "(Key (" that ExplainGeneratedKeyTaken looks
  // for.
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) message += " (" + OneLine(detail) + ")";
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const std::string_view sqlstate = state != nullptr ? state : "";
  if (sqlstate == "40001") {
    message = "another connection changed or deleted the row since this transaction read it (" + message + ")";
  } else if (sqlstate == "55P03" || sqlstate == "40P01") {
    message = "the row is locked by another connection (" + message + ")";
  }
  // Added after the conflict wording, so the tag stands outside its brackets whichever branch ran.
  if (!sqlstate.empty()) message += " [SQLSTATE " + std::string(sqlstate) + "]";
  return Status::DatabaseError(url.Scrub(std::move(message)));
}

bool IsSuccess(const PGresult* result) {
  if (result == nullptr) return false;
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A deadlock (40P01) gets the same "locked" wording from ResultError but is not a timeout here,
// since only the tag is compared.
bool IsLockTimeout(const Status& status) {
  return !status.ok() && status.message().find("[SQLSTATE 55P03]") != std::string::npos;
}

Status ExplainGeneratedKeyTaken(const Status& failure, std::string_view table,
                                const std::vector<std::string>& inserted_columns) {
  const std::string& message = failure.message();
  if (failure.ok() || message.find("[SQLSTATE 23505]") == std::string::npos) return failure;
  // The server's detail, "Key (id)=(14) already exists."; a key of several
  // columns, or a name the detail quotes, is left as the server said it.
  const std::size_t key = message.find("(Key (");
  // A search that finds nothing hands npos on to the next, so the one test of the last position
  // covers all three.
  const std::size_t equals = key == std::string::npos ? key : message.find(")=(", key);
  const std::size_t exists = equals == std::string::npos ? equals : message.find(") already exists.", equals);
  if (exists == std::string::npos) return failure;
  // The 6 skips "(Key (" and the 3 below skips ")=(": from "(Key (id)=(14) already exists." come
  // column "id" and value "14".
  const std::string column = message.substr(key + 6, equals - key - 6);
  const std::string value = message.substr(equals + 3, exists - equals - 3);
  // A comma or space means a key of several columns, a double quote a quoted name.
  if (column.empty() || column.find_first_of(", \"") != std::string::npos) return failure;
  const auto same = [&column](const std::string& name) {
    return name.size() == column.size() && std::equal(name.begin(), name.end(), column.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  // The INSERT gave this column itself, so the duplicate is the caller's value and no sequence is
  // to blame. Letter case is ignored in the comparison.
  if (std::any_of(inserted_columns.begin(), inserted_columns.end(), same)) return failure;
  const std::string t(table);
  // The old message goes in whole, so its SQLSTATE tag can still be found, and the database code
  // and statement are carried over.
  return Status::DatabaseError(t + " numbered the row " + column + " " + value + ", which a row of " + t +
                                   " holds already: the sequence behind " + t + "." + column +
                                   " is behind the largest " + column + " of the table; move it on with SELECT "
                                   "setval(pg_get_serial_sequence('" + t + "', '" + column + "'), (SELECT max(" +
                                   column + ") FROM " + t + ")); and run again (" + message + ")",
                               failure.database_code())
      .WithStatement(failure.statement());
}

std::int64_t ChangedRows(const PGresult* result) {
  // The tag of a SELECT carries a count too, of the rows returned, which must not pass for
  // changes.
  if (std::strncmp(PQcmdStatus(const_cast<PGresult*>(result)), "SELECT", 6) == 0) return 0;
  const char* count = PQcmdTuples(const_cast<PGresult*>(result));
  // Stays 0 for a command whose tag has no count, where PQcmdTuples gives an empty string.
  std::int64_t n = 0;
  std::from_chars(count, count + std::strlen(count), n);
  return n;
}

}  // namespace ys007::postgresql
