// The pre-flight check, `ys007 check`: whether a database is fit for an
// archive run, found out without changing anything in it.
//
// The database is opened for reading only (an SQLite file opened read-only,
// never created; a PostgreSQL session whose transactions are READ ONLY) and
// read in one transaction that is rolled back. Each finding is one line on
// `out`, naming the commands it is about, then a last line says which of
// them can run:
//
//   error (archive): ...   something that would make a run of archive fail,
//                          or move rows it must not; (vouchers), or
//                          (archive, vouchers) for what stops both
//   warning (vouchers): ...  a run can go ahead, but slower or with a
//                          surprise; a missing index names the CREATE INDEX
//                          statement that makes it
//
// A finding stops the command whose tables it is about (the voucher tables
// DYS006, DYS007, DYS012 and their history tables: vouchers; every other
// table: archive), or both for dzz001, which both read; the month
// (dzz001.cdqkjy) only vouchers reads.
//
// What is checked, for the thirty row-set definitions (the voucher command's
// tables among them) and the ledger parameters:
//   - every table exists and has every column its definition reads or writes,
//     declared with a type that keeps the column's values as the row set reads
//     them (below);
//   - a live table has no column its definition does not carry: the archive
//     refuses to delete from a table whose rows it cannot copy whole;
//   - every history table can take its live table's rows: a column its INSERT
//     leaves out may be null or is filled by the database; a column holds what
//     the live column of that name holds (text length, decimal places, time of
//     day); the two differing layouts can be carried over by column name;
//   - dzz001 has a row for the company, or for every company it lists when
//     none is given, whose current year (cdqkjn) reads as four digits and
//     whose month (cdqkjy) as 1 to 12; a null year is a warning for the
//     archive (nothing moves by year) and an error for vouchers, a year
//     declared as a number a warning;
//   - no two live rows of the company share a key: each row is deleted by it;
//   - a live amount that its history table keeps as text reads with at most
//     its column's places (a warning otherwise: the run keeps its row back);
//   - the indexes exist that the reads of one invoice, claim or note at a time
//     go through, and each live table's key, by which every row is deleted;
//   - PostgreSQL: the connection's role may read and delete the live tables
//     and insert into the history tables; a live table that holds rows has
//     been analysed, and the sequence of a history table that numbers its
//     rows itself gives ids past its largest (warnings otherwise).
//
// Every run starts with the part of the check that reads only the database's
// own catalogue and dzz001, for the tables of its command (FindRunBlockers):
// what the check calls an error fails the run before it writes anything.
//
// Declared types (table_layout.h gives the storage of each):
//
//   definition type    error                             warning
//   char(n)            float numbers ('2024' comes back  whole or exact numbers ('01'
//                      as '2024.0'), dates, booleans,    comes back as '1')
//                      binary, other types
//   decimal, integer,  PostgreSQL only: dates, binary,   -
//   float              other types (booleans too, for a
//                      decimal)
//   datetime           PostgreSQL only: numbers, a time  -
//                      zone offset, booleans, binary,
//                      other types
//
// Any other declared type holds the values as they are: SQLite converts only
// text that looks like a number, and every comparison follows the
// definition's type, whatever is stored.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <vector>

#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "platform/data/database.h"

namespace ys007 {

// The command a run makes: archive, or vouchers.
enum class RunCommand { kArchive, kVouchers };

// Checks the database at `url` against `catalogue` for `command`, or for
// both commands without one; `company` limits the dzz001 check to that
// company. Returns 0 when every command checked can go ahead (warnings
// allowed), 1 when something would make a run of one of them fail, 2 when
// the check cannot start (the URL is bad, the database cannot be opened or
// its catalogue read: another writer's lock held past the busy timeout among
// them), with the reason on `err`. `options` are opened read-only whatever
// they say.
int RunPreflightCheck(std::string_view url, const std::optional<std::string>& company, const Catalogue& catalogue,
                      DatabaseOptions options, std::ostream& out, std::ostream& err,
                      std::optional<RunCommand> command = std::nullopt);

// The errors of the check for the tables `command` uses and for `company`'s
// period, one text each, read on `db` in a transaction of their own that is
// rolled back; empty when the run may go ahead. Fails when the catalogue
// cannot be read. Reads of the database's catalogue and of dzz001 only: no
// scan of the data, so it takes milliseconds whatever the tables hold.
Result<std::vector<std::string>> FindRunBlockers(Connection& db, SqlDialect dialect, const Catalogue& catalogue,
                                                 RunCommand command, const std::string& company);

}  // namespace ys007
