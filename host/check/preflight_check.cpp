#include "host/check/preflight_check.h"

#include <map>
#include <memory>
#include <vector>

#include "engine/accounting_period.h"
#include "host/command_database.h"
#include "host/exit_status.h"
#include "host/check/table_layout.h"
#include "platform/data/column_mapping.h"
#include "platform/values/message_text.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

using Kind = ColumnType::Kind;

// How a declared type keeps the values of a definition's column.
enum class Fit { kHolds, kChanges, kCannot };
// The default is a column that holds its values, so `return {}` in FitOf means no finding. `why`
// points to a string literal and becomes part of the message in CheckColumns.
struct Verdict {
  Fit fit = Fit::kHolds;
  const char* why = "";
};

// Text is judged first and for both dialects, since a column that turns '01' into a number damages
// codes in SQLite as much as in PostgreSQL. The other kinds are judged for PostgreSQL alone, after
// the SQLite return. A boolean column, for example, is kHolds for an integer there but kCannot for
// a decimal.
Verdict FitOf(Kind kind, Storage storage, SqlDialect dialect) {
  if (kind == Kind::kChar) {
    switch (storage) {
      case Storage::kText:
      case Storage::kAnything: return {};
      case Storage::kInteger:
      case Storage::kNumeric:
      case Storage::kExact:
        return {Fit::kChanges, "text that looks like a number is kept as a number, so a code such as '01' reads back "
                               "as '1' and no longer matches"};
      case Storage::kFloat:
        return {Fit::kCannot, "text that looks like a number is kept as a floating-point number, so a year '2024' "
                              "reads back as '2024.0' and no longer equals '2024'"};
      default: return {Fit::kCannot, "it cannot hold text"};
    }
  }
  // SQLite converts only text that looks like a number, which a date-time
  // never does, and keeps a number of any kind in any column.
  if (dialect == SqlDialect::kSqlite) return {};
  // kNumeric is not listed because only SqliteStorage gives it, and SQLite has returned by now.
  const bool number = storage == Storage::kInteger || storage == Storage::kExact || storage == Storage::kFloat;
  const bool text = storage == Storage::kText;
  switch (kind) {
    case Kind::kDecimal:
      if (number || text) return {};
      return {Fit::kCannot, "it cannot hold a decimal number"};
    case Kind::kInteger:
    case Kind::kFloat:
      if (number || text || storage == Storage::kBoolean) return {};
      return {Fit::kCannot, "it cannot hold a number"};
    case Kind::kDateTime:
      // A date column passes here although it drops the time of day; CheckPair reports that loss
      // when the live column keeps a time.
      if (storage == Storage::kDateTime || storage == Storage::kDate || text) return {};
      if (storage == Storage::kZoned) {
        return {Fit::kCannot, "its values carry a time-zone offset ('2024-03-01 10:00:00+01'), which does not read "
                              "as a date and time"};
      }
      return {Fit::kCannot, "it cannot hold a date and time"};
    case Kind::kChar: break;
  }
  return {};
}

std::string Plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// A history definition has the name of its live one with "ls" appended, and Run finds the pair by
// the same rule. The length test keeps a name of just "ls" from counting as history.
bool IsHistory(const RowSetDefinition& d) { return d.name.size() > 2 && d.name.compare(d.name.size() - 2, 2, "ls") == 0; }

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
  return list;
}

// Gives the names in definition order. The list is empty when no column is marked as key, and both
// callers then skip their key check.
std::vector<std::string> KeyOf(const RowSetDefinition& d) {
  std::vector<std::string> key;
  for (const ColumnDefinition& c : d.columns) {
    if (c.key) key.push_back(c.column_name);
  }
  return key;
}

// The definitions of the vouchers command; archive uses every other one.
bool IsVoucherDefinition(const RowSetDefinition& d) {
  // A prefix match, so a history name such as "d_ys007_dys006ls" falls to the same command as its
  // live one.
  for (const char* name : {"d_ys007_dys006", "d_ys007_dys007", "d_ys007_dys012"}) {
    if (d.name.rfind(name, 0) == 0) return true;
  }
  return false;
}

