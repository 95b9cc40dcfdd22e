/*
 * Writes one save of a row set: rows to delete go out by their key values, new rows through an
 * INSERT, and the row count of each run is judged as it comes back. Prepare fills statements_,
 * which CheckDeletions and Write then use without testing it, so it has to succeed first. Write
 * calls Delete and then Insert, and both end in RunBatch, which binds the values and adds the
 * accepted counts to the caller's totals. The first error status ends the save and is passed up
 * with the key of the row concerned.
 */
#include "platform/data/batched_save.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/data/statement_builder.h"
#include "platform/values/message_text.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

// The key values of a row, hashed and compared as the DELETE by key matches
// them: equal stored values, a null with a null (both match IS NULL).
struct KeyHash {
  // Points at the key list held in statements_, so a map that uses this hash must not outlive
  // those statements.
  const std::vector<std::size_t>* keys;
  std::size_t operator()(const Row* row) const {
    std::size_t h = 0;
    for (std::size_t k : *keys) {
      const StoredValue v = row->at(k);
      // The kind is the starting value, and a null adds nothing to it, so two nulls in the same
      // key column hash alike.
      std::size_t part = static_cast<std::size_t>(v.kind());
      switch (v.kind()) {
        case StoredValue::Kind::kInteger: part ^= std::hash<std::int64_t>()(v.integer()); break;
        case StoredValue::Kind::kReal: part ^= std::hash<double>()(v.real()); break;
        case StoredValue::Kind::kText:
        case StoredValue::Kind::kBlob: part ^= std::hash<std::string_view>()(v.bytes()); break;
        case StoredValue::Kind::kNull: break;
      }
      // Parsed as (h * 1000003) ^ part. The multiplication makes the position of a key count, so
      // the pairs (1, 2) and (2, 1) normally hash differently; unsigned overflow just wraps.
      h = h * 1000003u ^ part;
    }
    return h;
  }
};
struct KeyEqual {
  const std::vector<std::size_t>* keys;
  bool operator()(const Row* a, const Row* b) const {
    // Only key columns are compared, so two distinct Row objects with different other columns
    // still count as the same entry.
    return std::all_of(keys->begin(), keys->end(), [&](std::size_t k) { return a->at(k) == b->at(k); });
  }
};

}  // namespace

// Splits the key values in two: those that identify the row, and, for an inserted row, identity
// values that the table will replace. When the only key column is an identity, an inserted row
// reads "the row that held ..." with no key part.
std::string RowForMessage(const RowSetDefinition& definition, const Row& row, bool inserted) {
  std::string key, numbered;
  for (std::size_t k : KeyColumns(definition)) {
    std::string& part = inserted && definition.columns[k].identity ? numbered : key;
    part += (part.empty() ? "" : ", ") + definition.columns[k].column_name + "=" + StoredValueForMessage(row.at(k));
  }
  std::string text = key.empty() ? "the row" : "the row with key " + key;
  if (!numbered.empty()) text += " that held " + numbered + " (" + definition.update_table + " numbers it anew)";
  return text;
}

// Also drops table_checked, so the table's columns are compared again on the next connection. The
// remembered failure can stay, because Prepare matches it against the transaction before using it.
void BatchedSave::Rebind() { statements_.reset(); }

Status BatchedSave::Prepare(Transaction& transaction) {
  // Returns whatever transaction is passed, so a caller that changes to another connection has to
  // call Rebind first.
  if (statements_) return Status::Ok();
  // Both the object and its transaction number must match: the same Transaction object under a new
  // number gets a fresh attempt.
  if (!failure_.ok() && failed_with_ == &transaction && failed_in_ == transaction.transaction_number()) {
    return failure_;
  }
  const auto failed = [&](Status failure) {
    failure_ = failure;
    failed_with_ = &transaction;
    failed_in_ = transaction.transaction_number();
    return failure;
  };
  // Filled locally and moved into statements_ only after both prepares succeed, so a failure
  // halfway never leaves a usable-looking half.
  Statements statements;
  statements.keys = KeyColumns(definition_);
  BuiltStatement deletion = BuildDelete(definition_);
  BuiltStatement insertion = BuildInsert(definition_);
  Result<Statement*> delete_by_key = transaction.Prepare(deletion.sql);
  if (!delete_by_key.ok()) return failed(delete_by_key.status());
  Result<Statement*> insert = transaction.Prepare(insertion.sql);
  if (!insert.ok()) return failed(insert.status());
  const auto names = [this](const std::vector<std::size_t>& columns) {
    std::vector<std::string> out;
    for (std::size_t c : columns) out.push_back(definition_.columns[c].column_name);
    return out;
  };
  const std::string& table = definition_.update_table;
  // The column indexes and the names both follow the order of deletion.bound, so the n-th value
  // that RunBatch pushes belongs to the n-th name.
  statements.delete_by_key = {*delete_by_key, deletion.bound,
                              Statement::RowWork{Statement::RowWork::Kind::kDeleteByKey, table, names(deletion.bound)}};
  statements.insert = {*insert, insertion.bound,
                       Statement::RowWork{Statement::RowWork::Kind::kInsert, table, names(insertion.bound)}};
  statements_ = std::move(statements);
  return Status::Ok();
}

