// ForwardingConnection, ForwardingStatement and ForwardingRowMover: a
// connection, statement or mover that passes every call on to another, its
// target, for a wrapper to derive from and change only what it means to
// change (the interrupt watch, the tests' fault injector and counters).
// Every call of the interface is forwarded here, so a call added to
// database.h or row_mover.h reaches the backend through every wrapper unless
// a wrapper decides otherwise in so many words.
//
// What is passed on, and how:
//   Prepare        the target's statement itself; a wrapper that sees the
//                  runs of statements wraps them (ForwardingStatement)
//   mover()        the target's mover itself. Its calls run their statements
//                  through the connection the caller names (row_mover.h),
//                  the wrapper, so a wrapper sees them without wrapping it;
//                  one that sees the calls themselves wraps it
//                  (ForwardingRowMover), one that withholds it returns null
//   Interrupt      interrupts the target as well, which cancels its running
//                  statement
//   SpreadRows     set on the target before each read, so the target builds
//                  the rows as the caller asked
//
// Lifetime: a ForwardingConnection either owns its target or borrows it, in
// which case the target outlives it; a ForwardingStatement's and a
// ForwardingRowMover's target outlives them. Threads as the target's.
#pragma once

#include <memory>

#include "platform/data/database.h"
#include "platform/data/row_mover.h"

namespace ys007 {

class ForwardingStatement : public Statement {
 public:
  explicit ForwardingStatement(Statement& target) : target_(target) {}
  ForwardingStatement(const ForwardingStatement&) = delete;
  ForwardingStatement& operator=(const ForwardingStatement&) = delete;

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override;
  Result<std::int64_t> Execute(std::span<const StoredValue> values) override;
  Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) override;
  Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) override;
  Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) override;
  int parameter_count() const override;
  std::vector<std::string> ColumnNames() const override;

 protected:
  Statement& target() const { return target_; }

 private:
  Statement& target_;
};

class ForwardingConnection : public Connection {
 public:
  explicit ForwardingConnection(Connection& target) : target_(target) {}
  explicit ForwardingConnection(std::unique_ptr<Connection> target) : owned_(std::move(target)), target_(*owned_) {}
  ForwardingConnection(const ForwardingConnection&) = delete;
  ForwardingConnection& operator=(const ForwardingConnection&) = delete;

  Result<Statement*> Prepare(std::string_view sql) override;
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  bool InTransaction() const override;
  Status ExecuteScript(std::string_view sql) override;
  std::string Describe() const override;
  bool ComparesAsDeclared() const override;
  Result<std::vector<std::string>> TextOnlyColumns(std::string_view table) override;
  RowMover* mover() override;

 protected:
  void CancelRunningStatement() override;
  Connection& target() const { return target_; }

 private:
  std::unique_ptr<Connection> owned_;  // null when the target is borrowed
  Connection& target_;
};

class ForwardingRowMover : public RowMover {
 public:
  explicit ForwardingRowMover(RowMover& target) : target_(target) {}
  ForwardingRowMover(const ForwardingRowMover&) = delete;
  ForwardingRowMover& operator=(const ForwardingRowMover&) = delete;

  Result<std::optional<std::string>> RowAddress(Connection& through, std::string_view table) override;
  Result<std::optional<std::string>> SetAddress(Connection& through, std::string_view from,
                                                std::string_view into) override;
  Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(Connection& through,
                                                                         std::string_view table) override;
  Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) override;
  Status ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                         std::string_view select_list, std::span<const StoredValue> addresses,
                         const std::function<void(SharedRow)>& on_row) override;

 protected:
  RowMover& target() const { return target_; }

 private:
  RowMover& target_;
};

}  // namespace ys007
