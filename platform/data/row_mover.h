// RowMover: the optional ability of a backend to move rows inside the
// database, by their physical addresses (Connection::mover(); null where the
// backend has none, and every row then takes the row path).
//
// A row that an archiving step copies unchanged into a history table and
// deletes from its live table need not leave the database and come back: the
// backend copies and deletes it where it is, found by its physical address,
// which the row set reads with the row and never shows. The address stays
// valid to the end of the transaction (Begin: no other connection can change
// a row read, and the run's own row sets never update one).
//
// Every call takes the connection `through` which it runs its statements,
// its savepoints included: the outermost one the caller holds (a
// Transaction's), so that a wrapper around the backend's connection (the
// interrupt watch, a fault injector) sees, and may refuse, each of them as
// it sees the row path's. A mover belongs to its backend's connection and
// lives as long as it; one thread at a time, as the connection.
//
//   call              statements run through `through`            on failure
//   RowAddress        a look-up in the catalogue                  the failure (callers take the row path)
//   SetAddress        look-ups in the catalogue                   the failure (callers take the row path)
//   DeclaredTypes     a look-up in the catalogue                  the failure
//   MoveRows          SAVEPOINT; the copy and the delete (one     false when undone to the savepoint; a
//                     statement or two); RELEASE, or ROLLBACK     failure only when the transaction cannot
//                     TO and RELEASE                              go on, naming the database's cause
//   ReadAtAddresses   one SELECT of the addresses (or one per     the failure
//                     address where they cannot go together)
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/row_set_definition.h"
#include "platform/values/row.h"
#include "platform/values/status.h"
#include "platform/values/stored_value.h"

namespace ys007 {

class Connection;

// Copies into `into_table` (its `into_columns`) the rows of `from_table`
// (their `from_columns`, pair by pair). When `in_order` is false the copies
// may go in in any order: the history table has no column the copy leaves
// to the database (an identity, a default) whose values could follow the
// order of insertion.
struct RowMove {
  std::string from_table, into_table;
  std::vector<std::string> from_columns, into_columns;
  bool in_order = true;
};

class RowMover {
 public:
  virtual ~RowMover() = default;

  // The expression a SELECT of `table` reads for each row's address, or
  // nothing when its rows have none a move may use (a view, a table without
  // one, a table whose triggers could end the whole transaction).
  virtual Result<std::optional<std::string>> RowAddress(Connection& through, std::string_view table) = 0;

  // The address both `from` and `into` have for a move of `from`'s rows
  // into `into` by statements that run in the database (set_move.h), or
  // nothing when either has none such a move may use. As RowAddress for
  // both, except that a backend whose RowAddress refuses a table for its
  // triggers may take it here where the statements, which write the copies
  // before they delete the rows, show its triggers nothing the row path
  // would not (which deletes first), and where whatever a trigger may do
  // (refuse, ignore a copy, end the transaction) the move's savepoint and
  // checks meet as the row path would.
  virtual Result<std::optional<std::string>> SetAddress(Connection& through, std::string_view from,
                                                        std::string_view into) {
    Result<std::optional<std::string>> a = RowAddress(through, from);
    if (!a.ok() || !*a) return a;
    Result<std::optional<std::string>> b = RowAddress(through, into);
    if (!b.ok()) return b;
    if (!*b || **b != **a) return std::optional<std::string>{};
    return a;
  }

  // The declared type of each column of `table`, by name (the database's
  // spelling, lower case), the type as the database declares it ("VARCHAR(2)";
  // types compare without regard to case): for telling whether a pair of
  // tables stores a copy made inside the database exactly as a bound value,
  // and for naming a column in a message; empty when unknown.
  virtual Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(Connection& through,
                                                                                 std::string_view table) = 0;

  // Copies the rows of `move.from_table` at `addresses`, in the order of the
  // addresses, and deletes those rows, as one group under a savepoint of its
  // own. True when the group stands: each address deleted exactly one row
  // and each copy was inserted once, by the database's own counts. False
  // when the group was undone (a statement refused, a count off): the caller
  // then does its rows one at a time, so that a failure is the one a row
  // alone meets. A failure only when the transaction cannot go on; it names
  // what the database said (a full disk, say), not merely that the
  // transaction ended.
  virtual Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) = 0;

  // Reads `select_list` (expressions over the columns of `table`, which
  // they name it by) for the rows of `table` at `addresses`, each address
  // read with the row as `address` (RowAddress), handing every row found to
  // `on_row` in any order: the values a row set left unread at first, for
  // the rows it holds.
  virtual Status ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                                 std::string_view select_list, std::span<const StoredValue> addresses,
                                 const std::function<void(SharedRow)>& on_row) = 0;
};

// The type `types` (RowMover::DeclaredTypes) declares for `column`, the
// names compared as the database compares them; null when it declares none.
inline const std::string* DeclaredTypeIn(const std::vector<std::pair<std::string, std::string>>& types,
                                         std::string_view column) {
  for (const auto& [name, type] : types) {
    if (SameName(name, column)) return &type;
  }
  return nullptr;
}

}  // namespace ys007