// The commands a finding is about: those an error stops, those a warning
// concerns.
struct Commands {
  bool archive = false, vouchers = false;
  Commands operator&(Commands other) const { return {archive && other.archive, vouchers && other.vouchers}; }
  bool any() const { return archive || vouchers; }
};
constexpr Commands kArchiveOnly{true, false}, kVouchersOnly{false, true}, kBoth{true, true};

Commands CommandsOf(const RowSetDefinition& d) { return IsVoucherDefinition(d) ? kVouchersOnly : kArchiveOnly; }
Commands CommandsOf(std::optional<RunCommand> command) {
  if (!command) return kBoth;
  return *command == RunCommand::kArchive ? kArchiveOnly : kVouchersOnly;
}

// "(archive)", "(vouchers)" or "(archive, vouchers)", behind a finding's severity.
std::string Named(Commands c) {
  return std::string("(") + (c.archive ? "archive" : "") + (c.archive && c.vouchers ? ", " : "") +
         (c.vouchers ? "vouchers" : "") + ")";
}

class PreflightCheck {
 public:
  // `before_run`: the check a run of `command` starts with, only what would
  // fail that command, read from the database's own catalogue and dzz001,
  // never a scan of the data; otherwise the whole check of `ys007 check`,
  // for `command` or, without one, for both.
  PreflightCheck(Connection& db, SqlDialect dialect, const Catalogue& catalogue, std::optional<RunCommand> command,
                 bool before_run)
      : db_(db), dialect_(dialect), catalogue_(catalogue), before_run_(before_run), scope_(CommandsOf(command)) {}

  // The findings, or the reason the database's catalogue could not be read.
  Status Run(const std::optional<std::string>& company) {
    std::size_t covered = 0;
    std::vector<std::string> missing;
    for (const RowSetDefinition& d : catalogue_.definitions()) {
      if (!Covers(d)) continue;
      ++covered;
      Result<const TableLayout*> layout = LayoutOf(d.table);
      if (!layout.ok()) return layout.status();
      if (*layout == nullptr) missing.push_back(d.name);
    }
    if (!missing.empty() && missing.size() == covered) {
      // Not a ledger at all, or the wrong one: one line says it.
      Error(kBoth, db_.Describe() + " holds none of the " + std::to_string(covered) + " tables the run reads and " +
                       "writes (such as " + catalogue_.Find(missing.front())->table + "): is it the ledger?");
      return Status::Ok();
    }
    for (const RowSetDefinition& d : catalogue_.definitions()) {
      if (!Covers(d)) continue;
      Result<const TableLayout*> layout = LayoutOf(d.table);
      if (!layout.ok()) return layout.status();
      if (*layout == nullptr) {
        Error(CommandsOf(d), "table " + d.table + " is missing (" + d.name + " reads and writes it)");
        continue;
      }
      CheckColumns(d, **layout);
      if (!before_run_) CheckIndexes(d, **layout);
      if (Status s = CheckPrivileges(d); !s.ok()) return s;
      if (!before_run_ && !IsHistory(d)) {
        if (Status s = CheckStatistics(d); !s.ok()) return s;
        if (Status s = CheckKeysUnique(d, **layout, company); !s.ok()) return s;
      }
      if (!before_run_ && IsHistory(d)) {
        if (Status s = CheckIdSequence(d, **layout); !s.ok()) return s;
      }
    }
    for (const RowSetDefinition& live : catalogue_.definitions()) {
      const RowSetDefinition* history = IsHistory(live) ? nullptr : catalogue_.Find(live.name + "ls");
      if (history == nullptr || !Covers(live)) continue;
      CheckPair(live, *history);
      if (!before_run_) {
        if (Status s = CheckAmountsCarriedAsText(live, *history, company); !s.ok()) return s;
      }
    }
    return CheckLedger(company);
  }

  const std::vector<std::string>& error_texts() const { return error_texts_; }

