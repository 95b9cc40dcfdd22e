// ModuleRuntime: the runtime that loads a module file for a host and runs the
// module's scripts through the module's own script table.
//
// Load:
//   1. reads the library container behind the module's code; its window
//      object names the module's registration function
//   2. maps the module and calls its entry function with "attach"; it must
//      answer 1
//   3. calls the registration function, which obtains the module's group slot
//      (once), registers the class group and hands back its registration record
//   4. reads the class records and the script table, and checks them: class
//      numbers ascending, entries within the table, every script exported under
//      its name at the address the table gives, and the classes exactly those
//      of the window object (the window and each of its controls)
//   5. loads the class group (the window object and the row-set definitions)
// Every failure names the module file, and nothing of the module stays loaded.
//
// Calls: Call(object, script id, arguments) finds the script by the object's
// class number and the script id, puts the arguments in an argument frame and
// runs the script on the calling thread's context. A class without such a
// script does nothing and answers 1. Around the outermost call of a thread the
// runtime clears the context's errors and error flag before, and afterwards,
// when the script ended with 0 and left sqlca's transaction open, rolls the
// transaction back, so that what a runtime error interrupted is never
// committed by whoever commits next. Windows closed during a call are freed
// when the outermost call returns; their addresses must not be used after it.
//
// Windows: CreateWindow makes a window of the module's class (its ancestor's
// attributes under its own) and runs its create script; OpenWindow also runs
// open. Close runs close(window) for the host.
//
// Threads: every thread gets its own context (context()); everything else,
// windows included, is used from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/runtime/class_group.h"
#include "platform/runtime/host_application.h"
#include "platform/runtime/library_container.h"
#include "platform/runtime/module_library.h"
#include "platform/runtime/module_records.h"
#include "platform/runtime/script_runtime.h"

namespace ys007 {

class ModuleRuntime final : public ScriptRuntime {
 public:
  // What the host decides about runtime errors and the trace.
  struct Settings {
    ErrorAnswer error_answer = ErrorAnswer::kEnd;
    std::function<void(std::string_view line)> trace;  // empty: no trace
  };

  static Result<std::unique_ptr<ModuleRuntime>> Load(const std::string& module_file, HostApplication& host,
                                                     Settings settings);
  ~ModuleRuntime() override;

  // The calling thread's context, made on first use with the settings.
  RuntimeContext& context();

  const ClassGroup& class_group() const { return *group_; }

  // Calls the module's registration function once more; it must hand back
  // the same record and keep its slot.
  Status Register();

  // Extra methods (for testing): registration as it happened (the slot the
  // module obtained, how often it asked for one, and every registration call
  // with its slot and value) and the records the module handed over.
  struct Registration {
    std::uint32_t group_slot;
    std::uintptr_t registration_value;
  };
  std::uint32_t GroupSlotForTest() const { return group_slot_; }
  int GroupSlotRequestsForTest() const { return group_slot_requests_; }
  const std::vector<Registration>& RegistrationsForTest() const { return registrations_; }
  const void* RegistrationRecordForTest() const { return record_; }
  const std::vector<ClassRecord>& ClassRecordsForTest() const { return classes_; }
  std::span<const ScriptEntry> ScriptTableForTest() const { return script_table_; }

  struct CallResult {
    std::int32_t result = 1;           // the script's: 1 ran to its end, 0 ended by a runtime error
    std::int32_t event_result = 0;     // what the script set as the event's result
    std::vector<RuntimeError> errors;  // raised or noted during the call, in order
  };
  using Argument = std::variant<Value, ScriptObject*>;
  CallResult Call(ScriptObject& target, std::uint16_t script_id, const std::vector<Argument>& arguments = {});

  // A window of the module's class after its create script ran to its end;
  // fails, freeing the window, when create ended with 0.
  Result<Window*> CreateWindow();
  // CreateWindow, then open; fails, freeing the window, when open ended with 0.
  Result<Window*> OpenWindow();
  // close(window), as the host closes it.
  CallResult Close(Window& window);

  // ScriptRuntime
  void OpenRegistration(RuntimeContext& context) override;
  std::uint32_t ObtainGroupSlot(RuntimeContext& context) override;
  void RegisterClassGroup(RuntimeContext& context, std::uint32_t group_slot,
                          const std::uintptr_t* registration_value) override;
  void CloseRegistration(RuntimeContext& context) override;
  const ClassGroup* FindClassGroup(std::uint32_t group_slot) const override;
  Result<const ClassGroup*> LoadClassGroup(RuntimeContext& context, std::uint32_t group_slot) override;
  ErrorAnswer RaiseError(RuntimeContext& context, const RuntimeError& error) override;
  void NoteFailure(RuntimeContext& context, const RuntimeError& error) override;
  Result<std::unique_ptr<Control>> CreateControl(RuntimeContext& context, Window& parent,
                                                 const ControlDefinition& definition) override;
  std::optional<std::int32_t> RunAncestorScript(RuntimeContext& context, Window& window,
                                                std::uint16_t script_id) override;
  Status CloseWindow(RuntimeContext& context, Window& window) override;
  std::int32_t CallScript(RuntimeContext& context, ScriptObject& target, std::uint16_t script_id,
                          const ArgumentFrame& arguments) override;

 private:
  ModuleRuntime(HostApplication& host, Settings settings) : host_(host), settings_(std::move(settings)) {}

  Status Attach();
  Status ReadRecords();
  Status CheckClassesAgainstWindow() const;
  const ScriptEntry* FindScript(std::uint16_t class_number, std::uint16_t script_id) const;
  std::int32_t Dispatch(RuntimeContext& context, ScriptObject& target, std::uint16_t script_id,
                        const ArgumentFrame& arguments, std::int32_t& event_result);
  // Runs `call` as the outermost call of the thread (see the header comment).
  CallResult Outermost(const std::function<CallResult(RuntimeContext&)>& call);
  void Discard(Window* window);
  Status Failed(const std::string& what) const;

  // The library goes last: every object below may hold the module's code.
  std::unique_ptr<ModuleLibrary> library_;
  HostApplication& host_;
  Settings settings_;
  std::string module_file_;
  std::vector<LibraryObject> objects_;
  std::unique_ptr<ClassGroup> group_;

  RegistrationFunction register_ = nullptr;
  EntryFunction entry_ = nullptr;
  bool attached_ = false;
  bool registering_ = false;
  bool registered_ = false;
  std::string registration_fault_;
  std::uint32_t group_slot_ = kNoGroupSlot;
  int group_slot_requests_ = 0;
  std::vector<Registration> registrations_;
  const void* record_ = nullptr;
  std::vector<ClassRecord> classes_;
  std::span<const ScriptEntry> script_table_;

  std::mutex contexts_mutex_;
  std::map<std::thread::id, std::unique_ptr<RuntimeContext>> contexts_;

  std::vector<std::unique_ptr<Window>> windows_;  // open
  std::vector<std::unique_ptr<Window>> closed_;   // closed during the current call
};

}  // namespace ys007
