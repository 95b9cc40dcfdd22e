/*
 * Keeps database rows in three in-memory buffers and turns changes to them into batched DELETE and
 * INSERT statements. Retrieve prepares a SELECT and leaves it in pending_read_; Materialize runs
 * it later, when a method needs the rows. Copies, moves and the filter then pass rows between
 * buffers, and the is_new flag on each tells Update what to write. A transaction must be bound
 * before Retrieve or Update can succeed, and read_failed_ blocks saving after a failed read.
 * Argument and statement errors come back as a status or -1, while failed fetches, conversions and
 * filter evaluations throw.
 */
#include "platform/row_set.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/runtime_error.h"
#include "platform/stored_value_conversion.h"

namespace ys007 {
namespace {

// Compares names and types position by position, because a shared row is read by column index:
// columns a, b and b, a do not match. Table and keys play no part.
bool SameLayout(const RowSetDefinition& a, const RowSetDefinition& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    if (a.columns[i].name != b.columns[i].name || !(a.columns[i].type == b.columns[i].type)) return false;
  }
  return true;
}

}  // namespace

void RowSet::SetTransObject(Transaction& transaction) {
  if (transaction_ != &transaction) {
    // Prepared statements belong to the connection they were made on.
    saves_.reset();
  }
  transaction_ = &transaction;
}

RowBuffer& RowSet::BufferOf(Buffer buffer) {
  switch (buffer) {
    case Buffer::kPrimary: return primary_;
    case Buffer::kFilter: return filter_;
    case Buffer::kDelete: return delete_;
  }
  return primary_;
}

void RowSet::NoteFailure(const Status& status) {
  if (transaction_) transaction_->NoteFailure(definition_.name + ": " + status.message());
}

Status RowSet::Retrieve(std::span<const Value> arguments, RetrieveMode mode) {
  primary_.Clear();
  filter_.Clear();
  if (mode == RetrieveMode::kDropAll) delete_.Clear();
  pending_read_.reset();
  filter_expression_.reset();
  read_failed_ = true;  // until the read below is accepted

  Status failure;
  BuiltStatement select = BuildSelect(definition_);
  if (!transaction_) {
    failure = Status::InvalidArgument("no transaction is bound");
  } else if (arguments.size() != definition_.arguments.size()) {
    failure = Status::InvalidArgument("retrieve takes " + std::to_string(definition_.arguments.size()) +
                                      " arguments, got " + std::to_string(arguments.size()));
  }
  PendingRead read{nullptr, {}, false};
  for (std::size_t i = 0; failure.ok() && i < arguments.size(); ++i) {
    // The kind is checked even for a null, so a null argument has to be a null of the text kind.
    if (arguments[i].kind() != ValueKind::kText) {
      failure = Status::InvalidArgument("retrieval argument " + definition_.arguments[i].name + " is not a string");
    }
  }
  if (failure.ok()) {
    // Preparing checks the table and every column now, even if the rows are fetched later.
    Result<Statement*> statement = transaction_->Prepare(select.sql);
    if (statement.ok()) {
      read.statement = *statement;
    } else {
      failure = statement.status();
    }
  }
  if (!failure.ok()) {
    NoteFailure(failure.WithContext("retrieve"));
    return failure;
  }
  // A null argument stays null: the database's comparison then selects no row.
  for (std::size_t bound : select.bound) {
    // The SELECT's bound list holds argument positions in the order they are bound, so positions
    // 0, 1, 0 push the first, second and first text.
    const Value& a = arguments[bound];
    read.arguments.push_back(a.is_null() ? std::nullopt : std::optional<std::string>(a.text()));
  }
  pending_read_ = std::move(read);
  read_failed_ = false;
  return Status::Ok();
}

