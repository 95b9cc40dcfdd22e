/*
 * Runs the window's archiving functions as script statements. Each entry finds the window's steps,
 * the company and its own arguments inside the frame.Statement lambda, then hands them to the
 * engine function of the same name. Because the lookups sit inside the lambda too, an error they
 * raise ends the statement just as one from the engine does.
 */
#include "window/window_functions.h"

#include <string>

#include "engine/steps/claim_archiving.h"
#include "engine/steps/date_cutoff_transfer.h"
#include "engine/steps/invoice_archiving.h"
#include "engine/steps/voucher_archiving.h"
#include "window/archive_window_state.h"

namespace ys007::window_functions {
namespace {

// What the archiving steps work on, of the window the function runs on.
ArchiveControls& StepsOf(ScriptFrame& frame) {
  // Two cases give null here: no instance data yet, or instance data whose BindSteps has not run.
  ArchiveWindowState* state = ArchiveWindowState::Of(frame.ThisWindow());
  return ScriptFrame::Use(state ? state->steps.get() : nullptr, "the window's row-set controls");
}

// The row set of the row-set control passed as argument `n`.
RowSet& RowSetArgument(ScriptFrame& frame, std::size_t n, const char* name) {
  // An empty object and an object that is no control both reach Use as null, under the argument's
  // name.
  ScriptObject* object = CellStore::ReadObject(frame.Argument(n));
  Control& control = ScriptFrame::Use(object ? object->AsControl() : nullptr, name);
  if (!control.row_set()) throw RuntimeError(std::string(name) + ": " + control.name() + " is not a row-set control");
  return *control.row_set();
}

std::string TextArgument(ScriptFrame& frame, std::size_t n, const char* name) {
  const Value value = CellStore::Read(frame.Argument(n));
  // The null test comes first, so a null string is refused just as a number is.
  if (value.is_null() || value.kind() != ValueKind::kText) {
    throw RuntimeError(std::string(name) + ": a text is needed, not " + value.DebugString());
  }
  return value.text();
}

// The company whose rows the functions move: the signed-on user's, as the
// host contract has it.
Value Company(ScriptFrame& frame) { return frame.host().globals().gs_yhssgsh; }

}  // namespace

void wf_ys007_006(ScriptFrame& frame) {
  frame.Statement([&] {
    ys007::wf_ys007_006(StepsOf(frame), frame.host(), Company(frame), frame.host().run_observer());
  });
}

void wf_ys007_013(ScriptFrame& frame) {
  frame.Statement([&] { ys007::wf_ys007_013(StepsOf(frame), frame.host().sqlca(), Company(frame)); });
}

void wf_ys007_015(ScriptFrame& frame) {
  frame.Statement([&] { ys007::wf_ys007_015(StepsOf(frame), frame.host().sqlca(), Company(frame)); });
}

void wf_zzrq(ScriptFrame& frame) {
  // Arguments count from 1. All three are checked before the engine call, so a bad col stops the
  // transfer before it starts.
  frame.Statement([&] {
    ArchiveControls& steps = StepsOf(frame);
    RowSet& dw_y = RowSetArgument(frame, 1, "dw_y");
    RowSet& dw_m = RowSetArgument(frame, 2, "dw_m");
    const std::string col = TextArgument(frame, 3, "col");
    ys007::wf_zzrq(steps, frame.host(), Company(frame), dw_y, dw_m, col, frame.host().run_observer());
  });
}

}  // namespace ys007::window_functions
