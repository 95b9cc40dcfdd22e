// WriteDemoData: the sample data of the demo database.
//
// The demo is a small receivables ledger of two companies, each with six
// customers, its own products and its own operators:
//
//   company  dzz001 (cdqkjn, cdqkjy)  trade
//   01       "2026", "11"             electric motors, Shanghai
//   02       "2025", "12"             plastics and chemicals, Beijing
//
// Every one of the thirty tables holds rows of both companies: the live tables
// rows dated 2023 to 2026, the history tables a few rows of 2022 that an
// earlier archive moved. The figures hang together the way a ledger does: a
// balance row carries each month's closing balance into the next month and the
// year's into the next year's row; an invoice is the sum of its lines plus 13%
// tax, has one voucher with three lines and one link, and when settled its
// receipts add up to it; a note's usage rows add up to its amount exactly when
// it is used up.
//
// The rows stand in data files, one for each table (host/demo/TABLE.rows, in
// the format of host/demo/demo_rows.h), which the build embeds in the program: every
// run writes the same database. Where the rows of PostgreSQL and SQLite differ,
// the file marks the row with the engine it is for.
//
// What an archive run of one company should move (live rows of the company in
// brackets); the rows of the other company stay:
//
//   table    01        02        a row moves when
//   DYS002   17 (23)   16 (22)   its CKJN is another year than cdqkjn, earlier or later
//   DYS005    5 (11)    4 (8)    it is settled and its usage in DYS021 equals nhpje
//   DYS021    8 (14)    6 (10)   (the usage rows of those notes)
//   DYS013    6 (12)    5 (10)   it is settled (LHXBS = 1), whatever its dates
//   DYS008    8 (11)    7 (9)    it is a receipt of a settled invoice
//   DYS014   11 (20)    8 (15)   it is a line of a settled invoice
//   DYS015    4 (8)     2 (6)    it is settled (NHXBS = 1)
//   DYS016    5 (7)     3 (5)    it is booked under the detail code of a settled claim
//   DYS009    7 (11)    3 (7)    drq lies in another year
//   DYS017    5 (10)    2 (7)    dczrq lies in another year and DYS017LS can hold the row
//   DYS018    5 (10)    2 (5)    dczrq lies in another year
//   DYS020   12 (20)    8 (16)   dczrq lies in another year
//
// So `ys007 archive --db sqlite:build/demo.sqlite --company 01` moves 17
// balance rows of DYS002 into DYS002ls (16 for company 02), and the rows of
// DYS013, DYS008, DYS014, DYS015 and DYS016 above into their history tables.
//
// The archive run leaves the vouchers alone; `ys007 vouchers` moves those of
// an earlier month of the current year, headers, lines and links each by
// their own voucher date dpzrq:
//
//   table    01        02        a row moves when
//   DYS006    6 (14)    6 (12)   dpzrq lies in cdqkjn, in a month before cdqkjy
//   DYS007   17 (40)   17 (34)   (the lines of those vouchers)
//   DYS012    6 (14)    6 (12)   (their links to invoices and receipt notices)
//
// Vouchers that stay on purpose: those of the current month (01: November
// 2026, 02: December 2025), of December of the year before, of earlier years,
// one of 01 booked ahead for December 2026, and one of 02 for January 2026,
// the year after its current one. Besides each invoice's voucher, each company
// has two vouchers of receipts announced by a notice, with two lines and one
// link each.
//
// Rows that stay on purpose: everything of the current year in the year- and
// date-archived tables; settled notes used in part, booked beyond their amount
// or not used at all; a used-up note that is not settled; open invoices and
// claims, old ones among them; a settled invoice without receipts moves alone.
// Company 02 also holds balance rows opened for 2026 and a few rows dated 2026,
// a later year than its current one, which move like the earlier years. No
// balance row has a null CKJN: the schema declares every key column NOT NULL.
//
// Rows kept back, which the archive names on standard error although their
// date is due: three discounted notes (DYS017) that DYS017LS cannot hold
// without losing a value, one of each company for its discount days NTXQ,
// which DYS017LS has no column for, and one of 01 for a rate of three digits,
// too long for its NTXL char(2); and one endorsed note of 01 (DYS018) whose
// operation date lies in month 13, so that it has no accounting year. Every
// other live note leaves NTXQ empty. A PostgreSQL timestamp holds only real
// dates, so there that endorsed note is left out and DYS018 of 01 holds 9
// live rows.
//
// A detail code that carries a settled claim carries no open one, because the
// receipts of such a code move with the settled claim whichever claim they
// were booked for; one code of 01 carries two settled claims, whose receipts
// move once. The amounts that must add up exactly (note usage, receipts)
// are whole yuan or halves and quarters, which every database sums without a
// rounding error.
//
// Values are bound, never written into SQL: decimals as numeric text with their
// scale ("1234.50", DYS013.NHJSE "158.2750"), datetimes as "YYYY-MM-DD
// HH:MM:SS", flags as the integers 0 and 1, text as UTF-8 of at most the
// column's declared bytes. Identity columns are left to the database, which
// numbers a table's rows in the order of its file.
#pragma once

#include "host/schema_script.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007 {

// Fills an empty database that already has the schema (every table of the
// catalogue plus dzz001) with the sample data, in one transaction of its own on
// `connection`: all of it is committed, or nothing is written. Fails with
// kBadData, naming the file and line, for a data file that breaks its format,
// and with the database's error, the name of the table in front, when a
// statement is rejected (a missing table or column, a key that is already
// taken) or when the transaction cannot be begun or committed. `dialect` is the database's.
Status WriteDemoData(Connection& connection, SqlDialect dialect);

}  // namespace ys007
