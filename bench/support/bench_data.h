// The benchmark's ledger: a realistic mix of receivables for several
// companies, at a chosen scale, the same for the same seed.
//
// Two sets of companies (dzz001: current year and month), each company with
// its share of the rows. The mixed set, of companies of different sizes:
//
//   company  cdqkjn  cdqkjy  share
//   01       2026    11      45%
//   02       2025    12      30%   (its 2026 rows lie in a later year: they move too)
//   03       2026    03      20%
//   04       2026    06       5%   (not archived by default: its rows must stay)
//
// Two companies, 01 and 02, for the wide ledger (below): 55% and 45% of the
// rows, both in 2026 (months 11 and 06), both archived.
//
// Eight equal companies, 01 to 08, each with an eighth of the rows and all in
// the current year 2026 (months 04 to 11), so that an archive of every
// company moves about as many rows for each: companies archived side by side
// then take about as long, and none finishes long before the others. Their
// invoice and note numbers are series of their own, apart from each other's
// and from the mixed set's.
//
// The full mix, as shares of a company's live rows, and what an archive run of
// the company moves:
//
//   table            share  content                                   moves
//   DYS002           41.5%  balances, 4 accounts per customer, 7 years  6 of 7 years (2020-2026 but the current)
//                           2020-2026, fourteen groups of amounts
//   DYS005 / DYS021  4.3%/  notes, 70% settled; 1 or 2 usage rows      settled with usage = amount (about 48%
//                   5.7%    each; usage equal to the amount or not,    of all notes), amount null or 0 among them
//                           amount null or 0 for a few
//   DYS013 / 008/014  4% /  invoices, 70% settled, each with two       the settled ones with their receipts
//                    8%/12% receipts and three lines                   and lines
//   DYS006 / 007/012  1.5%/ vouchers of three invoices in eight        nothing (voucher archiving is not part
//                    4.5%/1.5%                                         of the run)
//   DYS015 / DYS016   2% /  claims, 60% settled (none of one detail    settled claims, and every receipt of a
//                     3%    code in six), three to a code on average;  code that has a settled claim
//                           receipts by detail code
//   DYS009, 017,      3%    rows dated 2020-01-01 to 2026-11-30        those dated in another year than cdqkjn,
//   018, 020                each; DYS017.NTXQ filled in a tenth         but for DYS017 rows with an NTXQ, which
//                                                                       DYS017LS has no column for
//
// The balances-only mix writes dzz001 and DYS002 alone.
//
// Two ledgers. The standard one is written as the schema script lays it out.
// The wide one (bench/support/wide_ledger.h) lays DYS002 and DYS002ls out as
// a site's own tables: its 42 amounts are bound as doubles, for columns that
// keep them in binary floating point; everything else is the same.
//
// History rows (WriteBenchHistoryData) follow the same mix in the history
// tables, dated 2013-2019 and numbered apart from every live key, so that no
// archived row collides with one. DYS017LS and DYS018LS get their own layouts.
//
// Values are bound as the demo data binds them: decimals as exact numeric text
// ("1234.50"), datetimes as "YYYY-MM-DD HH:MM:SS", flags as 0 and 1, text as
// UTF-8 within the column's declared bytes; identity columns are left to the
// database. Note amounts and their usage are in quarters of a yuan, or for a
// quarter of the notes in dimes (0.10, 0.30, ...), and the first live note of
// each company is one of 0.30 used up by 0.10 and 0.20: amounts that a sum in
// binary floating point misses (0.1 + 0.2 is not 0.3), so that the notes a
// baseline chooses by a sum in doubles are not those an exact sum chooses.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

enum class BenchMix { kFull, kBalancesOnly };
enum class BenchLedger { kStandard, kWide };
enum class BenchCompanySet { kMixed, kEightEqual, kTwo };

struct BenchCompany {
  const char* code;
  const char* name;
  int year;   // current accounting year
  int month;  // current accounting month
  double share;
  const char* invoice_series;  // five digits
  const char* note_series;     // four digits
};

std::span<const BenchCompany> BenchCompanies(BenchCompanySet set = BenchCompanySet::kMixed);

struct BenchDataSize {
  std::int64_t rows = 0;  // live rows in all, or history rows in all
  BenchMix mix = BenchMix::kFull;
  std::uint64_t seed = 1;
  BenchCompanySet companies = BenchCompanySet::kMixed;
  BenchLedger ledger = BenchLedger::kStandard;
};

// Rows written, by table.
using TableCounts = std::map<std::string, std::int64_t>;

// Writes dzz001 and about `size.rows` live rows into an empty schema, in one
// transaction of its own: everything is committed or nothing is.
Result<TableCounts> WriteBenchLiveData(Connection& connection, const BenchDataSize& size);

// Adds about `size.rows` rows to the history tables, in one transaction.
Result<TableCounts> WriteBenchHistoryData(Connection& connection, const BenchDataSize& size);

}  // namespace ys007::bench
