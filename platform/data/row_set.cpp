#include "platform/data/row_set.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/values/message_text.h"
#include "platform/values/runtime_error.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

// A statement's rows spread as a narrow read places them, for one read.
class SpreadDuringRead {
 public:
  SpreadDuringRead(Statement& statement, const RowSpread* spread) : statement_(statement) {
    statement_.SpreadRows(spread);
  }
  SpreadDuringRead(const SpreadDuringRead&) = delete;
  SpreadDuringRead& operator=(const SpreadDuringRead&) = delete;
  ~SpreadDuringRead() { statement_.SpreadRows(nullptr); }

 private:
  Statement& statement_;
};

bool SameLayout(const RowSetDefinition& a, const RowSetDefinition& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    if (a.columns[i].name != b.columns[i].name || !(a.columns[i].type == b.columns[i].type)) return false;
  }
  return true;
}

// A row's address as a key: an integer (a rowid) or a text (a ctid).
std::string AddressKey(const StoredValue& address) {
  if (address.kind() == StoredValue::Kind::kInteger) return "i" + std::to_string(address.integer());
  return "t" + std::string(address.bytes());
}

// Whether address `a` comes before `b` where the table keeps its rows: a
// rowid by its number, a ctid "(page,item)" by its numbers in turn.
bool AddressBefore(const StoredValue& a, const StoredValue& b) {
  if (a.kind() == StoredValue::Kind::kInteger && b.kind() == StoredValue::Kind::kInteger) {
    return a.integer() < b.integer();
  }
  const std::string_view x = a.bytes(), y = b.bytes();
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    const bool digit_x = std::isdigit(static_cast<unsigned char>(x[i])) != 0;
    const bool digit_y = std::isdigit(static_cast<unsigned char>(y[j])) != 0;
    if (digit_x && digit_y) {
      std::size_t end_x = i, end_y = j;
      while (end_x < x.size() && std::isdigit(static_cast<unsigned char>(x[end_x]))) ++end_x;
      while (end_y < y.size() && std::isdigit(static_cast<unsigned char>(y[end_y]))) ++end_y;
      // Numbers without leading zeros: the longer is the larger.
      if (end_x - i != end_y - j) return end_x - i < end_y - j;
      if (int c = x.substr(i, end_x - i).compare(y.substr(j, end_y - j)); c != 0) return c < 0;
      i = end_x;
      j = end_y;
    } else {
      if (x[i] != y[j]) return x[i] < y[j];
      ++i;
      ++j;
    }
  }
  return x.size() - i < y.size() - j;
}

// Address `a` as one number in the order AddressBefore gives: a rowid, or a
// ctid "(page,item)" as the page's number times 2^16 plus the item's.
std::optional<std::uint64_t> AddressNumber(const StoredValue& a) {
  if (a.kind() == StoredValue::Kind::kInteger) {
    return static_cast<std::uint64_t>(a.integer()) ^ (std::uint64_t{1} << 63);  // negative rowids first
  }
  const std::string_view text = a.bytes();
  std::uint64_t page = 0, item = 0;
  const char* end = text.data() + text.size();
  if (text.size() < 5 || text.front() != '(' || text.back() != ')') return std::nullopt;
  auto [after_page, page_error] = std::from_chars(text.data() + 1, end, page);
  if (page_error != std::errc() || after_page == end || *after_page != ',' || page >= (std::uint64_t{1} << 47)) {
    return std::nullopt;
  }
  auto [after_item, item_error] = std::from_chars(after_page + 1, end, item);
  if (item_error != std::errc() || after_item != end - 1 || item > 0xffff) return std::nullopt;
  return page << 16 | item;
}

// Sorts `rows` by the addresses in their column `at` (AddressBefore), each
// address read once, in place where every address is a number.
void SortByAddress(std::vector<BufferedRow*>& rows, std::size_t at) {
  std::vector<std::pair<std::uint64_t, BufferedRow*>> keys;  // a row has its own address
  keys.reserve(rows.size());
  for (BufferedRow* row : rows) {
    const std::optional<std::uint64_t> number = AddressNumber(row->row->at(at));
    if (!number) {
      std::stable_sort(rows.begin(), rows.end(), [at](const BufferedRow* a, const BufferedRow* b) {
        return AddressBefore(a->row->at(at), b->row->at(at));
      });
      return;
    }
    keys.emplace_back(*number, row);
  }
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keys[i].second;
}

}  // namespace

