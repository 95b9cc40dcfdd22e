// HostApplication: what the module relies on of the application that hosts
// its window, and of the runtime's message box.
//
// The host signs the user on, connects `sqlca`, keeps the global variables and
// the main frame, and implements the two global functions. The module never
// connects, disconnects or configures `sqlca`; it only ends the transaction.
// Globals are strings that may be null; the runtime's value rules apply to
// them (joining a null gives null).
#pragma once

#include "platform/date_time.h"
#include "platform/transaction.h"
#include "platform/value.h"

namespace ys007 {

struct HostGlobals {
  Value gs_yhssgsh = Value::Null(ValueKind::kText);  // company code of the signed-on user
  Value gs_tsxx = Value::Null(ValueKind::kText);     // title of the archive run's message boxes
  Value gs_title = Value::Null(ValueKind::kText);    // the application's title
  Value gs_dq = Value::Null(ValueKind::kText);       // joined into the main frame's title
  Value gs_kjn = Value::Null(ValueKind::kText);      // accounting year left by f_kjrqssny
  Value gs_kjy = Value::Null(ValueKind::kText);      // accounting month left by f_kjrqssny
};

class HostApplication {
 public:
  virtual ~HostApplication() = default;

  virtual HostGlobals& globals() = 0;
  virtual Transaction& sqlca() = 0;

  // Sets gs_kjn and gs_kjy to the accounting year and month into which `date`
  // falls for `company`; `date` may be null.
  virtual void f_kjrqssny(const Value& company, const Value& date) = 0;
  // Opens the help topic `topic` of the calling window.
  virtual void f_open_help(int topic) = 0;

  virtual void SetMainFrameTitle(const Value& title) = 0;
  // The runtime's modal box with one OK button; returns when it is dismissed.
  virtual void MessageBox(const Value& title, const Value& text) = 0;
};

}  // namespace ys007
