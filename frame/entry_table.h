// The module's entry table: the numbers by which the runtime knows the
// classes of the module and their scripts.
//
// Classes (the runtime's numbering of the classes this module defines):
//
//   class                                   number
//   w_ys007_001                             32770
//   cb_1                                    32778
//   cb_2                                    32782
//   dw_1                                    32784
//   dw_2 ... dw_20, dw_23 ... dw_32         32796 ... 32824, one each, in control order
//   gb_1                                    32826
//
// Script table, in this order (the class records of module_exports.cpp give
// each class its entries):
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

inline constexpr std::uint16_t kWindowClass = 32770;
inline constexpr std::uint16_t kCb1Class = 32778;
inline constexpr std::uint16_t kCb2Class = 32782;
inline constexpr std::uint16_t kDw1Class = 32784;
inline constexpr std::uint16_t kFirstDwClass = 32796;  // dw_2
inline constexpr std::uint16_t kLastDwClass = 32824;   // dw_32
inline constexpr std::uint16_t kGb1Class = 32826;
inline constexpr int kClassCount = 34;

inline constexpr std::uint16_t kUeHelp = 120;
inline constexpr std::uint16_t kWfYs007006 = 121;
inline constexpr std::uint16_t kWfYs007013 = 122;
inline constexpr std::uint16_t kWfYs007015 = 123;
inline constexpr std::uint16_t kWfZzrq = 124;

}  // namespace ys007::entry_table