  // The findings, each after its severity and the commands it is about, and
  // then what each command checked comes to: the archive first, as ever,
  // then ys007 vouchers.
  void Print(std::ostream& out) const {
    for (const std::string& line : lines_) out << line << "\n";
    const std::string tally = ": " + Plural(errors_, "error") + ", " + Plural(warnings_, "warning") + "\n";
    const std::string on = " on " + db_.Describe();
    const bool archive = !stopped_.archive, vouchers = !stopped_.vouchers;
    if (!scope_.vouchers) {
      out << (archive ? "the archive can run" : "the archive cannot run") << on << tally;
    } else if (!scope_.archive) {
      out << (vouchers ? "ys007 vouchers can run" : "ys007 vouchers cannot run") << on << tally;
    } else if (archive == vouchers) {
      out << (archive ? "the archive can run" + on + ", and so can ys007 vouchers"
                      : "the archive cannot run" + on + ", nor can ys007 vouchers")
          << tally;
    } else {
      out << (archive ? "the archive can run" : "the archive cannot run") << on
          << (vouchers ? ", ys007 vouchers can" : ", ys007 vouchers cannot") << tally;
    }
  }
  // Whether every command checked can run.
  bool passed() const { return !stopped_.any(); }

 private:
  bool Covers(const RowSetDefinition& d) const { return (CommandsOf(d) & scope_).any(); }

  // A finding about commands none of which is checked is left out.
  void Error(Commands about, const std::string& text) {
    about = about & scope_;
    if (!about.any()) return;
    lines_.push_back((before_run_ ? "error: " : "error " + Named(about) + ": ") + text);
    error_texts_.push_back(text);
    stopped_.archive = stopped_.archive || about.archive;
    stopped_.vouchers = stopped_.vouchers || about.vouchers;
    ++errors_;
  }
  void Warning(Commands about, const std::string& text) {
    about = about & scope_;
    if (before_run_ || !about.any()) return;  // a run stops only for errors
    lines_.push_back("warning " + Named(about) + ": " + text);
    ++warnings_;
  }

  // One value of a read that returns at most one row, or nullopt for none.
  Result<std::optional<StoredValue>> ReadOne(const std::string& sql, std::vector<StoredValue> values) {
    Result<Statement*> read = db_.Prepare(sql);
    if (!read.ok()) return read.status();
    std::optional<StoredValue> value;
    // A second row would overwrite the first, hence the limit of one row. A row whose value is
    // null comes back as a null StoredValue and not as nullopt, so callers may have to test for
    // both.
    Status status = (*read)->Query(values, [&value](SharedRow row) { value = row->at(0); });
    if (!status.ok()) return status;
    return value;
  }

  // PostgreSQL: the rights a run needs on the table, SELECT and DELETE on a
  // live table, SELECT and INSERT on a history table, for the signed-on role.
  Status CheckPrivileges(const RowSetDefinition& d) {
    if (dialect_ != SqlDialect::kPostgresql) return Status::Ok();
    for (const char* right : {"SELECT", IsHistory(d) ? "INSERT" : "DELETE"}) {
      Result<std::optional<StoredValue>> granted = ReadOne(
          std::string("SELECT has_table_privilege(to_regclass(?), '") + right + "')", {StoredValue::Text(d.table)});
      if (!granted.ok()) return granted.status();
      // Null for a table the database does not have, which is reported already.
      if (!granted->has_value() || (*granted)->is_null()) continue;
      Result<Value> has = ToValue(**granted, ColumnType::Integer());
      if (!has.ok() || has->integer() == 0) {
        Error(CommandsOf(d), "the role of this connection may not " + std::string(right) + " " + (IsHistory(d) ? "into " : "") +
              d.table + ": the run " + (IsHistory(d) ? "inserts the archived rows into it" : "reads and deletes its rows") +
              " (GRANT " + right + " ON " + d.table + " TO the role)");
      }
    }
    return Status::Ok();
  }

  // PostgreSQL: a table with rows but no planner statistics, as after a bulk
  // load before ANALYZE (an empty table has none either, and needs none).
  Status CheckStatistics(const RowSetDefinition& d) {
    if (dialect_ != SqlDialect::kPostgresql) return Status::Ok();
    Result<std::optional<StoredValue>> analysed = ReadOne(
        "SELECT count(*) FROM pg_stats s JOIN pg_class c ON c.relname = s.tablename JOIN pg_namespace n "
        "ON n.oid = c.relnamespace AND n.nspname = s.schemaname WHERE c.oid = to_regclass(?)",
        {StoredValue::Text(d.table)});
    if (!analysed.ok()) return analysed.status();
    if (analysed->has_value() && ToValue(**analysed, ColumnType::Integer())->integer() > 0) return Status::Ok();
    Result<std::optional<StoredValue>> any_row = ReadOne("SELECT 1 FROM " + d.table + " LIMIT 1", {});
    if (!any_row.ok()) return any_row.status();
    if (!any_row->has_value()) return Status::Ok();
    Warning(CommandsOf(d), d.table + " holds rows but has never been analysed: the archive's statements do not depend on the "
            "planner's statistics, but other queries on it may plan badly; to add them: ANALYZE " + d.table + ";");
    return Status::Ok();
  }

