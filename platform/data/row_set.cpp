#include "platform/data/row_set.h"

#include <algorithm>
#include <utility>

#include "platform/data/row_mover.h"
#include "platform/values/runtime_error.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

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
    // Prepared statements belong to the connection they were made on, and
    // the SELECT is written for the database behind it.
    save_.Rebind();
    reader_.Rebind();
    declared_types_.clear();
  }
  transaction_ = &transaction;
}

std::string RowSet::DeclaredTypeOf(const ColumnDefinition& column) {
  // Read once a table, and only for a message: a copy that keeps every value asks nothing.
  auto found = declared_types_.find(column.table_name);
  if (found == declared_types_.end()) {
    std::vector<std::pair<std::string, std::string>> types;
    if (transaction_ != nullptr) {
      Result<std::vector<std::pair<std::string, std::string>>> read = transaction_->DeclaredTypes(column.table_name);
      if (read.ok()) types = std::move(read).value();
    }
    found = declared_types_.emplace(column.table_name, std::move(types)).first;
  }
  const std::string* type = DeclaredTypeIn(found->second, column.column_name);
  return type ? *type : "";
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
  if (transaction_) transaction_->NoteFailure(status.WithContext(definition_.name + " (" + definition_.table + ")"));
}

Status RowSet::Retrieve(std::span<const Value> arguments, RetrieveMode mode) {
  primary_.Clear();
  filter_.Clear();
  if (mode == RetrieveMode::kDropAll) {
    delete_.Clear();
    narrow_.reset();
  }
  reader_.Drop();
  filter_expression_.reset();
  read_failed_ = true;  // until the read below is accepted
  const Status begun =
      transaction_ ? reader_.Begin(*transaction_, arguments) : Status::InvalidArgument("no transaction is bound");
  if (!begun.ok()) {
    NoteFailure(begun.WithContext("retrieve"));
    return begun;
  }
  read_failed_ = false;
  return Status::Ok();
}

void RowSet::ReadAhead(std::span<const std::vector<Value>> argument_sets) {
  if (!transaction_) return;
  if (Status told = reader_.ReadAhead(*transaction_, argument_sets); !told.ok()) {
    NoteFailure(told.WithContext("retrieve"));
  }
}

void RowSet::Reset() {
  primary_.Clear();
  filter_.Clear();
  delete_.Clear();
  narrow_.reset();
  reader_.Drop();
  filter_expression_.reset();
  read_failed_ = false;
}

void RowSet::Materialize() {
  if (!reader_.pending()) return;
  if (reader_.saved_since()) {
    // Rows saved since the retrieve are in the table now and come back with
    // the fetch; only the rows still to be inserted stay in front of it.
    std::vector<BufferedRow> unsaved;
    primary_.ForEach([&unsaved](const BufferedRow& r) {
      if (r.is_new) unsaved.push_back(r);
    });
    primary_.Clear();
    primary_.Insert(0, std::move(unsaved));
  }
  // A row set holds the narrow rows of one read: rows of another (lent by
  // another row set, read in an earlier transaction or with other columns)
  // are made whole first.
  const bool narrow = reader_.narrow();
  if (narrow_ && narrow &&
      !(narrow_own_ && narrow_->ReadIn(*transaction_) && narrow_->fetched() == reader_.fetched())) {
    MakeWholeOrThrow();
  }
  Result<std::vector<SharedRow>> rows = reader_.Fetch(*transaction_);
  if (!rows.ok()) {
    read_failed_ = true;
    NoteFailure(rows.status().WithContext("retrieve"));
    throw RuntimeError(definition_.name + ": reading " + definition_.table + " failed: " + rows.status().message());
  }
  std::vector<BufferedRow> fetched;
  fetched.reserve(rows->size());
  for (SharedRow& row : *rows) fetched.push_back({std::move(row), false, false, narrow});
  if (narrow && !fetched.empty() && !narrow_) {
    narrow_ = std::make_shared<NarrowRead>(definition_, reader_.address(), reader_.fetched(), *transaction_);
    narrow_own_ = true;
  }
  primary_.Insert(primary_.size(), std::move(fetched));
}

std::int64_t RowSet::RowCount() {
  Materialize();
  return static_cast<std::int64_t>(primary_.size());
}

