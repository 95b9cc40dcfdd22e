// The archive written as set-based SQL, the way a database administrator who
// distrusts the tool would write it: per table pair one INSERT ... SELECT into
// the history table and one DELETE ... WHERE from the live table, for one
// company, all in one transaction. It moves what an archive run moves:
//
//   step      pairs (live -> history)          a row of the company moves when
//   balance   DYS002 -> DYS002ls                its CKJN differs from dzz001.cdqkjn
//   notes     DYS021 -> DYS021ls                it books usage of a note that moves
//             DYS005 -> DYS005ls                lhxbs = 1 and (NHPJE is null, or the sum of its
//                                               DYS021 NFPJE, 0 without rows, equals NHPJE,
//                                               summed exactly: 0.10 + 0.20 is 0.30)
//   invoices  DYS008 -> DYS008ls,               its CFPH is that of a settled invoice
//             DYS014 -> DYS014ls
//             DYS013 -> DYS013LS                LHXBS = 1
//   claims    DYS016 -> DYS016ls                its CMXDM is the code of a settled claim
//             DYS015 -> DYS015ls                NHXBS = 1
//   dated     DYS009, DYS017, DYS018, DYS020    the calendar year of DRQ (DYS009) or DCZRQ
//             -> DYS009ls, DYS017LS,            differs from cdqkjn; a null date stays
//                DYS018LS, DYS020ls
//
// Dependants go first, while the rows that decide about them are still live;
// the notes that move are noted in a temporary table first, because moving
// their usage rows changes the sums that chose them. A history row gets the
// live row's value of the column with the same name, as the row sets carry it:
// as stored, or, for a decimal in a text column, as its decimal text with
// exactly its places ("1234.50"). History columns the live table lacks take
// their defaults and identity columns are numbered by the history table. A
// row whose copy would lose a value stays, as the archive keeps such a row
// back: a value in a column the history table lacks (DYS017.NTXQ), or a text
// too long for its history column (a rate of three digits in DYS017LS.NTXL
// char(2)). Each pair must insert exactly as many rows as it deletes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

enum class ArchiveStep { kBalance, kNotes, kInvoices, kClaims, kDated };

std::span<const ArchiveStep> AllArchiveSteps();
std::string_view StepName(ArchiveStep step);  // "balance", "notes", "invoices", "claims", "dated"
std::optional<ArchiveStep> StepNamed(std::string_view name);
// The live and history tables of the step's pairs.
std::vector<std::string> StepTables(const Catalogue& catalogue, ArchiveStep step);

// What differs between the databases' SQL.
struct SetBasedDialect {
  // An expression for the four-digit calendar year of a date-time column, as
  // text; null for a null date.
  std::function<std::string(std::string_view column)> year_of;
  // An expression for a decimal column's value as text with exactly `scale`
  // places; null for a null.
  std::function<std::string(std::string_view column, int scale)> decimal_text;
  // An expression for the length in bytes of a text expression.
  std::function<std::string(std::string_view text)> byte_length;
  // An expression for a decimal column's value that sums and compares
  // exactly, as the archive sums decimals; null for a null.
  std::function<std::string(std::string_view column, int scale)> exact;
};
SetBasedDialect SqliteSetBasedDialect();
SetBasedDialect PostgresqlSetBasedDialect();

struct MovedRows {
  std::string table;  // the live table
  std::int64_t rows = 0;
};

struct StepRun {
  ArchiveStep step;
  double seconds = 0;
  std::vector<MovedRows> moved;
};

struct SetBasedRun {
  std::vector<StepRun> steps;
  double commit_seconds = 0;
};

// Moves the rows of `company` for the given steps and commits. Fails, rolled
// back, when the company has no dzz001 row, a statement is rejected, a pair
// deletes another number of rows than it copied, or the commit fails.
Result<SetBasedRun> RunSetBasedArchive(Connection& connection, const Catalogue& catalogue,
                                       const SetBasedDialect& dialect, std::string_view company,
                                       std::span<const ArchiveStep> steps);

}  // namespace ys007::bench
