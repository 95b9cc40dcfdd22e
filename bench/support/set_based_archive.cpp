/*
 * Archives a company's finished rows with plain SQL: for each step it copies the matching live
 * rows to their history tables and deletes them with the same condition. PlanOf describes a step
 * as data, CopyStatement and NothingLost complete its SQL from the catalogue's columns, and
 * RunSteps executes and times it. A SetBasedDialect supplies the expressions in which SQLite and
 * PostgreSQL differ. RunSetBasedArchive wraps all the steps in one transaction, so a failure in
 * any of them undoes the whole run.
 */
#include "bench/support/set_based_archive.h"

#include <chrono>
#include <utility>

namespace ys007::bench {
namespace {

// AllArchiveSteps hands out this order and StepNamed searches it, so a step left out here could
// not be found by name.
constexpr ArchiveStep kSteps[] = {ArchiveStep::kBalance, ArchiveStep::kNotes, ArchiveStep::kInvoices,
                                  ArchiveStep::kClaims, ArchiveStep::kDated};

// A value bound to a predicate: the company, or its current year.
enum class Bound { kCompany, kYear };

// One live table to move. `bound` has one entry for each ? in `predicate`, in the same order; the
// history definition is derived from the live one's name.
struct PairMove {
  const char* live_definition;
  std::string predicate;  // over the live table's columns
  std::vector<Bound> bound;
};

struct BoundSql {
  std::string sql;
  std::vector<Bound> bound;
};

// The statements of a step run as before, pairs, after. The order of the pairs matters too, since
// a predicate may read a live table that a later pair empties.
struct StepPlan {
  std::vector<BoundSql> before;
  std::vector<PairMove> pairs;
  std::vector<BoundSql> after;
};

constexpr const char* kMovingNotes = "ys007_bench_moving_notes";

StepPlan PlanOf(ArchiveStep step, const SetBasedDialect& dialect) {
  const std::vector<Bound> company = {Bound::kCompany};
  const std::vector<Bound> company_twice = {Bound::kCompany, Bound::kCompany};
  const std::vector<Bound> company_year = {Bound::kCompany, Bound::kYear};
  switch (step) {
    case ArchiveStep::kBalance:
      return {{}, {{"d_ys007_dys002", "CGSH = ? AND CKJN <> ?", company_year}}, {}};
    case ArchiveStep::kNotes: {
      // The notes to move are fixed in a temporary table before any row goes, because the choice
      // depends on the sum over DYS021 and the first pair deletes those rows. Take a note of
      // 100.00 with lines of 60.00 and 40.00: it matches now, but once its lines are gone the sum
      // is 0 and the note would stay behind in DYS005. A note without lines matches only if NHPJE
      // is null or 0.
      const std::string in_moving = std::string("CGSH = ? AND CPJH IN (SELECT CPJH FROM ") + kMovingNotes + ")";
      // NHPJE and NFPJE are decimal(2).
      const int scale = 2;
      return {{{std::string("CREATE TEMP TABLE ") + kMovingNotes + " (CPJH CHAR(10) PRIMARY KEY)", {}},
               {std::string("INSERT INTO ") + kMovingNotes +
                    " SELECT n.CPJH FROM DYS005 n WHERE n.CGSH = ? AND n.lhxbs = 1 AND (n.NHPJE IS NULL OR "
                    "COALESCE((SELECT SUM(" +
                    dialect.exact("u.NFPJE", scale) +
                    ") FROM DYS021 u WHERE u.CPJH = n.CPJH AND u.CGSH = n.CGSH), 0) = " +
                    dialect.exact("n.NHPJE", scale) + ")",
                company}},
              {{"d_ys007_dys021", in_moving, company}, {"d_ys007_dys005", in_moving, company}},
              {{std::string("DROP TABLE ") + kMovingNotes, {}}}};
    }
    case ArchiveStep::kInvoices: {
      // DYS008 and DYS014 find their rows through DYS013, so DYS013 must be the last to move. The
      // company is bound twice, once for the table itself and once for the subquery.
      const std::string of_settled = "CGSH = ? AND CFPH IN (SELECT CFPH FROM DYS013 WHERE CGSH = ? AND LHXBS = 1)";
      return {{},
              {{"d_ys007_dys008", of_settled, company_twice},
               {"d_ys007_dys014", of_settled, company_twice},
               {"d_ys007_dys013", "CGSH = ? AND LHXBS = 1", company}},
              {}};
    }
    case ArchiveStep::kClaims:
      // As with the invoices, DYS016 looks its rows up in DYS015 and so has to go first.
      return {{},
              {{"d_ys007_dys016", "CGSH = ? AND CMXDM IN (SELECT CMXDM FROM DYS015 WHERE CGSH = ? AND NHXBS = 1)",
                company_twice},
               {"d_ys007_dys015", "CGSH = ? AND NHXBS = 1", company}},
              {}};
    case ArchiveStep::kDated: {
      // Every year but the current one moves, later years included: with 2024 bound, rows of 2023
      // and of 2025 both go. A null date makes the comparison null, so its row stays.
      auto dated = [&](const char* definition, std::string_view column) {
        return PairMove{definition, "CGSH = ? AND " + dialect.year_of(column) + " <> ?", company_year};
      };
      return {{},
              {dated("d_ys007_dys009", "DRQ"), dated("d_ys007_dys017", "DCZRQ"), dated("d_ys007_dys018", "DCZRQ"),
               dated("d_ys007_dys020", "DCZRQ")},
              {}};
    }
  }
  return {};
}

// "d_ys007_dys005" gives "d_ys007_dys005ls".
std::string HistoryDefinitionOf(std::string_view live) { return std::string(live) + "ls"; }

Result<std::pair<const RowSetDefinition*, const RowSetDefinition*>> PairOf(const Catalogue& catalogue,
                                                                           std::string_view live_name) {
  const RowSetDefinition* live = catalogue.Find(live_name);
  const RowSetDefinition* history = catalogue.Find(HistoryDefinitionOf(live_name));
  if (live == nullptr || history == nullptr) {
    return Status::NotFound("the catalogue has no pair " + std::string(live_name));
  }
  return std::make_pair(live, history);
}

// INSERT INTO history (...) SELECT ... FROM live WHERE predicate, the history
// columns matched to the live ones by name.
std::string CopyStatement(const RowSetDefinition& live, const RowSetDefinition& history, const SetBasedDialect& dialect,
                          const std::string& predicate) {
  // The two lists grow together, one entry each per pass, so that position n of the INSERT always
  // matches position n of the SELECT.
  std::string into, select;
  for (const ColumnDefinition& h : history.columns) {
    // Identity columns and those not updatable are left to the database, and so is a history
    // column without a live counterpart.
    if (!h.updatable || h.identity) continue;
    std::optional<std::size_t> l = live.ColumnIndex(h.name);
    if (!l) continue;
    const ColumnDefinition& from = live.columns[*l];
    // A decimal that lands in a text column is written with all its places, so 12.5 at scale 2 is
    // stored as 12.50.
    const bool decimal_as_text =
        from.type.kind() == ColumnType::Kind::kDecimal && h.type.kind() == ColumnType::Kind::kChar;
    into += (into.empty() ? "" : ", ") + h.column_name;
    select += (select.empty() ? "" : ", ") +
              (decimal_as_text ? dialect.decimal_text(from.column_name, from.type.scale()) : from.column_name);
  }
  return "INSERT INTO " + history.update_table + " (" + into + ") SELECT " + select + " FROM " + live.update_table +
         " WHERE " + predicate;
}

// The rows whose copy keeps every value: no value in a column the history
// table lacks, and every value that lands in a text column within its bytes.
std::string NothingLost(const RowSetDefinition& live, const RowSetDefinition& history, const SetBasedDialect& dialect) {
  // Each part begins with " AND ", since the result is appended to a move's predicate; it is empty
  // when no column can lose anything. A row that fails a part is neither copied nor deleted and
  // stays in the live table.
  std::string condition;
  for (const ColumnDefinition& c : live.columns) {
    std::optional<std::size_t> h = history.ColumnIndex(c.name);
    if (!h) {
      condition += " AND " + c.column_name + " IS NULL";
      continue;
    }
    const ColumnType& to = history.columns[*h].type;
    if (to.kind() != ColumnType::Kind::kChar) continue;
    // Stays empty when no length test is needed, as for a text column no longer than its history
    // column. Numbers are measured as the text they become: 1234.50 at scale 2 needs 7 bytes.
    std::string text;
    switch (c.type.kind()) {
      case ColumnType::Kind::kChar:
        if (c.type.length() > to.length()) text = c.column_name;
        break;
      case ColumnType::Kind::kDecimal:
        text = dialect.decimal_text(c.column_name, c.type.scale());
        break;
      case ColumnType::Kind::kInteger:
        text = "CAST(" + c.column_name + " AS TEXT)";
        break;
      default:
        break;
    }
    if (!text.empty()) {
      condition += " AND (" + c.column_name + " IS NULL OR " + dialect.byte_length(text) +
                   " <= " + std::to_string(to.length()) + ")";
    }
  }
  return condition;
}

// Keeps a value read from a row in members of its own, so that it can be used after the row
// callback has returned. RunSteps holds the company's year this way and binds it again for each
// statement.
class Owned {
 public:
  explicit Owned(const StoredValue& v) : kind_(v.kind()) {
    if (kind_ == StoredValue::Kind::kInteger) integer_ = v.integer();
    if (kind_ == StoredValue::Kind::kReal) real_ = v.real();
    if (kind_ == StoredValue::Kind::kText || kind_ == StoredValue::Kind::kBlob) bytes_ = v.bytes();
  }
  StoredValue stored() const {
    switch (kind_) {
      case StoredValue::Kind::kNull:
        return StoredValue::Null();
      case StoredValue::Kind::kInteger:
        return StoredValue::Integer(integer_);
      case StoredValue::Kind::kReal:
        return StoredValue::Real(real_);
      case StoredValue::Kind::kText:
        return StoredValue::Text(bytes_);
      case StoredValue::Kind::kBlob:
        return StoredValue::Blob(bytes_);
    }
    return StoredValue::Null();
  }

