// The module's C boundary: the thirteen functions the module exports, and the
// tables its registration hands the runtime. Nothing else is exported (the
// version script module.map keeps every other symbol local), and no exception
// leaves a function of this file.
//
//   export                       what it is
//   DllMain                      the entry function; answers 1 for every reason
//   getVtableInfo_w_ys007_001    the registration function
//   __fn_813_<class>_<id>        one per script of the script table
//
// The group slot is the module's only state: obtained from the runtime by the
// first registration, kept for as long as the module stays loaded. Runtimes
// on several threads of one process (companies archived side by side) load
// the module once between them and may register at the same moment, so the
// first registration obtains it under a lock and every script reads it
// atomically.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "frame/entry_table.h"
#include "frame/script_frame.h"
#include "platform/runtime/module_records.h"
#include "platform/runtime/runtime_context.h"
#include "platform/runtime/script_runtime.h"
#include "window/archive_window.h"
#include "window/window_functions.h"

#if defined(_WIN32)
#define YS007_EXPORT extern "C" __declspec(dllexport)
#else
#define YS007_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace ys007;
using namespace ys007::entry_table;

std::mutex registration_mutex;
std::atomic<std::uint32_t> group_slot{kNoGroupSlot};  // set once, under registration_mutex

std::int32_t Enter(void* runtime_context, std::uint16_t class_number, std::uint16_t script_id,
                   void (*body)(ScriptFrame&)) noexcept {
  if (!runtime_context) return 0;
  return RunScript(*static_cast<RuntimeContext*>(runtime_context), group_slot.load(), {class_number, script_id}, body);
}

}  // namespace

YS007_EXPORT std::int32_t __fn_813_32770_120(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kUeHelp, &archive_window::UeHelp);
}
YS007_EXPORT std::int32_t __fn_813_32770_121(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007006, &window_functions::wf_ys007_006);
}
YS007_EXPORT std::int32_t __fn_813_32770_122(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007013, &window_functions::wf_ys007_013);
}
YS007_EXPORT std::int32_t __fn_813_32770_123(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007015, &window_functions::wf_ys007_015);
}
YS007_EXPORT std::int32_t __fn_813_32770_124(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfZzrq, &window_functions::wf_zzrq);
}
YS007_EXPORT std::int32_t __fn_813_32770_0(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kCreateEvent, &archive_window::Create);
}
YS007_EXPORT std::int32_t __fn_813_32770_1(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kDestroyEvent, &archive_window::Destroy);
}
YS007_EXPORT std::int32_t __fn_813_32770_23(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kCloseEvent, &archive_window::Close);
}
YS007_EXPORT std::int32_t __fn_813_32770_37(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kOpenEvent, &archive_window::Open);
}
YS007_EXPORT std::int32_t __fn_813_32778_33(void* context, std::int32_t) {
  return Enter(context, kCb1Class, kClickedEvent, &archive_window::Cb1Clicked);
}
YS007_EXPORT std::int32_t __fn_813_32782_33(void* context, std::int32_t) {
  return Enter(context, kCb2Class, kClickedEvent, &archive_window::Cb2Clicked);
}

namespace {

const ScriptEntry kScriptTable[] = {
    {kUeHelp, &__fn_813_32770_120},       {kWfYs007006, &__fn_813_32770_121}, {kWfYs007013, &__fn_813_32770_122},
    {kWfYs007015, &__fn_813_32770_123},   {kWfZzrq, &__fn_813_32770_124},     {kCreateEvent, &__fn_813_32770_0},
    {kDestroyEvent, &__fn_813_32770_1},   {kCloseEvent, &__fn_813_32770_23},  {kOpenEvent, &__fn_813_32770_37},
    {kClickedEvent, &__fn_813_32778_33},  {kClickedEvent, &__fn_813_32782_33},
};
static_assert(std::size(kScriptTable) == 11);

// The class records and the zero that ends them, laid out as one block.
struct ClassRecordList {
  ClassRecord records[kClassCount];
  std::uint32_t end;
};

constexpr ClassRecordList MakeClassRecords() {
  ClassRecordList list{};
  int n = 0;
  auto add = [&](std::uint16_t class_number, std::uint32_t first_entry, std::uint32_t next_entry) {
    list.records[n++] = {class_number, 0, next_entry - first_entry, first_entry, next_entry, 0};
  };
  add(kWindowClass, 1, 10);
  add(kCb1Class, 10, 11);
  add(kCb2Class, 11, 12);
  add(kDw1Class, 12, 12);
  for (std::uint16_t c = kFirstDwClass; c <= kLastDwClass; ++c) add(c, 12, 12);
  add(kGb1Class, 12, 12);
  list.end = 0;
  return list;
}

constexpr ClassRecordList kClassRecords = MakeClassRecords();
static_assert(kClassRecords.records[kClassCount - 1].class_number == kGb1Class, "34 class records, gb_1 last");

const RegistrationRecord kRegistration = {kScriptTable, &kClassRecords};

}  // namespace

YS007_EXPORT std::int32_t DllMain(void* /*module*/, std::uint32_t /*reason*/, void* /*reserved*/) { return 1; }

YS007_EXPORT std::int32_t getVtableInfo_w_ys007_001(void* runtime_context, std::uintptr_t registration_value,
                                                    const void** result) {
  if (!runtime_context || !result) return 0;
  try {
    RuntimeContext& context = *static_cast<RuntimeContext*>(runtime_context);
    ScriptRuntime& runtime = context.runtime;
    runtime.OpenRegistration(context);
    *result = &kRegistration;
    {
      std::lock_guard lock(registration_mutex);
      if (group_slot.load() == kNoGroupSlot) group_slot.store(runtime.ObtainGroupSlot(context));
    }
    runtime.RegisterClassGroup(context, group_slot.load(), &registration_value);
    runtime.CloseRegistration(context);
    return 1;
  } catch (...) {
    return 0;
  }
}
