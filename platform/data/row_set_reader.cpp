#include "platform/data/row_set_reader.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/values/char_comparison.h"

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

}  // namespace

void RowSetReader::Rebind() {
  select_.reset();
  reads_ahead_.reset();
}

Result<std::vector<BoundArgument>> RowSetReader::BindArguments(std::span<const Value> arguments) const {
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

Status RowSetReader::BuildSelectOnce(Transaction& transaction) {
  if (select_) return Status::Ok();
  address_.clear();
  fetched_.clear();
  // The address names a row of the table the save deletes from, so only a
  // SELECT of that table reads it.
  if (!definition_.update_table.empty() && SameName(definition_.table, definition_.update_table)) {
    Result<std::optional<std::string>> found = transaction.RowAddress(definition_.table);
    if (found.ok() && *found) {
      address_ = **found;
    }
  }
  if (!address_.empty()) {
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
  select_ = BuildSelect(definition_, transaction.ComparesAsDeclared(), address_, fetched_,
                        TextOnlyColumns(transaction));
  if (in_key_order_ && !KeyOrder(definition_).empty()) select_->sql += " ORDER BY " + KeyOrder(definition_);
  return Status::Ok();
}

std::vector<bool> RowSetReader::TextOnlyColumns(Transaction& transaction) {
  std::vector<bool> text_only;
  if (transaction.ComparesAsDeclared()) return text_only;
  std::map<std::string, std::vector<std::string>> of_table;  // by the table's name as spelled
  for (const FilterCondition& c : definition_.filter) {
    const ColumnDefinition* column = definition_.FilterColumn(c);
    if (!column || column->type.kind() != ColumnType::Kind::kChar) continue;
    auto found = of_table.find(column->table_name);
    if (found == of_table.end()) {
      // Unknown, the column is taken to hold numbers too, as any column may.
      Result<std::vector<std::string>> texts = transaction.TextOnlyColumns(column->table_name);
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

Result<Statement*> RowSetReader::PrepareSelect(Transaction& transaction) {
  // A read that cannot run (another writer holds the lock, the database
  // ended the transaction) fails here, not when its rows are fetched.
  if (Status begun = transaction.EnsureBegun(); !begun.ok()) return begun;
  // Preparing checks the table and every column now, even if the rows are fetched later.
  return transaction.Prepare(select_->sql);
}

Result<Statement*> RowSetReader::PrepareSelectFor(Transaction& transaction,
                                                  const std::vector<BoundArgument>& arguments) {
  if (reads_ahead_ && !reads_ahead_->not_prepared.ok()) {
    const bool announced = reads_ahead_->view == transaction.view() &&
                           BindArguments(reads_ahead_->arguments.front()).value() == arguments;
    Status failure = std::move(reads_ahead_->not_prepared);
    reads_ahead_.reset();
    if (announced) return failure;
  }
  return PrepareSelect(transaction);
}

Status RowSetReader::Begin(Transaction& transaction, std::span<const Value> arguments) {
  pending_.reset();
  const Status built = BuildSelectOnce(transaction);
  Result<std::vector<BoundArgument>> bound =
      built.ok() ? BindArguments(arguments) : Result<std::vector<BoundArgument>>(built);
  Result<Statement*> statement =
      bound.ok() ? PrepareSelectFor(transaction, *bound) : Result<Statement*>(bound.status());
  if (!statement.ok()) return statement.status();
  pending_ = PendingRead{*statement, std::move(bound).value(), RetrievalFilter(definition_, arguments), false};
  return Status::Ok();
}

Status RowSetReader::ReadAhead(Transaction& transaction, std::span<const std::vector<Value>> argument_sets) {
  reads_ahead_.reset();
  if (argument_sets.empty() || !BuildSelectOnce(transaction).ok()) return Status::Ok();
  ReadsAhead ahead{transaction.view(), {}, std::vector<std::vector<SharedRow>>(argument_sets.size()), {}, 0, {}};
  std::vector<RetrievalFilter> filters;
  for (const std::vector<Value>& arguments : argument_sets) {
    if (!BindArguments(arguments).ok()) return Status::Ok();  // that Retrieve will refuse them itself
    // Kept as given and bound when sent: a read's bound values, a dozen for
    // a padded char key, would hold tens of megabytes for a company's invoices.
    ahead.arguments.push_back(arguments);
    filters.emplace_back(definition_, arguments);
  }
  Result<Statement*> statement = PrepareSelect(transaction);
  if (!statement.ok()) {
    ahead.rows.clear();
    ahead.not_prepared = statement.status();
    reads_ahead_ = std::move(ahead);
    return Status::Ok();
  }
  std::size_t read = 0;
  std::vector<BoundArgument> bound;  // what the values of the run being bound borrow from
  Row::Builder widening(definition_.columns.size() + 1);
  const SpreadDuringRead spread(**statement, fetched_.empty() ? nullptr : &spread_);
  ahead.failure = transaction.QueryEach(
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
  Status told = !ahead.failure.ok() && transaction.ended_by_database() ? ahead.failure : Status::Ok();
  reads_ahead_ = std::move(ahead);
  return told;
}

Result<std::vector<SharedRow>> RowSetReader::Fetch(Transaction& transaction) {
  PendingRead read = std::move(*pending_);
  pending_.reset();
  if (std::optional<Result<std::vector<SharedRow>>> ahead = TakeReadAhead(transaction, read.arguments)) {
    return std::move(*ahead);
  }
  std::vector<SharedRow> rows;
  const bool narrow = !fetched_.empty();
  Row::Builder widening(definition_.columns.size() + 1);
  const SpreadDuringRead spread(*read.statement, narrow ? &spread_ : nullptr);
  Status s = transaction.Query(*read.statement, StoredValues(read.arguments), [&](SharedRow row) {
    if (narrow) row = Widen(std::move(row), widening);
    if (read.filter.Passes(*row)) rows.push_back(std::move(row));
  });
  if (!s.ok()) return s;
  return rows;
}

std::optional<Result<std::vector<SharedRow>>> RowSetReader::TakeReadAhead(
    Transaction& transaction, const std::vector<BoundArgument>& arguments) {
  if (!reads_ahead_) return std::nullopt;
  ReadsAhead& ahead = *reads_ahead_;
  const bool made = ahead.next < ahead.rows.size() || (ahead.next == ahead.rows.size() && !ahead.failure.ok());
  if (ahead.view != transaction.view() || !made || BindArguments(ahead.arguments[ahead.next]).value() != arguments) {
    reads_ahead_.reset();
    return std::nullopt;
  }
  if (ahead.next == ahead.rows.size()) {
    Status failure = ahead.failure;
    reads_ahead_.reset();
    return Result<std::vector<SharedRow>>(failure);
  }
  std::vector<SharedRow> rows = std::move(ahead.rows[ahead.next]);
  if (++ahead.next == ahead.arguments.size()) reads_ahead_.reset();
  return Result<std::vector<SharedRow>>(std::move(rows));
}

void RowSetReader::FetchWithKeys(std::string_view column) {
  if (std::find(fetched_with_keys_.begin(), fetched_with_keys_.end(), column) != fetched_with_keys_.end()) return;
  fetched_with_keys_.emplace_back(column);
  select_.reset();
  reads_ahead_.reset();
}

void RowSetReader::ReadInKeyOrder() {
  if (in_key_order_) return;
  in_key_order_ = true;
  select_.reset();
  reads_ahead_.reset();
}

SharedRow RowSetReader::Widen(SharedRow row, Row::Builder& builder) const {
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

}  // namespace ys007
