// What a run tells its observer of the work its report counts, kept for
// comparison: the steps, the saves and the kept-back rows in the order they
// were told, and the rows read, deleted and inserted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/run_observer.h"

namespace ys007::testing {

class RunTally final : public RunObserver {
 public:
  void StepBegins(std::string_view step) override { told.push_back("step " + std::string(step)); }
  void RowsSaved(std::string_view table, std::int64_t from, std::int64_t into) override {
    told.push_back("saved " + std::string(table) + " -" + std::to_string(from) + " +" + std::to_string(into));
  }
  void RowRead() override { ++read; }
  void RowDeleted() override { ++deleted; }
  void RowInserted() override { ++inserted; }
  void RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) override {
    told.push_back("kept back " + std::string(table) + " " + std::string(key) + ": " + std::string(reason));
  }

  std::vector<std::string> told;
  std::int64_t read = 0, deleted = 0, inserted = 0;
};

}  // namespace ys007::testing