Status BatchedSave::CheckDeletions(Transaction& transaction, const std::vector<const Row*>& rows) {
  if (rows.empty()) return Status::Ok();
  if (Status carried = CheckTableIsCarriedWhole(transaction); !carried.ok()) return carried;
  return CheckKeysAreDistinct(rows);
}

Status BatchedSave::CheckTableIsCarriedWhole(Transaction& transaction) {
  if (statements_->table_checked) return Status::Ok();
  // Prepared only to learn the table's column names; it is not executed here.
  Result<Statement*> all = transaction.Prepare("SELECT * FROM " + definition_.update_table);
  if (!all.ok()) return all.status();
  for (const std::string& name : (*all)->ColumnNames()) {
    const bool carried = std::any_of(definition_.columns.begin(), definition_.columns.end(),
                                     [&](const ColumnDefinition& c) { return SameName(c.column_name, name); });
    if (!carried) {
      return Status::InvalidArgument("table " + definition_.update_table + " has a column " + QuotedForMessage(name) +
                                     " that the row set does not carry; deleting its rows would lose that "
                                     "column's values, so none is deleted");
    }
  }
  statements_->table_checked = true;
  return Status::Ok();
}

Status BatchedSave::CheckKeysAreDistinct(const std::vector<const Row*>& rows) const {
  const std::vector<std::size_t>& keys = statements_->keys;
  // Without key columns every row would hash to 0 and compare equal, and two or more rows would be
  // reported as duplicates; a single row cannot clash.
  if (keys.empty() || rows.size() < 2) return Status::Ok();
  std::unordered_map<const Row*, std::size_t, KeyHash, KeyEqual> holders(rows.size(), KeyHash{&keys},
                                                                          KeyEqual{&keys});
  const Row* shared = nullptr;
  for (const Row* row : rows) {
    const std::size_t count = ++holders[row];
    // Remembers the first key to reach two holders but keeps counting, so the message gives the
    // full number. For keys A, B, B, A, B the third row sets shared to B, and the count reported
    // is 3.
    if (count == 2 && !shared) shared = row;
  }
  if (!shared) return Status::Ok();
  const std::string count = std::to_string(holders[shared]);
  // The rows would meet the same failure on any path, so none is written:
  // a move by address would take both, and the DELETE by the key removes both.
  return Status::DatabaseError(count + " rows to delete hold this key, so the DELETE by its key would have removed " +
                               count + " rows instead of 1 (the key does not identify one row)")
      .WithStatement(BuildDelete(definition_).sql)
      .WithContext("deleting " + RowForMessage(definition_, *shared));
}

Status BatchedSave::Write(Transaction& transaction, const std::vector<const Row*>& deletions,
                          const std::vector<const Row*>& insertions, std::int64_t moved_insertions,
                          std::int64_t& deleted, std::int64_t& inserted) {
  // Deletions go first, so a new row may take a key that a deleted row held. If they fail, the
  // moved insertions are neither counted nor reported to the observer.
  if (!deletions.empty()) {
    if (Status s = Delete(transaction, deletions, deleted); !s.ok()) return s;
  }
  inserted += moved_insertions;
  for (std::int64_t i = 0; i < moved_insertions; ++i) transaction.observer().RowInserted();
  return insertions.empty() ? Status::Ok() : Insert(transaction, insertions, inserted);
}

