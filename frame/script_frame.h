// The script frame: how every script of the module is entered and left.
//
//   1. Entry: the runtime's call depth goes up by one, the script is linked
//      into the context's chain of active frames, and the module's class
//      group is found through its group slot, the runtime loading it when it
//      is not loaded yet.
//   2. The body runs, statement by statement (Statement). Values pass through
//      cells (platform/values/value_cell.h); the frame's locals are cells it holds.
//   3. Exit, however the body ended: call depth and frame chain are restored
//      to what they were on entry and the locals are released. The result is
//      1 when the body ran to its end and 0 when a runtime error ended it.
//
// Runtime errors:
//
//   what happens                               the frame's reaction
//   a statement raises a RuntimeError (a null  hands it to the runtime; when the
//   reference, a null or low array index, a    runtime answers "continue" the rest
//   parent that cannot be found, a row-set     of that statement is skipped and
//   operation the runtime cannot perform)      the next one runs; otherwise the
//                                              script ends with 0
//   a call by id (an ancestor's script, a      the trace line "*** WE HAVE A
//   window function) ends with 0, or cannot   PROBLEM HERE. Error = <call site>
//   be made                                    ***" when the trace is on, then
//                                              the script ends with 0
//   a system or host function fails, or the    the script ends with 0
//   runtime's error flag is set after it
//
// Whatever a statement had opened is undone by its own RAII guards while the
// error unwinds (the archive run rolls back its transaction). Nothing leaves
// RunScript as an exception. A frame belongs to one call on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/class_group.h"
#include "platform/runtime/control.h"
#include "platform/runtime/host_application.h"
#include "platform/runtime/runtime_context.h"
#include "platform/runtime/script_runtime.h"
#include "platform/values/value_cell.h"
#include "platform/runtime/window.h"

namespace ys007 {

class ScriptFrame {
 public:
  ScriptFrame(RuntimeContext& context, ScriptIdentity script);
  ~ScriptFrame();
  ScriptFrame(const ScriptFrame&) = delete;
  ScriptFrame& operator=(const ScriptFrame&) = delete;

  RuntimeContext& context() { return context_; }
  ScriptRuntime& runtime() { return context_.runtime; }
  HostApplication& host() { return context_.host; }
  // The module's class group; found on entry.
  const ClassGroup& group() const { return *group_; }

  // The object the script runs on, as the window or the control it must be;
  // a null object reference otherwise.
  Window& ThisWindow();
  Control& ThisControl();
  // Argument `n` of the call, counted from 1.
  ValueCell Argument(std::size_t n) const;

  // A local holding `value` until the frame ends.
  ValueCell Local(Value value) { return locals_.Hold(std::move(value)); }

  // Runs one statement (see the table above).
  template <class F>
  void Statement(F&& statement) {
    try {
      std::forward<F>(statement)();
    } catch (const RuntimeError& error) {
      Raise(error);
    } catch (const std::exception& error) {
      Raise(RuntimeError(error.what()));
    }
  }

  // The checks a statement makes before it uses a reference or an index;
  // each raises its runtime error, for the enclosing Statement.
  template <class T>
  static T& Use(T* reference, std::string_view what) {
    if (!reference) throw RuntimeError(RuntimeErrorCode::kNullObjectReference, std::string(what));
    return *reference;
  }
  static Window& ParentOf(ScriptObject& object);
  static std::size_t ArrayIndex(const ValueCell& index);

  // Ends the script after a call by id that answered 0 or could not be made:
  // `call_site` is the number the trace line gives the call.
  [[noreturn]] void FailedCall(std::uint32_t call_site, const RuntimeError& why);
  // Runs an ancestor's script for the event `script_id` on `window`, a call
  // by id at `call_site`; an ancestor without that script is no failure.
  void CallAncestor(Window& window, std::uint16_t script_id, std::uint32_t call_site);
  // Calls the script `script_id` of `target`'s class by id, with `arguments`
  // in the argument frame: a window function. One that ends with 0 ends this
  // script at `call_site`.
  void CallById(ScriptObject& target, std::uint16_t script_id, const ArgumentFrame& arguments,
                std::uint32_t call_site);

  // A system or host function call: `call` returns its Status (or throws a
  // RuntimeError); a failure, or the error flag set afterwards, ends the script.
  void CallSystemFunction(std::string_view what, const std::function<Status()>& call);

  // Sets the event's result: message's long result field, or 0 without a message.
  void SetEventResult();

  // Finds the class group through `group_slot` (entry step 1); false, with the
  // failure noted, when the runtime cannot load it.
  bool FindClassGroup(std::uint32_t group_slot);

  // Thrown to end the script with 0; only RunScript catches it.
  struct Ended {};

 private:
  void Raise(const RuntimeError& error);
  [[noreturn]] void End(const RuntimeError& why);

  RuntimeContext& context_;
  const int entry_depth_;
  const ActiveFrame* const entry_frames_;
  ActiveFrame active_;
  const ClassGroup* group_ = nullptr;
  CellStore locals_;
};

// The trace line of a failed call at `call_site`.
std::string TraceLine(std::uint32_t call_site);

// Runs `body` as the script `script` in a new frame on `context`: 1 when it
// ran to its end, 0 when a runtime error ended it. Never throws.
std::int32_t RunScript(RuntimeContext& context, std::uint32_t group_slot, ScriptIdentity script,
                       const std::function<void(ScriptFrame&)>& body) noexcept;

}  // namespace ys007
