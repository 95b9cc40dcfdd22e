/*
 * Runs a script body inside a frame and turns every way it can end into 1 or 0. RunScript builds
 * the frame, finds the class group and calls the body, whose statements reach objects, arguments
 * and other scripts through the frame. Errors take two routes: Raise asks the runtime whether to
 * go on with the next statement, while End and FailedCall note the failure and throw Ended without
 * asking. Ended passes through Statement's handlers, since it is no std::exception, and stops in
 * RunScript.
 */
#include "frame/script_frame.h"

#include <cstdio>
#include <exception>

namespace ys007 {

ScriptFrame::ScriptFrame(RuntimeContext& context, ScriptIdentity script)
    : context_(context), entry_depth_(context.call_depth), entry_frames_(context.frames), active_{context.frames, script} {
  ++context_.call_depth;
  // The chain holds the address of active_, so a frame must stay where it was built.
  context_.frames = &active_;
}

ScriptFrame::~ScriptFrame() {
  context_.frames = entry_frames_;
  // The saved depth is put back instead of counting down, so a count left unbalanced by the body
  // does not outlive the frame.
  context_.call_depth = entry_depth_;
}

bool ScriptFrame::FindClassGroup(std::uint32_t group_slot) {
  group_ = runtime().FindClassGroup(group_slot);
  if (group_) return true;
  Result<const ClassGroup*> loaded = runtime().LoadClassGroup(context_, group_slot);
  if (!loaded.ok()) {
    runtime().NoteFailure(context_, RuntimeError("the module's class group cannot be loaded: " + loaded.status().message()));
    // group_ is still null here and group() would dereference it, so RunScript returns before the
    // body runs.
    return false;
  }
  group_ = *loaded;
  return true;
}

Window& ScriptFrame::ThisWindow() {
  Window* window = context_.current_object ? context_.current_object->AsWindow() : nullptr;
  return Use(window, "the window the script runs on");
}

Control& ScriptFrame::ThisControl() {
  Control* control = context_.current_object ? context_.current_object->AsControl() : nullptr;
  return Use(control, "the control the script runs on");
}

ValueCell ScriptFrame::Argument(std::size_t n) const {
  return context_.arguments ? context_.arguments->argument(n) : ValueCell{};
}

Window& ScriptFrame::ParentOf(ScriptObject& object) {
  Control* control = object.AsControl();
  Window* parent = control ? control->parent() : nullptr;
  // An object that is no control and a control without a window end in the same error.
  if (!parent) throw RuntimeError(RuntimeErrorCode::kParentNotFound, object.name() + " is in no window");
  return *parent;
}

std::size_t ScriptFrame::ArrayIndex(const ValueCell& index) {
  const Value value = CellStore::Read(index);
  if (index.is_null() || index.type == CellType::kObject) {
    throw RuntimeError(RuntimeErrorCode::kNullArrayIndex, "the index is null");
  }
  if (value.kind() != ValueKind::kInteger) throw RuntimeError("an array index must be an integer");
  // Tested before the cast, which would turn -1 into a huge index. An index of 3 comes back as 3,
  // still counted from 1, and the upper bound is left to the caller.
  if (value.integer() < 1) {
    throw RuntimeError(RuntimeErrorCode::kIndexBelowOne, "index " + std::to_string(value.integer()));
  }
  return static_cast<std::size_t>(value.integer());
}

void ScriptFrame::Raise(const RuntimeError& error) {
  // Returning normally is what lets Statement go on to the next one.
  if (runtime().RaiseError(context_, error) != ErrorAnswer::kContinue) throw Ended{};
}

void ScriptFrame::End(const RuntimeError& why) {
  runtime().NoteFailure(context_, why);
  throw Ended{};
}

std::string TraceLine(std::uint32_t call_site) {
  char hex[16];
  // The call site is printed in upper-case hexadecimal without padding: 26 gives "1A".
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(call_site));
  return std::string("*** WE HAVE A PROBLEM HERE. Error = ") + hex + " ***";
}

void ScriptFrame::FailedCall(std::uint32_t call_site, const RuntimeError& why) {
  runtime().NoteFailure(context_, why);
  if (context_.trace) context_.trace(TraceLine(call_site));
  throw Ended{};
}

void ScriptFrame::CallAncestor(Window& window, std::uint16_t script_id, std::uint32_t call_site) {
  std::optional<std::int32_t> result = runtime().RunAncestorScript(context_, window, script_id);
  // An empty result means the ancestor has no such script; a result other than 1 is a failure.
  if (result && *result != 1) {
    FailedCall(call_site, RuntimeError("the script " + std::to_string(script_id) + " of " + window.ancestor() +
                                       ", the ancestor of " + window.name() + ", ended with a runtime error"));
  }
}

void ScriptFrame::CallById(ScriptObject& target, std::uint16_t script_id, const ArgumentFrame& arguments,
                           std::uint32_t call_site) {
  if (runtime().CallScript(context_, target, script_id, arguments) != 1) {
    FailedCall(call_site, RuntimeError("the script " + std::to_string(script_id) + " of " + target.name() +
                                       " ended with a runtime error"));
  }
}

void ScriptFrame::CallSystemFunction(std::string_view what, const std::function<Status()>& call) {
  Status status;
  try {
    status = call();
  } catch (const RuntimeError& error) {
    // Caught here, the error never reaches Statement, so the runtime is not offered the choice to
    // continue.
    End(error);
  }
  if (!status.ok()) End(RuntimeError(std::string(what) + ": " + status.message()));
  // A call may report success and still leave the flag set, so both are tested.
  if (context_.error_flag) End(RuntimeError(std::string(what) + " failed"));
}

void ScriptFrame::SetEventResult() {
  const Message* message = host().message();
  context_.event_result = message ? message->long_result : 0;
}

std::int32_t RunScript(RuntimeContext& context, std::uint32_t group_slot, ScriptIdentity script,
                       const std::function<void(ScriptFrame&)>& body) noexcept {
  // Built outside the try block, the frame is still linked in the chain while the handlers below
  // note a failure.
  ScriptFrame frame(context, script);
  try {
    if (!frame.FindClassGroup(group_slot)) return 0;
    body(frame);
    return 1;
  } catch (const ScriptFrame::Ended&) {
    // Nothing is noted here, because whoever threw Ended had already handed the error to the
    // runtime.
    return 0;
  } catch (const RuntimeError& error) {
    // Raised outside any statement: there is no statement to skip.
    context.runtime.NoteFailure(context, error);
    return 0;
  } catch (const std::exception& error) {
    context.runtime.NoteFailure(context, RuntimeError(error.what()));
    return 0;
  } catch (...) {
    // Without this handler a foreign exception would leave a noexcept function and terminate the
    // process.
    context.runtime.NoteFailure(context, RuntimeError("an unknown failure ended the script"));
    return 0;
  }
}

}  // namespace ys007
