// The ys007 program's command line (CLI11); `ys007 --help` and
// `ys007 COMMAND --help` say what every command and option does.
//
//   ys007 archive --db URL --company CODE [options]   one archive run for company CODE
//   ys007 archive --db URL --all-companies [options]  one run for every company of dzz001
//   ys007 archive ... --dry-run                       the run made in full, then rolled back
//   ys007 vouchers --db URL --company CODE [options]  one voucher run for company CODE
//   ys007 check --db URL [--company CODE]             whether the database is fit for a run
//   ys007 demo --db URL                               a new demo database
//   ys007 schema [--dialect sqlite|postgresql]        the CREATE statements of every table
//   ys007 help                                        the archive window's help
//
// --db may come from the environment variable YS007_DB. Every command but
// help loads the module file ys007.so from beside the program, or from
// --module PATH: archive and vouchers run its window, check, demo and schema
// take its row-set definitions.
//
// Exit status of archive and vouchers: 0 after "数据转储成功!" (in a preview:
// the run would commit), 1 after "数据转储失败!", 2 when the run could not
// start (bad arguments, the database or the module cannot be opened), 3 when
// a runtime error ended the run (rolled back, no message), 4 when it ended as
// 0 would say but its --json report could not be written; with
// --all-companies the highest of the companies' statuses. SIGINT and SIGTERM
// interrupt a run of archive, vouchers or check: it rolls back, says so and
// exits 130 or 143 (host/run/interrupt_watch.h). The other commands exit 0
// on success, 1 on failure, 2 on bad arguments or a module file that cannot
// be read. host/exit_status.h names the statuses.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "host/exit_status.h"

namespace ys007 {

// `err_is_terminal`: whether `err` shows on a terminal, where a run shows its
// progress unless asked to be quiet.
int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                   bool err_is_terminal = false);

}  // namespace ys007