void RowSet::Materialize() {
  if (!pending_read_) return;
  // The pending read is taken out before the query runs, so a failed fetch is not tried again:
  // later calls return at once, and read_failed_ keeps Update at -1 until a Retrieve succeeds.
  PendingRead read = std::move(*pending_read_);
  pending_read_.reset();
  if (read.saved_since) {
    // Rows saved since the retrieve are in the table now and come back with
    // the fetch; only the rows still to be inserted stay in front of it.
    std::vector<BufferedRow> unsaved;
    primary_.ForEach([&unsaved](const BufferedRow& r) {
      if (r.is_new) unsaved.push_back(r);
    });
    primary_.Clear();
    primary_.Insert(0, std::move(unsaved));
  }
  std::vector<StoredValue> values;
  values.reserve(read.arguments.size());
  for (const std::optional<std::string>& a : read.arguments) {
    values.push_back(a ? StoredValue::Text(*a) : StoredValue::Null());
  }
  std::vector<BufferedRow> fetched;
  Status s = transaction_->Query(*read.statement, values,
                                 [&fetched](SharedRow row) { fetched.push_back({std::move(row), false}); });
  if (!s.ok()) {
    read_failed_ = true;
    NoteFailure(s.WithContext("retrieve"));
    throw RuntimeError(definition_.name + ": reading " + definition_.table + " failed: " + s.message());
  }
  // Fetched rows go behind those inserted earlier: with 2 unsaved rows in front and 3 fetched, row
  // 3 is the first one from the table.
  primary_.Insert(primary_.size(), std::move(fetched));
}

std::int64_t RowSet::RowCount() {
  Materialize();
  return static_cast<std::int64_t>(primary_.size());
}

std::int64_t RowSet::BufferCount(Buffer buffer) {
  if (NeedsMaterialize(buffer)) Materialize();
  return static_cast<std::int64_t>(BufferOf(buffer).size());
}

std::size_t RowSet::ColumnIndexOrThrow(std::string_view column) const {
  std::optional<std::size_t> found = definition_.ColumnIndex(column);
  if (!found) throw RuntimeError(definition_.name + ": no column named '" + std::string(column) + "'");
  return *found;
}

ColumnType::Kind RowSet::ColumnKind(std::string_view column) const {
  return definition_.columns[ColumnIndexOrThrow(column)].type.kind();
}

Value RowSet::GetItem(std::int64_t row, std::string_view column) {
  Materialize();
  const std::size_t index = ColumnIndexOrThrow(column);
  const ColumnDefinition& c = definition_.columns[index];
  // Checked before the subtraction below, which turns row 1 into index 0, so a zero or negative
  // row cannot become a huge unsigned index.
  if (row < 1 || row > static_cast<std::int64_t>(primary_.size())) {
    throw RuntimeError(definition_.name + ": row " + std::to_string(row) + " is outside rows 1 to " +
                       std::to_string(primary_.size()));
  }
  // Cells are converted at each read, so one that does not fit its type throws when it is asked
  // for, not when it is fetched.
  Result<Value> value = ToValue(primary_.at(static_cast<std::size_t>(row - 1)).row->at(index), c.type);
  if (!value.ok()) {
    throw RuntimeError(definition_.name + ": row " + std::to_string(row) + ", column " + c.name + ": " +
                       value.status().message());
  }
  return std::move(value).value();
}

Value RowSet::GetItemString(std::int64_t row, std::string_view column) {
  if (ColumnKind(column) != ColumnType::Kind::kChar) {
    throw RuntimeError(definition_.name + ": column " + std::string(column) + " does not hold text");
  }
  return GetItem(row, column);
}

Value RowSet::GetItemDecimal(std::int64_t row, std::string_view column) {
  const ColumnType::Kind kind = ColumnKind(column);
  if (kind == ColumnType::Kind::kInteger) {
    Value v = GetItem(row, column);
    // A null integer is rebuilt as a decimal null, so an integer column yields the decimal kind
    // even for an empty cell.
    return v.is_null() ? Value::Null(ValueKind::kDecimal) : Value::FromDecimal(*Decimal::FromInteger(v.integer()));
  }
  if (kind != ColumnType::Kind::kDecimal) {
    throw RuntimeError(definition_.name + ": column " + std::string(column) + " does not hold a decimal");
  }
  return GetItem(row, column);
}

