#include "engine/steps/note_step.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dependant_rows.h"
#include "engine/row_transfer.h"
#include "engine/server_side/notes_in_server.h"
#include "platform/values/decimal.h"
#include "platform/data/filter_expression.h"
#include "platform/data/statement_builder.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

// The select of a note's usage rows: note number and company compare as
// every read of the run compares char columns (statement_builder.h), so that
// the sum covers exactly the usage rows that would move with the note, also
// where another tool stored a number as an integer or padded it with blanks;
// the conditions let the database use the index on (cgsh, cpjh), and the
// texts without their trailing blanks then pick the rows exactly.
struct UsageSelect {
  std::string sql;
  struct Operand {
    ArgumentForm form;
    bool of_company;  // else of the note number
  };
  std::vector<Operand> operands;  // one per '?', in order
};

UsageSelect MakeUsageSelect(Transaction& sqlca, const RowSetDefinition& usage_rows) {
  const auto type_of = [&usage_rows](const char* column) {
    return usage_rows.columns[*usage_rows.ColumnIndex(column)].type;
  };
  UsageSelect select;
  // The company first, as the index has it.
  const CharEquality company = BuildCharEquality("cgsh", type_of("cgsh"), sqlca.ComparesAsDeclared(), false);
  Result<std::vector<std::string>> texts = sqlca.TextOnlyColumns("dys021");
  const bool number_text_only = texts.ok() && std::find(texts->begin(), texts->end(), "cpjh") != texts->end();
  const CharEquality number =
      BuildCharEquality("cpjh", type_of("cpjh"), sqlca.ComparesAsDeclared(), true, number_text_only);
  select.sql = "SELECT nfpje FROM dys021 WHERE " + company.sql + " AND " + number.sql +
               " AND rtrim(CAST(cgsh AS TEXT), ' ') = ? AND rtrim(CAST(cpjh AS TEXT), ' ') = ?";
  for (const ArgumentForm& form : company.forms) select.operands.push_back({form, true});
  for (const ArgumentForm& form : number.forms) select.operands.push_back({form, false});
  select.operands.push_back({{ArgumentForm::Kind::kWithoutTrailingBlanks}, true});
  select.operands.push_back({{ArgumentForm::Kind::kWithoutTrailingBlanks}, false});
  return select;
}

// The values the usage select binds for note `number` of `company`.
std::vector<BoundArgument> UsageArguments(const UsageSelect& select, const Value& number, const Value& company) {
  std::vector<BoundArgument> bound;
  for (const UsageSelect::Operand& o : select.operands) {
    bound.push_back(BindArgument(o.form, o.of_company ? company : number));
  }
  return bound;
}

// The usage rows of notes 1 to the last of `notes`, read in one exchange with
// the database (Statement::QueryEach) for UsageOf to add up. The list ends
// before a note whose number does not read as text, or at the note whose read
// failed.
struct UsagesAhead {
  std::vector<std::vector<SharedRow>> rows;  // of each note read
  Status failure;                            // of note number rows.size(), if its read failed
};

UsagesAhead ReadUsagesAhead(Transaction& sqlca, const UsageSelect& select, RowSet& notes, const Value& company) {
  const std::vector<Value> numbers = LeadingTexts(notes, "cpjh");
  UsagesAhead ahead;
  if (numbers.empty()) return ahead;
  Result<Statement*> statement = sqlca.Prepare(select.sql);
  if (!statement.ok()) return ahead;  // each note's own read meets the failure
  ahead.rows.resize(numbers.size());
  std::size_t read = 0;
  std::vector<BoundArgument> bound;  // what the values of the run being bound borrow from
  ahead.failure = sqlca.QueryEach(
      **statement, numbers.size(),
      [&](std::size_t run, std::vector<StoredValue>& values) {
        bound = UsageArguments(select, numbers[run], company);
        values = StoredValues(bound);
      },
      [&ahead](std::size_t run, SharedRow row) { ahead.rows[run].push_back(std::move(row)); }, read);
  ahead.rows.resize(read);
  return ahead;
}

// The usage of note `number` of `company`, note `index` of the step's notes:
// the exact sum of the nfpje of its rows in dys021, 0 when it has none; taken
// from `ahead` where it holds the note's read, else read now. The database's
// own sum() may add in binary floating point, and a rounding error must never
// decide whether a note moves, so the amounts are read one by one and added
// as decimals.
Result<Decimal> UsageOf(Transaction& sqlca, const UsageSelect& select, const ColumnType& nfpje, const Value& number,
                        const Value& company, const UsagesAhead& ahead, std::size_t index) {
  Decimal usage;
  Status bad_amount;
  const auto add = [&](SharedRow row) {
    if (!bad_amount.ok()) return;
    Result<Value> amount = ToValue(row->at(0), nfpje);
    if (!amount.ok()) {
      bad_amount = amount.status();
    } else if (!amount->is_null()) {
      Result<Decimal> sum = usage.Add(amount->decimal());
      if (sum.ok()) {
        usage = *sum;
      } else {
        bad_amount = sum.status();
      }
    }
  };
  bool selected = true;
  if (index < ahead.rows.size()) {
    for (const SharedRow& row : ahead.rows[index]) add(row);
  } else if (index == ahead.rows.size() && !ahead.failure.ok()) {
    sqlca.StatementFailed(ahead.failure);
    selected = false;
  } else {
    const std::vector<BoundArgument> bound = UsageArguments(select, number, company);
    selected = sqlca.SelectEach(select.sql, StoredValues(bound), add);
  }
  const std::string which = "the usage of note " + number.DebugString() + " of company " + company.DebugString();
  // A rejected select is in sqlca's diagnostics already.
  if (!selected) return Status::DatabaseError(which + ": " + sqlca.sqlerrtext(), sqlca.sqldbcode());
  if (!bad_amount.ok()) {
    Status failure = bad_amount.WithContext(which);
    sqlca.NoteFailure(failure);
    return failure;
  }
  return usage;
}

