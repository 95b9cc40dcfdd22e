// The records a module hands the runtime when it registers, and the shapes
// of the functions it exports. Both sides of the module boundary include this
// header; the records are plain data with a fixed layout.
//
// Script table: ScriptEntry[], one entry per script, {script id, function}.
//
// Class records: ClassRecord[], one per class of the module in class-number
// order, followed by a 32-bit zero that ends the list (a class number is never
// 0). Entries are counted from 1: a class's scripts are the entries
// first_entry .. next_entry - 1, script_count of them; a class without
// scripts has first_entry == next_entry.
//
//   field          size   note
//   class_number   16
//   unused         16     0; pads the record to its natural alignment
//   script_count   32
//   first_entry    32
//   next_entry     32
//   zero           32     always 0
//
// Registration record: the addresses of the script table and of the class
// records.
//
// Group slot: the runtime's number for the module's class group, kNoGroupSlot
// until the module's registration function has obtained it.
//
// Exports: the entry function "DllMain"; the registration function
// "getVtableInfo_" + the module's window class name; each script as
// "__fn_813_" + class number + "_" + script id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ys007 {

// A script: `runtime_context` is the calling thread's RuntimeContext; the
// arguments, `argument_count` of them, are in its argument frame. Returns 1
// when the script ran to its end, 0 when a runtime error ended it.
using ScriptFunction = std::int32_t (*)(void* runtime_context, std::int32_t argument_count);

// Stores the address of the module's registration record at `result`, and
// registers the module's class group with the runtime. Returns 1, or 0 when
// the registration failed.
using RegistrationFunction = std::int32_t (*)(void* runtime_context, std::uintptr_t registration_value,
                                              const void** result);

// The module's entry function; returns 1 for every reason.
using EntryFunction = std::int32_t (*)(void* module, std::uint32_t reason, void* reserved);

// Reasons for the entry function, numbered as the Windows loader numbers them.
inline constexpr std::uint32_t kModuleDetach = 0;
inline constexpr std::uint32_t kModuleAttach = 1;

inline constexpr std::uint32_t kNoGroupSlot = 0xFFFFFFFFu;

struct ScriptEntry {
  std::uint16_t script_id;
  ScriptFunction function;
};

struct ClassRecord {
  std::uint16_t class_number;
  std::uint16_t unused;
  std::uint32_t script_count;
  std::uint32_t first_entry;
  std::uint32_t next_entry;
  std::uint32_t zero;
};
static_assert(sizeof(ClassRecord) == 20, "class records are read by their layout");

struct RegistrationRecord {
  const ScriptEntry* script_table;
  const void* class_records;  // ClassRecord[] then a 32-bit zero
};

inline constexpr std::string_view kEntryExport = "DllMain";

inline std::string RegistrationExport(std::string_view window_class) {
  return "getVtableInfo_" + std::string(window_class);
}

inline std::string ScriptExport(std::uint16_t class_number, std::uint16_t script_id) {
  return "__fn_813_" + std::to_string(class_number) + "_" + std::to_string(script_id);
}

// Script ids the runtime uses for the events it triggers itself. A module's
// own events and functions have ids of their own above these.
enum EventId : std::uint16_t {
  kCreateEvent = 0,
  kDestroyEvent = 1,
  kCloseEvent = 23,
  kClickedEvent = 33,
  kOpenEvent = 37,
};

}  // namespace ys007
