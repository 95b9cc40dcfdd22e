// The script frame: how a script's statements meet runtime errors, and what
// the frame restores whatever way the script ends. Bodies of its own run in
// frames on the context of a loaded module.

#include "frame/script_frame.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/console_host.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/archive_module.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

class ScriptFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteConnection::Open(dir_.File("f.sqlite").string(), {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    host_ = std::make_unique<ConsoleHost>(*db_, HostGlobals{}, out_);
    // Runtime errors end the script unless a test changes the answer on the context. Trace lines
    // are copied into strings because the view may not outlast the call.
    runtime_ = testing::LoadArchiveModule(*host_, {.error_answer = ErrorAnswer::kEnd, .trace = [this](std::string_view line) { trace_.emplace_back(line); }});
    ASSERT_TRUE(runtime_);
  }

  // Runs a body the way a module script runs, on the calling thread's context. The result is 1
  // when the script reaches its end and 0 when an error ends it.
  std::int32_t Run(const std::function<void(ScriptFrame&)>& body) {
    return RunScript(runtime_->context(), runtime_->GroupSlotForTest(), {1, 2}, body);
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::ostringstream out_;
  std::unique_ptr<ConsoleHost> host_;
  std::unique_ptr<ModuleRuntime> runtime_;
  std::vector<std::string> trace_;
};

TEST_F(ScriptFrameTest, ArrayIndexesThatAreNullOrBelowOneAreRuntimeErrors) {
  CellStore cells;
  // The name doubles as the expected value: index 33 must come back as 33, which also shows that
  // it is not shifted to count from zero.
  struct Case {
    const char* name;
    ValueCell index;
    std::optional<RuntimeErrorCode> error;  // none: the index is good
  } cases[] = {
      {"1", cells.Hold(Value::Integer(1)), std::nullopt},
      {"33", cells.Hold(Value::Integer(33)), std::nullopt},
      {"0", cells.Hold(Value::Integer(0)), RuntimeErrorCode::kIndexBelowOne},
      {"-1", cells.Hold(Value::Integer(-1)), RuntimeErrorCode::kIndexBelowOne},
      {"null", cells.Hold(Value::Null(ValueKind::kInteger)), RuntimeErrorCode::kNullArrayIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::size_t index = ScriptFrame::ArrayIndex(c.index);
      EXPECT_FALSE(c.error.has_value()) << "accepted as " << index;
      EXPECT_EQ(std::to_string(index), c.name);
    } catch (const RuntimeError& e) {
      // This has to be an ASSERT, because the next check reads the optional, which is empty for a
      // good index.
      ASSERT_TRUE(c.error.has_value()) << e.what();
      EXPECT_EQ(e.code(), *c.error);
    }
  }
}

TEST_F(ScriptFrameTest, ContinueSkipsOnlyTheRestOfTheFailingStatement) {
  struct Case {
    const char* name;
    ErrorAnswer answer;
    std::int32_t result;
    std::vector<std::string> done;
  } cases[] = {
      {"continue", ErrorAnswer::kContinue, 1, {"before", "after"}},
      {"end", ErrorAnswer::kEnd, 0, {"before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is read from the context, so it is set before each run and replaces the one given
    // at loading.
    runtime_->context().error_answer = c.answer;
    std::vector<std::string> done;
    const std::int32_t result = Run([&](ScriptFrame& frame) {
      frame.Statement([&] { done.push_back("before"); });
      frame.Statement([&] {
        // Using a null object raises the runtime error inside the statement, so the line after it
        // must not run under either answer. With kContinue the third statement still runs and the
        // result is 1. With kEnd the script stops here, leaving only "before" and the result 0.
        ScriptFrame::Use(static_cast<Window*>(nullptr), "w_nothing");
        done.push_back("rest of the failing statement");
      });
      frame.Statement([&] { done.push_back("after"); });
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(done, c.done);
  }
}

TEST_F(ScriptFrameTest, EveryWayOutRestoresTheContext) {
  RuntimeContext& context = runtime_->context();
  // Stands in for a calling script, so that restoring can be told from merely clearing: the
  // context must come back to this frame and to depth 1, not to null and 0.
  const ActiveFrame outer{nullptr, {9, 9}};
  context.frames = &outer;
  context.call_depth = 1;
  struct Case {
    const char* name;
    std::function<void(ScriptFrame&)> body;
    std::int32_t result;
  } cases[] = {
      {"to its end", [](ScriptFrame&) {}, 1},
      {"a runtime error outside a statement", [](ScriptFrame&) { throw RuntimeError("broken"); }, 0},
      {"a failed call", [](ScriptFrame& f) { f.FailedCall(0xBEEF, RuntimeError("refused")); }, 0},
      {"another exception", [](ScriptFrame&) { throw std::out_of_range("index"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These start at values that no correct run leaves, so a body that never ran would fail the
    // checks.
    int depth_inside = 0;
    const ActiveFrame* caller_inside = nullptr;
    const std::int32_t result = Run([&](ScriptFrame& frame) {
      depth_inside = frame.context().call_depth;
      caller_inside = frame.context().frames->caller;
      c.body(frame);
    });
    EXPECT_EQ(result, c.result);
    // One level deeper than the caller's 1, with the new frame linked to the caller.
    EXPECT_EQ(depth_inside, 2);
    EXPECT_EQ(caller_inside, &outer);
    // Reaching this line after the out_of_range case also shows that RunScript lets no such
    // exception through.
    EXPECT_EQ(context.call_depth, 1);
    EXPECT_EQ(context.frames, &outer);
  }
  // The outer frame is a local of this test, so the context must not keep pointing at it when the
  // test returns.
  context.frames = nullptr;
  context.call_depth = 0;
  // Of the four ways out only the failed call writes a trace line, with its code 0xBEEF in
  // hexadecimal.
  EXPECT_EQ(trace_, std::vector<std::string>{"*** WE HAVE A PROBLEM HERE. Error = BEEF ***"});
}

}  // namespace
}  // namespace ys007
