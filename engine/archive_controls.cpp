/*
 * Connects the roles the archiving steps ask for with row sets, using control names as the link.
 * Create builds and owns the row sets while Borrow takes the caller's; both fill controls_ first
 * and then let Assign resolve the names against it. A name without a match is stored with a null
 * row set and raises an error only when Pair needs that side.
 */
#include "engine/archive_controls.h"

#include "platform/values/runtime_error.h"

namespace ys007 {
namespace {

RowSet& Use(const ArchiveControls::PairSide& side) {
  if (!side.row_set) throw RuntimeError(RuntimeErrorCode::kNullObjectReference, side.control);
  return *side.row_set;
}

}  // namespace

Result<std::unique_ptr<ArchiveControls>> ArchiveControls::Create(const ArchiveRoles& roles,
                                                                 std::span<const ControlDefinition> controls,
                                                                 const Catalogue& catalogue) {
  std::unique_ptr<ArchiveControls> created(new ArchiveControls());
  for (const ControlDefinition& control : controls) {
    // A control without a data object gets no row set, so a role that names it ends up with a null
    // side.
    if (control.data_object.empty()) continue;
    const RowSetDefinition* definition = catalogue.Find(control.data_object);
    if (!definition) {
      return Status::NotFound("control " + control.name + ": no definition " + control.data_object +
                              " in the catalogue");
    }
    // Each row set is allocated separately, so the pointer kept in controls_ stays valid when
    // owned_ grows.
    created->owned_.push_back(std::make_unique<RowSet>(*definition));
    created->controls_.push_back({control.name, created->owned_.back().get()});
  }
  created->Assign(roles);
  return created;
}

std::unique_ptr<ArchiveControls> ArchiveControls::Borrow(const ArchiveRoles& roles,
                                                         std::vector<NamedRowSet> row_sets) {
  std::unique_ptr<ArchiveControls> borrowed(new ArchiveControls());
  borrowed->controls_ = std::move(row_sets);
  borrowed->Assign(roles);
  return borrowed;
}

ArchiveControls::TablePair ArchiveControls::Pair(const PairControls& controls) {
  return {Use(controls.live), Use(controls.history)};
}

// A role assigned twice keeps the last pair, and one not assigned keeps empty names and null row
// sets. Dated pairs are appended in the given order, so a second call on the same object would
// list them twice.
void ArchiveControls::Assign(const ArchiveRoles& roles) {
  for (const RoleAssignment& assignment : roles.pairs) {
    roles_[static_cast<std::size_t>(assignment.role)] = Resolve(assignment.controls);
  }
  for (const DatedPairAssignment& assignment : roles.dated) {
    dated_.push_back({Resolve(assignment.controls), std::string(assignment.date_column)});
  }
}

ArchiveControls::PairControls ArchiveControls::Resolve(const PairControlNames& names) const {
  // Names must match exactly, and the first control wins when two share a name. The name is kept
  // even without a match, so that the later error can tell which control is absent.
  auto side = [this](std::string_view name) {
    PairSide found{std::string(name)};
    for (const NamedRowSet& control : controls_) {
      if (control.name == name) {
        found.row_set = control.row_set;
        break;
      }
    }
    return found;
  };
  return {side(names.live), side(names.history)};
}

}  // namespace ys007
