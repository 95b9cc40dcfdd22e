/*
 * Holds the user-visible help as string literals and hands it out as views. The archive window's
 * topic is joined from three pieces, intro, tables and exit statuses, while the tables piece can
 * also be fetched alone, so both callers show the same wording. Nothing here is computed from the
 * program's tables or its ExitStatus values: a change there has to be repeated in these texts by
 * hand.
 */
#include "host/help_topics.h"

#include <string>

namespace ys007 {
namespace {

// The blank line before the closing delimiter is part of the text: the pieces are joined with
// nothing between them, so it is what separates this one from the tables.
constexpr std::string_view kArchiveWindowIntro = R"help(数据转储 - the data archive of the receivables ledger (window w_ys007_001)

"数据转储(&1)" moves, for the company of the signed-on user and in one
database transaction, the rows of the live receivables tables that no longer
belong to the company's current accounting year (dzz001.cdqkjn), or that are
settled, into their history tables: each row is copied into the history table
and deleted from the live table. The run ends with a commit and the message
"数据转储成功!" or, when anything failed, with a rollback and "数据转储失败!":
nothing half-done is committed. "退出(&2)" closes the window.

To see first what a run would move, without changing anything, preview it:
  ys007 archive --db URL --company CODE --dry-run
makes the whole run, shows its report (rows per table, rows kept back and
why) and rolls it back; its exit status is the one the real run would have.
`ys007 check --db URL --company CODE` tells, reading only, whether the
database is fit for a run.

)help";

// Shown both inside the window's topic and alone through ArchiveTablesHelp, so it must read well
// without the intro. It too ends with a blank line.
constexpr std::string_view kArchiveTables = R"help(Tables, live -> history, and what moves:
  DYS002 -> DYS002ls   balances of every accounting year but the current one
  DYS005 -> DYS005ls   settled notes whose booked usage equals their amount,
  DYS021 -> DYS021ls     with their usage rows
  DYS013 -> DYS013LS   settled invoices,
  DYS008 -> DYS008ls     with their receipts
  DYS014 -> DYS014ls     and their lines
  DYS015 -> DYS015ls   settled claims,
  DYS016 -> DYS016ls     with their receipts
  DYS009 -> DYS009ls   rows whose date lies in another accounting year
  DYS017 -> DYS017LS
  DYS018 -> DYS018LS
  DYS020 -> DYS020ls
  dzz001               read only: the company's current accounting year
The window also holds the voucher tables DYS006, DYS007 and DYS012 and their
history tables; the archive run does not move them. `ys007 vouchers` moves,
in a transaction of its own, the vouchers whose voucher date lies in an
earlier month of the current accounting year (dzz001.cdqkjn, cdqkjy).

)help";

// Comes last in the topic, so it ends with a single newline and no blank line.
constexpr std::string_view kArchiveWindowExit = R"help(Exit status of `ys007 archive` and `ys007 vouchers`:
  0  "数据转储成功!": every save succeeded and the transaction was committed
  1  "数据转储失败!": something failed and the run was rolled back
  2  the run could not start (bad arguments, the database or the module file
     cannot be opened)
  3  a runtime error ended the run: rolled back, no outcome message
  130, 143  interrupted by SIGINT (Ctrl-C) or SIGTERM: the running statement
     was cancelled and the run rolled back ("interrupted: rolled back,
     nothing was changed"), unless the signal came too late to stop the
     commit, which the last line then says
)help";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view ArchiveTablesHelp() { return kArchiveTables; }

std::optional<std::string_view> HelpTopic(int topic) {
  // Static because the caller gets only a view: a local string would be gone when the function
  // returns. It is joined once, on the first call whatever topic that asks for, and C++ makes this
  // initialization safe between threads.
  static const std::string kArchiveWindow =
      std::string(kArchiveWindowIntro) + std::string(kArchiveTables) + std::string(kArchiveWindowExit);
  if (topic == kArchiveWindowHelp) return kArchiveWindow;
  return std::nullopt;
}

}  // namespace ys007