  // PostgreSQL: a history table that numbers its rows itself (an identity or
  // serial id, which the archive's INSERT leaves out) must number past its
  // largest id, or an archived row's copy gets an id a row holds already and
  // the run fails. The sequence falls behind when rows come in with ids of
  // their own (a restore, a load by hand). SQLite's cannot: the rowid it
  // gives a row is one past the largest the table holds (with AUTOINCREMENT
  // also past the one sqlite_sequence keeps), however low sqlite_sequence is
  // set, so it never gives one a row holds.
  Status CheckIdSequence(const RowSetDefinition& d, const TableLayout& layout) {
    if (dialect_ != SqlDialect::kPostgresql) return Status::Ok();
    for (const ColumnDefinition& c : d.columns) {
      const TableColumn* column = c.identity ? layout.Find(c.column_name) : nullptr;
      if (column == nullptr) continue;  // a missing column is reported already
      const std::vector<StoredValue> names = {StoredValue::Text(d.table), StoredValue::Text(column->name)};
      // The value the sequence gives next; no row where the column has no
      // sequence, or the role may not read it.
      Result<std::optional<StoredValue>> next = ReadOne(
          "SELECT CASE WHEN pg_sequence_last_value(q.seq) IS NULL THEN s.seqstart "
          "ELSE pg_sequence_last_value(q.seq) + s.seqincrement END "
          "FROM (SELECT to_regclass(pg_get_serial_sequence(?, ?)) AS seq) q JOIN pg_catalog.pg_sequence s "
          "ON s.seqrelid = q.seq WHERE s.seqincrement > 0 AND has_sequence_privilege(q.seq, 'SELECT, USAGE') "
          "AND has_table_privilege(to_regclass(?), 'SELECT')",
          {names[0], names[1], names[0]});
      if (!next.ok()) return next.status();
      if (!next->has_value()) continue;
      Result<std::optional<StoredValue>> largest = ReadOne("SELECT max(" + column->name + ") FROM " + d.table, {});
      if (!largest.ok()) return largest.status();
      if (!largest->has_value() || (*largest)->is_null()) continue;  // an empty table
      Result<Value> a = ToValue(**next, ColumnType::Integer());
      Result<Value> b = ToValue(**largest, ColumnType::Integer());
      if (!a.ok() || !b.ok() || a->integer() > b->integer()) continue;
      Warning(CommandsOf(d), d.table + "." + column->name + " is numbered by a sequence that is behind its rows: it " +
                                 "gives " + std::to_string(a->integer()) + " next, and the largest " + column->name +
                                 " of " + d.table + " is " + std::to_string(b->integer()) +
                                 ", so an archived row's copy may get an id a row holds already and fail the run; "
                                 "to move it on: SELECT setval(pg_get_serial_sequence('" + d.table + "', '" +
                                 column->name + "'), (SELECT max(" + column->name + ") FROM " + d.table + "));");
    }
    return Status::Ok();
  }

  // Two live rows with one key: the run deletes each row by its key, and a
  // delete that removes two rows fails the run.
  Status CheckKeysUnique(const RowSetDefinition& d, const TableLayout& layout,
                         const std::optional<std::string>& company) {
    std::vector<const ColumnDefinition*> key;
    for (const ColumnDefinition& c : d.columns) {
      if (c.key && layout.Find(c.column_name) != nullptr) key.push_back(&c);
    }
    if (key.empty() || key.size() != KeyOf(d).size()) return Status::Ok();  // a missing column is reported already
    std::string columns;
    for (const ColumnDefinition* c : key) columns += (columns.empty() ? "" : ", ") + c->column_name;
    std::vector<StoredValue> values;
    std::string sql = "SELECT " + columns + ", COUNT(*) FROM " + d.table + OfCompany(d, company, values);
    sql += " GROUP BY " + columns + " HAVING COUNT(*) > 1 ORDER BY " + columns + " LIMIT 5";
    Result<Statement*> read = db_.Prepare(sql);
    if (!read.ok()) return read.status();
    return (*read)->Query(values, [&](SharedRow row) {
      Error(CommandsOf(d), d.table + " holds " + StoredValueForMessage(row->at(key.size())) + " rows with the key (" +
                               KeyShown(key, *row) +
            "): the archive deletes each row by its key, so the run would fail; remove the duplicates or give "
            "them keys of their own");
    });
  }

