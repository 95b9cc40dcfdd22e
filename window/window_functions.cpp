#include "window/window_functions.h"

#include <string>

#include "window/archive_window_state.h"

namespace ys007::window_functions {
namespace {

// The numbers the trace gives these calls: the script id in the high byte.
constexpr std::uint32_t kWfYs007006Call = 0x7901;
constexpr std::uint32_t kWfYs007013Call = 0x7A01;
constexpr std::uint32_t kWfYs007015Call = 0x7B01;
constexpr std::uint32_t kWfZzrqCall = 0x7C01;

// What the archiving steps work on, of the window the function runs on.
ArchiveControls& StepsOf(ScriptFrame& frame) {
  ArchiveWindowState* state = ArchiveWindowState::Of(frame.ThisWindow());
  return ScriptFrame::Use(state ? state->steps.get() : nullptr, "the window's DataWindow controls");
}

// The row set of the DataWindow control passed as argument `n`.
RowSet& DataWindowArgument(ScriptFrame& frame, std::size_t n, const char* name) {
  ScriptObject* object = CellStore::ReadObject(frame.Argument(n));
  Control& control = ScriptFrame::Use(object ? object->AsControl() : nullptr, name);
  if (!control.row_set()) throw RuntimeError(std::string(name) + ": " + control.name() + " is not a DataWindow control");
  return *control.row_set();
}

std::string TextArgument(ScriptFrame& frame, std::size_t n, const char* name) {
  const Value value = CellStore::Read(frame.Argument(n));
  if (value.is_null() || value.kind() != ValueKind::kText) {
    throw RuntimeError(std::string(name) + ": a text is needed, not " + value.DebugString());
  }
  return value.text();
}

// Stands for a step this build does not have. It takes what the step would
// take, so that the slot already reads and checks the step's arguments.
template <class... Uses>
[[noreturn]] void NotBuiltYet(ScriptFrame& frame, std::uint32_t call_site, const char* function, const Uses&...) {
  frame.FailedCall(call_site, RuntimeError(std::string(function) + " is not built yet"));
}

}  // namespace

void wf_ys007_006(ScriptFrame& frame) {
  frame.Statement([&] {
    ArchiveControls& steps = StepsOf(frame);
    NotBuiltYet(frame, kWfYs007006Call, "wf_ys007_006", steps);
  });
}

void wf_ys007_013(ScriptFrame& frame) {
  frame.Statement([&] {
    ArchiveControls& steps = StepsOf(frame);
    NotBuiltYet(frame, kWfYs007013Call, "wf_ys007_013", steps);
  });
}

void wf_ys007_015(ScriptFrame& frame) {
  frame.Statement([&] {
    ArchiveControls& steps = StepsOf(frame);
    NotBuiltYet(frame, kWfYs007015Call, "wf_ys007_015", steps);
  });
}

void wf_zzrq(ScriptFrame& frame) {
  frame.Statement([&] {
    ArchiveControls& steps = StepsOf(frame);
    RowSet& dw_y = DataWindowArgument(frame, 1, "dw_y");
    RowSet& dw_m = DataWindowArgument(frame, 2, "dw_m");
    const std::string col = TextArgument(frame, 3, "col");
    NotBuiltYet(frame, kWfZzrqCall, "wf_zzrq", steps, dw_y, dw_m, col);
  });
}

}  // namespace ys007::window_functions
