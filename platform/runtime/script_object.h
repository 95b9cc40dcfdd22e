// ScriptObject: an object of the runtime that scripts run on and refer to, a
// window or one of its controls.
//
// Every object has the name it was declared with and the number of its class,
// by which the runtime finds its scripts in the module's script table. Scripts
// reach objects only through references (ValueCell of type kObject, the
// current object of a call, a window's control array); a reference to an
// object that does not exist is null.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace ys007 {

class Control;
class Window;

class ScriptObject {
 public:
  ScriptObject(std::string name, std::uint16_t class_number) : name_(std::move(name)), class_number_(class_number) {}
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;
  virtual ~ScriptObject() = default;

  const std::string& name() const { return name_; }
  std::uint16_t class_number() const { return class_number_; }

  // The object as a window or as a control; null when it is the other kind.
  virtual Window* AsWindow() { return nullptr; }
  virtual Control* AsControl() { return nullptr; }

 private:
  std::string name_;
  std::uint16_t class_number_;
};

}  // namespace ys007