  // "CGSH='01', CPJH='P1'": the `key` columns that lead `row`, as stored.
  static std::string KeyShown(const std::vector<const ColumnDefinition*>& key, const Row& row) {
    std::string shown;
    for (std::size_t k = 0; k < key.size(); ++k) {
      shown += (k == 0 ? "" : ", ") + key[k]->column_name + "=" + StoredValueForMessage(row.at(k));
    }
    return shown;
  }

  // " WHERE CGSH = ?" with the company bound into `values`, for a table of
  // companies when one is given; "" otherwise.
  static std::string OfCompany(const RowSetDefinition& d, const std::optional<std::string>& company,
                               std::vector<StoredValue>& values) {
    const std::optional<std::size_t> cgsh = d.ColumnIndex("cgsh");
    if (!company || !cgsh) return "";
    values.push_back(StoredValue::Text(*company));
    return " WHERE " + d.columns[*cgsh].column_name + " = ?";
  }

  // Amounts that the copy into a history column of text refuses, since the
  // text keeps exactly the column's places: a value with more (a real 0.001,
  // or the text '12.345', in a column of two) or one that does not read as an
  // amount. The run keeps each row that holds one back, in its live table; a
  // scan of the live table, so the full check only.
  Status CheckAmountsCarriedAsText(const RowSetDefinition& live, const RowSetDefinition& history,
                                   const std::optional<std::string>& company) {
    Result<const TableLayout*> layout = LayoutOf(live.table);
    if (!layout.ok() || *layout == nullptr) return Status::Ok();  // reported already
    std::vector<const ColumnDefinition*> key;
    for (const ColumnDefinition& c : live.columns) {
      if (c.key && (*layout)->Find(c.column_name) != nullptr) key.push_back(&c);
    }
    if (key.size() != KeyOf(live).size()) return Status::Ok();  // a missing column is reported already
    for (const ColumnDefinition& amount : live.columns) {
      const std::optional<std::size_t> into = history.ColumnIndex(amount.name);
      if (amount.type.kind() != Kind::kDecimal || !into || history.columns[*into].type.kind() != Kind::kChar ||
          (*layout)->Find(amount.column_name) == nullptr) {
        continue;
      }
      std::string columns;
      for (const ColumnDefinition* c : key) columns += (columns.empty() ? "" : ", ") + c->column_name;
      std::vector<StoredValue> values;
      const std::string sql = "SELECT " + columns + ", " + amount.column_name + " FROM " + live.table +
                              OfCompany(live, company, values) + " ORDER BY " + columns;
      Result<Statement*> read = db_.Prepare(sql);
      if (!read.ok()) return read.status();
      std::size_t refused = 0;
      std::string example;
      Status status = (*read)->Query(values, [&](SharedRow row) {
        const StoredValue stored = row->at(key.size());
        if (stored.is_null()) return;
        Result<Value> value = ToValue(stored, amount.type);
        if (value.ok() && value->decimal().WithScale(amount.type.scale()).ok()) return;
        if (refused++ > 0) return;
        example = (value.ok() ? ValueForMessage(*value) : StoredValueForMessage(stored)) + " (" +
                  KeyShown(key, *row) + ")";
      });
      if (!status.ok()) return status;
      if (refused == 0) continue;
      const std::string places = std::to_string(amount.type.scale());
      Warning(CommandsOf(live), amount.database_name() + " holds " + Plural(refused, "value") + " that " +
                                    history.columns[*into].database_name() + " cannot take as an amount of " +
                                    places + " places, such as " + example +
                                    ": the archive keeps each such row back in " + live.table + "; rounded to " +
                                    places + " places, the amounts let their rows move");
    }
    return Status::Ok();
  }

