// The roles the archive window gives its row-set controls: every role once,
// every row-set control of the window in exactly one pair, each pair a live
// table and its own history table, each dated pair's column a date of its
// live rows.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/archive_roles.h"
#include "tests/support/built_in_catalogue.h"
#include "window/archive_window_definition.h"
#include "window/archive_window_roles.h"

namespace ys007 {
namespace {

TEST(ArchiveWindowRolesTest, EveryRowSetControlPlaysOneSideOfOnePairOfItsOwnTables) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  std::map<std::string, std::string, std::less<>> definition_of;  // the window's row-set controls
  for (const ControlDefinition& control : ArchiveWindowDefinition().controls) {
    if (!control.data_object.empty()) definition_of[control.name] = control.data_object;
  }

  std::set<std::string, std::less<>> played;
  // The definition of the pair's live table; null when the pair is no pair of the window.
  auto check_pair = [&](const PairControlNames& names) -> const RowSetDefinition* {
    SCOPED_TRACE(std::string(names.live) + ", " + std::string(names.history));
    for (std::string_view control : {names.live, names.history}) {
      EXPECT_TRUE(played.emplace(control).second) << control << " plays twice";
    }
    const auto live = definition_of.find(names.live);
    const auto history = definition_of.find(names.history);
    if (live == definition_of.end() || history == definition_of.end()) {
      ADD_FAILURE() << "the window lacks a row-set control of the pair";
      return nullptr;
    }
    EXPECT_EQ(history->second, live->second + "ls") << "the history of " << live->second;
    return catalogue->Find(live->second);
  };

  const ArchiveRoles& roles = ArchiveWindowRoles();
  std::set<PairRole> assigned;
  for (const RoleAssignment& assignment : roles.pairs) {
    EXPECT_TRUE(assigned.insert(assignment.role).second) << "a role assigned twice";
    check_pair(assignment.controls);
  }
  EXPECT_EQ(assigned.size(), kPairRoleCount);
  EXPECT_EQ(roles.dated.size(), 4u) << "DYS009, DYS017, DYS018, DYS020";
  for (const DatedPairAssignment& dated : roles.dated) {
    const RowSetDefinition* live = check_pair(dated.controls);
    if (!live) continue;
    const std::optional<std::size_t> column = live->ColumnIndex(dated.date_column);
    ASSERT_TRUE(column) << live->name << " has no column " << dated.date_column;
    EXPECT_EQ(live->columns[*column].type.kind(), ColumnType::Kind::kDateTime) << live->name;
  }
  EXPECT_EQ(played.size(), definition_of.size()) << "a row-set control that plays no role";
}

}  // namespace
}  // namespace ys007