RowSet::~RowSet() {
  // The reader of narrow rows and the row set it lent them to must not reach
  // for each other once one is gone.
  ForgetNarrowBorrower();
  ForgetNarrowSource();
}

void RowSet::ForgetNarrowSource() {
  if (narrow_source_ && narrow_source_ != this && narrow_source_->narrow_borrower_ == this) {
    narrow_source_->narrow_borrower_ = nullptr;
  }
  narrow_source_ = nullptr;
}

void RowSet::ForgetNarrowBorrower() {
  if (narrow_borrower_ && narrow_borrower_ != this && narrow_borrower_->narrow_source_ == this) {
    narrow_borrower_->narrow_source_ = nullptr;
  }
  narrow_borrower_ = nullptr;
}

void RowSet::SetTransObject(Transaction& transaction) {
  if (transaction_ != &transaction) {
    // Prepared statements belong to the connection they were made on, and
    // the SELECT is written for the database behind it.
    saves_.reset();
    select_.reset();
    reads_ahead_.reset();
    copies_verbatim_.reset();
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
  for (const auto& [name, type] : found->second) {
    if (SameName(name, column.column_name)) return type;
  }
  return "";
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

Result<std::vector<BoundArgument>> RowSet::BindArguments(std::span<const Value> arguments) const {
  if (arguments.size() != definition_.arguments.size()) {
    return Status::InvalidArgument("retrieve takes " + std::to_string(definition_.arguments.size()) +
                                   " arguments, got " + std::to_string(arguments.size()));
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].kind() != ValueKind::kText) {
      return Status::InvalidArgument("retrieval argument " + definition_.arguments[i].name + " is not a string");
    }
  }
  std::vector<BoundArgument> bound_arguments;
  // A null argument stays null: the database's comparison then selects no row.
  for (std::size_t i = 0; i < select_->bound.size(); ++i) {
    bound_arguments.push_back(BindArgument(select_->forms[i], arguments[select_->bound[i]]));
  }
  return bound_arguments;
}

Status RowSet::BuildSelectOnce() {
  if (!transaction_) return Status::InvalidArgument("no transaction is bound");
  if (select_) return Status::Ok();
  address_.clear();
  fetched_.clear();
  // The address names a row of the table the save deletes from, so only a
  // SELECT of that table reads it.
  if (!definition_.update_table.empty() && SameName(definition_.table, definition_.update_table)) {
    Result<std::optional<std::string>> found = transaction_->RowAddress(definition_.table);
    if (found.ok() && *found) {
      address_ = **found;
    }
  }
  if (AddressColumn()) {
    // A row found again by its address needs at first only what identifies
    // it and what decides whether the read keeps it.
    fetched_.assign(definition_.columns.size(), false);
    for (std::size_t k : KeyColumns(definition_)) fetched_[k] = true;
    for (const FilterCondition& c : definition_.filter) {
      if (const ColumnDefinition* column = definition_.FilterColumn(c)) {
        fetched_[static_cast<std::size_t>(column - definition_.columns.data())] = true;
      }
    }
    for (const std::string& name : fetched_with_keys_) {
      if (std::optional<std::size_t> i = definition_.ColumnIndex(name)) fetched_[*i] = true;
    }
    if (std::all_of(fetched_.begin(), fetched_.end(), [](bool f) { return f; })) fetched_.clear();
    spread_ = RowSpread{};
    if (!fetched_.empty()) {
      for (std::size_t c = 0; c < fetched_.size(); ++c) {
        if (fetched_[c]) spread_.place.push_back(c);
      }
      spread_.place.push_back(definition_.columns.size());  // the address, after the columns
      spread_.width = definition_.columns.size() + 1;
    }
  }
  select_ = BuildSelect(definition_, transaction_->ComparesAsDeclared(), address_, fetched_, TextOnlyColumns());
  return Status::Ok();
}

std::vector<bool> RowSet::TextOnlyColumns() {
  std::vector<bool> text_only;
  if (transaction_->ComparesAsDeclared()) return text_only;
  std::map<std::string, std::vector<std::string>> of_table;  // by the table's name as spelled
  for (const FilterCondition& c : definition_.filter) {
    const ColumnDefinition* column = definition_.FilterColumn(c);
    if (!column || column->type.kind() != ColumnType::Kind::kChar) continue;
    auto found = of_table.find(column->table_name);
    if (found == of_table.end()) {
      // Unknown, the column is taken to hold numbers too, as any column may.
      Result<std::vector<std::string>> texts = transaction_->TextOnlyColumns(column->table_name);
      found = of_table.emplace(column->table_name, texts.ok() ? *texts : std::vector<std::string>{}).first;
    }
    if (std::none_of(found->second.begin(), found->second.end(),
                     [column](const std::string& name) { return SameName(name, column->column_name); })) {
      continue;
    }
    text_only.resize(definition_.columns.size(), false);
    text_only[static_cast<std::size_t>(column - definition_.columns.data())] = true;
  }
  return text_only;
}