  // The table's layout, read once; nullptr when the database has no such table.
  Result<const TableLayout*> LayoutOf(const std::string& table) {
    // A table that does not exist is cached too, as an empty optional, while a failed read is not.
    // The pointers handed out stay valid when later tables are added, because std::map does not
    // move its elements; CheckPair relies on this when it holds two layouts at once.
    auto found = layouts_.find(table);
    if (found == layouts_.end()) {
      Result<std::optional<TableLayout>> read = ReadTableLayout(db_, dialect_, table);
      if (!read.ok()) return read.status();
      found = layouts_.emplace(table, std::move(read).value()).first;
    }
    return found->second ? &*found->second : nullptr;
  }

  void CheckColumns(const RowSetDefinition& d, const TableLayout& layout) {
    const bool history = IsHistory(d);
    for (const ColumnDefinition& c : d.columns) {
      const TableColumn* column = layout.Find(c.column_name);
      const std::string what = "column " + c.name + " of " + d.name + ", " + c.type.ToString();
      if (column == nullptr) {
        Error(CommandsOf(d), c.database_name() + " is missing (" + what + "): " +
              (history ? "the archive copies every archived row's " + c.name + " into it"
                       : "the archive reads it and copies it into the history table"));
        continue;
      }
      const Verdict verdict = FitOf(c.type.kind(), column->storage, dialect_);
      if (verdict.fit == Fit::kHolds) continue;
      const std::string text = c.database_name() + " is declared " +
                               (column->declared_type.empty() ? std::string("without a type") : column->declared_type) +
                               ": " + verdict.why + " (" + what + ")";
      if (verdict.fit == Fit::kCannot) {
        Error(CommandsOf(d), text);
      } else {
        Warning(CommandsOf(d), text);
      }
    }
    for (const TableColumn& column : layout.columns) {
      const ColumnDefinition* defined = nullptr;
      for (const ColumnDefinition& c : d.columns) {
        if (SameName(c.column_name, column.name)) defined = &c;
      }
      if (!history && defined == nullptr) {
        Error(CommandsOf(d), d.table + " has a column " + QuotedForMessage(column.name) + " that " + d.name +
              " does not carry: the archive refuses to delete rows whose every value it cannot copy");
      }
      const bool inserted = defined != nullptr && defined->updatable && !defined->identity;
      if (history && !inserted && column.not_null && !column.filled_by_database) {
        Error(CommandsOf(d), d.table + "." + column.name + " is NOT NULL and has no default, but the archive's INSERT into " +
              d.table + " leaves it out: every insert would fail");
      }
    }
  }

  void CheckIndexes(const RowSetDefinition& d, const TableLayout& layout) {
    for (const std::vector<std::string>& index : d.indexes) {
      if (layout.HasIndexOn(index)) continue;
      Warning(CommandsOf(d), d.table + " has no index on (" + ColumnList(index) + "): each read of " + d.name +
              " by one invoice, claim or note scans the whole table; to add it: " +
              CreateIndexStatement(d.table, index));
    }
    const std::vector<std::string> key = KeyOf(d);
    if (!IsHistory(d) && !key.empty() && !layout.HasIndexOn(key)) {
      Warning(CommandsOf(d), d.table + " has no index on its key (" + ColumnList(key) +
              "): each row the archive deletes scans the whole table; to add it: CREATE UNIQUE INDEX " + d.table +
              "_key ON " + d.table + " (" + ColumnList(key) + ");");
    }
  }

