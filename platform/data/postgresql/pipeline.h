// Pipeline: one exchange in libpq's pipeline mode. Queries are sent one
// after another, each group closed by a Sync, and their answers read
// afterwards in the order they were sent, so that many statements cost one
// network round trip.
//
// Guarantees: every answer comes whole (Next), rows and all, even where libpq
// hands the first query's rows over one at a time. The destructor reads
// whatever answers are left up to the last
// Sync sent and leaves pipeline mode, so the connection is back in its plain
// mode however the caller stopped reading. A broken connection ends the
// reading early; nothing then waits for ever.
//
// Lifetime: borrows the connection, which must outlive it; one Pipeline at a
// time on a connection, on the connection's thread.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "platform/data/postgresql/server_answer.h"

namespace ys007::postgresql {

class Pipeline {
 public:
  explicit Pipeline(PGconn* connection) : connection_(connection), entered_(PQenterPipelineMode(connection) == 1) {}
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline();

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
  ResultHandle Next();
  // True when the next answer is the Sync that closes a group.
  bool NextSync();

 private:
  PGconn* connection_;
  bool entered_;
  int syncs_ = 0;  // Syncs sent whose answer has not been read
};

}  // namespace ys007::postgresql
