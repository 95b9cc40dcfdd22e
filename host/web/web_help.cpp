/*
 * Builds the help text for a topic number as a map with the same two keys, "en" and "zh",
 * whichever topic is asked for. The archive window's topic gets text written for the browser: the
 * English is joined from two constants around the table list that ArchiveTablesHelp() supplies,
 * while the Chinese is one constant. Other topics go through HelpTopic(), and its single text
 * serves both languages. No state is kept between calls.
 */
#include "host/web/web_help.h"

#include <string_view>

#include "host/help_topics.h"

namespace ys007 {
namespace {

// Ends with a blank line, which sets the table list that PageHelp appends apart from the buttons.
constexpr std::string_view kButtonsEn = R"help(数据转储 - the archive window in the browser (w_ys007_001)

The buttons
  数据转储(1)  (Alt+1, or a click) archives the company shown above: in one
              database transaction it moves the rows that no longer belong
              to the current accounting year shown above, or that are
              settled, from each live table into its history table. It ends
              with "数据转储成功!" (committed) or "数据转储失败!" (rolled back,
              nothing was changed).
  退出(2)      (Alt+2, or a click) closes the window. Neither button starts
              anything then, until the window is opened again.
  Preview the archive
              makes the same run in full and rolls it back: its report shows
              what a run would move, and the database stays as it was.

)help";

// Starts with a line break because it is appended straight after the table list.
constexpr std::string_view kRestEn = R"help(
A row that its history table cannot hold without losing a value, or whose
date does not read as one, is kept back: it stays in the live table, and the
report names it with the reason.

While a run goes
  The progress shows its step and the rows read, examined and written so
  far. One run goes at a time: a press meanwhile, on this page or another,
  starts nothing and says so.

The report
  After each run or preview, the report below the buttons shows for each
  table pair the rows deleted and inserted, the rows kept back and why, and
  the outcome. "Download the JSON report" saves it as `ys007 archive --json`
  writes it. The server's log (the standard error of ys007 serve) has one
  line for each run, with its outcome.

Keys
  F1 opens this help; Enter or Escape closes a message or this help; Tab
  moves from one button to the next.
)help";

// Carries its own list of table pairs, unlike the English, so a change to what ArchiveTablesHelp()
// says must be made here by hand as well.
constexpr std::string_view kZh = R"help(数据转储 - 浏览器中的数据转储窗口（w_ys007_001）

按钮
  数据转储(1)  （Alt+1 或单击）为上方所示的公司转储：在一个数据库事务中，把
              不再属于上方所示当前会计年度的行或已结清的行，从各现行表移入
              其历史表。结束时显示“数据转储成功!”（已提交）或
              “数据转储失败!”（已回滚，未作任何更改）。
  退出(2)      （Alt+2 或单击）关闭窗口。窗口关闭后，两个按钮都不再开始任何
              操作，直到重新打开窗口。
  预览转储     完整地执行同样的转储，然后回滚：报告显示实际运行将移动的行，
              数据库保持原样。

移动的内容（现行表 -> 历史表）
  DYS002 -> DYS002ls   当前会计年度以外各年度的余额
  DYS005 -> DYS005ls   已结清、核销金额等于票面金额的票据，
  DYS021 -> DYS021ls     连同其核销行
  DYS013 -> DYS013LS   已结清的发票，连同其收款
  DYS008 -> DYS008ls     和明细
  DYS014 -> DYS014ls
  DYS015 -> DYS015ls   已结清的应收款，连同其收款
  DYS016 -> DYS016ls
  DYS009 -> DYS009ls   日期不在当前会计年度的行
  DYS017 -> DYS017LS
  DYS018 -> DYS018LS
  DYS020 -> DYS020ls
  dzz001               只读：公司的当前会计年度
窗口中还有凭证表 DYS006、DYS007、DYS012 及其历史表，本窗口的转储不移动它们；
ys007 vouchers 在其自己的事务中移动它们。

历史表无法无损存放的行，或日期无法识别的行，会保留未转：它留在现行表中，
报告列出它及原因。

运行期间
  进度显示当前步骤，以及到目前为止已读、已检查、已写的行数。同一时间只进行
  一个转储：此时在本页或其他页面按下按钮，不会开始任何操作，并会提示。

报告
  每次转储或预览之后，按钮下方的报告列出每对表删除和插入的行数、保留未转的
  行及原因，以及结果。“下载 JSON 报告”按 ys007 archive --json 的格式保存
  报告。服务器日志（ys007 serve 的标准错误输出）为每次运行记一行，含其结果。

按键
  F1 打开本帮助；Enter 或 Escape 关闭消息框或本帮助；Tab 在按钮之间移动。
)help";

}  // namespace

std::map<std::string, std::string> PageHelp(int topic) {
  if (topic == kArchiveWindowHelp) {
    // The pieces are string views, which are copied into strings so that + can join them.
    return {{"en", std::string(kButtonsEn) + std::string(ArchiveTablesHelp()) + std::string(kRestEn)},
            {"zh", std::string(kZh)}};
  }
  const std::optional<std::string_view> text = HelpTopic(topic);
  // An unknown topic still yields text rather than an empty map: 7, if HelpTopic has none, gives
  // "help topic 7 is not available here" under both keys.
  const std::string shown = text ? std::string(*text) : "help topic " + std::to_string(topic) + " is not available here\n";
  return {{"en", shown}, {"zh", shown}};
}

}  // namespace ys007