Value RowSet::GetItemDateTime(std::int64_t row, std::string_view column) {
  if (ColumnKind(column) != ColumnType::Kind::kDateTime) {
    throw RuntimeError(definition_.name + ": column " + std::string(column) + " does not hold a datetime");
  }
  return GetItem(row, column);
}

Result<RowSet::RowRange> RowSet::RangeOf(std::int64_t start, std::int64_t end, Buffer source) {
  if (NeedsMaterialize(source)) Materialize();
  std::int64_t size = static_cast<std::int64_t>(BufferOf(source).size());
  // Tested before the limits, so an empty range such as 1 to 0 succeeds even in an empty buffer.
  if (end < start) return RowRange{0, 0};
  if (start < 1 || end > size) {
    return Status::InvalidArgument(definition_.name + ": rows " + std::to_string(start) + " to " +
                                   std::to_string(end) + " are outside rows 1 to " + std::to_string(size));
  }
  // Rows 3 to 5 become first 2, count 3.
  return RowRange{static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start + 1)};
}

Result<std::size_t> RowSet::InsertionIndex(RowSet& target, std::int64_t before, Buffer target_buffer) {
  // Called on the source row set; the layouts need comparing just between two sets, since one set
  // has a single definition.
  if (&target != this && !SameLayout(definition_, target.definition_)) {
    return Status::InvalidArgument("cannot copy rows of " + definition_.name + " into " + target.definition_.name +
                                   ": their columns differ");
  }
  // Inserting before row 1 of the primary buffer needs no knowledge of the
  // rows behind it. The filter buffer is fetched first all the same: the fetch
  // after a save sets aside only the primary buffer's saved rows, so rows saved
  // from an unfetched filter buffer would come back a second time.
  if ((before != 1 || target_buffer != Buffer::kPrimary) && target.NeedsMaterialize(target_buffer)) {
    target.Materialize();
  }
  std::int64_t size = static_cast<std::int64_t>(target.BufferOf(target_buffer).size());
  // With 5 rows, a before of 0 or 9 becomes 6 and gives index 5, the end of the buffer.
  if (before < 1 || before > size + 1) {
    // Past the last row means appending, as the runtime does for a row number it does not have.
    before = size + 1;
  }
  return static_cast<std::size_t>(before - 1);
}

// Range and target position are both settled before anything is inserted, so an error adds no
// copies, though a pending fetch may have run by then.
Status RowSet::RowsCopy(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                        Buffer target_buffer) {
  Result<RowRange> range = RangeOf(start, end, source);
  if (!range.ok()) return range.status();
  Result<std::size_t> index = InsertionIndex(target, before, target_buffer);
  if (!index.ok()) return index.status();
  const RowBuffer& from = BufferOf(source);
  // Collected apart from the buffers, since source and target may be the same one and inserting
  // while reading would shift the rows still to be copied.
  std::vector<BufferedRow> copies;
  copies.reserve(range->count);
  // The copy shares the row but has its own flag; true makes Update insert it from the primary or
  // filter buffer.
  for (std::size_t i = 0; i < range->count; ++i) copies.push_back({from.at(range->first + i).row, true});
  target.BufferOf(target_buffer).Insert(*index, std::move(copies));
  return Status::Ok();
}

