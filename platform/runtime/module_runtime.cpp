/*
 * Loads a module, lets it register its class group, checks its records, and then runs its scripts
 * on windows and controls. Load goes through fixed stages, each relying on the one before:
 * container, library, attach, registration, records, class group. Calls made through Call or Close
 * pass through Outermost, which handles errors and the transaction, and scripts are reached
 * through Dispatch, which swaps the thread's current object and arguments. Open windows are owned
 * by windows_ and move to closed_ when closed, so that scripts still running on them keep a live
 * object.
 */
#include "platform/runtime/module_runtime.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

namespace ys007 {
namespace {

// The value this runtime hands a module's registration function: the number
// of the module in the runtime, which loads one.
constexpr std::uintptr_t kRegistrationValue = 1;

// Group slots are numbered for the whole process: a module keeps the slot of
// its first registration for as long as it stays mapped, which may outlive
// the runtime that gave it out, and may then register it with another.
std::atomic<std::uint32_t> slots_given_out{0};

// Classes the runtime defines itself.
Attributes BuiltInDefaults(std::string_view class_name, bool& known) {
  // For an unknown class name the attributes still come back partly filled, so the caller must
  // look at `known` before using them.
  Attributes a;
  a.x = 0;
  a.y = 0;
  a.visible = true;
  a.bring_to_top = false;
  a.tab_order = 0;
  a.border_style = 0;
  known = true;
  if (class_name == "rowset") {
    a.live_scroll = false;
  } else if (class_name == "groupbox") {
    a.text = "";
    a.font = Font{};
  } else {
    known = false;
  }
  return a;
}

// The cast checks nothing: F has to be the exact signature the module compiled the export with, as
// module_records.h gives it.
template <class F>
F FunctionAt(void* address) {
  return reinterpret_cast<F>(address);
}

}  // namespace

Result<std::unique_ptr<ModuleRuntime>> ModuleRuntime::Load(const std::string& module_file, HostApplication& host,
                                                           Settings settings) {
  std::unique_ptr<ModuleRuntime> runtime(new ModuleRuntime(host, std::move(settings)));
  runtime->module_file_ = module_file;
  // The container is read before the library is mapped, so a file without one is refused before
  // any of its code runs. The window object's name is also needed below to form the name of the
  // registration export.
  Result<std::vector<LibraryObject>> objects = ReadLibraryContainer(module_file);
  if (!objects.ok()) return objects.status();
  runtime->objects_ = std::move(objects).value();
  auto window = std::find_if(runtime->objects_.begin(), runtime->objects_.end(),
                             [](const LibraryObject& o) { return o.kind == LibraryObjectKind::kWindow; });
  if (window == runtime->objects_.end()) return runtime->Failed("the library container holds no window object");

  Result<std::unique_ptr<ModuleLibrary>> library = ModuleLibrary::Open(module_file);
  if (!library.ok()) return library.status();
  runtime->library_ = std::move(library).value();
  Result<void*> entry = runtime->library_->Export(kEntryExport);
  if (!entry.ok()) return entry.status();
  runtime->entry_ = FunctionAt<EntryFunction>(*entry);
  Result<void*> registration = runtime->library_->Export(RegistrationExport(window->name));
  if (!registration.ok()) return registration.status();
  runtime->register_ = FunctionAt<RegistrationFunction>(*registration);

  // An early return destroys the runtime, whose destructor sends the detach call only if Attach
  // succeeded.
  if (Status s = runtime->Attach(); !s.ok()) return s;
  if (Status s = runtime->Register(); !s.ok()) return s;
  if (Status s = runtime->ReadRecords(); !s.ok()) return s;
  // Building the group here brings out errors in the definitions at load time. It also fills
  // group_, which CheckClassesAgainstWindow and CreateWindow use without testing it.
  Result<const ClassGroup*> group = runtime->LoadClassGroup(runtime->context(), runtime->group_slot_);
  if (!group.ok()) return group.status();
  if (Status s = runtime->CheckClassesAgainstWindow(); !s.ok()) return s;
  return runtime;
}

ModuleRuntime::~ModuleRuntime() {
  // Windows hold instance data and controls whose code is the module's.
  windows_.clear();
  closed_.clear();
  // Runs after the windows are gone and while the library is still mapped, because entry_ points
  // into the module.
  if (attached_) entry_(library_->handle(), kModuleDetach, nullptr);
}

Status ModuleRuntime::Failed(const std::string& what) const {
  return Status::InvalidArgument(module_file_ + ": " + what);
}

Status ModuleRuntime::Attach() {
  if (entry_(library_->handle(), kModuleAttach, nullptr) != 1) return Failed("DllMain refused to attach the module");
  // Set only after the module accepted, so a module that refused gets no detach call.
  attached_ = true;
  return Status::Ok();
}

// Gives each thread its own context, made on first use. The lock covers only the lookup; the
// returned reference stays valid when other threads add entries, since the map holds pointers to
// the contexts.
RuntimeContext& ModuleRuntime::context() {
  std::lock_guard<std::mutex> lock(contexts_mutex_);
  std::unique_ptr<RuntimeContext>& slot = contexts_[std::this_thread::get_id()];
  if (!slot) {
    slot = std::make_unique<RuntimeContext>(*this, host_);
    // The settings are copied once, when the context is made; later calls on the thread find
    // whatever the context holds by then.
    slot->error_answer = settings_.error_answer;
    slot->trace = settings_.trace;
  }
  return *slot;
}

// ---------------------------------------------------------------------------
// Registration

Status ModuleRuntime::Register() {
  RuntimeContext& ctx = context();
  registering_ = false;
  registered_ = false;
  registration_fault_.clear();
  const void* record = nullptr;
  const std::int32_t answer = register_(&ctx, kRegistrationValue, &record);
  // Tested before the answer, because a recorded fault tells more than a bare failure code.
  if (!registration_fault_.empty()) return Failed("registration: " + registration_fault_);
  if (answer != 1) return Failed("the registration function reported a failure");
  if (registering_) return Failed("the registration function did not close its registration");
  if (!registered_) return Failed("the registration function registered no class group");
  if (!record) return Failed("the registration function handed back no registration record");
  // Registering again is allowed, but the record must be the same one, as what was read from it
  // stays in use.
  if (record_ && record != record_) return Failed("a second registration handed back another registration record");
  record_ = record;
  return Status::Ok();
}

void ModuleRuntime::OpenRegistration(RuntimeContext& /*context*/) {
  if (registering_) registration_fault_ = "opened twice";
  registering_ = true;
}

std::uint32_t ModuleRuntime::ObtainGroupSlot(RuntimeContext& /*context*/) {
  if (!registering_) registration_fault_ = "a group slot was asked for outside the registration";
  ++group_slot_requests_;
  // fetch_add returns the number before the increase, so the first slot given out in the process
  // is 0. A slot is handed out even after a fault; Register then reports the fault.
  return slots_given_out.fetch_add(1);
}

void ModuleRuntime::RegisterClassGroup(RuntimeContext& /*context*/, std::uint32_t group_slot,
                                       const std::uintptr_t* registration_value) {
  if (!registering_) {
    registration_fault_ = "a class group was registered outside the registration";
    return;
  }
  // Compared with the process-wide counter, since the module may bring a slot it got from an
  // earlier runtime. With three slots given out, 0 to 2 pass and 3 is refused.
  if (group_slot == kNoGroupSlot || group_slot >= slots_given_out.load()) {
    registration_fault_ = "the class group was registered with a group slot the runtime never gave out";
    return;
  }
  if (!registration_value || *registration_value != kRegistrationValue) {
    registration_fault_ = "the class group was registered without the registration value it was given";
    return;
  }
  // The first accepted slot is final, because the class group is looked up by it.
  if (group_slot_ != kNoGroupSlot && group_slot != group_slot_) {
    registration_fault_ = "a second registration changed the group slot";
    return;
  }
  group_slot_ = group_slot;
  registrations_.push_back({group_slot, *registration_value});
  // Reached only when every check above passed, so Register can tell a refused group from an
  // accepted one.
  registered_ = true;
}

void ModuleRuntime::CloseRegistration(RuntimeContext& /*context*/) {
  if (!registering_) registration_fault_ = "closed without being opened";
  registering_ = false;
}

// Works in two passes: the first copies the records and adds up the table's length, the second
// compares the entries with the exports. It appends to classes_, so it must run once per runtime;
// a second run would fail the order check.
Status ModuleRuntime::ReadRecords() {
  const auto* record = static_cast<const RegistrationRecord*>(record_);
  if (!record->script_table || !record->class_records) return Failed("the registration record is incomplete");
  // The list ends with a 32-bit zero, which is no whole record: look at the
  // first 32 bits of each place before reading a record there.
  const auto* at = static_cast<const unsigned char*>(record->class_records);
  // The number of the last table entry claimed so far.
  std::uint32_t entries = 0;
  for (;;) {
    std::uint32_t head = 0;
    std::memcpy(&head, at, sizeof head);
    if (head == 0) break;
    // Class numbers are 16 bits, ascending and never 0, so at most 65535 records can be valid; one
    // more means the end mark is absent.
    if (classes_.size() == 0xFFFF) return Failed("the class records do not end");
    ClassRecord c;
    std::memcpy(&c, at, sizeof c);
    at += sizeof c;
    const std::string name = "class record " + std::to_string(c.class_number);
    if (!classes_.empty() && c.class_number <= classes_.back().class_number) {
      return Failed(name + " is out of class-number order");
    }
    // next_entry is compared with first_entry before the subtraction, which is unsigned and would
    // wrap.
    if (c.first_entry < 1 || c.next_entry < c.first_entry || c.next_entry - c.first_entry != c.script_count ||
        c.zero != 0) {
      return Failed(name + " is inconsistent");
    }
    // Entries must be claimed without gaps or overlaps: after a class with entries 1 to 3,
    // next_entry is 4, and the next class with scripts has to start at 4.
    if (c.script_count > 0 && c.first_entry != entries + 1) return Failed(name + " does not follow the entries before it");
    if (c.script_count > 0) entries = c.next_entry - 1;
    classes_.push_back(c);
  }
  // The span looks into the module's own memory and is valid only while the library is mapped.
  script_table_ = std::span<const ScriptEntry>(record->script_table, entries);
  for (const ClassRecord& c : classes_) {
    // This waits for the second pass because the table's full length is known only now. With four
    // entries in all, a class without scripts must point to 5.
    if (c.script_count == 0 && c.first_entry != entries + 1) {
      return Failed("class record " + std::to_string(c.class_number) + " has no scripts but does not point after the table");
    }
    for (std::uint32_t e = c.first_entry; e < c.next_entry; ++e) {
      const ScriptEntry& entry = script_table_[e - 1];
      const std::string name = ScriptExport(c.class_number, entry.script_id);
      Result<void*> exported = library_->Export(name);
      if (!exported.ok()) return exported.status();
      // The export's name carries the class number and the script id, so equal addresses prove
      // that the entry belongs to this class and event.
      if (FunctionAt<ScriptFunction>(*exported) != entry.function) {
        return Failed("entry " + std::to_string(e) + " of the script table is not the export " + name);
      }
    }
  }
  return Status::Ok();
}

// Compares sets, so controls may share a class number, while a class missing on either side is
// refused. group_ must be loaded before this.
Status ModuleRuntime::CheckClassesAgainstWindow() const {
  std::set<std::uint16_t> declared = {group_->window.class_number};
  for (const ControlDefinition& c : group_->window.controls) declared.insert(c.class_number);
  std::set<std::uint16_t> registered;
  for (const ClassRecord& c : classes_) registered.insert(c.class_number);
  if (declared != registered) {
    return Failed("the class records do not name the classes of window object " + group_->window.name);
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Class groups and errors

const ClassGroup* ModuleRuntime::FindClassGroup(std::uint32_t group_slot) const {
  // Unlike LoadClassGroup it never builds the group, so it gives null until the group has been
  // loaded.
  return group_slot == group_slot_ ? group_.get() : nullptr;
}

Result<const ClassGroup*> ModuleRuntime::LoadClassGroup(RuntimeContext& /*context*/, std::uint32_t group_slot) {
  // kNoGroupSlot needs its own test, because group_slot_ may still hold that value before the
  // registration.
  if (group_slot == kNoGroupSlot || group_slot != group_slot_) {
    return Status::NotFound("no module registered group slot " + std::to_string(group_slot));
  }
  // Built on first request and then kept, so the pointers handed out stay good. A failed build
  // leaves group_ empty, and the next request tries again.
  if (!group_) {
    Result<ClassGroup> group = BuildClassGroup(objects_, module_file_);
    if (!group.ok()) return group.status();
    group_ = std::make_unique<ClassGroup>(std::move(group).value());
  }
  return group_.get();
}

// Records the error and hands back the answer set for this context; NoteFailure only records.
ErrorAnswer ModuleRuntime::RaiseError(RuntimeContext& context, const RuntimeError& error) {
  context.errors.push_back(error);
  return context.error_answer;
}

void ModuleRuntime::NoteFailure(RuntimeContext& context, const RuntimeError& error) { context.errors.push_back(error); }

// ---------------------------------------------------------------------------
// Calls

const ScriptEntry* ModuleRuntime::FindScript(std::uint16_t class_number, std::uint16_t script_id) const {
  for (const ClassRecord& c : classes_) {
    if (c.class_number != class_number) continue;
    for (std::uint32_t e = c.first_entry; e < c.next_entry; ++e) {
      // Entries count from 1 and the span from 0, so entry 1 is at index 0.
      if (script_table_[e - 1].script_id == script_id) return &script_table_[e - 1];
    }
    return nullptr;
  }
  return nullptr;
}

// Runs the target's own script with the context switched to it, and puts the caller's state back
// afterwards, so that a script can call another one and go on with its own object, arguments and
// event result.
std::int32_t ModuleRuntime::Dispatch(RuntimeContext& context, ScriptObject& target, std::uint16_t script_id,
                                     const ArgumentFrame& arguments, std::int32_t& event_result) {
  const ScriptEntry* entry = FindScript(target.class_number(), script_id);
  event_result = 0;
  // A missing script counts as one that ran to its end, with event result 0, so events may be sent
  // to objects that do not handle them.
  if (!entry) return 1;
  ScriptObject* caller_object = std::exchange(context.current_object, &target);
  const ArgumentFrame* caller_arguments = std::exchange(context.arguments, &arguments);
  const std::int32_t caller_event_result = std::exchange(context.event_result, 0);
  const std::int32_t result = entry->function(&context, arguments.count());
  // Reads the script's result and restores the caller's in one step: if the caller had 5 and the
  // script set 1, event_result becomes 1 and the context holds 5 again.
  event_result = std::exchange(context.event_result, caller_event_result);
  context.arguments = caller_arguments;
  context.current_object = caller_object;
  return result;
}

std::int32_t ModuleRuntime::CallScript(RuntimeContext& context, ScriptObject& target, std::uint16_t script_id,
                                       const ArgumentFrame& arguments) {
  std::int32_t ignored = 0;
  return Dispatch(context, target, script_id, arguments, ignored);
}

// Wraps a call with the work that belongs only to the outermost one: starting with no errors,
// ending a transaction left open by a failure, and destroying closed windows. A nested call skips
// all this, so the errors gathered so far remain for the outer call.
ModuleRuntime::CallResult ModuleRuntime::Outermost(const std::function<CallResult(RuntimeContext&)>& call) {
  RuntimeContext& ctx = context();
  const bool outermost = ctx.call_depth == 0;
  if (outermost) {
    ctx.errors.clear();
    ctx.error_flag = false;
  }
  CallResult result = call(ctx);
  // Copied before the context's list is cleared below; for a nested call the copy includes errors
  // raised earlier in the outer one.
  result.errors = ctx.errors;
  if (outermost) {
    Transaction& sqlca = host_.sqlca();
    // Only a failed call is rolled back; a script that ran to its end may leave its transaction
    // open.
    if (result.result == 0 && sqlca.in_transaction()) {
      sqlca.Notice("a runtime error ended the script with the transaction open; it was rolled back");
      sqlca.Rollback().IgnoreError();
    }
    ctx.errors.clear();
    // Closed windows are destroyed only here, once no outer call can still be running on them.
    closed_.clear();
  }
  return result;
}

ModuleRuntime::CallResult ModuleRuntime::Call(ScriptObject& target, std::uint16_t script_id,
                                              const std::vector<Argument>& arguments) {
  // The frame lives inside the call, because the context keeps only a pointer to it while the
  // script runs.
  return Outermost([&](RuntimeContext& ctx) {
    ArgumentFrame frame;
    for (const Argument& a : arguments) {
      if (const Value* v = std::get_if<Value>(&a)) {
        frame.Push(*v);
      } else {
        frame.PushObject(std::get<ScriptObject*>(a));
      }
    }
    CallResult r;
    r.result = Dispatch(ctx, target, script_id, frame, r.event_result);
    return r;
  });
}

// ---------------------------------------------------------------------------
// Windows and controls

void ModuleRuntime::Discard(Window* window) {
  // Destroys the window, so the caller's pointer is dead afterwards; the error messages that
  // follow take the name from the definition instead.
  std::erase_if(windows_, [window](const std::unique_ptr<Window>& w) { return w.get() == window; });
}

Result<Window*> ModuleRuntime::CreateWindow() {
  const WindowDefinition& definition = group_->window;
  HostClass* ancestor = host_.FindClass(definition.ancestor);
  if (!ancestor) {
    return Status::NotFound("the host has no class " + definition.ancestor + ", the ancestor of " + definition.name);
  }
  // The window joins windows_ before its create event runs, so it already counts as open for
  // scripts called from there.
  windows_.push_back(std::make_unique<Window>(definition.name, definition.class_number, definition.ancestor,
                                              Attributes::Overlay(ancestor->defaults(), definition.attributes)));
  Window* window = windows_.back().get();
  CallResult created = Call(*window, kCreateEvent);
  if (created.result != 1) {
    Discard(window);
    return Status::InvalidArgument("create of " + definition.name + " ended with a runtime error: " +
                                   JoinedTexts(created.errors, "no error was reported"));
  }
  return window;
}

Result<Window*> ModuleRuntime::OpenWindow() {
  Result<Window*> window = CreateWindow();
  if (!window.ok()) return window;
  CallResult opened = Call(**window, kOpenEvent);
  if (opened.result != 1) {
    // A window whose open event failed is dropped at once; its close and destroy events are not
    // run.
    Discard(*window);
    return Status::InvalidArgument("open of " + group_->window.name + " ended with a runtime error: " +
                                   JoinedTexts(opened.errors, "no error was reported"));
  }
  return window;
}

// When this is the outermost call, the window is destroyed before the method returns, so the
// caller must not use its reference again. A failed close is recorded as an error and turned into
// result 0.
ModuleRuntime::CallResult ModuleRuntime::Close(Window& window) {
  return Outermost([&](RuntimeContext& ctx) {
    CallResult r;
    if (Status s = CloseWindow(ctx, window); !s.ok()) {
      NoteFailure(ctx, RuntimeError(s.message()));
      r.result = 0;
    }
    return r;
  });
}

Status ModuleRuntime::CloseWindow(RuntimeContext& context, Window& window) {
  auto open = std::find_if(windows_.begin(), windows_.end(),
                           [&window](const std::unique_ptr<Window>& w) { return w.get() == &window; });
  if (open == windows_.end()) {
    context.error_flag = true;
    return Status::InvalidArgument("close: window " + window.name() + " is not open");
  }
  // The window leaves windows_ before its events run but stays alive in closed_. A close script
  // that closes the same window again therefore gets the error above instead of running the events
  // a second time.
  closed_.push_back(std::move(*open));
  windows_.erase(open);
  const ArgumentFrame none;
  // The results are not looked at: a close script that fails cannot keep the window open, and
  // destroy still follows.
  CallScript(context, window, kCloseEvent, none);
  CallScript(context, window, kDestroyEvent, none);
  return Status::Ok();
}

std::optional<std::int32_t> ModuleRuntime::RunAncestorScript(RuntimeContext& /*context*/, Window& window,
                                                             std::uint16_t script_id) {
  HostClass* ancestor = host_.FindClass(window.ancestor());
  // No value means either that the host lacks the class or that the class has no script for the
  // event; the caller cannot tell the two apart.
  if (!ancestor) return std::nullopt;
  return ancestor->RunScript(script_id, window);
}

Result<std::unique_ptr<Control>> ModuleRuntime::CreateControl(RuntimeContext& /*context*/, Window& parent,
                                                              const ControlDefinition& definition) {
  Attributes defaults;
  // The host's classes are asked first, so a host class named like a built-in one takes its place.
  if (HostClass* host_class = host_.FindClass(definition.class_name)) {
    defaults = host_class->defaults();
  } else {
    bool known = false;
    defaults = BuiltInDefaults(definition.class_name, known);
    if (!known) {
      return Status::NotFound("control " + definition.name + ": there is no class " + definition.class_name);
    }
  }
  std::unique_ptr<RowSet> row_set;
  if (!definition.data_object.empty()) {
    const RowSetDefinition* data_object = group_ ? group_->FindDataObject(definition.data_object) : nullptr;
    if (!data_object) {
      return Status::NotFound("control " + definition.name + ": there is no data object " + definition.data_object);
    }
    // Each control gets a RowSet of its own, built from the definition in the class group.
    row_set = std::make_unique<RowSet>(*data_object);
  }
  // The caller receives ownership; the control is given its parent, but nothing here adds it to
  // the parent's controls.
  return std::make_unique<Control>(definition.name, definition.class_number, definition.class_name,
                                   Attributes::Overlay(std::move(defaults), definition.attributes), parent,
                                   std::move(row_set));
}

}  // namespace ys007