  // Whether the history table can take every row the live table holds.
  void CheckPair(const RowSetDefinition& live, const RowSetDefinition& history) {
    Result<const TableLayout*> from = LayoutOf(live.table);
    Result<const TableLayout*> to = LayoutOf(history.table);
    if (!from.ok() || !to.ok() || *from == nullptr || *to == nullptr) return;  // reported already
    if (Result<ColumnMapping> mapping = ColumnMapping::Between(live, history); !mapping.ok()) {
      Error(CommandsOf(live), "rows of " + live.table + " cannot be carried into " + history.table + ": " + mapping.status().message());
    }
    for (const ColumnDefinition& source : live.columns) {
      std::optional<std::size_t> target = history.ColumnIndex(source.name);
      if (!target || !(history.columns[*target].type == source.type)) continue;  // by the mapping, or left out
      const ColumnDefinition& into = history.columns[*target];
      const TableColumn* a = (*from)->Find(source.column_name);
      const TableColumn* b = (*to)->Find(into.column_name);
      if (a == nullptr || b == nullptr) continue;  // reported already
      std::string loss;
      if (a->length && b->length && *b->length < *a->length) {
        loss = "it holds " + std::to_string(*b->length) + " characters where " + live.table + "." + a->name +
               " holds " + std::to_string(*a->length);
      } else if (a->scale && b->scale && *b->scale < *a->scale) {
        loss = "it keeps " + std::to_string(*b->scale) + " decimal places where " + live.table + "." + a->name +
               " keeps " + std::to_string(*a->scale);
      } else if (a->storage == Storage::kDateTime && b->storage == Storage::kDate) {
        loss = "it keeps only the date of " + live.table + "." + a->name + ", not the time of day";
      } else if (dialect_ == SqlDialect::kPostgresql && b->storage == Storage::kInteger &&
                 (a->storage == Storage::kFloat || (a->storage == Storage::kExact && a->scale.value_or(1) > 0))) {
        loss = "it rounds the fractions that " + live.table + "." + a->name + " holds";
      }
      if (!loss.empty()) {
        Error(CommandsOf(live), history.table + "." + b->name + " is declared " + b->declared_type + ": " + loss +
              ", so a row copied from " + live.table + " could be refused or changed");
      }
    }
  }

  // The current period of the company, or of every company listed.
  Status CheckLedger(const std::optional<std::string>& company) {
    Result<const TableLayout*> layout = LayoutOf("dzz001");
    if (!layout.ok()) return layout.status();
    if (*layout == nullptr) {
      Error(kBoth, "table dzz001 is missing: the archive reads the company's current accounting year from it");
      return Status::Ok();
    }
    bool complete = true;
    for (const char* column : {"cgsh", "cdqkjn"}) {
      if ((*layout)->Find(column) == nullptr) {
        Error(kBoth, std::string("dzz001.") + column + " is missing: the archive reads the current period by it");
        complete = false;
      }
    }
    // Only the vouchers read the month.
    const bool month_column = (*layout)->Find("cdqkjy") != nullptr;
    if (!month_column) {
      Error(kVouchersOnly, "dzz001.cdqkjy is missing: ys007 vouchers reads the current month by it");
    }
    if (!complete) return Status::Ok();
    // As the run reads it, so the company is found exactly when the run finds it.
    const std::string columns = std::string("SELECT cgsh, cdqkjn, ") + (month_column ? "cdqkjy" : "NULL");
    Result<Statement*> read = db_.Prepare(company ? columns + " FROM dzz001 WHERE cgsh = ?"
                                                  : columns + " FROM dzz001 ORDER BY cgsh");
    std::vector<SharedRow> rows;
    std::vector<StoredValue> values;
    if (company) values.push_back(StoredValue::Text(*company));
    Status status = read.ok() ? (*read)->Query(values, [&](SharedRow row) { rows.push_back(std::move(row)); })
                              : read.status();
    if (!status.ok()) {
      Error(kBoth, "dzz001 cannot be read: " + status.message());
      return Status::Ok();
    }
    if (rows.empty()) {
      // Before a run, in the words the run itself would fail with.
      Error(kBoth, before_run_ ? "company " + QuotedForMessage(*company) +
                                     " has no row in dzz001, so its current accounting year is unknown"
                   : company ? "dzz001 has no row for company " + QuotedForMessage(*company) +
                                   ": the archive cannot tell its current accounting year"
                             : std::string("dzz001 lists no company: the archive cannot tell any current accounting "
                                           "year"));
    }
    const TableColumn* year_column = (*layout)->Find("cdqkjn");
    const bool year_is_number = year_column->storage == Storage::kInteger || year_column->storage == Storage::kFloat ||
                                year_column->storage == Storage::kExact || year_column->storage == Storage::kNumeric;
    if (year_is_number) {
      Warning(kBoth, "dzz001.cdqkjn is declared " + year_column->declared_type +
                         ": a year kept as a number reads back as its digits only while it is a whole number "
                         "('2024.0' is no year); declare it CHAR(4)");
    }
    const char* earlier_months = ", so ys007 vouchers cannot tell which vouchers are of earlier months";
    for (const SharedRow& row : rows) {
      const std::string raw_code = row->at(0).is_null() ? std::string() : ToValue(row->at(0), ColumnType::Char(2))->text();
      const std::string code = row->at(0).is_null() ? std::string("null") : QuotedForMessage(raw_code);
      Result<Value> year = ToValue(row->at(1), ColumnType::Char(4));
      Result<Value> month = ToValue(row->at(2), ColumnType::Char(2));
      const bool no_month = month_column && row->at(2).is_null();
      if (before_run_ && scope_.vouchers && (row->at(1).is_null() || no_month)) {
        Error(kVouchersOnly, "company " + code + " has no current accounting period (dzz001." +
                                 (row->at(1).is_null() ? "cdqkjn" : "cdqkjy") + " is null): no voucher is archived");
        continue;
      }
      if (row->at(1).is_null()) {
        Warning(kArchiveOnly, "dzz001: company " + code +
                                  " has no current accounting year (cdqkjn is null): nothing will move by year");
        Error(kVouchersOnly, "dzz001: company " + code + " has no current accounting year (cdqkjn is null)" +
                                 earlier_months);
      } else if (!year.ok() || !IsAccountingYear(year->text())) {
        Error(kBoth, NoPeriodMessage(raw_code, "cdqkjn", year.ok() ? year->text() : StoredValueForMessage(row->at(1))) +
                         ", so the archive cannot tell which rows stay");
      }
      if (!month_column) continue;
      if (row->at(2).is_null()) {
        Error(kVouchersOnly, "dzz001: company " + code + " has no current accounting month (cdqkjy is null)" +
                                 earlier_months);
      } else if (!month.ok() || !IsAccountingMonth(month->text())) {
        Error(kVouchersOnly,
              NoPeriodMessage(raw_code, "cdqkjy", month.ok() ? month->text() : StoredValueForMessage(row->at(2))) +
                  earlier_months);
      }
    }
    return Status::Ok();
  }