std::int64_t RowSet::BufferCountForTest(Buffer buffer) {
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

Result<Value> RowSet::TryGetItem(std::int64_t row, std::string_view column) {
  Materialize();
  const std::size_t index = ColumnIndexOrThrow(column);
  const ColumnDefinition& c = definition_.columns[index];
  if (row < 1 || row > static_cast<std::int64_t>(primary_.size())) {
    throw RuntimeError(definition_.name + ": row " + std::to_string(row) + " is outside rows 1 to " +
                       std::to_string(primary_.size()));
  }
  const BufferedRow* held = &primary_.at(static_cast<std::size_t>(row - 1));
  if (held->narrow && !(narrow_ && narrow_->Holds(index))) {
    MakeWholeOrThrow();
    held = &primary_.at(static_cast<std::size_t>(row - 1));
  }
  return ToValue(held->row->at(index), c.type);
}

Value RowSet::GetItem(std::int64_t row, std::string_view column) {
  Result<Value> value = TryGetItem(row, column);
  if (!value.ok()) {
    throw RuntimeError(definition_.name + ": row " + std::to_string(row) + ", column " + std::string(column) + ": " +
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
    return v.is_null() ? Value::Null(ValueKind::kDecimal) : Value::FromDecimal(*Decimal::FromInteger(v.integer()));
  }
  if (kind != ColumnType::Kind::kDecimal) {
    throw RuntimeError(definition_.name + ": column " + std::string(column) + " does not hold a decimal");
  }
  return GetItem(row, column);
}

Value RowSet::GetItemDateTimeForTest(std::int64_t row, std::string_view column) {
  if (ColumnKind(column) != ColumnType::Kind::kDateTime) {
    throw RuntimeError(definition_.name + ": column " + std::string(column) + " does not hold a datetime");
  }
  return GetItem(row, column);
}

Result<RowSet::RowRange> RowSet::RangeOf(std::int64_t start, std::int64_t end, Buffer source) {
  if (NeedsMaterialize(source)) Materialize();
  std::int64_t size = static_cast<std::int64_t>(BufferOf(source).size());
  if (end < start) return RowRange{0, 0};
  if (start < 1 || end > size) {
    return Status::InvalidArgument(definition_.name + ": rows " + std::to_string(start) + " to " +
                                   std::to_string(end) + " are outside rows 1 to " + std::to_string(size));
  }
  return RowRange{static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start + 1)};
}

Result<const ColumnMapping*> RowSet::MappingInto(const RowSet& target) {
  if (&target == this || SameLayout(definition_, target.definition_)) return nullptr;
  if (!copy_mapping_ || &copy_mapping_->to() != &target.definition_) {
    Result<ColumnMapping> mapping = ColumnMapping::Between(definition_, target.definition_);
    if (!mapping.ok()) {
      return Status::InvalidArgument("cannot copy rows of " + definition_.name + " into " + target.definition_.name +
                                     ": their columns differ, and " + mapping.status().message());
    }
    copy_mapping_ = std::move(mapping).value();
  }
  return &*copy_mapping_;
}

Result<std::size_t> RowSet::InsertionIndex(RowSet& target, std::int64_t before, Buffer target_buffer) {
  // Inserting before row 1 of the primary buffer needs no knowledge of the
  // rows behind it. The filter buffer is fetched first all the same: the fetch
  // after a save sets aside only the primary buffer's saved rows, so rows saved
  // from an unfetched filter buffer would come back a second time.
  if ((before != 1 || target_buffer != Buffer::kPrimary) && target.NeedsMaterialize(target_buffer)) {
    target.Materialize();
  }
  std::int64_t size = static_cast<std::int64_t>(target.BufferOf(target_buffer).size());
  if (before < 1 || before > size + 1) {
    // Past the last row means appending, as the runtime does for a row number it does not have.
    before = size + 1;
  }
  return static_cast<std::size_t>(before - 1);
}

Status RowSet::RowsCopy(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                        Buffer target_buffer) {
  Result<RowRange> range = RangeOf(start, end, source);
  if (!range.ok()) return range.status();
  Result<const ColumnMapping*> mapping = MappingInto(target);
  if (!mapping.ok()) return mapping.status();
  // Narrow rows go as they are only into another row set of the same layout,
  // which then holds their read too.
  const bool lend = narrow_ && !*mapping && &target != this;
  if (narrow_ && !lend) {
    if (Status whole = MakeWhole(); !whole.ok()) return whole;
  }
  if (lend && target.narrow_ && target.narrow_ != narrow_) {
    if (Status whole = target.MakeWhole(); !whole.ok()) return whole;
  }
  const RowBuffer& from = BufferOf(source);
  std::vector<BufferedRow> copies;
  copies.reserve(range->count);
  bool lent = false;
  for (std::size_t i = 0; i < range->count; ++i) {
    const BufferedRow& original = from.at(range->first + i);
    SharedRow row = original.row;
    if (*mapping) {
      Result<SharedRow> carried =
          (*mapping)->Carry(*row, [&target](const ColumnDefinition& c) { return target.DeclaredTypeOf(c); });
      if (!carried.ok()) return carried.status();
      row = std::move(carried).value();
    }
    lent = lent || original.narrow;
    copies.push_back({std::move(row), true, false, original.narrow});
  }
  Result<std::size_t> index = InsertionIndex(target, before, target_buffer);
  if (!index.ok()) return index.status();
  target.BufferOf(target_buffer).Insert(*index, std::move(copies));
  if (lent && target.narrow_ != narrow_) {
    target.narrow_ = narrow_;
    target.narrow_own_ = false;
  }
  return Status::Ok();
}

Status RowSet::RowsMove(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                        Buffer target_buffer) {
  Result<RowRange> range = RangeOf(start, end, source);
  if (!range.ok()) return range.status();
  if (&target != this && !SameLayout(definition_, target.definition_)) {
    return Status::InvalidArgument("cannot move rows of " + definition_.name + " into " + target.definition_.name +
                                   ": their columns differ");
  }
  // Into another row set the rows arrive as new rows, to be inserted whole.
  if (&target != this && narrow_) {
    if (Status whole = MakeWhole(); !whole.ok()) return whole;
  }
  Result<std::size_t> found = InsertionIndex(target, before, target_buffer);
  if (!found.ok()) return found.status();
  std::size_t index = *found;
  std::vector<BufferedRow> moved = BufferOf(source).Remove(range->first, range->count);
  if (&target != this) {
    for (BufferedRow& r : moved) {
      r.is_new = true;
      r.stored = false;
    }
  } else if (source == target_buffer && index > range->first) {
    index -= std::min(range->count, index - range->first);  // the removal shifted the rows behind it
  }
  target.BufferOf(target_buffer).Insert(index, std::move(moved));
  return Status::Ok();
}

Status RowSet::SetFilter(std::string_view expression) {
  Result<FilterExpression> compiled = FilterExpression::Compile(expression, definition_);
  if (!compiled.ok()) return compiled.status();
  filter_expression_ = std::move(compiled).value();
  return Status::Ok();
}

Status RowSet::Filter() {
  Materialize();
  if (!filter_expression_) return Status::Ok();
  if (narrow_) {
    const std::vector<std::size_t> read = filter_expression_->Columns();
    if (!std::all_of(read.begin(), read.end(), [this](std::size_t c) { return narrow_->Holds(c); })) {
      MakeWholeOrThrow();
    }
  }
  std::vector<BufferedRow> passing, failing;
  Status failure;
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
  primary_.Insert(0, std::move(passing));
  filter_.Insert(0, std::move(failing));
  return Status::Ok();
}

Status RowSet::MakeWhole(const std::vector<BufferedRow*>& holders) {
  if (holders.empty()) return Status::Ok();
  if (!narrow_ || !transaction_) {
    return Status::TransactionEnded(definition_.name + ": its rows were read in a transaction that has ended, so "
                                    "the columns not read yet cannot be fetched");
  }
  Status whole = narrow_->MakeWhole(*transaction_, holders);
  if (whole.ok()) ForgetNarrowReadIfUnused();
  return whole;
}

Status RowSet::MakeWhole() {
  if (!narrow_) return Status::Ok();
  std::vector<BufferedRow*> holders;
  const auto collect = [&holders](BufferedRow& r) {
    if (r.narrow) holders.push_back(&r);
  };
  primary_.ForEach(collect);
  filter_.ForEach(collect);
  delete_.ForEach(collect);
  if (holders.empty()) {
    narrow_.reset();
    return Status::Ok();
  }
  return MakeWhole(holders);
}

void RowSet::MakeWholeOrThrow() {
  Status whole = MakeWhole();
  if (whole.ok()) return;
  NoteFailure(whole);
  throw RuntimeError(definition_.name + ": " + whole.message());
}

void RowSet::ForgetNarrowReadIfUnused() {
  if (!narrow_) return;
  bool any = false;
  const auto look = [&any](const BufferedRow& r) { any = any || r.narrow; };
  primary_.ForEach(look);
  filter_.ForEach(look);
  delete_.ForEach(look);
  if (!any) narrow_.reset();
}

int RowSet::Update() { return FinishSave(BeginSave()); }

Result<RowSet::PendingSave> RowSet::BeginSave() {
  if (!transaction_) return Status::InvalidArgument("no transaction is bound");
  if (read_failed_) return Status::InvalidArgument("its last retrieve failed, so it cannot tell what to save");
  PendingSave pending;
  delete_.ForEach([&](BufferedRow& r) {
    if (!r.is_new) pending.deletions.push_back(&r);
  });
  const auto collect_new = [&](BufferedRow& r) {
    if (r.is_new) pending.insertions.push_back(&r);
  };
  primary_.ForEach(collect_new);
  filter_.ForEach(collect_new);
  // The statements are prepared only when there is a row to write: a save
  // with nothing to write touches no table.
  const bool inserts = std::any_of(pending.insertions.begin(), pending.insertions.end(),
                                   [](const BufferedRow* r) { return !r->stored; });
  if (pending.deletions.empty() && !inserts) return pending;
  if (Status prepared = save_.Prepare(*transaction_); !prepared.ok()) return prepared;
  std::vector<const Row*> deleted;
  deleted.reserve(pending.deletions.size());
  for (const BufferedRow* r : pending.deletions) deleted.push_back(r->row.get());
  if (Status checked = save_.CheckDeletions(*transaction_, deleted); !checked.ok()) return checked;
  return pending;
}

int RowSet::FinishSave(Result<PendingSave> begun) {
  Status failure = begun.status();
  std::int64_t deleted = 0, inserted = 0;
  std::vector<BufferedRow*> to_write;  // what goes the row path, whole
  std::int64_t stored_insertions = 0;
  if (failure.ok()) {
    // A row a move inside the database wrote is counted; the mover told the
    // observer of each deletion as it moved the row.
    const auto sort = [&to_write](BufferedRow* r, std::int64_t& stored) {
      if (r->stored) {
        ++stored;
      } else {
        to_write.push_back(r);
      }
    };
    for (BufferedRow* r : begun->deletions) sort(r, deleted);
    for (BufferedRow* r : begun->insertions) sort(r, stored_insertions);
    // The copy of a row deleted here is inserted from what a row set holds,
    // and the table has the row no more.
    std::vector<BufferedRow*> narrow;
    std::copy_if(to_write.begin(), to_write.end(), std::back_inserter(narrow),
                 [](const BufferedRow* r) { return r->narrow; });
    failure = MakeWhole(narrow);
  }
  std::vector<const Row*> deletions, insertions;
  for (const BufferedRow* r : to_write) (r->is_new ? insertions : deletions).push_back(r->row.get());
  if (failure.ok()) failure = save_.Write(*transaction_, deletions, insertions, stored_insertions, deleted, inserted);
  if (transaction_) transaction_->observer().RowsSaved(definition_.update_table, deleted, inserted);
  if (!failure.ok()) {
    NoteFailure(failure.WithContext("update"));
    return -1;
  }
  delete_.Clear();
  auto settle = [](BufferedRow& r) {
    r.is_new = false;
    r.stored = false;
  };
  primary_.ForEach(settle);
  filter_.ForEach(settle);
  if (reader_.pending()) {
    reader_.NoteSaved();
    // The fetch, whenever something needs the rows, finds the saved ones in
    // the table and sets aside those held here, so until then nothing can
    // see them: they go now. A history row set, never fetched, would
    // otherwise hold every row it archives to the end of the run.
    primary_.Clear();
  }
  ForgetNarrowReadIfUnused();
  return 1;
}

}  // namespace ys007
