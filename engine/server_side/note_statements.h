// The statements of the note step carried out in the database: the
// company's settled notes whose usage equals their amount, copied with
// exactly their usage rows into the history tables and deleted, the keys
// staying in the server, from one view of the tables.
//
// The statements decide as the program decides (note_step.h), and only
// where every value involved can be decided in SQL exactly as the program
// reads it; otherwise they write nothing and say so (undone), and the step
// takes the row path, which keeps its own rules for the rest:
//
//   what                     the program                    the statements
//   a note's usage           exact decimal sum of its rows  PostgreSQL: numeric sum;
//                                                           SQLite: a sum of whole cents
//   an amount (both tables)  any number it can read         PostgreSQL: numeric of 2 places or
//                                                           fewer, below 10^13; SQLite: an
//                                                           integer below 10^13, a real that is
//                                                           the double of a number of 2 places
//                                                           below 10^13, or plain decimal text
//                                                           of 2 places or fewer (no blanks, no
//                                                           exponent); else undone
//   a note's usage rows      those its read finds: number   the same rule, on the number without
//                            trailing blanks aside, no      its trailing blanks; a row padded
//                            more blanks than char(n)       beyond n bytes whose characters the
//                            holds                          statements cannot count as the program
//                                                           counts them (not ASCII): undone
//   two settled notes of one both decided, each read       undone
//   number (trailing blanks  (the row path then fails on
//   aside)                   the second copy)
//   a note without a number, excluded or read with no      undone
//   a usage row with a null  row; deleted by a key that
//   key, a number stored as  matches no row or many; read
//   a real or a blob         as the text of the real
//
// Usage sums whose absolute amounts add up to 10^15 or more are undone too:
// the program's decimals hold 18 digits, and a sum that outgrows them fails
// the step there.
//
// The reads the row path makes are counted as it counts them: the notes its
// read returns (settled or not, the retrieval's SELECT selects on the
// settlement flag not being null), the usage rows of every settled note (its
// sums) and the rows the reads of the moving notes' usage return. Those
// reads take a char column's range where the database compares as declared
// (statement_builder.h): PostgreSQL counts the rows of that range; on SQLite
// a usage row whose note number holds a control character (the only texts a
// range can hold beside the number and its blanks) leaves the step undone.
//
// PostgreSQL: one statement, from one snapshot: each settled note reads its
// usage rows through the usage table's index (a lateral read), a window over
// its rows decides it, the addresses are gathered once (MATERIALIZED CTEs)
// and every write reads them; SoundPlans, and GivingWayToLocks around it.
// SQLite: the notes and their sums into a temporary table
// (ys007_set_notes), the verdict and counts read from it, then INSERT ...
// SELECT and DELETE of the usage rows and of the notes, and the table
// dropped; the transaction reads one view of the tables throughout (another
// writer's commit in between fails the first write, and the move is undone). Either runs under a savepoint of its own (UnderSavepoint): a
// statement that fails or counts that differ undo it whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/set_move.h"
#include "platform/data/statement_builder.h"
#include "platform/data/transaction.h"
#include "platform/values/status.h"

namespace ys007 {

// A table as the statements read it: a condition over its columns,
// unqualified, with a '?' for each of `bound`.
struct CompanyRows {
  std::string table, history;
  std::vector<std::string> columns, history_columns;  // pair by pair
  std::string where;
  std::vector<BoundArgument> bound;
  std::string number, amount;  // the note number's column and the amount's
};

struct NoteMove {
  CompanyRows notes, uses;
  // The conditions of the notes' filter on numbers (each "column =
  // integer"), which make a note settled, and their columns.
  std::vector<std::string> settled, settled_columns;
  int number_length = 0;              // n of the usage rows' char(n) note number
  std::vector<std::string> use_keys;  // the usage rows' key columns
};

struct NoteMoveCounts {
  std::int64_t notes_read = 0;   // the rows the notes' read returns
  std::int64_t uses_summed = 0;  // the usage rows of the settled notes, as their sums read them
  std::int64_t uses_read = 0;    // the rows the reads of the moving notes' usage return
  SetMoveCounts notes, uses;     // selected: the moving notes, and their usage rows
  // Nothing was written: a value the statements cannot decide as the
  // program does, a statement that failed, or counts that differ.
  bool undone = false;
};

// Moves the notes; a failure only where the undo failed too (UnderSavepoint).
Result<NoteMoveCounts> MoveNotes(Transaction& sqlca, std::string_view address, const NoteMove& move);

}  // namespace ys007
