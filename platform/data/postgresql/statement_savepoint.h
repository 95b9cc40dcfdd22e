// The savepoint under which, inside a transaction, every Prepare, Execute
// and ExecuteBatch of the PostgreSQL backend runs: a statement the server
// rejects is rolled back to it alone, so the transaction goes on as it does
// on SQLite, instead of being aborted whole.
//
// One name for the whole connection: the savepoint is released (or rolled
// back to and released) before the call that set it returns, so two never
// stand at once.
#pragma once

namespace ys007::postgresql {

inline constexpr const char* kSavepoint = "SAVEPOINT ys007_statement";
inline constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT ys007_statement";

}  // namespace ys007::postgresql
