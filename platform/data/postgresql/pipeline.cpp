#include "platform/data/postgresql/pipeline.h"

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

ResultHandle Pipeline::Next() {
  ResultHandle answer(PQgetResult(connection_));
  if (answer == nullptr) return answer;
  // The answer ends with an empty one, unless the connection failed.
  while (PGresult* extra = PQgetResult(connection_)) PQclear(extra);
  return answer;
}

ResultHandle Pipeline::NextRows(const std::function<void(const PGresult*)>& on_row) {
  ResultHandle answer(PQgetResult(connection_));
  while (answer != nullptr && PQresultStatus(answer.get()) == PGRES_SINGLE_TUPLE) {
    on_row(answer.get());
    answer.reset(PQgetResult(connection_));
  }
  if (answer == nullptr) return answer;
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
