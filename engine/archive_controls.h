// ArchiveControls: the state of the archive window that the archiving steps
// work on: its thirty hidden row-set controls, each a row set bound to its
// fixed definition, the instance variable `ib_cg` in which each archiving
// function reports its outcome to the run, and the rows the archiving
// functions kept back during the run.
//
// The window owns one ArchiveControls from its create to its destroy. The
// controls are numbered as the window numbers them: dw_1 to dw_20 and dw_23
// to dw_32 (21 and 22 do not exist).
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/kept_back_row.h"
#include "platform/data/row_set.h"
#include "platform/values/status.h"

namespace ys007 {

class ArchiveControls {
 public:
  // Which definition each control holds, in declaration order.
  struct Binding {
    int number;                   // n of dw_n
    std::string_view definition;  // d_ys007_dys...
  };
  static constexpr std::size_t kCount = 30;
  static const std::array<Binding, kCount>& Bindings();

  // Builds thirty controls of its own from `catalogue`, which must outlive
  // them; kNotFound when the catalogue lacks a definition.
  static Result<std::unique_ptr<ArchiveControls>> Create(const Catalogue& catalogue);
  // The row sets of a window's own row-set controls, in the order of
  // Bindings(), borrowed: each must outlive the ArchiveControls, and is null
  // where the window has no such control (yet).
  static std::unique_ptr<ArchiveControls> Borrow(const std::array<RowSet*, kCount>& row_sets);

  // The control dw_<number>. A control that is null is a null object
  // reference (RuntimeError); a number the window does not have is a
  // programming error.
  RowSet& dw(int number);

  bool ib_cg = false;
  // Emptied at the start of each archive run; each archiving function adds its own.
  std::vector<KeptBackRow> kept_back;

 private:
  ArchiveControls() = default;

  std::array<std::unique_ptr<RowSet>, kCount> owned_;  // Create's
  std::array<RowSet*, kCount> controls_{};
};

}  // namespace ys007