Result<Statement*> RowSet::PrepareSelect() {
  // A read that cannot run (another writer holds the lock, the database
  // ended the transaction) fails here, not when its rows are fetched.
  if (Status begun = transaction_->EnsureBegun(); !begun.ok()) return begun;
  // Preparing checks the table and every column now, even if the rows are fetched later.
  return transaction_->Prepare(select_->sql);
}

Result<Statement*> RowSet::PrepareSelectFor(const std::vector<BoundArgument>& arguments) {
  if (reads_ahead_ && !reads_ahead_->not_prepared.ok()) {
    const bool announced = reads_ahead_->view == transaction_->view() &&
                           BindArguments(reads_ahead_->arguments.front()).value() == arguments;
    Status failure = std::move(reads_ahead_->not_prepared);
    reads_ahead_.reset();
    if (announced) return failure;
  }
  return PrepareSelect();
}

Status RowSet::Retrieve(std::span<const Value> arguments, RetrieveMode mode) {
  primary_.Clear();
  filter_.Clear();
  if (mode == RetrieveMode::kDropAll) {
    delete_.Clear();
    holds_narrow_ = false;
  }
  pending_read_.reset();
  filter_expression_.reset();
  read_failed_ = true;  // until the read below is accepted

  const Status built = BuildSelectOnce();
  Result<std::vector<BoundArgument>> bound =
      built.ok() ? BindArguments(arguments) : Result<std::vector<BoundArgument>>(built);
  Result<Statement*> statement = bound.ok() ? PrepareSelectFor(*bound) : Result<Statement*>(bound.status());
  if (!statement.ok()) {
    NoteFailure(statement.status().WithContext("retrieve"));
    return statement.status();
  }
  pending_read_ = PendingRead{*statement, std::move(bound).value(), RetrievalFilter(definition_, arguments), false};
  read_failed_ = false;
  return Status::Ok();
}

void RowSet::ReadAhead(std::span<const std::vector<Value>> argument_sets) {
  reads_ahead_.reset();
  if (argument_sets.empty() || !BuildSelectOnce().ok()) return;
  ReadsAhead ahead{transaction_->view(), {}, std::vector<std::vector<SharedRow>>(argument_sets.size()), {}, 0, {}};
  std::vector<RetrievalFilter> filters;
  for (const std::vector<Value>& arguments : argument_sets) {
    if (!BindArguments(arguments).ok()) return;  // that Retrieve will refuse them itself
    // Kept as given and bound when sent: a read's bound values, a dozen for
    // a padded char key, would hold tens of megabytes for a company's invoices.
    ahead.arguments.push_back(arguments);
    filters.emplace_back(definition_, arguments);
  }
  Result<Statement*> statement = PrepareSelect();
  if (!statement.ok()) {
    ahead.rows.clear();
    ahead.not_prepared = statement.status();
    reads_ahead_ = std::move(ahead);
    return;
  }
  std::size_t read = 0;
  std::vector<BoundArgument> bound;  // what the values of the run being bound borrow from
  Row::Builder widening(definition_.columns.size() + 1);
  const SpreadDuringRead spread(**statement, fetched_.empty() ? nullptr : &spread_);
  ahead.failure = transaction_->QueryEach(
      **statement, argument_sets.size(),
      [&](std::size_t run, std::vector<StoredValue>& values) {
        bound = BindArguments(ahead.arguments[run]).value();
        values = StoredValues(bound);
      },
      [&](std::size_t run, SharedRow row) {
        if (!fetched_.empty()) row = Widen(std::move(row), widening);
        if (filters[run].Passes(*row)) ahead.rows[run].push_back(std::move(row));
      },
      read);
  ahead.rows.resize(read);
  // The database ended the transaction at the failed read, so every read
  // until that one's turn fails too: the cause is told now, or it would
  // never be.
  if (!ahead.failure.ok() && transaction_->ended_by_database()) NoteFailure(ahead.failure.WithContext("retrieve"));
  reads_ahead_ = std::move(ahead);
}

