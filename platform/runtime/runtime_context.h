// RuntimeContext: the runtime's state for one thread, handed to every script
// the thread runs (the `runtime_context` of a ScriptFunction).
//
//   field            kept by             meaning
//   call_depth       the script frame    scripts running on this thread
//   frames           the script frame    the running scripts, innermost first
//   arguments        the runtime         the argument frame of the current call
//   current_object   the runtime         the object the current script runs on
//   event_result     the script          an event's 32-bit result, for the
//                                        runtime to hand its trigger
//   error_flag       the runtime         set when a system function failed
//   error_answer     the host            whether execution continues after a
//                                        statement that raised a runtime error
//   trace            the host            receives trace lines; empty: no trace
//   errors           the runtime         every runtime error since the
//                                        outermost call of the thread began
//
// A context belongs to one thread and is used by one script at a time; it
// lives as long as the runtime that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/values/runtime_error.h"
#include "platform/values/value_cell.h"

namespace ys007 {

class HostApplication;
class ScriptObject;
class ScriptRuntime;

enum class ErrorAnswer { kContinue, kEnd };

struct ScriptIdentity {
  std::uint16_t class_number = 0;
  std::uint16_t script_id = 0;
};

// One running script, linked to the script that called it.
struct ActiveFrame {
  const ActiveFrame* caller = nullptr;
  ScriptIdentity script;
};

// The arguments of one call, in cells, numbered from 1.
class ArgumentFrame {
 public:
  void Push(Value value) { cells_.push_back(store_.Hold(std::move(value))); }
  void PushObject(ScriptObject* object) { cells_.push_back(CellStore::Refer(object)); }

  std::int32_t count() const { return static_cast<std::int32_t>(cells_.size()); }
  // Argument `n`; a null object reference when the caller passed fewer.
  ValueCell argument(std::size_t n) const { return n >= 1 && n <= cells_.size() ? cells_[n - 1] : ValueCell{}; }

 private:
  CellStore store_;
  std::vector<ValueCell> cells_;
};

struct RuntimeContext {
  RuntimeContext(ScriptRuntime& runtime_in, HostApplication& host_in) : runtime(runtime_in), host(host_in) {}
  RuntimeContext(const RuntimeContext&) = delete;
  RuntimeContext& operator=(const RuntimeContext&) = delete;

  ScriptRuntime& runtime;
  HostApplication& host;

  int call_depth = 0;
  const ActiveFrame* frames = nullptr;
  const ArgumentFrame* arguments = nullptr;
  ScriptObject* current_object = nullptr;
  std::int32_t event_result = 0;
  bool error_flag = false;

  ErrorAnswer error_answer = ErrorAnswer::kEnd;
  std::function<void(std::string_view line)> trace;

  std::vector<RuntimeError> errors;
};

}  // namespace ys007
