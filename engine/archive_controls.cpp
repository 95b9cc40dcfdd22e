#include "engine/archive_controls.h"

#include <cassert>

#include "platform/values/runtime_error.h"

namespace ys007 {

const std::array<ArchiveControls::Binding, ArchiveControls::kCount>& ArchiveControls::Bindings() {
  static const std::array<Binding, kCount> kBindings = {{
      {1, "d_ys007_dys002"},  {2, "d_ys007_dys002ls"},  {3, "d_ys007_dys005"},  {4, "d_ys007_dys005ls"},
      {5, "d_ys007_dys006"},  {6, "d_ys007_dys006ls"},  {7, "d_ys007_dys007"},  {8, "d_ys007_dys007ls"},
      {9, "d_ys007_dys012"},  {10, "d_ys007_dys012ls"}, {11, "d_ys007_dys013"}, {12, "d_ys007_dys013ls"},
      {13, "d_ys007_dys008"}, {14, "d_ys007_dys008ls"}, {15, "d_ys007_dys014"}, {16, "d_ys007_dys014ls"},
      {17, "d_ys007_dys015"}, {18, "d_ys007_dys015ls"}, {19, "d_ys007_dys016"}, {20, "d_ys007_dys016ls"},
      {23, "d_ys007_dys009"}, {24, "d_ys007_dys009ls"}, {25, "d_ys007_dys017"}, {26, "d_ys007_dys017ls"},
      {27, "d_ys007_dys018"}, {28, "d_ys007_dys018ls"}, {29, "d_ys007_dys020"}, {30, "d_ys007_dys020ls"},
      {31, "d_ys007_dys021"}, {32, "d_ys007_dys021ls"},
  }};
  return kBindings;
}

Result<std::unique_ptr<ArchiveControls>> ArchiveControls::Create(const Catalogue& catalogue) {
  std::unique_ptr<ArchiveControls> controls(new ArchiveControls());
  for (std::size_t i = 0; i < kCount; ++i) {
    const Binding& b = Bindings()[i];
    const RowSetDefinition* definition = catalogue.Find(b.definition);
    if (!definition) {
      return Status::NotFound("control dw_" + std::to_string(b.number) + ": no definition " +
                              std::string(b.definition) + " in the catalogue");
    }
    controls->owned_[i] = std::make_unique<RowSet>(*definition);
    controls->controls_[i] = controls->owned_[i].get();
  }
  return controls;
}

std::unique_ptr<ArchiveControls> ArchiveControls::Borrow(const std::array<RowSet*, kCount>& row_sets) {
  std::unique_ptr<ArchiveControls> controls(new ArchiveControls());
  controls->controls_ = row_sets;
  return controls;
}

RowSet& ArchiveControls::dw(int number) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (Bindings()[i].number != number) continue;
    if (!controls_[i]) throw RuntimeError(RuntimeErrorCode::kNullObjectReference, "dw_" + std::to_string(number));
    return *controls_[i];
  }
  assert(false && "the window has no such control");
  return *controls_[0];
}

}  // namespace ys007