void RowSet::Reset() {
  primary_.Clear();
  filter_.Clear();
  delete_.Clear();
  holds_narrow_ = false;
  pending_read_.reset();
  filter_expression_.reset();
  read_failed_ = false;
}

void RowSet::Materialize() {
  if (!pending_read_) return;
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
  // Rows lent by another row set are made whole first: a row set holds the
  // narrow rows of one reader only.
  if (holds_narrow_ && narrow_source_ != this && !fetched_.empty()) MakeWholeOrThrow();
  const bool narrow = !fetched_.empty();
  std::vector<BufferedRow> fetched;
  Status s;
  if (std::optional<Result<std::vector<SharedRow>>> ahead = TakeReadAhead(read.arguments)) {
    if (ahead->ok()) {
      fetched.reserve((*ahead)->size());
      for (SharedRow& row : **ahead) fetched.push_back({std::move(row), false, false, narrow});
    } else {
      s = ahead->status();
    }
  } else {
    Row::Builder widening(definition_.columns.size() + 1);
    const SpreadDuringRead spread(*read.statement, narrow ? &spread_ : nullptr);
    s = transaction_->Query(*read.statement, StoredValues(read.arguments), [&](SharedRow row) {
      if (narrow) row = Widen(std::move(row), widening);
      if (read.filter.Passes(*row)) fetched.push_back({std::move(row), false, false, narrow});
    });
  }
  if (!s.ok()) {
    read_failed_ = true;
    NoteFailure(s.WithContext("retrieve"));
    throw RuntimeError(definition_.name + ": reading " + definition_.table + " failed: " + s.message());
  }
  if (narrow && !fetched.empty()) {
    const std::uint64_t number = transaction_->transaction_number();
    // Narrow rows lent out in an earlier transaction can no longer be found
    // by their addresses: the borrower is told it holds what nobody can complete.
    if (narrow_borrower_ && narrow_borrower_->narrow_source_ == this && narrow_transaction_ != number) {
      ForgetNarrowBorrower();
    }
    holds_narrow_ = true;
    ForgetNarrowSource();
    narrow_source_ = this;
    narrow_transaction_ = number;
  }
  primary_.Insert(primary_.size(), std::move(fetched));
}