  Connection& db_;
  SqlDialect dialect_;
  const Catalogue& catalogue_;
  bool before_run_;
  Commands scope_;      // the commands checked
  Commands stopped_;    // those an error stops
  std::map<std::string, std::optional<TableLayout>> layouts_;
  std::vector<std::string> lines_;
  std::vector<std::string> error_texts_;
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
};

}  // namespace

int RunPreflightCheck(std::string_view url, const std::optional<std::string>& company, const Catalogue& catalogue,
                      DatabaseOptions options, std::ostream& out, std::ostream& err,
                      std::optional<RunCommand> command) {
  Result<SqlDialect> dialect = DialectOf(url);
  if (!dialect.ok()) return EndWith(err, dialect.status(), kExitCouldNotStart);
  options.read_only = true;
  options.create_if_missing = false;
  Result<std::unique_ptr<Connection>> connection = OpenCommandDatabase(std::string(url), options);
  if (!connection.ok()) return EndWith(err, connection.status(), kExitCouldNotStart);
  Connection& db = **connection;
  if (Status begun = db.Begin(); !begun.ok()) {
    return EndWith(err, begun.WithContext("cannot read " + db.Describe()), kExitCouldNotStart);
  }
  PreflightCheck check(db, *dialect, catalogue, command, false);
  const Status ran = check.Run(company);
  db.Rollback().IgnoreError();  // it wrote nothing; ending the read is all there is to do
  if (!ran.ok()) return EndWith(err, ran.WithContext("cannot read the tables of " + db.Describe()), kExitCouldNotStart);
  check.Print(out);
  return check.passed() ? kExitSucceeded : kExitFailed;
}

Result<std::vector<std::string>> FindRunBlockers(Connection& db, SqlDialect dialect, const Catalogue& catalogue,
                                                 RunCommand command, const std::string& company) {
  if (Status begun = db.Begin(); !begun.ok()) return begun.WithContext("starting the transaction");
  PreflightCheck check(db, dialect, catalogue, command, true);
  const Status ran = check.Run(company);
  db.Rollback().IgnoreError();  // it wrote nothing
  if (!ran.ok()) return ran;
  return check.error_texts();
}

}  // namespace ys007
