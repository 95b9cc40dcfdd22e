/*
 * Keeps the window's row sets under their control names, either built here by Create or lent by
 * the caller through Borrow. Find and dw look both kinds up alike through controls_; owned_ is
 * filled by Create alone.
 */
#include "engine/archive_controls.h"

#include "platform/values/runtime_error.h"

namespace ys007 {

Result<std::unique_ptr<ArchiveControls>> ArchiveControls::Create(std::span<const ControlDefinition> controls,
                                                                 const Catalogue& catalogue) {
  std::unique_ptr<ArchiveControls> created(new ArchiveControls());
  for (const ControlDefinition& control : controls) {
    // A control without a data object gets no entry, so Find returns null for it.
    if (control.data_object.empty()) continue;
    const RowSetDefinition* definition = catalogue.Find(control.data_object);
    if (!definition) {
      return Status::NotFound("control " + control.name + ": no definition " + control.data_object +
                              " in the catalogue");
    }
    // Each row set has its own allocation, so the pointers in controls_ stay valid while owned_
    // grows.
    created->owned_.push_back(std::make_unique<RowSet>(*definition));
    created->controls_.push_back({control.name, created->owned_.back().get()});
  }
  return created;
}

std::unique_ptr<ArchiveControls> ArchiveControls::Borrow(std::vector<NamedRowSet> row_sets) {
  std::unique_ptr<ArchiveControls> borrowed(new ArchiveControls());
  borrowed->controls_ = std::move(row_sets);
  return borrowed;
}

RowSet* ArchiveControls::Find(int number) const {
  const std::string name = "dw_" + std::to_string(number);
  for (const NamedRowSet& control : controls_) {
    if (control.name == name) return control.row_set;
  }
  return nullptr;
}

// For callers that cannot go on without the control; Find lets them test for it.
RowSet& ArchiveControls::dw(int number) {
  RowSet* row_set = Find(number);
  if (!row_set) throw RuntimeError(RuntimeErrorCode::kNullObjectReference, "dw_" + std::to_string(number));
  return *row_set;
}

}  // namespace ys007
