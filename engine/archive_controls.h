// ArchiveControls: the state of the archive window that the archiving steps
// work on: its row-set controls, each a row set bound to the definition the
// window definition (window/w_ys007_001.window) gives it, the instance
// variable `ib_cg` in which each archiving function reports its outcome to
// the run, and the rows the archiving functions kept back during the run.
//
// Which control holds which definition is the window definition's alone:
// the controls are whatever row-set controls it declares, known by their
// names (dw_1 ... dw_32; there are no dw_21 and dw_22), and the steps find
// each by the name the scripts use for it. The window owns one
// ArchiveControls from its create to its destroy.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/kept_back_row.h"
#include "platform/data/row_set.h"
#include "platform/runtime/window_definition.h"
#include "platform/values/status.h"

namespace ys007 {

class ArchiveControls {
 public:
  // A row-set control of the window: its name and the row set it holds.
  struct NamedRowSet {
    std::string name;  // dw_<n>
    RowSet* row_set;
  };

  // Builds a row set of its own for every row-set control of `controls` (a
  // window definition's, in declaration order) from `catalogue`, which must
  // outlive them; kNotFound when the catalogue lacks a control's definition.
  static Result<std::unique_ptr<ArchiveControls>> Create(std::span<const ControlDefinition> controls,
                                                         const Catalogue& catalogue);
  // The row sets of a window's row-set controls, borrowed: each must outlive
  // the ArchiveControls.
  static std::unique_ptr<ArchiveControls> Borrow(std::vector<NamedRowSet> row_sets);

  // The control dw_<number>. One the window has not got is a null object
  // reference (RuntimeError), as its instance variable would be.
  RowSet& dw(int number);
  // The control dw_<number>; null when the window has not got it.
  RowSet* Find(int number) const;

  bool ib_cg = false;
  // Emptied at the start of each archive run; each archiving function adds its own.
  std::vector<KeptBackRow> kept_back;

 private:
  ArchiveControls() = default;

  std::vector<std::unique_ptr<RowSet>> owned_;  // Create's
  std::vector<NamedRowSet> controls_;
};

}  // namespace ys007
