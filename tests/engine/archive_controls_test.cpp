// The archive controls as a window definition declares them: each row-set
// control with the definition its line names, known by its name, and no
// other.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "engine/archive_controls.h"
#include "platform/runtime/window_definition_parser.h"
#include "platform/values/runtime_error.h"

namespace ys007 {
namespace {

class ArchiveControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Catalogue> loaded = Catalogue::LoadBuiltIn();
    ASSERT_TRUE(loaded.ok()) << loaded.status().message();
    catalogue_ = std::make_unique<Catalogue>(std::move(loaded).value());
  }

  Result<std::unique_ptr<ArchiveControls>> FromWindow(const std::string& text) {
    Result<WindowDefinition> window = ParseWindowDefinition(text, "test.window");
    EXPECT_TRUE(window.ok()) << window.status().message();
    if (!window.ok()) return window.status();
    return ArchiveControls::Create(window->controls, *catalogue_);
  }

  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(ArchiveControlsTest, EachRowSetControlHoldsTheDefinitionItsWindowNames) {
  // A window whose controls hold other definitions than the archive window's,
  // so that nothing but its own lines can give them.
  Result<std::unique_ptr<ArchiveControls>> controls = FromWindow(
      "window w ancestor w_small class 1\n"
      "control cb_1 erp_commandbutton class 2\n"
      "control dw_1 rowset class 3 dataobject d_ys007_dys009\n"
      "control dw_23 rowset class 4 dataobject d_ys007_dys002ls\n");
  ASSERT_TRUE(controls.ok()) << controls.status().message();
  struct Case {
    int number;
    const char* definition;  // null: the window has no such row-set control
  } cases[] = {{1, "d_ys007_dys009"}, {23, "d_ys007_dys002ls"}, {2, nullptr}, {24, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dw_" + std::to_string(c.number));
    if (c.definition) {
      EXPECT_EQ((*controls)->dw(c.number).definition().name, c.definition);
      continue;
    }
    EXPECT_EQ((*controls)->Find(c.number), nullptr);
    try {
      (*controls)->dw(c.number);
      ADD_FAILURE() << "no runtime error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), RuntimeErrorCode::kNullObjectReference);
      EXPECT_THAT(error.what(), ::testing::HasSubstr("dw_" + std::to_string(c.number)));
    }
  }
}

TEST_F(ArchiveControlsTest, ADefinitionTheCatalogueLacksIsNamedWithItsControl) {
  Result<std::unique_ptr<ArchiveControls>> controls = FromWindow(
      "window w ancestor w_small class 1\n"
      "control dw_7 rowset class 3 dataobject d_ys007_dys099\n");
  ASSERT_FALSE(controls.ok());
  EXPECT_EQ(controls.status().code(), Status::Code::kNotFound);
  EXPECT_EQ(controls.status().message(), "control dw_7: no definition d_ys007_dys099 in the catalogue");
}

}  // namespace
}  // namespace ys007
