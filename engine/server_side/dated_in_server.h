// A dated pair of wf_zzrq moved in the server as far as the database
// decides its rows as the row walk would, the walk meeting the rest.
//
// Where the host keeps calendar periods (HostApplication::
// PeriodsAreCalendarMonths), the year of a date is its calendar year, which
// the database can read. Then the rows of the company whose date it reads
// exactly as the program does, of another year than the current one, and
// whose copy it makes value for value as the row path makes it
// (dated_copies.h), are copied into the history table and deleted by
// statements (set_move.h), before the walk reads the live rows. The walk
// then reads the rows left, fewer now, and keeps back, names, moves and
// saves them exactly as it always did: a null date, an unreadable one, a
// copy that would lose a value, a value the statements do not convert.
//
// What the run shows stays the row path's:
//
//   told                         how
//   kept-back rows, their order  the walk's alone: no row the statements move is one it keeps back
//   rows read, deleted, inserted the statements' rows told one by one (TellAndCheck), the walk's
//                                by its row sets
//   RowsSaved, once a table      the row sets' saves' lines, each with the statements' rows added
//   rows read of the history     read whole before the statements, as the row path reads it
//   gs_kjn and gs_kjy            the period of the last row the walk examined; a last row the
//                                statements moved is one the walk does not see (the live read has
//                                no order of its own, so which row is last is the database's)
//
// The history generates nothing (every column is the copy's), so the order
// the copies go in is no value of the ledger's. Otherwise, and where the
// host keeps periods of its own, the table cannot be addressed, the layouts
// or declared types differ, the filter is not exact or keys are shared,
// nothing is written here and the walk meets every row, as it always did.
// A statement that fails, or counts that differ, undo the statements whole
// (UnderSavepoint) with the same outcome; a failure the undo cannot mend
// fails the step as a failed save does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/row_walk.h"
#include "engine/save_rule.h"
#include "platform/data/pair_move.h"
#include "platform/runtime/host_application.h"
#include "platform/values/value.h"

namespace ys007 {

class DatedInServer {
 public:
  // Moves what the database decides of the pair's rows of `company` by
  // `date_column`, given the company's current year (null, or four digits
  // as ReadCurrentYear gives it). A failed step is recorded in `saves` and
  // sqlca; the caller then walks and saves nothing more.
  DatedInServer(HostApplication& host, const Value& company, const Value& current_year, PairMove& pair,
                std::string_view date_column, SaveRule& saves);
  DatedInServer(const DatedInServer&) = delete;
  DatedInServer& operator=(const DatedInServer&) = delete;

  // Whether the history row set has been bound and read already (before the
  // statements), for the walk (ReadAndWalkPair).
  HistoryRead history_read() const { return history_read_; }
  // The pair's save (SaveRule::Save), each of its two lines telling the rows
  // moved here besides the row sets' own.
  void Save(PairMove& pair, SaveRule& saves);

 private:
  Transaction& sqlca_;
  HistoryRead history_read_ = HistoryRead::kHere;
  std::string live_table_, history_table_;
  std::int64_t moved_ = 0;
};

}  // namespace ys007
