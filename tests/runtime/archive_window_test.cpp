// The archive window, loaded from the module file and run through its script
// table in a host's main frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "frame/entry_table.h"
#include "host/console_host.h"
#include "host/host_classes.h"
#include "host/schema_script.h"
#include "platform/runtime/module_runtime.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/archive_module.h"
#include "tests/support/archive_press.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/forwarding_host.h"
#include "window/archive_window_definition.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::ControlOf;

// A host whose ancestor window, main frame and message object a test decides.
class ScriptedHost final : public testing::ForwardingHost {
 public:
  // w_small: each script answers as `answers` says, or does not exist; each
  // call is counted. Its create puts two controls of its own in the control
  // array, which its destroy removes.
  class Ancestor final : public HostClass {
   public:
    // The real w_small's defaults pass through, so the size and window type a test reads are not
    // values invented by this double.
    Attributes defaults() const override { return WSmall().defaults(); }
    // The call is counted before anything else, so a script that answers nullopt, meaning it does
    // not exist, still counts. The side effects of create and destroy also come before the answer
    // is looked up: a create set to answer 0 has already added its two controls when it reports
    // failure.
    std::optional<std::int32_t> RunScript(std::uint16_t script_id, ScriptObject& object) override {
      ++calls[script_id];
      Window* window = object.AsWindow();
      if (script_id == kCreateEvent && window) {
        for (const char* name : {"st_company", "st_period"}) {
          own.push_back(std::make_unique<Control>(name, 0, "statictext", Attributes{}, *window, nullptr));
          // Positions in the control array count from 1, so size() + 1 appends: the first name
          // goes to 1 in an empty array, the second to 2. The array gets a plain pointer, and
          // ownership stays with `own`.
          window->SetControlArrayItem(window->control_array().size() + 1, own.back().get());
        }
      }
      // Clearing is harmless when repeated, which matters because a test may run destroy by hand
      // and then close the window, running it again.
      if (script_id == kDestroyEvent) own.clear();
      auto answer = answers.find(script_id);
      if (answer == answers.end()) return std::nullopt;
      return answer->second;
    }

    // Keyed by script id. A missing key means the script does not exist, which is different from
    // an answer of 0, the failing script.
    std::map<std::uint16_t, std::int32_t> answers;
    // Tests read this with operator[], which yields 0 for a script that never ran.
    std::map<std::uint16_t, int> calls;
    std::vector<std::unique_ptr<Control>> own;
  };

  using ForwardingHost::ForwardingHost;

  // Records the topic instead of opening anything, so a test can check both the number and how
  // often help was asked for.
  void f_open_help(int topic) override { help_topics.push_back(topic); }
  // Only w_small is replaced; other class names go to the forwarding host. The pointer leads into
  // this host, so the host must outlive whatever runtime looked the class up.
  HostClass* FindClass(std::string_view name) override {
    return name == "w_small" ? &w_small : ForwardingHost::FindClass(name);
  }
  Window* w_main() override { return has_main_frame ? ForwardingHost::w_main() : nullptr; }
  // The flag and the optional are read at each call, so a test can change them between two script
  // calls of one session. The pointer leads into `message_object` itself.
  Message* message() override { return message_object ? &*message_object : nullptr; }

  Ancestor w_small;
  bool has_main_frame = true;
  std::optional<Message> message_object = Message{};
  std::vector<int> help_topics;
};

// Only the two title parts vary between tests. The company code "01" is the one the tests put in
// their dzz001 row and in the rows to be archived.
HostGlobals Titled(Value gs_title, Value gs_dq) {
  HostGlobals g;
  g.gs_title = std::move(gs_title);
  g.gs_dq = std::move(gs_dq);
  g.gs_yhssgsh = Value::Text("01");
  g.gs_tsxx = Value::Text("提示");
  return g;
}

// A null that still carries the text kind, for a title part that is null rather than empty.
const Value kNoText = Value::Null(ValueKind::kText);

