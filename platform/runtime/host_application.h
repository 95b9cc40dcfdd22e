// HostApplication: what the module relies on of the application that hosts
// its window, and of the runtime's message box and message object.
//
// The host signs the user on, connects `sqlca`, keeps the global variables and
// the main frame `w_main`, defines the classes the module's objects build on
// (the ancestor window `w_small`, the button class `erp_commandbutton`), and
// implements the two global functions. The module never connects, disconnects
// or configures `sqlca`; it only ends the transaction. What the module's runs
// do, step by step, it tells the host's run observer (run_observer.h). Globals are strings
// that may be null; the runtime's value rules apply to them (joining a null
// gives null).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/attributes.h"
#include "platform/runtime/run_observer.h"
#include "platform/values/date_time.h"
#include "platform/runtime/script_object.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"
#include "platform/runtime/window.h"

namespace ys007 {

struct HostGlobals {
  Value gs_yhssgsh = Value::Null(ValueKind::kText);  // company code of the signed-on user
  Value gs_tsxx = Value::Null(ValueKind::kText);     // title of the archive run's message boxes
  Value gs_title = Value::Null(ValueKind::kText);    // the application's title
  Value gs_dq = Value::Null(ValueKind::kText);       // joined into the main frame's title
  Value gs_kjn = Value::Null(ValueKind::kText);      // accounting year left by f_kjrqssny
  Value gs_kjy = Value::Null(ValueKind::kText);      // accounting month left by f_kjrqssny
};

// A class of the host that objects of the module inherit from or are made of.
class HostClass {
 public:
  virtual ~HostClass() = default;

  // The attributes an object of the class has where its own definition sets none.
  virtual Attributes defaults() const = 0;
  // The class's script for the event `script_id`, run on `object`: 1 when it
  // ran to its end, 0 when a runtime error ended it, nullopt when the class
  // has no script for the event.
  virtual std::optional<std::int32_t> RunScript(std::uint16_t script_id, ScriptObject& object) = 0;
};

// The runtime's message object.
struct Message {
  std::int32_t long_result = 0;  // the result of the events open, close and clicked
};

class HostApplication {
 public:
  virtual ~HostApplication() = default;

  virtual HostGlobals& globals() = 0;
  virtual Transaction& sqlca() = 0;
  // Whom the module tells of the progress of its runs; one that ignores
  // everything when the host watches none. It lives as long as the host.
  virtual RunObserver& run_observer() = 0;

  // Sets gs_kjn and gs_kjy to the accounting year and month into which `date`
  // falls for `company`; `date` may be null.
  virtual void f_kjrqssny(const Value& company, const Value& date) = 0;
  // Whether f_kjrqssny gives every date of every company its calendar year
  // and month ("2025", "06"), so that the year of a date is its calendar
  // year: only then may a step decide the periods of its rows in the database.
  // A host that keeps periods of its own says no, as a host does that says
  // nothing.
  virtual bool PeriodsAreCalendarMonths() const { return false; }
  // Opens the help topic `topic` of the calling window.
  virtual void f_open_help(int topic) = 0;

  // The host's class called `name` (w_small, erp_commandbutton), or null.
  virtual HostClass* FindClass(std::string_view name) = 0;
  // The main frame; null when the host has none.
  virtual Window* w_main() = 0;
  // The message object; null when there is none.
  virtual Message* message() = 0;

  // The runtime's modal box with one OK button; returns when it is dismissed.
  virtual void MessageBox(const Value& title, const Value& text) = 0;
};

}  // namespace ys007
