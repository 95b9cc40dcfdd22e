// The archive window in its host's main frame.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "catalogue/catalogue.h"
#include "host/console_host.h"
#include "platform/sqlite/sqlite_connection.h"
#include "tests/support/temp_dir.h"
#include "window/archive_window.h"

namespace ys007 {
namespace {

// Runs the archive window through its life on a console host whose output goes to a string stream.
// SetUp opens a new SQLite file and loads the built-in catalogue; each test then builds a host
// over that connection and a window over the host. The window calls go in the order Create, Open,
// Close, Destroy, and the tests watch the host's frame title and messages for their effect.
class ArchiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteConnection::Open(dir_.File("w.sqlite").string(), {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    auto loaded = Catalogue::LoadBuiltIn();
    ASSERT_TRUE(loaded.ok()) << loaded.status().message();
    catalogue_ = std::make_unique<Catalogue>(std::move(loaded).value());
  }

  // Declared before db_ and so destroyed after it: the connection is gone before the directory
  // object is.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(ArchiveWindowTest, OpenNamesTheWindowInTheFrameTitleAndCloseGivesItBack) {
  struct Case {
    const char* name;
    Value dq;
    Value open_title;
  } cases[] = {
      {"joined without separators", Value::Text("Y"), Value::Text("XY数据转储")},
      {"a null part makes the title null", Value::Null(ValueKind::kText), Value::Null(ValueKind::kText)},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    HostGlobals globals;
    globals.gs_title = Value::Text("X");
    globals.gs_dq = c.dq;
    ConsoleHost host(*db_, globals, out);
    ArchiveWindow window(host, *catalogue_);
    ASSERT_EQ(window.Create().result, 1) << c.name;
    ASSERT_EQ(window.Open().result, 1) << c.name;
    // With gs_title "X" and gs_dq "Y" the title is "XY" plus the fixed text; a null gs_dq makes
    // all of it null.
    EXPECT_EQ(host.frame_title().DebugString(), c.open_title.DebugString()) << c.name;
    ASSERT_EQ(window.Close().result, 1) << c.name;
    EXPECT_EQ(host.frame_title().DebugString(), "X") << c.name;
    EXPECT_EQ(window.Destroy().result, 1) << c.name;
    EXPECT_EQ(window.controls(), nullptr) << c.name;
  }
}

// The button is pressed without Create or Open.
TEST_F(ArchiveWindowTest, PressingTheButtonWithoutControlsIsARuntimeError) {
  std::ostringstream out;
  ConsoleHost host(*db_, HostGlobals{}, out);
  ArchiveWindow window(host, *catalogue_);

  ScriptOutcome pressed = window.Cb1Clicked();

  EXPECT_EQ(pressed.result, 0);
  EXPECT_FALSE(window.last_outcome().has_value());
  EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace ys007
