#include "engine/steps/parent_archiving.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/dependant_rows.h"
#include "engine/save_rule.h"
#include "engine/server_side/parents_in_server.h"
#include "platform/values/char_comparison.h"

namespace ys007 {
namespace {

// Whether `key` was seen before, trailing blanks aside; a null key never is.
bool Repeats(std::set<std::string>& seen, const Value& key) {
  return !key.is_null() && !seen.insert(std::string(WithoutTrailingBlanks(key.text()))).second;
}

}  // namespace

bool ArchiveParents(ArchiveControls& controls, Transaction& sqlca, const Value& company,
                    const ParentArchiving& step) {
  const ArchiveControls::TablePair parent_controls = controls.Pair(step.parents);
  PairMove parent_pair(parent_controls.live, parent_controls.history);
  RowSet& parents = parent_pair.live();
  std::vector<PairMove> dependants;
  for (PairRole role : step.dependants) {
    const ArchiveControls::TablePair pair = controls.Pair(role);
    dependants.emplace_back(pair.live, pair.history);
  }
  SaveRule saves;
  // The copies go in in the order of the reads, which the history tables'
  // ids follow: an order of the rows' own, whatever plan the database picks.
  parents.ReadInKeyOrder();
  for (PairMove& d : dependants) d.live().ReadInKeyOrder();
  // No row needs the program: the database can do it alone.
  if (ParentsMovedInServer(sqlca, parent_pair, dependants, step.key_column, company, step.once_per_key, saves)) {
    return saves.lb_cg();
  }

  const std::array<Value, 1> by_company = {company};
  BindAndRead(parents, sqlca, by_company, saves);
  BindAndRead(parent_pair.history(), sqlca, {}, saves);
  for (PairMove& d : dependants) {
    BindEmpty(d.live(), sqlca);
    BindAndRead(d.history(), sqlca, {}, saves);
  }

  const std::int64_t ll_row = parents.RowCount();
  CopyIntoHistory(parent_pair, saves);
  if (saves.lb_cg()) {
    for (PairMove& d : dependants) {
      std::set<std::string> announced;
      std::function<bool(const Value&)> skip;
      if (step.once_per_key) skip = [&announced](const Value& key) { return Repeats(announced, key); };
      AnnounceDependantReads(d.live(), parents, step.key_column, company, skip);
    }
  }
  std::set<std::string> keys_read;
  // Once a read has failed nothing will be saved, so the rest need not be read.
  for (std::int64_t i = 1; i <= ll_row && saves.lb_cg(); ++i) {
    Value key = parents.GetItemString(i, step.key_column);
    // Read a second time, a key's dependants would be copied twice and their
    // second deletion would find no row, failing every later run as well.
    if (step.once_per_key && Repeats(keys_read, key)) continue;
    const std::array<Value, 2> parent_key = {company, std::move(key)};
    for (PairMove& d : dependants) MoveDependants(d, parent_key, saves);
  }
  MarkForDeletion(parent_pair);

  saves.Save(parent_pair);
  for (PairMove& d : dependants) saves.Save(d);
  return saves.lb_cg();
}

}  // namespace ys007