std::optional<Result<std::vector<SharedRow>>> RowSet::TakeReadAhead(const std::vector<BoundArgument>& arguments) {
  if (!reads_ahead_) return std::nullopt;
  ReadsAhead& ahead = *reads_ahead_;
  const bool made = ahead.next < ahead.rows.size() || (ahead.next == ahead.rows.size() && !ahead.failure.ok());
  if (ahead.view != transaction_->view() || !made || BindArguments(ahead.arguments[ahead.next]).value() != arguments) {
    reads_ahead_.reset();
    return std::nullopt;
  }
  if (ahead.next == ahead.rows.size()) {
    Status failure = ahead.failure;
    reads_ahead_.reset();
    return failure;
  }
  std::vector<SharedRow> rows = std::move(ahead.rows[ahead.next]);
  if (++ahead.next == ahead.arguments.size()) reads_ahead_.reset();
  return rows;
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

Result<Value> RowSet::TryGetItem(std::int64_t row, std::string_view column) {
  Materialize();
  const std::size_t index = ColumnIndexOrThrow(column);
  const ColumnDefinition& c = definition_.columns[index];
  if (row < 1 || row > static_cast<std::int64_t>(primary_.size())) {
    throw RuntimeError(definition_.name + ": row " + std::to_string(row) + " is outside rows 1 to " +
                       std::to_string(primary_.size()));
  }
  const BufferedRow* held = &primary_.at(static_cast<std::size_t>(row - 1));
  if (held->narrow && !NarrowRowsHold(index)) {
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

Value RowSet::GetItemDateTime(std::int64_t row, std::string_view column) {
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
  // Narrow rows go as they are only into one other row set of the same
  // layout, for the one that read them to make whole there if need be.
  if (holds_narrow_ && (*mapping || &target == this || narrow_source_ != this ||
                        (narrow_borrower_ && narrow_borrower_ != &target))) {
    if (Status whole = MakeWhole(); !whole.ok()) return whole;
  }
  if (holds_narrow_ && target.holds_narrow_ && target.narrow_source_ != this) {
    if (Status whole = target.MakeWhole(); !whole.ok()) return whole;
  }
  if (!*mapping && &target != this && AddressColumn() && copied_into_ != &target) {
    copied_into_ = &target;
    copies_verbatim_.reset();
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
  if (lent) {
    // Whatever either lent or borrowed before was made whole above.
    if (target.narrow_source_ != this) target.ForgetNarrowSource();
    if (narrow_borrower_ != &target) ForgetNarrowBorrower();
    target.holds_narrow_ = true;
    target.narrow_source_ = this;
    narrow_borrower_ = &target;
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
  if (&target != this && holds_narrow_) {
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
  if (holds_narrow_) {
    const std::vector<std::size_t> read = filter_expression_->Columns();
    if (!std::all_of(read.begin(), read.end(), [this](std::size_t c) { return NarrowRowsHold(c); })) {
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

Status RowSet::PrepareSaves() {
  if (saves_) return Status::Ok();
  if (!saves_failure_.ok() && saves_failed_with_ == transaction_ &&
      saves_failed_in_ == transaction_->transaction_number()) {
    return saves_failure_;
  }
  const auto failed = [this](Status failure) {
    saves_failure_ = failure;
    saves_failed_with_ = transaction_;
    saves_failed_in_ = transaction_->transaction_number();
    return failure;
  };
  SaveStatements saves;
  saves.keys = KeyColumns(definition_);
  BuiltStatement deletion = BuildDelete(definition_);
  BuiltStatement insertion = BuildInsert(definition_);
  Result<Statement*> delete_by_key = transaction_->Prepare(deletion.sql);
  if (!delete_by_key.ok()) return failed(delete_by_key.status());
  Result<Statement*> insert = transaction_->Prepare(insertion.sql);
  if (!insert.ok()) return failed(insert.status());
  const auto names = [this](const std::vector<std::size_t>& columns) {
    std::vector<std::string> out;
    for (std::size_t c : columns) out.push_back(definition_.columns[c].column_name);
    return out;
  };
  const std::string& table = definition_.update_table;
  saves.delete_by_key = {*delete_by_key, deletion.bound,
                         Statement::RowWork{Statement::RowWork::Kind::kDeleteByKey, table, names(deletion.bound)}};
  saves.insert = {*insert, insertion.bound,
                  Statement::RowWork{Statement::RowWork::Kind::kInsert, table, names(insertion.bound)}};
  saves_ = std::move(saves);
  return Status::Ok();
}

Status RowSet::CheckTableIsCarriedWhole() {
  if (saves_->table_checked) return Status::Ok();
  Result<Statement*> all = transaction_->Prepare("SELECT * FROM " + definition_.update_table);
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
  saves_->table_checked = true;
  return Status::Ok();
}

std::string RowSet::RowForMessage(const Row& row, bool inserted) const {
  std::string key, numbered;
  for (std::size_t k : KeyColumns(definition_)) {
    std::string& part = inserted && definition_.columns[k].identity ? numbered : key;
    part += (part.empty() ? "" : ", ") + definition_.columns[k].column_name + "=" + StoredValueForMessage(row.at(k));
  }
  std::string text = key.empty() ? "the row" : "the row with key " + key;
  if (!numbered.empty()) text += " that held " + numbered + " (" + definition_.update_table + " numbers it anew)";
  return text;
}

Status RowSet::DeleteRows(const std::vector<const Row*>& rows, std::int64_t& deleted) {
  // A null key is matched with IS NULL, a statement of its own for each
  // pattern of null keys; the rows of each statement go in one batch.
  std::map<std::vector<bool>, std::vector<const Row*>> by_null_keys;
  for (const Row* row : rows) {
    const auto is_null = [row](std::size_t k) { return row->at(k).is_null(); };
    std::vector<bool> null_keys;
    if (std::any_of(saves_->keys.begin(), saves_->keys.end(), is_null)) {
      for (std::size_t k : saves_->keys) null_keys.push_back(is_null(k));
    }
    by_null_keys[std::move(null_keys)].push_back(row);
  }
  for (const auto& [null_keys, group] : by_null_keys) {
    const PreparedSave* deletion = &saves_->delete_by_key;
    PreparedSave with_nulls;
    if (!null_keys.empty()) {
      BuiltStatement built = BuildDelete(definition_, null_keys);
      Result<Statement*> prepared = transaction_->Prepare(built.sql);
      if (!prepared.ok()) return prepared.status();
      with_nulls = {*prepared, std::move(built.bound), std::nullopt};
      deletion = &with_nulls;
    }
    Status status = RunBatch(*deletion, group, "deleting", [this](std::int64_t count) {
      if (count == 1) {
        transaction_->observer().RowDeleted();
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

Status RowSet::RunBatch(const PreparedSave& save, const std::vector<const Row*>& rows, const char* doing,
                        const CountJudge& judge, std::int64_t& changed_rows) {
  return transaction_->ExecuteBatch(
      *save.statement, rows.size(),
      [&](std::size_t run, std::vector<StoredValue>& values) {
        for (std::size_t c : save.columns) values.push_back(rows[run]->at(c));
      },
      [&](std::size_t run, const Result<std::int64_t>& changed) {
        Status judged = changed.ok() ? judge(*changed) : changed.status();
        // The row's text is built only for a row that failed: every row passes here.
        if (judged.ok()) {
          changed_rows += *changed;
          return judged;
        }
        const bool inserting = save.work && save.work->kind == Statement::RowWork::Kind::kInsert;
        return judged.WithContext(std::string(doing) + " " + RowForMessage(*rows[run], inserting));
      },
      save.work ? &*save.work : nullptr);
}

std::optional<RowMove> RowSet::MoveInto(RowSet& history) {
  if (!history.PrepareSaves().ok()) return std::nullopt;  // the history's save meets the failure itself
  RowMove move{definition_.update_table, history.definition_.update_table, {}, {}};
  for (std::size_t c : history.saves_->insert.columns) {
    move.from_columns.push_back(definition_.columns[c].column_name);
    move.into_columns.push_back(history.definition_.columns[c].column_name);
  }
  if (!copies_verbatim_) {
    // A column whose declared types differ between the pair may store a
    // bound value otherwise than a copied one (affinity, rounding, padding).
    Result<std::vector<std::pair<std::string, std::string>>> from = transaction_->DeclaredTypes(move.from_table);
    Result<std::vector<std::pair<std::string, std::string>>> into = transaction_->DeclaredTypes(move.into_table);
    bool same = from.ok() && into.ok() && !from->empty() && !into->empty();
    const auto type_of = [](const std::vector<std::pair<std::string, std::string>>& types,
                            const std::string& name) -> const std::string* {
      for (const auto& [column, type] : types) {
        if (SameName(column, name)) return &type;
      }
      return nullptr;
    };
    for (std::size_t i = 0; same && i < move.from_columns.size(); ++i) {
      const std::string* a = type_of(*from, move.from_columns[i]);
      const std::string* b = type_of(*into, move.into_columns[i]);
      same = a && b && SameName(*a, *b);
    }
    copies_verbatim_ = same;
    // Every column of the history filled by the copy: nothing the database
    // generates for a copy can follow the order the copies go in.
    copies_fill_history_ = same && std::all_of(into->begin(), into->end(), [&move](const auto& column) {
      return std::any_of(move.into_columns.begin(), move.into_columns.end(),
                         [&column](const std::string& name) { return SameName(name, column.first); });
    });
  }
  if (!*copies_verbatim_) return std::nullopt;
  move.in_order = !copies_fill_history_;
  return move;
}

Status RowSet::MoveInsideDatabase(std::vector<const Row*>& deletions, std::int64_t& deleted) {
  if (!copied_into_ || !AddressColumn() || copied_into_->transaction_ != transaction_) return Status::Ok();
  RowSet& history = *copied_into_;
  const std::size_t at = *AddressColumn();
  std::vector<const Row*> addressed;
  for (const Row* row : deletions) {
    if (row->size() > at && !row->at(at).is_null()) addressed.push_back(row);
  }
  if (addressed.empty()) return Status::Ok();
  std::sort(addressed.begin(), addressed.end());
  // The copies in the order the history's save would insert them, so that
  // what the history table generates (an id, say) comes out as it would.
  std::vector<BufferedRow*> copies;
  const auto collect = [&](BufferedRow& r) {
    if (r.is_new && !r.stored && std::binary_search(addressed.begin(), addressed.end(), r.row.get())) {
      copies.push_back(&r);
    }
  };
  history.primary_.ForEach(collect);
  history.filter_.ForEach(collect);
  if (copies.empty()) return Status::Ok();
  std::optional<RowMove> move = MoveInto(history);
  if (!move) return Status::Ok();
  // Copies that may go in in any order go in the order of their addresses,
  // so that each group takes its rows from neighbouring pages of the table
  // instead of from pages all over it, each page read and written once.
  if (!move->in_order) SortByAddress(copies, at);
  std::vector<const Row*> moved;
  std::vector<StoredValue> addresses;
  for (std::size_t first = 0; first < copies.size(); first += kRowsPerMove) {
    const std::size_t end = std::min(copies.size(), first + kRowsPerMove);
    addresses.clear();
    for (std::size_t i = first; i < end; ++i) addresses.push_back(copies[i]->row->at(at));
    Result<bool> done = transaction_->MoveRows(*move, addresses);
    // A failure the transaction cannot go on after fails the save, with the
    // groups moved before it (the run rolls them back), named as the row
    // path names a row's.
    if (!done.ok()) {
      return done.status().WithContext("moving " + RowForMessage(*copies[first]->row) + " and " +
                                       std::to_string(end - first - 1) + " more into " +
                                       history.definition_.update_table);
    }
    // Undone: this group and those after it go row by row, in order, and
    // meet whatever made it fail with the row that makes it.
    if (!*done) break;
    for (std::size_t i = first; i < end; ++i) {
      copies[i]->stored = true;
      moved.push_back(copies[i]->row.get());
      transaction_->observer().RowDeleted();
    }
    deleted += static_cast<std::int64_t>(end - first);
  }
  if (moved.empty()) return Status::Ok();
  std::sort(moved.begin(), moved.end());
  std::erase_if(deletions, [&moved](const Row* row) { return std::binary_search(moved.begin(), moved.end(), row); });
  return Status::Ok();
}

void RowSet::FetchWithKeys(std::string_view column) {
  if (std::find(fetched_with_keys_.begin(), fetched_with_keys_.end(), column) != fetched_with_keys_.end()) return;
  // Rows read without it are made whole first: which columns a narrow row
  // lacks is what the reads fetch.
  MakeWholeOrThrow();
  fetched_with_keys_.emplace_back(column);
  select_.reset();
  reads_ahead_.reset();
}

SharedRow RowSet::Widen(SharedRow row, Row::Builder& builder) const {
  // The backends build the row wide already as the statement's spread says.
  if (row->size() == spread_.width) return row;
  const Row& read = *row;
  std::size_t next = 0;
  for (std::size_t c = 0; c < fetched_.size(); ++c) {
    builder.Add(fetched_[c] && next < read.size() ? read.at(next++) : StoredValue::Null());
  }
  for (; next < read.size(); ++next) builder.Add(read.at(next));  // the address
  return builder.Build();
}

bool RowSet::NarrowRowsHold(std::size_t column) const {
  return narrow_source_ && column < narrow_source_->fetched_.size() && narrow_source_->fetched_[column];
}

bool RowSet::AnyNarrow() {
  bool any = false;
  const auto look = [&any](const BufferedRow& r) { any = any || r.narrow; };
  primary_.ForEach(look);
  filter_.ForEach(look);
  delete_.ForEach(look);
  return any;
}

Status RowSet::FetchUnreadColumns(const std::vector<const Row*>* only, RowReplacements* replaced) {
  std::vector<BufferedRow*> holders;
  const auto collect = [&](BufferedRow& r) {
    if (r.narrow && (!only || std::binary_search(only->begin(), only->end(), r.row.get()))) holders.push_back(&r);
  };
  std::vector<RowSet*> sets = {this};
  if (narrow_borrower_ && narrow_borrower_ != this && narrow_borrower_->narrow_source_ == this) {
    sets.push_back(narrow_borrower_);
  }
  for (RowSet* set : sets) {
    set->primary_.ForEach(collect);
    set->filter_.ForEach(collect);
    set->delete_.ForEach(collect);
  }
  if (holders.empty()) return Status::Ok();
  if (!transaction_ || !AddressColumn() || narrow_transaction_ != transaction_->transaction_number()) {
    return Status::TransactionEnded(definition_.name + ": its rows were read in a transaction that has ended, so "
                                    "the columns not read yet cannot be fetched");
  }
  const std::size_t at = *AddressColumn();
  std::vector<const Row*> distinct;
  for (BufferedRow* r : holders) distinct.push_back(r->row.get());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::unordered_map<std::string, const Row*> by_address;
  for (const Row* row : distinct) by_address.emplace(AddressKey(row->at(at)), row);
  RowReplacements whole;
  const std::string select_list = SelectList(definition_, address_);
  std::vector<StoredValue> addresses;
  for (std::size_t first = 0; first < distinct.size(); first += kRowsPerMove) {
    addresses.clear();
    for (std::size_t i = first; i < std::min(distinct.size(), first + kRowsPerMove); ++i) {
      addresses.push_back(distinct[i]->at(at));
    }
    Status read = transaction_->ReadAtAddresses(definition_.table, address_, select_list, addresses,
                                                [&](SharedRow row) {
                                                  auto found = by_address.find(AddressKey(row->at(at)));
                                                  if (found != by_address.end()) whole[found->second] = std::move(row);
                                                });
    if (!read.ok()) return read.WithContext("fetching the columns not read yet");
  }
  for (const Row* row : distinct) {
    if (!whole.count(row)) {
      return Status::DatabaseError("fetching the columns not read yet: " + RowForMessage(*row) +
                                   " is no longer where it was read (it changed or vanished since)");
    }
  }
  for (BufferedRow* r : holders) {
    r->row = whole[r->row.get()];
    r->narrow = false;
  }
  for (RowSet* set : sets) set->holds_narrow_ = set->AnyNarrow();
  if (replaced) {
    for (auto& [row, full] : whole) replaced->emplace(row, std::move(full));
  }
  return Status::Ok();
}

Status RowSet::MakeWhole() {
  if (!holds_narrow_) return Status::Ok();
  if (!narrow_source_) {
    return Status::TransactionEnded(definition_.name + ": its rows were read in a transaction that has ended, so "
                                    "the columns not read yet cannot be fetched");
  }
  return narrow_source_->FetchUnreadColumns(nullptr);
}

void RowSet::MakeWholeOrThrow() {
  Status whole = MakeWhole();
  if (whole.ok()) return;
  NoteFailure(whole);
  throw RuntimeError(definition_.name + ": " + whole.message());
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
  std::int64_t stored = 0;  // new rows whose copies the database made already
  if (failure.ok()) {
    delete_.ForEach([&](const BufferedRow& r) {
      if (!r.is_new) deletions.push_back(r.row.get());
    });
    const auto collect_new = [&](const BufferedRow& r) {
      if (r.is_new && r.stored) ++stored;
      if (r.is_new && !r.stored) insertions.push_back(r.row.get());
    };
    primary_.ForEach(collect_new);
    filter_.ForEach(collect_new);
  }
  if (failure.ok() && (!deletions.empty() || !insertions.empty())) failure = PrepareSaves();
  if (failure.ok() && !deletions.empty()) failure = CheckTableIsCarriedWhole();
  std::int64_t deleted = 0, inserted = 0;
  if (failure.ok() && !deletions.empty()) failure = MoveInsideDatabase(deletions, deleted);
  // What goes the row path goes whole: the copy of a row deleted here is
  // inserted from what the row set holds, and the table has it no more.
  if (failure.ok() && holds_narrow_ && (!deletions.empty() || !insertions.empty())) {
    std::vector<const Row*> needed(deletions);
    needed.insert(needed.end(), insertions.begin(), insertions.end());
    std::sort(needed.begin(), needed.end());
    RowReplacements replaced;
    failure = narrow_source_ ? narrow_source_->FetchUnreadColumns(&needed, &replaced)
                             : Status::TransactionEnded("its rows were read in a transaction that has ended");
    const auto whole = [&replaced](const Row*& row) {
      if (auto found = replaced.find(row); found != replaced.end()) row = found->second.get();
    };
    std::for_each(deletions.begin(), deletions.end(), whole);
    std::for_each(insertions.begin(), insertions.end(), whole);
  }
  if (failure.ok() && !deletions.empty()) failure = DeleteRows(deletions, deleted);
  if (failure.ok()) {
    // Counted by the database when the live save moved them.
    inserted += stored;
    for (std::int64_t i = 0; i < stored; ++i) transaction_->observer().RowInserted();
  }
  if (failure.ok() && !insertions.empty()) {
    failure = RunBatch(saves_->insert, insertions, "inserting", [this](std::int64_t count) {
      if (count == 1) {
        transaction_->observer().RowInserted();
        return Status::Ok();
      }
      // No row: a trigger or an ON CONFLICT IGNORE let it pass silently, and
      // the live row it copies would be deleted without its copy.
      return Status::DatabaseError("the INSERT added " + std::to_string(count) + " rows instead of 1" +
                                   (count == 0 ? " (the database ignored it)" : ""))
          .WithStatement(BuildInsert(definition_).sql);
    }, inserted);
  }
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
  if (pending_read_) {
    pending_read_->saved_since = true;
    // The fetch, whenever something needs the rows, finds the saved ones in
    // the table and sets aside those held here, so until then nothing can
    // see them: they go now. A history row set, never fetched, would
    // otherwise hold every row it archives to the end of the run.
    primary_.Clear();
  }
  return 1;
}

}  // namespace ys007
