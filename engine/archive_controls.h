// ArchiveControls: the state of the archive window that the archiving steps
// work on: its row-set controls, each a row set bound to the definition the
// window definition (window/w_ys007_001.window) gives it, known to the steps
// by the role it plays (archive_roles.h); the instance variable `ib_cg` in
// which each archiving function reports its outcome to the run; and the rows
// the archiving functions kept back during the run.
//
// Which control holds which definition is the window definition's alone, and
// which control plays which role is the window's (the ArchiveRoles it builds
// its controls with): the steps name neither. The window owns one
// ArchiveControls from its create to its destroy.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_roles.h"
#include "engine/kept_back_row.h"
#include "platform/data/row_set.h"
#include "platform/runtime/window_definition.h"
#include "platform/values/status.h"

namespace ys007 {

class ArchiveControls {
 public:
  // A row-set control of the window: its name and the row set it holds.
  struct NamedRowSet {
    std::string name;
    RowSet* row_set;
  };
  // One side of a pair as the window plays it: the control's name and its
  // row set, null when the window has no row-set control of that name.
  struct PairSide {
    std::string control;
    RowSet* row_set = nullptr;
  };
  struct PairControls {
    PairSide live;
    PairSide history;
  };
  struct DatedPair {
    PairControls controls;
    std::string date_column;
  };
  // The row sets of a pair whose two controls the window has.
  struct TablePair {
    RowSet& live;
    RowSet& history;
  };

  // Builds a row set of its own for every row-set control of `controls` (a
  // window definition's, in declaration order) from `catalogue`, which must
  // outlive them, and gives each role the controls `roles` assigns it;
  // kNotFound when the catalogue lacks a control's definition.
  static Result<std::unique_ptr<ArchiveControls>> Create(const ArchiveRoles& roles,
                                                         std::span<const ControlDefinition> controls,
                                                         const Catalogue& catalogue);
  // The row sets of a window's row-set controls, borrowed: each must outlive
  // the ArchiveControls.
  static std::unique_ptr<ArchiveControls> Borrow(const ArchiveRoles& roles, std::vector<NamedRowSet> row_sets);

  // The row sets playing `role`. A side the window has no control for is a
  // null object reference (RuntimeError) naming the control, as its instance
  // variable would be.
  TablePair Pair(PairRole role) const { return Pair(Controls(role)); }
  static TablePair Pair(const PairControls& controls);
  // The controls playing `role`, either side possibly absent.
  const PairControls& Controls(PairRole role) const { return roles_[static_cast<std::size_t>(role)]; }
  // The dated pairs, in the order the run moves them.
  std::span<const DatedPair> dated_pairs() const { return dated_; }

  bool ib_cg = false;
  // Emptied at the start of each archive run; each archiving function adds its own.
  std::vector<KeptBackRow> kept_back;

 private:
  ArchiveControls() = default;
  void Assign(const ArchiveRoles& roles);
  PairControls Resolve(const PairControlNames& names) const;

  std::vector<std::unique_ptr<RowSet>> owned_;  // Create's
  std::vector<NamedRowSet> controls_;
  std::array<PairControls, kPairRoleCount> roles_;
  std::vector<DatedPair> dated_;
};

}  // namespace ys007
