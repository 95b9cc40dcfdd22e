// ArchiveWindowState: the instance variables of the archive window
// w_ys007_001, kept by the window between its scripts.
//
// One variable per control, named as the control, in declaration order: null
// until create made the control and again after destroy. `steps` is what the
// archiving steps work on: the row sets of the row-set controls, ib_cg (false
// when the window is created) and the rows kept back since the last archive
// run began, each row set known by its role (archive_window_roles.h); it borrows the controls' row sets, so it goes before they do.
// The host may read ib_cg (Variable).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive_controls.h"
#include "platform/runtime/control.h"
#include "platform/runtime/window.h"
#include "window/archive_window_roles.h"

namespace ys007 {

class ArchiveWindowState final : public WindowInstanceData {
 public:
  struct ControlVariable {
    std::string name;
    std::unique_ptr<Control> control;
  };
  std::vector<ControlVariable> controls;
  std::unique_ptr<ArchiveControls> steps;

  // The variable `name` holds; null when it holds nothing.
  Control* Find(std::string_view name) const {
    for (const ControlVariable& v : controls) {
      if (v.name == name) return v.control.get();
    }
    return nullptr;
  }

  // `steps`, over the row sets of the row-set controls made so far.
  void BindSteps() {
    std::vector<ArchiveControls::NamedRowSet> row_sets;
    for (const ControlVariable& v : controls) {
      if (v.control && v.control->row_set()) row_sets.push_back({v.name, v.control->row_set()});
    }
    steps = ArchiveControls::Borrow(ArchiveWindowRoles(), std::move(row_sets));
  }

  std::optional<Value> Variable(std::string_view name) const override {
    if (name == "ib_cg" && steps) return Value::Boolean(steps->ib_cg);
    return std::nullopt;
  }

  // The instance variables of a window of the class; null before its create ran.
  static ArchiveWindowState* Of(const Window& window) {
    return static_cast<ArchiveWindowState*>(window.instance_data());
  }
};

}  // namespace ys007