// The framework builds a new fixture for each test, so each test has its own directory and
// database file. Sessions started within one test share that database.
class ArchiveWindowTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use `db_` without
  // checking it.
  void SetUp() override {
    auto opened = SqliteConnection::Open(dir_.File("w.sqlite").string(), {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
  }

  // A scripted host, the module loaded for it, and its window created; the
  // window is null after a test failure.
  struct Session {
    // Declared before the runtime so that it is destroyed after it, since the runtime was loaded
    // for this host. Being on the heap, it keeps its address when the Session is moved.
    std::unique_ptr<ScriptedHost> host;
    std::unique_ptr<ModuleRuntime> runtime;
    // Not owned here. Closing destroys the window, so nothing may go through this pointer after
    // Close or after the exit button's script; what is checked later is read from the host.
    Window* window = nullptr;
  };
  // This function returns a value, so it cannot use the ASSERT macros, which return without one.
  // It records the failure and leaves `window` null, and callers must assert on `window` before
  // using it.
  Session Start(Value gs_title = Value::Text("X"), Value gs_dq = Value::Text("Y"),
                ModuleRuntime::Settings settings = {}) {
    Session s;
    s.host = std::make_unique<ScriptedHost>(*db_, Titled(std::move(gs_title), std::move(gs_dq)));
    s.runtime = testing::LoadArchiveModule(*s.host, std::move(settings));
    if (!s.runtime) return s;
    Result<Window*> window = s.runtime->CreateWindow();
    if (!window.ok()) ADD_FAILURE() << window.status().message();
    s.window = window.ok() ? *window : nullptr;
    return s;
  }

  // Declared before the connection, so the connection to the file inside is destroyed first and
  // the directory object after it.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
};

TEST_F(ArchiveWindowTest, OpenNamesTheWindowInTheFrameTitleAndCloseGivesItBack) {
  struct Case {
    const char* name;
    Value gs_title;
    Value gs_dq;
    Value open_title;
  } cases[] = {
      {"joined without separators", Value::Text("X"), Value::Text("Y"), Value::Text("XY数据转储")},
      {"empty parts", Value::Text(""), Value::Text(""), Value::Text("数据转储")},
      {"a null gs_dq makes the title null", Value::Text("X"), kNoText, kNoText},
      {"a null gs_title makes the title null", kNoText, Value::Text("Y"), kNoText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new host, so the script counts start from zero and the frame title starts
    // as gs_title.
    Session s = Start(c.gs_title, c.gs_dq);
    ASSERT_TRUE(s.window);
    // Creating the window does not run open, so the event is called explicitly. The title is a
    // concatenation: "X", "Y" and the fixed text give "XY数据转储", while one null part makes the
    // whole title null.
    EXPECT_EQ(s.runtime->Call(*s.window, kOpenEvent).result, 1);
    EXPECT_EQ(s.host->frame_title().DebugString(), c.open_title.DebugString());
    EXPECT_EQ(s.window->title().DebugString(), "") << "the window's own title stays w_small's";
    EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
    // Close writes gs_title back without gs_dq, so the first case goes from "XY数据转储" to "X". With
    // a null gs_title the restored title is null as well.
    EXPECT_EQ(s.host->frame_title().DebugString(), c.gs_title.DebugString());
    EXPECT_EQ(s.host->w_small.calls[kCloseEvent], 0) << "close does not run the ancestor's close";
  }
}

TEST_F(ArchiveWindowTest, AFailingAncestorScriptEndsTheScriptWithZeroBeforeItDoesAnything) {
  struct Case {
    const char* name;
    std::uint16_t event;
    const char* trace;
  } cases[] = {
      {"open", kOpenEvent, "*** WE HAVE A PROBLEM HERE. Error = 2501 ***"},
      {"destroy", kDestroyEvent, "*** WE HAVE A PROBLEM HERE. Error = 101 ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the session because the trace callback holds a reference to it and must not
    // outlive it.
    std::vector<std::string> trace;
    Session s = Start(Value::Text("X"), Value::Text("Y"),
                      {.error_answer = ErrorAnswer::kEnd, .trace = [&](std::string_view line) { trace.emplace_back(line); }});
    ASSERT_TRUE(s.window);
    // Set after Start, because Start runs w_small's create and the window has to exist before one
    // of its events can fail.
    s.host->w_small.answers[c.event] = 0;

    EXPECT_EQ(s.runtime->Call(*s.window, c.event).result, 0);

    EXPECT_EQ(s.host->frame_title().DebugString(), "X") << "the frame title is untouched";
    EXPECT_NE(s.window->FindControl("cb_1"), nullptr) << "the controls are untouched";
    EXPECT_EQ(trace, std::vector<std::string>{c.trace});
    // Without this the destroy case would answer 0 again during Close, and Close could not be
    // expected to succeed.
    s.host->w_small.answers.clear();
    EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
  }

  // A failing create fails the window's creation.
  ScriptedHost host(*db_, Titled(Value::Text("X"), Value::Text("Y")));
  // Creation runs this script, so the answer must be in place before CreateWindow. Start is no
  // help here, as it would record the expected failure as a test failure.
  host.w_small.answers[kCreateEvent] = 0;
  auto runtime = testing::LoadArchiveModule(host);
  ASSERT_TRUE(runtime);
  Result<Window*> window = runtime->CreateWindow();
  EXPECT_FALSE(window.ok());
  EXPECT_THAT(window.status().message(), HasSubstr("w_small"));
}

TEST_F(ArchiveWindowTest, CreateBuildsTheControlsInDeclarationOrderAfterTheAncestorsEntries) {
  Session s = Start();
  ASSERT_TRUE(s.window);
  Window& window = *s.window;

  // The ancestor's create runs first, so its two controls lead the array. With cb_1, cb_2, thirty
  // dw_ controls (1 to 32 without 21 and 22) and gb_1, the array has 35 entries.
  std::vector<std::string> names = {"st_company", "st_period", "cb_1", "cb_2"};
  for (int n = 1; n <= 32; ++n) {
    if (n != 21 && n != 22) names.push_back("dw_" + std::to_string(n));
  }
  names.push_back("gb_1");
  std::vector<std::string> array;
  // An empty entry is given a name, so a gap in the array shows up as a readable mismatch and not
  // as a null dereference.
  for (const Control* c : window.control_array()) array.push_back(c ? c->name() : "(null)");
  EXPECT_EQ(array, names);
  EXPECT_EQ(window.attributes().width, 1289);
  EXPECT_EQ(window.attributes().height, 844);
  EXPECT_EQ(window.attributes().window_type, WSmall().defaults().window_type) << "the window type is w_small's";

  // What the window sets, and what the classes give where it sets nothing.
  const Attributes button = ErpCommandButton().defaults();
  // The button class defaults stand where the window leaves an attribute unset: height and tab
  // order for cb_1, width and height for cb_2. The buttons touch: cb_1 starts at 261 and is 384
  // wide, which ends at 645, where cb_2 begins.
  struct Expected {
    const char* control;
    int x, y, width, height, tab_order;
    const char* text;
  } expected[] = {
      {"cb_1", 261, 320, 384, *button.height, *button.tab_order, "数据转储(&1)"},
      {"cb_2", 645, 320, *button.width, *button.height, 30, "退出(&2)"},
      {"gb_1", 18, 8, 1234, 804, 20, ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.control);
    Control* c = ControlOf(window, e.control);
    ASSERT_TRUE(c);
    const Attributes& a = c->attributes();
    // Comparing the five numbers as one vector reports them together on failure. The dereferences
    // need each attribute to be set, either by the window or by its class.
    EXPECT_EQ(std::vector<int>({*a.x, *a.y, *a.width, *a.height, *a.tab_order}),
              std::vector<int>({e.x, e.y, e.width, e.height, e.tab_order}));
    EXPECT_EQ(a.text, e.text);
    EXPECT_EQ(a.visible, true);
  }
  EXPECT_EQ(ControlOf(window, "cb_1")->attributes().bring_to_top, true);
  EXPECT_EQ(ControlOf(window, "gb_1")->attributes().border_style, 5);
  EXPECT_EQ(ControlOf(window, "gb_1")->attributes().font, (Font{"宋体", -9, 400, 134, 2}));

  for (const ControlDefinition& b : ArchiveWindowDefinition().controls) {
    // The loop follows the window's definition, so a row-set control added there is checked here
    // without a change to this test, provided it shares the size and flags below.
    if (b.class_name != "rowset") continue;
    Control* dw = ControlOf(window, b.name);
    ASSERT_TRUE(dw);
    ASSERT_TRUE(dw->row_set()) << dw->name();
    EXPECT_EQ(dw->row_set()->definition().name, b.data_object) << dw->name();
    const Attributes& a = dw->attributes();
    EXPECT_EQ(a.visible, false) << dw->name();
    EXPECT_EQ(a.width, b.name == "dw_4" ? 507 : 494) << dw->name();
    EXPECT_EQ(a.height, 360) << dw->name();
    EXPECT_EQ(std::vector<bool>({*a.live_scroll, *a.bring_to_top}), std::vector<bool>({true, true})) << dw->name();
    EXPECT_EQ(a.border_style, 5) << dw->name();
  }

  EXPECT_EQ(s.runtime->Close(window).result, 1);
  EXPECT_EQ(s.host->w_small.calls[kDestroyEvent], 1);
}

TEST_F(ArchiveWindowTest, TheRowSetControlsStayHiddenThroughAnArchiveRun) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  // The dzz001 row gives company '01' its entry. No rows to archive are inserted, as this test is
  // about what the run does to the controls.
  testing::Exec(*db_, SqliteSchemaScript(*catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');");
  Session s = Start();
  ASSERT_TRUE(s.window);

  EXPECT_EQ(s.runtime->Call(*ControlOf(*s.window, "cb_1"), kClickedEvent).result, 1);

  // Comparing the whole list also proves that the run showed no second message.
  EXPECT_EQ(s.host->messages(), std::vector<std::string>{kArchiveSucceeded});
  for (const Control* c : s.window->control_array()) {
    if (c && c->row_set()) {
      EXPECT_EQ(c->attributes().visible, false) << c->name();
    }
  }
  EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
}

TEST_F(ArchiveWindowTest, ANullObjectReferenceSkipsTheStatementOrEndsTheScript) {
  struct Case {
    const char* name;
    ErrorAnswer answer;
    std::int32_t result;
  } cases[] = {
      {"continue", ErrorAnswer::kContinue, 1},
      {"end", ErrorAnswer::kEnd, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Start(Value::Text("X"), Value::Text("Y"), {.error_answer = c.answer, .trace = {}});
    ASSERT_TRUE(s.window);
    // A distinctive value, so an event result of 7 shows that execution reached the statement
    // after the skipped one, while 0 shows that it did not.
    s.host->message_object = Message{7};

    // open without a main frame: the title statement is skipped, and when
    // execution continues the event result is set after it.
    s.host->has_main_frame = false;
    ModuleRuntime::CallResult opened = s.runtime->Call(*s.window, kOpenEvent);
    // The frame is put back before anything else, because the title is read below and close writes
    // to it.
    s.host->has_main_frame = true;
    EXPECT_EQ(opened.result, c.result);
    EXPECT_EQ(opened.event_result, c.result == 1 ? 7 : 0);
    ASSERT_EQ(opened.errors.size(), 1u);
    EXPECT_EQ(opened.errors[0].code(), RuntimeErrorCode::kNullObjectReference);
    EXPECT_THAT(opened.errors[0].what(), HasSubstr("w_main"));
    EXPECT_EQ(s.host->frame_title().DebugString(), "X");

    // wf_zzrq with a null dw_y: its one statement is skipped, or ends it.
    ModuleRuntime::CallResult called =
        s.runtime->Call(*s.window, entry_table::kWfZzrq,
                        {static_cast<ScriptObject*>(nullptr), ControlOf(*s.window, "dw_24"), Value::Text("drq")});
    // The error is recorded under both answers; only the result differs. A result of 1 therefore
    // does not mean that no error occurred, and a caller has to look at `errors` too.
    EXPECT_EQ(called.result, c.result);
    ASSERT_EQ(called.errors.size(), 1u);
    EXPECT_EQ(called.errors[0].code(), RuntimeErrorCode::kNullObjectReference);
    EXPECT_THAT(called.errors[0].what(), HasSubstr("dw_y"));
    EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
  }
}

TEST_F(ArchiveWindowTest, ExitClosesTheWindowAndRestoresTheTitle) {
  Session s = Start();
  ASSERT_TRUE(s.window);
  s.host->message_object = Message{3};
  ASSERT_EQ(s.runtime->Call(*s.window, kOpenEvent).result, 1);
  EXPECT_EQ(s.host->frame_title().DebugString(), "XY数据转储");

  // The button's script closes the window that owns the button, yet the call still returns its
  // result and the event result taken from the message. `s.window` must not be used from here on.
  ModuleRuntime::CallResult pressed = s.runtime->Call(*ControlOf(*s.window, "cb_2"), kClickedEvent);

  EXPECT_EQ(pressed.result, 1);
  EXPECT_EQ(pressed.event_result, 3);
  EXPECT_EQ(s.host->frame_title().DebugString(), "X");
  EXPECT_EQ(s.host->w_small.calls[kDestroyEvent], 1) << "closing destroys the window";
  EXPECT_EQ(s.host->w_small.calls[kCloseEvent], 0);
  EXPECT_TRUE(s.host->messages().empty()) << "the window shows no message of its own";
}

TEST_F(ArchiveWindowTest, EventResultsComeFromTheMessageObject) {
  struct Case {
    const char* name;
    std::optional<Message> message;
    std::int32_t event_result;
  } cases[] = {
      {"message with a result", Message{42}, 42},
      {"no message object", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Start();
    ASSERT_TRUE(s.window);
    s.host->message_object = c.message;
    EXPECT_EQ(s.runtime->Call(*s.window, kOpenEvent).event_result, c.event_result);
    // Call runs the close script alone and leaves the window in place, which is why Close can
    // still follow.
    EXPECT_EQ(s.runtime->Call(*s.window, kCloseEvent).event_result, c.event_result);
    EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
  }
}

TEST_F(ArchiveWindowTest, HelpOpensTopic456) {
  Session s = Start();
  ASSERT_TRUE(s.window);
  EXPECT_EQ(s.runtime->Call(*s.window, entry_table::kUeHelp).result, 1);
  EXPECT_EQ(s.host->help_topics, std::vector<int>{456});
  EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
}

// Regression: a runtime error through the script frame left the transaction
// open, for whoever committed next to commit what the error interrupted.
TEST_F(ArchiveWindowTest, AScriptEndedByARuntimeErrorLeavesNoTransactionOpen) {
  Session s = Start();
  ASSERT_TRUE(s.window);
  ASSERT_TRUE(s.host->sqlca().SelectInto("SELECT 1", {}).has_value());
  // Guards the test's premise: the select has opened a transaction. Without one, the checks at the
  // end would pass whatever the error handling did.
  ASSERT_TRUE(s.host->sqlca().in_transaction());

  // wf_zzrq without its row-set control arguments meets a null object reference.
  ModuleRuntime::CallResult called = s.runtime->Call(*s.window, entry_table::kWfZzrq, {Value::Text("drq")});

  EXPECT_EQ(called.result, 0);
  ASSERT_FALSE(called.errors.empty());
  EXPECT_EQ(called.errors[0].code(), RuntimeErrorCode::kNullObjectReference);
  // Checked on the transaction object and on the connection below it, so the two cannot disagree
  // unnoticed.
  EXPECT_FALSE(s.host->sqlca().in_transaction());
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(s.runtime->Close(*s.window).result, 1);
}

// cb_1's clicked script calls the six archiving functions by id. A runtime
// error that ends one of them ends the run at that call: the trace names the
// call site, the transaction is rolled back and no message is shown.
TEST_F(ArchiveWindowTest, AFunctionEndedByARuntimeErrorEndsTheRunAtItsCallSite) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  // A row for each function to move: a settled invoice and claim, and a row of
  // an earlier year in each date-archived table.
  const std::string rows = "INSERT INTO DYS013 (CFPH, CGSH, LHXBS) VALUES ('F1', '01', 1);"
                           "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) "
                           "VALUES ('01', '2025-03-08 00:00:00', '01', 1, '101', 1);"
                           "INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH) VALUES ('01', '2024-01-01', 'K1', 'B1', 'Y1');"
                           "INSERT INTO DYS017 (CGSH, CPJH, DCZRQ) VALUES ('01', 'P1', '2024-01-01');"
                           "INSERT INTO DYS018 (CGSH, CPJH, DCZRQ) VALUES ('01', 'E1', '2024-01-01');"
                           "INSERT INTO DYS020 (CGSH, CKHDM, DCZRQ) VALUES ('01', 'K1', '2024-01-01');";
  testing::Exec(*db_, SqliteSchemaScript(*catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');");
  // Read from the schema so that history tables are emptied too. dzz001 is left out because its
  // row is inserted once and each run needs it.
  const std::vector<std::string> tables =
      testing::Column(*db_, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name <> 'dzz001'");
  const char* live[] = {"DYS013", "DYS015", "DYS009", "DYS017", "DYS018", "DYS020"};
  // Each live table starts a run with one row, so a count of 1 in all six means that the rollback
  // undid whatever had been moved before the fault.
  auto untouched = [&] {
    for (const char* table : live) {
      if (testing::Scalar(*db_, std::string("SELECT count(*) FROM ") + table) != 1) return false;
    }
    return true;
  };
  // Every operation fails in turn; the runs that a function's runtime error
  // ended leave the trace line of its call. A step moved in the database
  // reads no row that could end it so: the sweep is made once more with
  // every step on the row path.
  std::set<std::string> call_sites;
  for (const bool row_path : {false, true}) {
    // There is no upper bound: n grows until a run finishes before its nth operation, so the sweep
    // adapts to however many operations a run makes.
    for (int n = 1;; ++n) {
      SCOPED_TRACE("fault at operation " + std::to_string(n) + (row_path ? ", every step on the row path" : ""));
      // A run that succeeded has moved rows, so the tables are emptied and filled again to give
      // each fault the same starting data.
      for (const std::string& table : tables) testing::Exec(*db_, "DELETE FROM " + table + ";");
      testing::Exec(*db_, rows);
      // Wraps the real connection for one run. The clean-up above and the checks below go to `db_`
      // directly, so they neither trigger the fault nor count as operations.
      testing::FaultyConnection faulty(*db_);
      if (row_path) faulty.HideAddresses();
      faulty.set_fail_at(n);
      std::vector<std::string> trace;
      testing::RunResult r =
          testing::OpenWindow(faulty, "01", {.error_answer = ErrorAnswer::kEnd,
                                             .trace = [&](std::string_view line) { trace.emplace_back(line); }})
              .Press();
      // The fault was never reached, so this run was undisturbed and has to commit with an empty
      // trace. That ends the sweep for this path.
      if (!faulty.fired()) {
        EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
        EXPECT_TRUE(trace.empty());
        break;
      }
      EXPECT_FALSE(db_->InTransaction());
      testing::ExpectFailureUnlessGoneAround(r, faulty);
      // A script that ran to its end was not ended by a runtime error, so the checks below do not
      // apply to it.
      if (r.script.result == 1) continue;
      EXPECT_TRUE(r.messages.empty()) << "a runtime error shows no message";
      EXPECT_TRUE(untouched());
      // An empty trace is allowed, for an error outside the six calls. The assertion is fatal
      // because more than one line would mean the run went on after a failed call.
      ASSERT_LE(trace.size(), 1u) << "one call failed, one line";
      if (!trace.empty()) call_sites.insert(trace[0]);
    }
  }
  // Many faults fall inside the same function and leave the same line, so sets are compared.
  // Equality demands that each of the six call sites was seen and that no other line appeared.
  std::set<std::string> expected;
  for (const char* site : {"2101", "2102", "2103", "2104", "2105", "2106"}) {
    expected.insert(std::string("*** WE HAVE A PROBLEM HERE. Error = ") + site + " ***");
  }
  EXPECT_EQ(call_sites, expected);
}

}  // namespace
}  // namespace ys007
