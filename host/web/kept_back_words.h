// The reason a row was kept back (engine/kept_back_row.h) in Chinese, for
// the page of `ys007 serve` in that language.
//
// The reasons are made in English where the copy failed, and their forms are
// few:
//
//   form                                                   as
//   COL holds V, and TABLE has no column for it            COL 的值为 V，而 TABLE 没有可存放它的列
//   COL V takes N bytes as text, more than C TYPE holds    COL V 作为文本占 N 字节，超过 C TYPE 能存放的长度
//   COL X is not a date [and time] [(expected F)], so its  COL X 不是日期[时间][（应为 F）]，因此无法确定
//   accounting period is unknown                           其会计期间
//   COL P, so its accounting period is unknown (P another  COL P，因此无法确定其会计期间
//   problem of the date)
//
// A reason of another form comes back unchanged, so that nothing is lost.
#pragma once

#include <string>
#include <string_view>

namespace ys007 {

std::string KeptBackReasonInChinese(std::string_view reason);

}  // namespace ys007
