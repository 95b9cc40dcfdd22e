#include "tests/support/archive_press.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/console_host.h"
#include "window/archive_window.h"

namespace ys007::testing {

ArchivePress PressArchive(Connection& db, const Catalogue& catalogue, const std::string& company) {
  std::ostringstream out;
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text(company);
  globals.gs_tsxx = Value::Text("提示");
  ConsoleHost host(db, globals, out);
  ArchiveWindow window(host, catalogue);
  EXPECT_EQ(window.Create().result, 1);
  ArchivePress press{window.Cb1Clicked(), window.last_outcome(), host.messages(), host.sqlca().TakeDiagnostics()};
  window.Destroy();
  return press;
}

}  // namespace ys007::testing
