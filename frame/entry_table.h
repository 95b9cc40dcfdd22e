// The module's entry table: the ids by which the runtime knows the scripts
// of the module's classes, and the order of its script table.
//
// The classes' own numbers are the window object's, which declares each
// class with its number (window/w_ys007_001.window); the module's exports
// and class records take them from there (window/module_exports.cpp).
//
// Script table, in this order (the class records give each class its
// entries):
//
//   entry  class         script id  script
//   1      w_ys007_001   120        ue_help
//   2      w_ys007_001   121        wf_ys007_006
//   3      w_ys007_001   122        wf_ys007_013
//   4      w_ys007_001   123        wf_ys007_015
//   5      w_ys007_001   124        wf_zzrq
//   6      w_ys007_001   0          create
//   7      w_ys007_001   1          destroy
//   8      w_ys007_001   23         close
//   9      w_ys007_001   37         open
//   10     cb_1          33         clicked
//   11     cb_2          33         clicked
//
// The events' ids (0, 1, 23, 33, 37) are the runtime's (module_records.h);
// 120 to 124 are the module's own.
#pragma once

#include <cstdint>

namespace ys007::entry_table {

inline constexpr std::uint16_t kUeHelp = 120;
inline constexpr std::uint16_t kWfYs007006 = 121;
inline constexpr std::uint16_t kWfYs007013 = 122;
inline constexpr std::uint16_t kWfYs007015 = 123;
inline constexpr std::uint16_t kWfZzrq = 124;

}  // namespace ys007::entry_table
