// The ys007 program's command line.
//
//   ys007 archive --db URL --company CODE [options]   one archive run for company CODE
//   ys007 vouchers --db URL --company CODE [options]  one voucher run for company CODE
//   ys007 check --db URL [--company CODE]             whether the database is fit for a run
//   ys007 demo --db URL [--force]                     a new demo database
//   ys007 schema [--dialect sqlite|postgresql]        the CREATE statements of every table
//   ys007 help                                        the archive window's help
//   ys007 --help                                      what every command does
//
// archive, vouchers, demo and schema load the module file ys007.so from
// beside the program, or from --module PATH: archive and vouchers run its
// window, demo and schema take its row-set definitions.
//
// Exit status of archive and vouchers: 0 after "数据转储成功!", 1 after
// "数据转储失败!", 2 when the run could not start (bad arguments, the database
// or the module cannot be opened), 3 when a runtime error ended the run
// (rolled back, no message). The other commands exit 0 on success, 1 on
// failure, 2 on bad arguments or a module file that cannot be read.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ys007 {

enum ExitStatus : int {
  kExitSucceeded = 0,
  kExitFailed = 1,
  kExitCouldNotStart = 2,
  kExitRuntimeError = 3,
};

int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace ys007
