// SaveRule: the rule every save of the archive run's own row sets follows.
//
// The run keeps one outcome flag, `lb_cg`, true at the start. A save is made
// only while the flag is true, and a save that does not return 1 makes it
// false for the rest of the run, so the first failing save ends the saving.
// A pair's save (pair_move.h) is one save here: its live side, then its
// history side.
#pragma once

#include "platform/data/pair_move.h"
#include "platform/data/row_set.h"

namespace ys007 {

class SaveRule {
 public:
  void Save(RowSet& row_set) {
    if (lb_cg_) lb_cg_ = row_set.Update() == 1;
  }
  void Save(PairMove& pair) {
    if (lb_cg_) lb_cg_ = pair.Save() == 1;
  }
  // Marks the run failed without a save (a step that could not start).
  void Fail() { lb_cg_ = false; }
  bool lb_cg() const { return lb_cg_; }

 private:
  bool lb_cg_ = true;
};

}  // namespace ys007
