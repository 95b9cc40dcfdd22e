#include "window/archive_window.h"

#include "engine/archive_run.h"
#include "frame/entry_table.h"
#include "platform/runtime/module_records.h"
#include "window/archive_window_state.h"

namespace ys007::archive_window {
namespace {

// The numbers the trace gives the calls by id of these scripts: the script id
// in the high byte, the call in the low one.
constexpr std::uint32_t kCreateAncestorCall = 0x0001;
constexpr std::uint32_t kDestroyAncestorCall = 0x0101;
constexpr std::uint32_t kOpenAncestorCall = 0x2501;

// The archiving functions as cb_1's clicked script calls them: by id on its
// window, through the script table, with the arguments in the argument frame.
// The run makes six calls, always in the same order, so the n-th call of a
// run is the call site 0x2100 + n (33 = 0x21 is the clicked event):
//
//   call site  call
//   2101       wf_ys007_013()
//   2102       wf_ys007_015()
//   2103-2106  wf_zzrq(dw_y, dw_m, col) for each dated pair of
//              archive_window_roles.cpp in its order: its live and history
//              controls and its date column
class FunctionsById final : public WindowFunctions {
 public:
  FunctionsById(ScriptFrame& frame, Window& window, const ArchiveWindowState& state)
      : frame_(frame), window_(window), state_(state) {}

  void wf_ys007_013() override { Call(entry_table::kWfYs007013, ArgumentFrame()); }
  void wf_ys007_015() override { Call(entry_table::kWfYs007015, ArgumentFrame()); }
  void wf_zzrq(const ArchiveControls::DatedPair& pair) override {
    ArgumentFrame arguments;
    arguments.PushObject(state_.Find(pair.controls.live.control));
    arguments.PushObject(state_.Find(pair.controls.history.control));
    arguments.Push(Value::Text(pair.date_column));
    Call(entry_table::kWfZzrq, arguments);
  }

 private:
  void Call(std::uint16_t script_id, const ArgumentFrame& arguments) {
    frame_.CallById(window_, script_id, arguments, std::uint32_t{kClickedEvent} << 8 | ++calls_);
  }

  ScriptFrame& frame_;
  Window& window_;
  const ArchiveWindowState& state_;
  std::uint32_t calls_ = 0;
};

}  // namespace

void Create(ScriptFrame& frame) {
  Window& window = frame.ThisWindow();
  if (!ArchiveWindowState::Of(window)) window.set_instance_data(std::make_unique<ArchiveWindowState>());
  ArchiveWindowState& state = *ArchiveWindowState::Of(window);
  frame.CallAncestor(window, kCreateEvent, kCreateAncestorCall);
  // A control the runtime cannot create ends create there; those made before it stay.
  for (const ControlDefinition& definition : frame.group().window.controls) {
    frame.CallSystemFunction("create " + definition.name, [&]() -> Status {
      Result<std::unique_ptr<Control>> control = frame.runtime().CreateControl(frame.context(), window, definition);
      if (!control.ok()) return control.status();
      state.controls.push_back({definition.name, std::move(control).value()});
      return Status::Ok();
    });
  }
  state.BindSteps();
  frame.Statement([&] {
    const std::size_t ancestor_entries = window.control_array().size();
    for (std::size_t k = 0; k < state.controls.size(); ++k) {
      const ValueCell index = frame.Local(Value::Integer(static_cast<std::int32_t>(ancestor_entries + k + 1)));
      window.SetControlArrayItem(ScriptFrame::ArrayIndex(index), state.controls[k].control.get());
    }
  });
}

void Destroy(ScriptFrame& frame) {
  Window& window = frame.ThisWindow();
  frame.CallAncestor(window, kDestroyEvent, kDestroyAncestorCall);
  ArchiveWindowState* state = ArchiveWindowState::Of(window);
  if (!state) return;
  state->steps.reset();
  for (ArchiveWindowState::ControlVariable& variable : state->controls) variable.control.reset();
}

void Open(ScriptFrame& frame) {
  Window& window = frame.ThisWindow();
  frame.CallAncestor(window, kOpenEvent, kOpenAncestorCall);
  frame.Statement([&] {
    Window& w_main = ScriptFrame::Use(frame.host().w_main(), "w_main");
    const HostGlobals& g = frame.host().globals();
    const ValueCell title = frame.Local(Concat(Concat(g.gs_title, g.gs_dq), Value::Text("数据转储")));
    w_main.SetTitle(CellStore::Read(title));
  });
  frame.SetEventResult();
}

void Close(ScriptFrame& frame) {
  frame.Statement([&] {
    Window& w_main = ScriptFrame::Use(frame.host().w_main(), "w_main");
    w_main.SetTitle(CellStore::Read(frame.Local(frame.host().globals().gs_title)));
  });
  frame.SetEventResult();
}

void UeHelp(ScriptFrame& frame) {
  frame.CallSystemFunction("f_open_help", [&] {
    frame.host().f_open_help(kHelpTopic);
    return Status::Ok();
  });
}

void Cb1Clicked(ScriptFrame& frame) {
  Control& button = frame.ThisControl();
  frame.Statement([&] {
    Window& window = ScriptFrame::ParentOf(button);
    ArchiveWindowState* state = ArchiveWindowState::Of(window);
    ArchiveControls& steps = ScriptFrame::Use(state ? state->steps.get() : nullptr, "the window's row-set controls");
    FunctionsById functions(frame, window, *state);
    RunArchive(steps, frame.host(), frame.host().globals().gs_yhssgsh, functions, frame.host().run_observer());
  });
  frame.SetEventResult();
}

void Cb2Clicked(ScriptFrame& frame) {
  Control& button = frame.ThisControl();
  frame.Statement([&] {
    Window& window = ScriptFrame::ParentOf(button);
    frame.CallSystemFunction("close", [&] { return frame.runtime().CloseWindow(frame.context(), window); });
  });
  frame.SetEventResult();
}

}  // namespace ys007::archive_window
