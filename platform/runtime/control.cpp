/*
 * Ties a control to its window's list of children: the constructor enters it there, and the
 * destructor has the window forget it unless the window went first.
 */
#include "platform/runtime/control.h"

#include "platform/runtime/window.h"

namespace ys007 {

Control::Control(std::string name, std::uint16_t class_number, std::string class_name, Attributes attributes,
                 Window& parent, std::unique_ptr<RowSet> row_set)
    : ScriptObject(std::move(name), class_number),
      class_name_(std::move(class_name)),
      attributes_(std::move(attributes)),
      parent_(&parent),
      row_set_(std::move(row_set)) {
  parent.children_.push_back(this);
}

Control::~Control() {
  if (parent_) parent_->ForgetControl(this);
}

}  // namespace ys007
