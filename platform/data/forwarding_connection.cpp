/*
 * Passes each call on a statement, a connection or a row mover to the target behind it and returns
 * the target's answer unchanged, so that a derived wrapper need override only the calls it wants
 * to alter. Two things take more than a plain call: the row spread, which is handed over before
 * each read, and an interrupt, which has to reach the target's own state.
 */
#include "platform/data/forwarding_connection.h"

namespace ys007 {

Status ForwardingStatement::Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) {
  // SpreadRows is not virtual and sets only this object's pointer, so the target learns of it
  // here. A null is passed on as well, which clears a spread left from an earlier read.
  target_.SpreadRows(row_spread());
  return target_.Query(values, on_row);
}

Result<std::int64_t> ForwardingStatement::Execute(std::span<const StoredValue> values) {
  return target_.Execute(values);
}

Status ForwardingStatement::ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) {
  // The target makes the runs itself, so they do not come back through this object's Execute; a
  // wrapper that must see each run has to override this call too.
  return target_.ExecuteBatch(runs, bind, check);
}

Status ForwardingStatement::QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row,
                                      std::size_t& read) {
  target_.SpreadRows(row_spread());
  return target_.QueryEach(runs, bind, on_row, read);
}

Status ForwardingStatement::ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind,
                                           const CheckRun& check) {
  return target_.ExecuteRowWork(work, runs, bind, check);
}

int ForwardingStatement::parameter_count() const { return target_.parameter_count(); }

std::vector<std::string> ForwardingStatement::ColumnNames() const { return target_.ColumnNames(); }

// The statement returned is the target's own, with no wrapper around it. A derived class that
// wants to watch statements must override Prepare.
Result<Statement*> ForwardingConnection::Prepare(std::string_view sql) { return target_.Prepare(sql); }
Status ForwardingConnection::Begin() { return target_.Begin(); }
Status ForwardingConnection::Commit() { return target_.Commit(); }
Status ForwardingConnection::Rollback() { return target_.Rollback(); }
bool ForwardingConnection::InTransaction() const { return target_.InTransaction(); }
Status ForwardingConnection::ExecuteScript(std::string_view sql) { return target_.ExecuteScript(sql); }
std::string ForwardingConnection::Describe() const { return target_.Describe(); }
bool ForwardingConnection::ComparesAsDeclared() const { return target_.ComparesAsDeclared(); }

Result<std::vector<std::string>> ForwardingConnection::TextOnlyColumns(std::string_view table) {
  return target_.TextOnlyColumns(table);
}

RowMover* ForwardingConnection::mover() { return target_.mover(); }

// Calls Interrupt rather than the target's CancelRunningStatement, so that the target's flag is
// set as well as its statement cancelled. Through a chain of wrappers this sets the flag at every
// level.
void ForwardingConnection::CancelRunningStatement() { target_.Interrupt(); }

Result<std::optional<std::string>> ForwardingRowMover::RowAddress(Connection& through, std::string_view table) {
  return target_.RowAddress(through, table);
}

Result<std::optional<std::string>> ForwardingRowMover::SetAddress(Connection& through, std::string_view from,
                                                                  std::string_view into) {
  return target_.SetAddress(through, from, into);
}

Result<std::vector<std::pair<std::string, std::string>>> ForwardingRowMover::DeclaredTypes(Connection& through,
                                                                                           std::string_view table) {
  return target_.DeclaredTypes(through, table);
}

Result<bool> ForwardingRowMover::MoveRows(Connection& through, const RowMove& move,
                                          std::span<const StoredValue> addresses) {
  // The caller's connection is handed on as given; the target's mover is not switched to another
  // one here.
  return target_.MoveRows(through, move, addresses);
}

Status ForwardingRowMover::ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                                           std::string_view select_list, std::span<const StoredValue> addresses,
                                           const std::function<void(SharedRow)>& on_row) {
  return target_.ReadAtAddresses(through, table, address, select_list, addresses, on_row);
}

}  // namespace ys007