 private:
  StoredValue::Kind kind_;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string bytes_;
};

// Returns the number of rows changed. A failed execution carries the SQL text in its status, while
// a failed prepare is passed on as it came.
Result<std::int64_t> Run(Connection& db, const std::string& sql, const std::vector<StoredValue>& values) {
  Result<Statement*> statement = db.Prepare(sql);
  if (!statement.ok()) return statement.status();
  Result<std::int64_t> changed = (*statement)->Execute(values);
  if (!changed.ok()) return changed.status().WithStatement(sql);
  return changed;
}

// The steady clock does not jump when the system time is set, so a duration is never negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Expects an open transaction and returns at the first failure without undoing anything; the
// rollback belongs to RunSetBasedArchive. The year is read once, before the first step, so all
// steps work with the same one.
Result<SetBasedRun> RunSteps(Connection& db, const Catalogue& catalogue, const SetBasedDialect& dialect,
                             const StoredValue& company, std::span<const ArchiveStep> steps) {
  Result<Statement*> period = db.Prepare("SELECT cdqkjn FROM dzz001 WHERE cgsh = ?");
  if (!period.ok()) return period.status();
  std::optional<Owned> year;
  const StoredValue company_values[] = {company};
  // Only the first row counts. A null year still counts as found, but then "<> ?" is true for no
  // row, and the balance and dated steps move nothing.
  Status read = (*period)->Query(company_values, [&year](SharedRow row) {
    if (!year) year.emplace(row->at(0));
  });
  if (!read.ok()) return read;
  if (!year) return Status::NotFound("the company has no row in dzz001");

  // Lists the values in placeholder order, so {kCompany, kYear} becomes the company followed by
  // the year.
  auto values_of = [&](const std::vector<Bound>& bound) {
    std::vector<StoredValue> values;
    for (Bound b : bound) values.push_back(b == Bound::kCompany ? company : year->stored());
    return values;
  };
  SetBasedRun run;
  for (ArchiveStep step : steps) {
    // The clock starts before the plan is built, so a step's time includes making its SQL and, for
    // the notes, filling and dropping the temporary table.
    const auto start = std::chrono::steady_clock::now();
    StepRun done{step, 0, {}};
    const StepPlan plan = PlanOf(step, dialect);
    for (const BoundSql& s : plan.before) {
      if (Result<std::int64_t> r = Run(db, s.sql, values_of(s.bound)); !r.ok()) return r.status();
    }
    for (const PairMove& move : plan.pairs) {
      Result<std::pair<const RowSetDefinition*, const RowSetDefinition*>> pair =
          PairOf(catalogue, move.live_definition);
      if (!pair.ok()) return pair.status();
      const auto [live, history] = *pair;
      const std::vector<StoredValue> values = values_of(move.bound);
      // The copy and the delete share this condition and its values, which is what makes them pick
      // the same rows.
      const std::string predicate = move.predicate + NothingLost(*live, *history, dialect);
      Result<std::int64_t> copied = Run(db, CopyStatement(*live, *history, dialect, predicate), values);
      if (!copied.ok()) return copied.status().WithContext(history->update_table);
      Result<std::int64_t> deleted = Run(db, "DELETE FROM " + live->update_table + " WHERE " + predicate, values);
      if (!deleted.ok()) return deleted.status().WithContext(live->update_table);
      // If the counts differ, say 100 copied and 99 deleted, a row would be in both tables or in
      // neither; the error makes the caller roll back.
      if (*deleted != *copied) {
        return Status::DatabaseError(live->update_table + ": copied " + std::to_string(*copied) + " rows but deleted " +
                                     std::to_string(*deleted));
      }
      done.moved.push_back({live->update_table, *deleted});
    }
    for (const BoundSql& s : plan.after) {
      if (Result<std::int64_t> r = Run(db, s.sql, values_of(s.bound)); !r.ok()) return r.status();
    }
    done.seconds = SecondsSince(start);
    run.steps.push_back(std::move(done));
  }
  return run;
}

}  // namespace

std::span<const ArchiveStep> AllArchiveSteps() { return kSteps; }

std::string_view StepName(ArchiveStep step) {
  switch (step) {
    case ArchiveStep::kBalance:
      return "balance";
    case ArchiveStep::kNotes:
      return "notes";
    case ArchiveStep::kInvoices:
      return "invoices";
    case ArchiveStep::kClaims:
      return "claims";
    case ArchiveStep::kDated:
      return "dated";
  }
  return "";
}

// The reverse of StepName. The match is exact, so "Notes" finds nothing.
std::optional<ArchiveStep> StepNamed(std::string_view name) {
  for (ArchiveStep step : kSteps) {
    if (StepName(step) == name) return step;
  }
  return std::nullopt;
}

// Lists each live table followed by its history table, in the order they are moved. Only the
// definition names of the plan are used, so either dialect would do here. A pair the catalogue
// lacks is skipped, where RunSteps would fail on it.
std::vector<std::string> StepTables(const Catalogue& catalogue, ArchiveStep step) {
  std::vector<std::string> tables;
  for (const PairMove& move : PlanOf(step, SqliteSetBasedDialect()).pairs) {
    Result<std::pair<const RowSetDefinition*, const RowSetDefinition*>> pair = PairOf(catalogue, move.live_definition);
    if (!pair.ok()) continue;
    tables.push_back(pair->first->update_table);
    tables.push_back(pair->second->update_table);
  }
  return tables;
}

// The functions are given by position: year, decimal as text, length in bytes, exact amount;
// PostgresqlSetBasedDialect must keep the same order. The cast to BLOB makes length() count bytes,
// as it counts characters for text: an é in UTF-8 is one character but two bytes. For the exact
// amount, scale 2 gives a factor of 100, so 12.34 becomes 1234.
SetBasedDialect SqliteSetBasedDialect() {
  return {[](std::string_view column) { return "strftime('%Y', " + std::string(column) + ")"; },
          [](std::string_view column, int scale) {
            // printf renders a null as 0.
            const std::string c(column);
            return "CASE WHEN " + c + " IS NULL THEN NULL ELSE printf('%." + std::to_string(scale) + "f', " + c +
                   ") END";
          },
          [](std::string_view text) { return "length(CAST(" + std::string(text) + " AS BLOB))"; },
          [](std::string_view column, int scale) {
            // SQLite keeps a decimal as a double, and doubles do not add up
            // exactly (0.1 + 0.2 is 0.30000000000000004); a whole count of the
            // smallest unit does. The count is exact for a value with at most
            // `scale` places, which is all the benchmark's ledger holds; a
            // value with more is one the archive refuses or keeps back, where
            // the count would round it.
            return "CAST(round(" + std::string(column) + " * 1" + std::string(static_cast<std::size_t>(scale), '0') +
                   ") AS INTEGER)";
          }};
}

// to_char with 'YYYY' gives the year as text, as strftime does for SQLite, so the same predicate
// serves both. octet_length counts bytes, as the history columns' limits are compared in bytes.
SetBasedDialect PostgresqlSetBasedDialect() {
  return {[](std::string_view column) { return "to_char(" + std::string(column) + ", 'YYYY')"; },
          [](std::string_view column, int scale) {
            // round() to the scale gives the text exactly that many places; a null stays null.
            return "CAST(round(" + std::string(column) + ", " + std::to_string(scale) + ") AS TEXT)";
          },
          [](std::string_view text) { return "octet_length(" + std::string(text) + ")"; },
          // A NUMERIC column adds up exactly as it is.
          [](std::string_view column, int) { return std::string(column); }};
}

// Either all the steps are committed or none is. A failed Begin returns at once, as there is
// nothing to roll back.
Result<SetBasedRun> RunSetBasedArchive(Connection& connection, const Catalogue& catalogue,
                                       const SetBasedDialect& dialect, std::string_view company,
                                       std::span<const ArchiveStep> steps) {
  if (Status begun = connection.Begin(); !begun.ok()) return begun;
  Result<SetBasedRun> run = RunSteps(connection, catalogue, dialect, StoredValue::Text(company), steps);
  if (run.ok()) {
    // The commit is timed apart from the steps, and commit_seconds is set only when it succeeds.
    const auto start = std::chrono::steady_clock::now();
    if (Status committed = connection.Commit(); !committed.ok()) {
      // Ends the transaction before the connection goes back to the caller. An error of the
      // rollback itself is dropped, so that the caller sees the failure that caused it.
      connection.Rollback().IgnoreError();
      return committed;
    }
    run->commit_seconds = SecondsSince(start);
    return run;
  }
  connection.Rollback().IgnoreError();
  return run.status();
}

}  // namespace ys007::bench