Status BatchedSave::Delete(Transaction& transaction, const std::vector<const Row*>& rows, std::int64_t& deleted) {
  // A null key is matched with IS NULL, a statement of its own for each
  // pattern of null keys; the rows of each statement go in one batch.
  std::map<std::vector<bool>, std::vector<const Row*>> by_null_keys;
  for (const Row* row : rows) {
    const auto is_null = [row](std::size_t k) { return row->at(k).is_null(); };
    // Stays empty for a row without null keys, which selects the prepared DELETE. With two keys,
    // (1, 2) gives an empty pattern and (1, null) gives {false, true}.
    std::vector<bool> null_keys;
    if (std::any_of(statements_->keys.begin(), statements_->keys.end(), is_null)) {
      for (std::size_t k : statements_->keys) null_keys.push_back(is_null(k));
    }
    by_null_keys[std::move(null_keys)].push_back(row);
  }
  // The map visits the empty pattern first, so rows with null keys are deleted after the others
  // and not in the order of `rows`.
  for (const auto& [null_keys, group] : by_null_keys) {
    const PreparedSave* deletion = &statements_->delete_by_key;
    // Declared outside the if because `deletion` may point to it until RunBatch returns.
    PreparedSave with_nulls;
    if (!null_keys.empty()) {
      BuiltStatement built = BuildDelete(definition_, null_keys);
      Result<Statement*> prepared = transaction.Prepare(built.sql);
      if (!prepared.ok()) return prepared.status();
      // Without a RowWork the batch gets a null pointer for it, since this IS NULL variant is not
      // one of the described plain forms.
      with_nulls = {*prepared, std::move(built.bound), std::nullopt};
      deletion = &with_nulls;
    }
    Status status = RunBatch(transaction, *deletion, group, "deleting", [&](std::int64_t count) {
      if (count == 1) {
        transaction.observer().RowDeleted();
        return Status::Ok();
      }
      // No row: it changed or vanished since it was read. More than one: the key
      // does not identify the row, and deleting them all would lose the others.
      return Status::DatabaseError("the DELETE by its key removed " + std::to_string(count) + " rows instead of 1" +
                                   (count == 0 ? " (the row changed or vanished since it was read)"
                                               : " (the key does not identify one row)"))
          .WithStatement(BuildDelete(definition_).sql);
    }, deleted);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

// Shares RunBatch with Delete and differs in the statement and the judge: a count other than 1 is
// an error even though the database reported none.
Status BatchedSave::Insert(Transaction& transaction, const std::vector<const Row*>& rows, std::int64_t& inserted) {
  return RunBatch(transaction, statements_->insert, rows, "inserting", [&](std::int64_t count) {
    if (count == 1) {
      transaction.observer().RowInserted();
      return Status::Ok();
    }
    // No row: a trigger or an ON CONFLICT IGNORE let it pass silently, and
    // the live row it copies would be deleted without its copy.
    return Status::DatabaseError("the INSERT added " + std::to_string(count) + " rows instead of 1" +
                                 (count == 0 ? " (the database ignored it)" : ""))
        .WithStatement(BuildInsert(definition_).sql);
  }, inserted);
}

Status BatchedSave::RunBatch(Transaction& transaction, const PreparedSave& save, const std::vector<const Row*>& rows,
                             const char* doing, const CountJudge& judge, std::int64_t& changed_rows) const {
  return transaction.ExecuteBatch(
      *save.statement, rows.size(),
      [&](std::size_t run, std::vector<StoredValue>& values) {
        // Values are appended in the order of save.columns, which is the order the statement binds
        // them; `run` is also the row's index in `rows`.
        for (std::size_t c : save.columns) values.push_back(rows[run]->at(c));
      },
      [&](std::size_t run, const Result<std::int64_t>& changed) {
        // The judge sees only the counts of runs that succeeded; a run that failed keeps its own
        // status.
        Status judged = changed.ok() ? judge(*changed) : changed.status();
        // The row's text is built only for a row that failed: every row passes here.
        if (judged.ok()) {
          // Added only after the judge agreed, so on failure the total holds the rows accepted so
          // far and leaves out the failing one.
          changed_rows += *changed;
          return judged;
        }
        // A DELETE for null keys carries no work and therefore counts as not inserting, which
        // keeps its identity values in the key part of the message.
        const bool inserting = save.work && save.work->kind == Statement::RowWork::Kind::kInsert;
        return judged.WithContext(std::string(doing) + " " + RowForMessage(definition_, *rows[run], inserting));
      },
      save.work ? &*save.work : nullptr);
}

}  // namespace ys007
