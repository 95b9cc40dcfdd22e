/*
 * Keeps references between a window and its controls from dangling, whichever goes first: the
 * window clears its children's parent, and a forgotten control leaves both lists.
 */
#include "platform/runtime/window.h"

#include "platform/runtime/control.h"

namespace ys007 {

Window::~Window() {
  instance_data_.reset();
  for (Control* child : children_) child->parent_ = nullptr;
}

void Window::ForgetControl(const Control* control) {
  // Scripts may store one control at several positions, so the loop doesn't stop at the first
  // match.
  for (Control*& entry : control_array_) {
    if (entry == control) entry = nullptr;
  }
  std::erase(children_, control);
}

Control* Window::FindControl(std::string_view name) const {
  for (Control* control : control_array_) {
    if (control && control->name() == name) return control;
  }
  return nullptr;
}

}  // namespace ys007