Status RowSet::RowsMove(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                        Buffer target_buffer) {
  Result<RowRange> range = RangeOf(start, end, source);
  if (!range.ok()) return range.status();
  Result<std::size_t> found = InsertionIndex(target, before, target_buffer);
  if (!found.ok()) return found.status();
  std::size_t index = *found;
  // A read row that moves to another row set leaves no DELETE behind here, since Update deletes
  // just what lies in the delete buffer.
  std::vector<BufferedRow> moved = BufferOf(source).Remove(range->first, range->count);
  if (&target != this) {
    for (BufferedRow& r : moved) r.is_new = true;
  } else if (source == target_buffer && index > range->first) {
    // Moving rows 2 to 3 of A B C D E before row 5 gives first 1, count 2, index 4; the index
    // drops by 2 to 2, and the result is A D B C E. A target inside the moved range falls back to
    // its start: before row 3, index 2 drops to 1 and the order stays.
    index -= std::min(range->count, index - range->first);  // the removal shifted the rows behind it
  }
  target.BufferOf(target_buffer).Insert(index, std::move(moved));
  return Status::Ok();
}

Status RowSet::SetFilter(std::string_view expression) {
  Result<FilterExpression> compiled = FilterExpression::Compile(expression, definition_);
  // An expression that does not compile leaves the earlier filter in force; a new one takes effect
  // at the next Filter call.
  if (!compiled.ok()) return compiled.status();
  filter_expression_ = std::move(compiled).value();
  return Status::Ok();
}

Status RowSet::Filter() {
  Materialize();
  if (!filter_expression_) return Status::Ok();
  std::vector<BufferedRow> passing, failing;
  Status failure;
  // Copies each row into one of two lists and leaves the buffers alone, so a failure part way
  // loses nothing. ForEach is not stopped by a failure, so the remaining calls return at once.
  auto sort = [&](BufferedRow& r) {
    if (!failure.ok()) return;
    Result<bool> passes = filter_expression_->Evaluate(*r.row);
    if (!passes.ok()) {
      failure = passes.status();
      return;
    }
    (*passes ? passing : failing).push_back(r);
  };
  primary_.ForEach(sort);
  filter_.ForEach(sort);
  if (!failure.ok()) throw RuntimeError(definition_.name + ": filter: " + failure.message());
  primary_.Clear();
  filter_.Clear();
  // Rows coming back from the filter buffer follow those that stayed: primary A B and filter C,
  // with B failing and C passing, end as primary A C and filter B.
  primary_.Insert(0, std::move(passing));
  filter_.Insert(0, std::move(failing));
  return Status::Ok();
}

// Fills saves_ only once both statements have been prepared, so a failure here caches nothing and
// the next Update with rows to write prepares both again.
Status RowSet::PrepareSaves() {
  if (saves_) return Status::Ok();
  SaveStatements saves;
  saves.keys = KeyColumns(definition_);
  BuiltStatement deletion = BuildDelete(definition_);
  BuiltStatement insertion = BuildInsert(definition_);
  Result<Statement*> delete_by_key = transaction_->Prepare(deletion.sql);
  if (!delete_by_key.ok()) return delete_by_key.status();
  Result<Statement*> insert = transaction_->Prepare(insertion.sql);
  if (!insert.ok()) return insert.status();
  saves.delete_by_key = {*delete_by_key, std::move(deletion.bound)};
  saves.insert = {*insert, std::move(insertion.bound)};
  saves_ = std::move(saves);
  return Status::Ok();
}

