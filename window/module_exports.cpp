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
// The class numbers, in the export names too, are the window object's
// (w_ys007_001.window, through the generated archive_window_classes.h); the
// script ids are the entry table's (frame/entry_table.h).
//
// The group slot is the module's only state: obtained from the runtime by the
// first registration, kept for as long as the module stays loaded. Runtimes
// on several threads of one process (companies archived side by side) load
// the module once between them and may register at the same moment, so the
// first registration obtains it under a lock and every script reads it
// atomically.

#include <algorithm>
#include <array>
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
#include "window/archive_window_classes.h"
#include "window/window_functions.h"

#if defined(_WIN32)
#define YS007_EXPORT extern "C" __declspec(dllexport)
#else
#define YS007_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The export of a script: YS007_SCRIPT(YS007_CLASS_CB_1, 33) is
// __fn_813_32778_33 when cb_1's class is 32778. The second macro lets the
// class macro expand before its number is pasted into the name.
#define YS007_SCRIPT(class_macro, script_id) YS007_SCRIPT_NAME(class_macro, script_id)
#define YS007_SCRIPT_NAME(class_number, script_id) __fn_813_##class_number##_##script_id

namespace {

using namespace ys007;
using namespace ys007::entry_table;

constexpr std::uint16_t kWindowClass = YS007_CLASS_W_YS007_001;
constexpr std::uint16_t kCb1Class = YS007_CLASS_CB_1;
constexpr std::uint16_t kCb2Class = YS007_CLASS_CB_2;

std::mutex registration_mutex;
std::atomic<std::uint32_t> group_slot{kNoGroupSlot};  // set once, under registration_mutex

std::int32_t Enter(void* runtime_context, std::uint16_t class_number, std::uint16_t script_id,
                   void (*body)(ScriptFrame&)) noexcept {
  if (!runtime_context) return 0;
  return RunScript(*static_cast<RuntimeContext*>(runtime_context), group_slot.load(), {class_number, script_id}, body);
}

}  // namespace

YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 120)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kUeHelp, &archive_window::UeHelp);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 121)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007006, &window_functions::wf_ys007_006);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 122)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007013, &window_functions::wf_ys007_013);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 123)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfYs007015, &window_functions::wf_ys007_015);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 124)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kWfZzrq, &window_functions::wf_zzrq);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 0)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kCreateEvent, &archive_window::Create);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 1)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kDestroyEvent, &archive_window::Destroy);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 23)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kCloseEvent, &archive_window::Close);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_W_YS007_001, 37)(void* context, std::int32_t) {
  return Enter(context, kWindowClass, kOpenEvent, &archive_window::Open);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_CB_1, 33)(void* context, std::int32_t) {
  return Enter(context, kCb1Class, kClickedEvent, &archive_window::Cb1Clicked);
}
YS007_EXPORT std::int32_t YS007_SCRIPT(YS007_CLASS_CB_2, 33)(void* context, std::int32_t) {
  return Enter(context, kCb2Class, kClickedEvent, &archive_window::Cb2Clicked);
}

namespace {

const ScriptEntry kScriptTable[] = {
    {kUeHelp, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 120)},
    {kWfYs007006, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 121)},
    {kWfYs007013, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 122)},
    {kWfYs007015, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 123)},
    {kWfZzrq, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 124)},
    {kCreateEvent, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 0)},
    {kDestroyEvent, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 1)},
    {kCloseEvent, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 23)},
    {kOpenEvent, &YS007_SCRIPT(YS007_CLASS_W_YS007_001, 37)},
    {kClickedEvent, &YS007_SCRIPT(YS007_CLASS_CB_1, 33)},
    {kClickedEvent, &YS007_SCRIPT(YS007_CLASS_CB_2, 33)},
};
static_assert(std::size(kScriptTable) == 11);

// The classes with scripts, and their entries of the script table. Every
// other class of the window object has a record without scripts. The records
// go in class-number order and a class's entries follow those before it, so
// the three classes must come in this order.
struct ClassEntries {
  std::uint16_t class_number;
  std::uint32_t first_entry;
  std::uint32_t next_entry;
};
constexpr ClassEntries kClassEntries[] = {{kWindowClass, 1, 10}, {kCb1Class, 10, 11}, {kCb2Class, 11, 12}};
static_assert(kWindowClass < kCb1Class && kCb1Class < kCb2Class, "the script table follows the class order");
constexpr auto kAfterTheTable = static_cast<std::uint32_t>(std::size(kScriptTable) + 1);
constexpr std::size_t kClassCount = std::size(archive_window_classes::kAll);

// The class records and the zero that ends them, laid out as one block.
struct ClassRecordList {
  ClassRecord records[kClassCount];
  std::uint32_t end;
};

constexpr ClassRecordList MakeClassRecords() {
  std::array<std::uint16_t, kClassCount> classes = std::to_array(archive_window_classes::kAll);
  std::sort(classes.begin(), classes.end());
  ClassRecordList list{};
  for (std::size_t n = 0; n < kClassCount; ++n) {
    ClassEntries entries = {classes[n], kAfterTheTable, kAfterTheTable};
    for (const ClassEntries& with_scripts : kClassEntries) {
      if (with_scripts.class_number == classes[n]) entries = with_scripts;
    }
    list.records[n] = {classes[n], 0, entries.next_entry - entries.first_entry, entries.first_entry,
                       entries.next_entry, 0};
  }
  list.end = 0;
  return list;
}

constexpr ClassRecordList kClassRecords = MakeClassRecords();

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
