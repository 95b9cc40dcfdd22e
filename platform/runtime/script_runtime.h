// ScriptRuntime: what the runtime offers a module's code. A module reaches it
// through the RuntimeContext its functions receive; every call here runs the
// runtime's own code, whichever side of the module boundary makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/runtime/class_group.h"
#include "platform/runtime/control.h"
#include "platform/runtime/runtime_context.h"
#include "platform/values/status.h"
#include "platform/runtime/window.h"

namespace ys007 {

class ScriptRuntime {
 public:
  virtual ~ScriptRuntime() = default;

  // A module's registration function calls these, in this order, all with the
  // context it was given: OpenRegistration; ObtainGroupSlot, only while the
  // module has no slot yet; RegisterClassGroup with the slot and the address
  // of the registration value it was given; CloseRegistration.
  virtual void OpenRegistration(RuntimeContext& context) = 0;
  virtual std::uint32_t ObtainGroupSlot(RuntimeContext& context) = 0;
  virtual void RegisterClassGroup(RuntimeContext& context, std::uint32_t group_slot,
                                  const std::uintptr_t* registration_value) = 0;
  virtual void CloseRegistration(RuntimeContext& context) = 0;

  // The class group behind `group_slot`; null while it is not loaded.
  virtual const ClassGroup* FindClassGroup(std::uint32_t group_slot) const = 0;
  // Loads it. Fails when no module registered the slot or its library
  // container cannot be read.
  virtual Result<const ClassGroup*> LoadClassGroup(RuntimeContext& context, std::uint32_t group_slot) = 0;

  // A runtime error raised by a statement: recorded in context.errors; the
  // answer says whether execution goes on after the statement.
  virtual ErrorAnswer RaiseError(RuntimeContext& context, const RuntimeError& error) = 0;
  // A failure that ends the script whatever the answer would be (a failed
  // call): recorded in context.errors only.
  virtual void NoteFailure(RuntimeContext& context, const RuntimeError& error) = 0;

  // A control of `parent` as its definition declares it, with the attributes
  // of its class laid under the definition's; a row-set control holds a
  // row set of its definition. Fails when the class is unknown or the
  // definition cannot be found: the runtime cannot create the control.
  virtual Result<std::unique_ptr<Control>> CreateControl(RuntimeContext& context, Window& parent,
                                                         const ControlDefinition& definition) = 0;

  // The script `script_id` of the class `window` inherits from, run on
  // `window`: 1 when it ran to its end, 0 when a runtime error ended it,
  // nullopt when the ancestor has no script for it.
  virtual std::optional<std::int32_t> RunAncestorScript(RuntimeContext& context, Window& window,
                                                        std::uint16_t script_id) = 0;

  // close(window): runs the window's close script, then its destroy script,
  // and frees the window when the event that closed it has ended. Fails (and
  // sets context.error_flag) when the window is not open.
  virtual Status CloseWindow(RuntimeContext& context, Window& window) = 0;

  // Calls the script `script_id` of `target`'s class with `arguments`, as a
  // call by id: the script's result, or 1 when the class has no such script.
  virtual std::int32_t CallScript(RuntimeContext& context, ScriptObject& target, std::uint16_t script_id,
                                  const ArgumentFrame& arguments) = 0;
};

}  // namespace ys007