Status RowSet::DeleteRows(const std::vector<const Row*>& rows) {
  // A null key is matched with IS NULL, a statement of its own for each
  // pattern of null keys; the rows of each statement go in one batch.
  std::map<std::vector<bool>, std::vector<const Row*>> by_null_keys;
  for (const Row* row : rows) {
    const auto is_null = [row](std::size_t k) { return row->at(k).is_null(); };
    std::vector<bool> null_keys;
    // A row without null keys keeps the empty pattern and uses the cached DELETE. With two keys
    // and the second null, the pattern is false, true.
    if (std::any_of(saves_->keys.begin(), saves_->keys.end(), is_null)) {
      for (std::size_t k : saves_->keys) null_keys.push_back(is_null(k));
    }
    by_null_keys[std::move(null_keys)].push_back(row);
  }
  for (const auto& [null_keys, group] : by_null_keys) {
    const PreparedSave* deletion = &saves_->delete_by_key;
    // Declared outside the if because deletion may point to it until RunBatch has returned.
    PreparedSave with_nulls;
    if (!null_keys.empty()) {
      BuiltStatement built = BuildDelete(definition_, null_keys);
      Result<Statement*> prepared = transaction_->Prepare(built.sql);
      if (!prepared.ok()) return prepared.status();
      with_nulls = {*prepared, std::move(built.bound)};
      deletion = &with_nulls;
    }
    Status deleted = RunBatch(*deletion, group, [this](const Row&, std::int64_t count) {
      if (count == 1) return Status::Ok();
      // No row: it changed or vanished since it was read. More than one: the key
      // does not identify the row, and deleting them all would lose the others.
      return Status::DatabaseError("DELETE from " + definition_.update_table + " by its key removed " +
                                   std::to_string(count) + " rows instead of 1");
    });
    if (!deleted.ok()) return deleted;
  }
  return Status::Ok();
}

// The first callback supplies the values of one run in the order of save.columns; the second hands
// the changed-row count to judge, or passes on the error when the statement itself failed.
Status RowSet::RunBatch(const PreparedSave& save, const std::vector<const Row*>& rows, const RowJudge& judge) {
  return transaction_->ExecuteBatch(
      *save.statement, rows.size(),
      [&](std::size_t run, std::vector<StoredValue>& values) {
        for (std::size_t c : save.columns) values.push_back(rows[run]->at(c));
      },
      [&](std::size_t run, const Result<std::int64_t>& changed) {
        return changed.ok() ? judge(*rows[run], *changed) : changed.status();
      });
}

int RowSet::Update() {
  Status failure;
  if (!transaction_) {
    failure = Status::InvalidArgument("no transaction is bound");
  } else if (read_failed_) {
    failure = Status::InvalidArgument("its last retrieve failed, so it cannot tell what to save");
  }
  // Rows are written in one batch per statement. The statements are prepared
  // only when there is a row to write: a save with nothing to write touches
  // no table.
  std::vector<const Row*> deletions, insertions;
  // The lists hold plain pointers to rows the buffers keep alive, so the buffers must not change
  // before the last statement has run.
  if (failure.ok()) {
    delete_.ForEach([&](const BufferedRow& r) {
      if (!r.is_new) deletions.push_back(r.row.get());
    });
    const auto collect_new = [&](const BufferedRow& r) {
      if (r.is_new) insertions.push_back(r.row.get());
    };
    primary_.ForEach(collect_new);
    filter_.ForEach(collect_new);
  }
  if (failure.ok() && (!deletions.empty() || !insertions.empty())) failure = PrepareSaves();
  // Deletes go first, so a new row can take over the key of a deleted one within the same save.
  if (failure.ok() && !deletions.empty()) failure = DeleteRows(deletions);
  if (failure.ok() && !insertions.empty()) {
    failure = RunBatch(saves_->insert, insertions, [this](const Row&, std::int64_t count) {
      if (count == 1) return Status::Ok();
      return Status::DatabaseError("INSERT into " + definition_.update_table + " added " + std::to_string(count) +
                                   " rows instead of 1");
    });
  }
  if (!failure.ok()) {
    NoteFailure(failure.WithContext("update"));
    return -1;
  }
  delete_.Clear();
  auto settle = [](BufferedRow& r) { r.is_new = false; };
  primary_.ForEach(settle);
  filter_.ForEach(settle);
  // The rows just inserted will come back with the fetch; this flag makes Materialize drop their
  // buffered copies, which would otherwise appear twice.
  if (pending_read_) pending_read_->saved_since = true;
  return 1;
}

}  // namespace ys007
