#include "platform/data/postgresql/pipeline.h"

#include <utility>

namespace ys007::postgresql {

Pipeline::~Pipeline() {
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

namespace {

// The rest of an answer that began with `first`, a row come alone, put
// together as one answer of all its rows; or the failure that ended it.
ResultHandle Whole(PGconn* connection, ResultHandle first) {
  ResultHandle whole(PQcopyResult(first.get(), PG_COPYRES_ATTRS));
  if (whole == nullptr) return first;
  for (ResultHandle part = std::move(first); part != nullptr; part.reset(PQgetResult(connection))) {
    if (PQresultStatus(part.get()) != PGRES_SINGLE_TUPLE) {
      if (PQresultStatus(part.get()) == PGRES_TUPLES_OK) return whole;
      return part;
    }
    const int row = PQntuples(whole.get());
    for (int c = 0; c < PQnfields(part.get()); ++c) {
      const bool null = PQgetisnull(part.get(), 0, c);
      if (PQsetvalue(whole.get(), row, c, null ? nullptr : PQgetvalue(part.get(), 0, c),
                     null ? -1 : PQgetlength(part.get(), 0, c)) != 1) {
        return part;  // out of memory: the row alone, which its reader refuses
      }
    }
  }
  return whole;
}

}  // namespace

ResultHandle Pipeline::Next() {
  ResultHandle answer(PQgetResult(connection_));
  if (answer == nullptr) return answer;
  // libpq (15) leaves the single-row mode of a query made outside a pipeline
  // on for the first query of the next pipeline, whose rows then come one at
  // a time: they are put together, so that every answer comes whole.
  if (PQresultStatus(answer.get()) == PGRES_SINGLE_TUPLE) answer = Whole(connection_, std::move(answer));
  // The answer ends with an empty one, unless the connection failed.
  while (PGresult* extra = PQgetResult(connection_)) PQclear(extra);
  return answer;
}

bool Pipeline::NextSync() {
  ResultHandle answer(PQgetResult(connection_));
  if (answer == nullptr || PQresultStatus(answer.get()) != PGRES_PIPELINE_SYNC) return false;
  --syncs_;
  return true;
}

}  // namespace ys007::postgresql
