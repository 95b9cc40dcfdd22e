// Control: a control of a window: a command button, a group box, or a
// row-set control, which holds the row set of its definition.
//
// The runtime creates controls for a window's create script, which keeps them
// in its instance variables; destroying a control (its owner letting go of
// it) also clears the window's control array entries that refer to it. A
// control whose window is gone before it has no parent any more.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/attributes.h"
#include "platform/data/row_set.h"
#include "platform/runtime/script_object.h"

namespace ys007 {

class Control final : public ScriptObject {
 public:
  // `row_set` is a row-set control's row set and null for other controls.
  Control(std::string name, std::uint16_t class_number, std::string class_name, Attributes attributes,
          Window& parent, std::unique_ptr<RowSet> row_set);
  ~Control() override;

  Control* AsControl() override { return this; }

  const std::string& class_name() const { return class_name_; }
  const Attributes& attributes() const { return attributes_; }
  // The window that holds the control; null once that window is gone.
  Window* parent() const { return parent_; }

  // The row set of a row-set control; null for any other control.
  RowSet* row_set() const { return row_set_.get(); }

 private:
  friend class Window;  // which lets go of the controls it outlives

  std::string class_name_;
  Attributes attributes_;
  Window* parent_;
  std::unique_ptr<RowSet> row_set_;
};

}  // namespace ys007
