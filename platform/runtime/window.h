// Window: a window of the runtime: the module's window, or a host's window
// such as the main frame.
//
// A window has a title (a text that may be null), its attributes, and the
// control array `Control`, in which scripts store references to its controls
// (numbered from 1 there; entry 0 here). It owns the instance data that its
// class's scripts keep between calls (their instance variables); the window
// destroys that data before anything else of its own, so controls held there
// still find the window when they go. Controls that outlive the window (held
// by someone else) lose their parent.
//
// Title changes can be watched (a host shows them); a window is used from one
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/attributes.h"
#include "platform/runtime/script_object.h"
#include "platform/values/value.h"

namespace ys007 {

class Control;

// The instance variables of a window class, as its module defines them.
class WindowInstanceData {
 public:
  virtual ~WindowInstanceData() = default;

  // The value of the instance variable `name`, as the host reads a window's
  // variables from outside its scripts; nullopt when the class has no
  // variable of that name that holds a value.
  virtual std::optional<Value> Variable(std::string_view name) const = 0;
};

class Window final : public ScriptObject {
 public:
  // The title starts as the attributes' text (null when they have none).
  Window(std::string name, std::uint16_t class_number, std::string ancestor, Attributes attributes)
      : ScriptObject(std::move(name), class_number),
        ancestor_(std::move(ancestor)),
        attributes_(std::move(attributes)),
        title_(attributes_.text ? Value::Text(*attributes_.text) : Value::Null(ValueKind::kText)) {}
  ~Window() override;

  Window* AsWindow() override { return this; }

  // The class the window's class inherits from; empty for none.
  const std::string& ancestor() const { return ancestor_; }
  const Attributes& attributes() const { return attributes_; }

  const Value& title() const { return title_; }
  void SetTitle(Value title) {
    title_ = std::move(title);
    if (on_title_change_) on_title_change_(title_);
  }
  // Called after every SetTitle with the new title.
  void WatchTitle(std::function<void(const Value&)> on_change) { on_title_change_ = std::move(on_change); }

  // The control array; entries are null where nothing was stored or the
  // control was destroyed.
  const std::vector<Control*>& control_array() const { return control_array_; }
  // Stores `control` at `position`, counted from 1, growing the array with nulls.
  void SetControlArrayItem(std::size_t position, Control* control) {
    if (control_array_.size() < position) control_array_.resize(position, nullptr);
    control_array_[position - 1] = control;
  }
  // Clears the entries that refer to `control` (a control being destroyed).
  void ForgetControl(const Control* control);
  // The first control of the array with this name, or null.
  Control* FindControl(std::string_view name) const;

  WindowInstanceData* instance_data() const { return instance_data_.get(); }
  void set_instance_data(std::unique_ptr<WindowInstanceData> data) { instance_data_ = std::move(data); }

 private:
  friend class Control;  // which makes itself a child of its window

  std::string ancestor_;
  Attributes attributes_;
  Value title_;
  std::function<void(const Value&)> on_title_change_;
  std::vector<Control*> control_array_;
  std::vector<Control*> children_;  // every living control made with this window as its parent
  std::unique_ptr<WindowInstanceData> instance_data_;
};

}  // namespace ys007
