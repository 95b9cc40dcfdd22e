// The note step moved in the server: the company's settled notes whose usage
// equals their amount, with exactly their usage rows, chosen, copied and
// deleted by statements in the database (note_statements.h), where the
// result is the row path's (note_step.h).
//
// The step's pairs take this way only where both can be addressed as one
// layout each (server_pair.h), their filters are the ones the step reads
// by (the notes': the company, trailing blanks aside, and a settlement flag
// equal to an integer; the usage rows': the company and the note number),
// their keys are unique, and, on PostgreSQL, the columns the statements
// compare are declared as the statements need them (note numbers as text,
// amounts as numeric or integers, the flag as a binary float or integer).
// Otherwise, and where the statements find a value they cannot decide as
// the program does, nothing is written and the step takes the row path.
//
// The run's observer is told as the row path tells it: the first, empty
// save of the usage rows' pair, every row the row path reads, then the
// notes' pair's save and the usage rows' pair's save. A statement whose
// failure could not be undone, or counts that differ, fail the step as a
// failed save fails it.
#pragma once

#include "engine/save_rule.h"
#include "platform/data/row_set.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

// True when the notes were moved in the server, or the attempt failed the
// step (recorded in `saves` and sqlca); false when nothing was written and
// the caller takes the row path.
bool NotesMovedInServer(Transaction& sqlca, RowSet& notes, RowSet& notes_history, RowSet& usage,
                        RowSet& usage_history, const Value& company, SaveRule& saves);

}  // namespace ys007