// The conjunct of the exclusion list that keeps note `number` back.
std::string Exclusion(const Value& number) {
  // No literal stands for null, but null is unequal to nothing, so this
  // conjunct is false for the notes without a number and for no other.
  if (number.is_null()) return " and cpjh = cpjh";
  return " and cpjh <> " + FilterTextLiteral(number.text());
}

}  // namespace

void RunNoteStep(ArchiveControls& controls, Transaction& sqlca, const Value& company, SaveRule& saves) {
  // Once the run has failed every save of this step is skipped, so there is
  // nothing to gain from its reads; they could only turn the failure message
  // into a runtime error, once the database has ended the transaction.
  if (!saves.lb_cg()) return;
  const ArchiveControls::TablePair note_pair = controls.Pair(PairRole::kNotes);
  const ArchiveControls::TablePair usage_pair = controls.Pair(PairRole::kNoteUsage);
  RowSet& notes = note_pair.live;
  RowSet& notes_history = note_pair.history;
  RowSet& usage = usage_pair.live;
  RowSet& usage_history = usage_pair.history;
  // Where every note can be decided in SQL as it is decided here, the
  // database chooses and moves the notes and their usage rows alone.
  if (NotesMovedInServer(sqlca, notes, notes_history, usage, usage_history, company, saves)) return;

  usage.SetTransObject(sqlca);
  usage_history.SetTransObject(sqlca);
  usage_history.Retrieve({}).IgnoreError();  // a failed read makes its save fail
  // Whatever an earlier run of this window left pending in the usage rows must not
  // reach the database: a read that selects no note drops it.
  const std::array<Value, 2> no_note = {company, Value::Null(ValueKind::kText)};
  usage.Retrieve(no_note).IgnoreError();
  saves.Save(usage);
  saves.Save(usage_history);

  notes.SetTransObject(sqlca);
  notes_history.SetTransObject(sqlca);
  notes_history.Retrieve({}).IgnoreError();
  const std::array<Value, 1> company_only = {company};
  // The loop below reads every note's amount.
  notes.FetchWithKeys("nhpje");
  notes.Retrieve(company_only).IgnoreError();

  // Each note's usage is read on its own, from nothing: no sum carries over.
  const ColumnType& nfpje = usage.definition().columns[*usage.definition().ColumnIndex("nfpje")].type;
  std::string ls_filter = "1=1";
  const UsageSelect usage_select = MakeUsageSelect(sqlca, usage.definition());
  const UsagesAhead usages = ReadUsagesAhead(sqlca, usage_select, notes, company);
  for (std::int64_t ii = 1; ii <= notes.RowCount(); ++ii) {
    const Value ls_pjh1 = notes.GetItemString(ii, "cpjh");
    const Value ldc_hpje = notes.GetItemDecimal(ii, "nhpje");
    Result<Decimal> ldc_yyje =
        UsageOf(sqlca, usage_select, nfpje, ls_pjh1, company, usages, static_cast<std::size_t>(ii - 1));
    if (!ldc_yyje.ok()) {
      // Deciding on a missing sum would move a note that is not used up.
      saves.Fail();
      return;
    }
    if (!ldc_hpje.is_null() && ldc_hpje.decimal() != *ldc_yyje) ls_filter += Exclusion(ls_pjh1);
  }
  if (!notes.SetFilter(ls_filter).ok()) {
    // Without its filter every note would move, the excluded ones too.
    saves.Fail();
    return;
  }
  notes.Filter().IgnoreError();

  // The usage rows of exactly the notes that remain, before those notes are
  // marked: one read per note, the earlier notes' rows kept pending.
  const std::int64_t moving = notes.RowCount();
  PairMove note_rows(notes, notes_history);
  PairMove usage_rows(usage, usage_history);
  AnnounceDependantReads(usage, notes, "cpjh", company);
  for (std::int64_t i = 1; i <= moving; ++i) {
    const std::array<Value, 2> arguments = {company, notes.GetItemString(i, "cpjh")};
    // A note must never leave without its usage rows.
    if (!usage.Retrieve(arguments, RetrieveMode::kKeepDeletions).ok() || !TransferRows(usage_rows)) {
      saves.Fail();
      return;
    }
  }

  if (!TransferRows(note_rows)) {
    saves.Fail();
    return;
  }
  saves.Save(note_rows);
  saves.Save(usage_rows);
}

}  // namespace ys007
