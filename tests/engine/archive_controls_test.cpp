// The archive controls as a window definition declares them and the window's
// roles assign them: each role played by the row-set controls of the names
// it is given, each holding the definition its line names, and no other.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "catalogue/catalogue.h"
#include "engine/archive_controls.h"
#include "platform/runtime/window_definition_parser.h"
#include "platform/values/runtime_error.h"

namespace ys007 {
namespace {

// Checks how row-set controls parsed from a window's text are matched with the roles that use
// them. Each test hands FromWindow a small window and, where needed, role assignments; the text is
// parsed, then ArchiveControls::Create resolves it against the built-in catalogue loaded in SetUp.
// The tests then read the result by role, by dated pair or by error status. Together they separate
// two failures: an unknown definition fails Create, while an absent control is tolerated until
// Pair asks for it.
class ArchiveControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Catalogue> loaded = Catalogue::LoadBuiltIn();
    ASSERT_TRUE(loaded.ok()) << loaded.status().message();
    catalogue_ = std::make_unique<Catalogue>(std::move(loaded).value());
  }

  // Uses EXPECT and an explicit return because ASSERT macros need a function returning void. The
  // parsed window is local, so the controls returned here outlive it.
  Result<std::unique_ptr<ArchiveControls>> FromWindow(const std::string& text, const ArchiveRoles& roles = {}) {
    Result<WindowDefinition> window = ParseWindowDefinition(text, "test.window");
    EXPECT_TRUE(window.ok()) << window.status().message();
    if (!window.ok()) return window.status();
    return ArchiveControls::Create(roles, window->controls, *catalogue_);
  }

  // Null until SetUp has loaded it; FromWindow dereferences it unchecked, relying on GoogleTest to
  // skip the test body after a fatal failure in SetUp.
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(ArchiveControlsTest, EachRoleIsPlayedByTheControlsItIsGivenWithTheDefinitionsTheirWindowNames) {
  // A window whose controls hold other definitions than the archive window's,
  // and roles that give them other parts, so that nothing but these lines can
  // give a role its row sets.
  const RoleAssignment pairs[] = {{PairRole::kBalances, {"dw_1", "dw_23"}}, {PairRole::kNotes, {"dw_23", "dw_2"}}};
  // dw_23 is deliberately shared: history for the balances and the second dated pair, live for the
  // notes and the first. dw_24, like dw_2 above, is not in the window below.
  const DatedPairAssignment dated[] = {{{"dw_23", "dw_24"}, "drq"}, {{"dw_1", "dw_23"}, "dczrq"}};
  Result<std::unique_ptr<ArchiveControls>> controls = FromWindow(
      "window w ancestor w_small class 1\n"
      "control cb_1 erp_commandbutton class 2\n"
      "control dw_1 rowset class 3 dataobject d_ys007_dys009\n"
      "control dw_23 rowset class 4 dataobject d_ys007_dys002ls\n",
      {pairs, dated});
  ASSERT_TRUE(controls.ok()) << controls.status().message();
  const ArchiveControls& c = **controls;
  // Fatal, since the table below indexes entries 0 and 1.
  ASSERT_EQ(c.dated_pairs().size(), 2u);
  struct Case {
    const char* side;
    // A reference into the controls under test, so they must stay alive while the cases are used.
    const ArchiveControls::PairSide& played;
    const char* control;
    const char* definition;  // null: the window has no such row-set control
  } cases[] = {
      {"balances, live", c.Controls(PairRole::kBalances).live, "dw_1", "d_ys007_dys009"},
      {"balances, history", c.Controls(PairRole::kBalances).history, "dw_23", "d_ys007_dys002ls"},
      {"notes, live", c.Controls(PairRole::kNotes).live, "dw_23", "d_ys007_dys002ls"},
      {"notes, history", c.Controls(PairRole::kNotes).history, "dw_2", nullptr},
      {"first dated pair, live", c.dated_pairs()[0].controls.live, "dw_23", "d_ys007_dys002ls"},
      {"first dated pair, history", c.dated_pairs()[0].controls.history, "dw_24", nullptr},
      {"second dated pair, live", c.dated_pairs()[1].controls.live, "dw_1", "d_ys007_dys009"},
      {"a role the window gives no controls", c.Controls(PairRole::kClaims).live, "", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.side);
    EXPECT_EQ(k.played.control, k.control);
    if (k.definition) {
      // Fatal, so that the next line never dereferences a null row set.
      ASSERT_NE(k.played.row_set, nullptr);
      EXPECT_EQ(k.played.row_set->definition().name, k.definition);
    } else {
      EXPECT_EQ(k.played.row_set, nullptr);
    }
  }
  EXPECT_EQ(c.dated_pairs()[0].date_column, "drq");
  EXPECT_EQ(c.dated_pairs()[1].date_column, "dczrq");
  // Compares addresses: Pair must hand out the very row set the role holds, not an equal copy.
  EXPECT_EQ(&c.Pair(PairRole::kBalances).live, c.Controls(PairRole::kBalances).live.row_set);
}

// Create succeeds with one side missing, the history dw_2 for the notes and the live dw_7 for the
// claims; only Pair throws.
TEST_F(ArchiveControlsTest, ARoleWithoutItsControlIsANullObjectReferenceNamingTheControl) {
  const RoleAssignment pairs[] = {{PairRole::kNotes, {"dw_1", "dw_2"}}, {PairRole::kClaims, {"dw_7", "dw_1"}}};
  Result<std::unique_ptr<ArchiveControls>> controls =
      FromWindow("window w ancestor w_small class 1\ncontrol dw_1 rowset class 3 dataobject d_ys007_dys009\n",
                 {pairs, {}});
  ASSERT_TRUE(controls.ok()) << controls.status().message();
  for (const auto& [role, missing] : {std::pair{PairRole::kNotes, "dw_2"}, std::pair{PairRole::kClaims, "dw_7"}}) {
    SCOPED_TRACE(missing);
    try {
      (*controls)->Pair(role);
      // Without this, a Pair that returned normally would let the test pass.
      ADD_FAILURE() << "no runtime error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), RuntimeErrorCode::kNullObjectReference);
      EXPECT_THAT(error.what(), ::testing::HasSubstr(missing));
    }
  }
}

// No roles are passed, so dw_7 is looked up in the catalogue although nothing uses it.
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
