// The module file as the build made it: its exports, its registration, its
// script table and the library container behind its code.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive_run.h"
#include "frame/entry_table.h"
#include "host/console_host.h"
#include "host/schema_script.h"
#include "platform/runtime/library_container.h"
#include "platform/runtime/module_runtime.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/archive_module.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::ControlOf;
namespace table = entry_table;

// Reads in binary mode so that library code and definition files come back byte for byte. A path
// that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Members are destroyed in reverse order, so the host goes before the stream and the connection it
// was built on, and the connection goes before the folder that holds its database file.
class ModuleTest : public ::testing::Test {
 protected:
  // The setup is here and not in a constructor because a failed ASSERT has to return, and gtest
  // then skips the test body instead of running it without a host.
  void SetUp() override {
    auto opened = SqliteConnection::Open(dir_.File("m.sqlite").string(), {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    host_ = std::make_unique<ConsoleHost>(*db_, HostGlobals{}, out_);
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::ostringstream out_;
  std::unique_ptr<ConsoleHost> host_;
};

TEST_F(ModuleTest, ExportsExactlyItsEntryPoints) {
  FILE* nm = popen(("nm -D --defined-only " + std::string(YS007_MODULE)).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  // Each line of nm has three fields, so "0000000000001139 T DllMain" puts DllMain in the set. The
  // address and kind are read only to get past them.
  while (std::fgets(line, sizeof line, nm)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    exported.insert(name);
  }
  // The exit status is checked before the names, so that a failing nm is reported as such and not
  // as a module without exports.
  ASSERT_EQ(pclose(nm), 0);
  // Set equality works both ways: a symbol that leaks out fails the test just as a missing one
  // does. Eleven of the thirteen names end in a class number and a script id, the same pairs that
  // the script table and class records hold.
  EXPECT_EQ(exported, (std::set<std::string>{"DllMain", "getVtableInfo_w_ys007_001", "__fn_813_32770_120",
                                             "__fn_813_32770_121", "__fn_813_32770_122", "__fn_813_32770_123",
                                             "__fn_813_32770_124", "__fn_813_32770_0", "__fn_813_32770_1",
                                             "__fn_813_32770_23", "__fn_813_32770_37", "__fn_813_32778_33",
                                             "__fn_813_32782_33"}));
}

TEST_F(ModuleTest, TheFirstRegistrationObtainsTheGroupSlotAndASecondKeepsIt) {
  // A copy of its own, so that no earlier load in this process gave the module a slot.
  const std::filesystem::path copy = dir_.File("fresh.so");
  std::filesystem::copy_file(YS007_MODULE, copy);
  Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(copy.string(), *host_, {});
  ASSERT_TRUE(runtime.ok()) << runtime.status().message();
  ModuleRuntime& r = **runtime;
  // Loading has already registered the module once, which is why one slot request is counted
  // before Register is called here.
  EXPECT_EQ(r.GroupSlotRequestsForTest(), 1);
  EXPECT_NE(r.GroupSlotForTest(), kNoGroupSlot);
  // The address is kept so that the last check can tell whether the second registration reused the
  // record or made another.
  const void* record = r.RegistrationRecordForTest();

  ASSERT_TRUE(r.Register().ok());

  EXPECT_EQ(r.GroupSlotRequestsForTest(), 1) << "the second registration asked for a slot again";
  // One registration comes from Load and one from the explicit call. Both must carry the same slot
  // and the same registration value.
  ASSERT_EQ(r.RegistrationsForTest().size(), 2u);
  for (const ModuleRuntime::Registration& reg : r.RegistrationsForTest()) {
    EXPECT_EQ(reg.group_slot, r.GroupSlotForTest());
    EXPECT_EQ(reg.registration_value, r.RegistrationsForTest()[0].registration_value);
  }
  EXPECT_EQ(r.RegistrationRecordForTest(), record);
}

TEST_F(ModuleTest, TheRecordsAreLaidOutAsTheEntryTableSays) {
  auto runtime = testing::LoadArchiveModule(*host_);
  ASSERT_TRUE(runtime);
  std::vector<std::uint16_t> ids;
  for (const ScriptEntry& e : runtime->ScriptTableForTest()) ids.push_back(e.script_id);
  // The order matters, since the class records point into this table by position. An id alone does
  // not name a script: 33 appears twice, once for each of two classes.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{120, 121, 122, 123, 124, 0, 1, 23, 37, 33, 33}));

  std::vector<std::vector<std::uint32_t>> classes;
  for (const ClassRecord& c : runtime->ClassRecordsForTest()) {
    classes.push_back({c.class_number, c.script_count, c.first_entry, c.next_entry, c.zero});
  }
  // Entries are counted from 1 and next_entry is one past the last, so script_count is next_entry
  // minus first_entry. Class 32770 has nine scripts in entries 1 to 9, and the next class starts
  // at 10. A class without scripts has both positions at 12, just past the eleven entries.
  std::vector<std::vector<std::uint32_t>> expected = {
      {32770, 9, 1, 10, 0}, {32778, 1, 10, 11, 0}, {32782, 1, 11, 12, 0}, {32784, 0, 12, 12, 0}};
  // The loop adds 29 records. 32826 is added by itself because 32825 has no record, which makes 34
  // in all.
  for (std::uint32_t c = 32796; c <= 32824; ++c) expected.push_back({c, 0, 12, 12, 0});
  expected.push_back({32826, 0, 12, 12, 0});
  EXPECT_EQ(classes, expected);
}

TEST_F(ModuleTest, EveryScriptIdReachesItsScript) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  // One row for each archiving function to move: a voucher of an earlier
  // month of the current period, a settled invoice, a settled claim and a
  // bill of an earlier year.
  testing::Exec(*db_, SqliteSchemaScript(*catalogue) +
                          "INSERT INTO dzz001 VALUES ('01', '2026', '05');"
                          "INSERT INTO DYS006 (CGSH, DPZRQ, CPZZ, NPZBH, CCZR, LSHBS) "
                          "VALUES ('01', '2026-04-10 00:00:00', '01', 1, 'op', 1);"
                          "INSERT INTO DYS013 (CFPH, CGSH, LHXBS, CKHDM2) VALUES ('F1', '01', 1, 'K2');"
                          "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) "
                          "VALUES ('01', '2025-03-08 00:00:00', '01', 1, '101', 1);"
                          "INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH) VALUES ('01', '2024-01-01', 'K1', 'B1', 'Y1');");
  // This is the company code that the inserted rows carry, so the archiving functions find them.
  host_->globals().gs_yhssgsh = Value::Text("01");
  host_->globals().gs_tsxx = Value::Text("提示");
  // The values X and Y make the titles traceable: open must show both in front of its own text,
  // and close must put back X alone.
  host_->globals().gs_title = Value::Text("X");
  host_->globals().gs_dq = Value::Text("Y");
  auto runtime = testing::LoadArchiveModule(*host_);
  ASSERT_TRUE(runtime);

  // create (0): the controls exist.
  Result<Window*> created = runtime->CreateWindow();
  ASSERT_TRUE(created.ok()) << created.status().message();
  Window& window = **created;
  EXPECT_EQ(window.control_array().size(), 33u);
  ArchiveControls& steps = testing::StepsOf(window);
  // Counts run on the connection the host was built on, so they also see rows that are not
  // committed yet.
  auto count = [&](const std::string& table) { return testing::Scalar(*db_, "SELECT count(*) FROM " + table); };

  struct Case {
    const char* script;
    std::uint16_t id;
    std::vector<ModuleRuntime::Argument> arguments;
    const char* seen;      // what the script leaves on the host's output
    const char* archived;  // the history table that gains its row, in the open transaction; "" for none
  } cases[] = {
      {"open", kOpenEvent, {}, "frame title: XY数据转储\n", ""},
      {"ue_help", table::kUeHelp, {}, "数据转储(&1)", ""},
      {"close", kCloseEvent, {}, "frame title: X\n", ""},
      {"wf_ys007_006", table::kWfYs007006, {}, "", "DYS006ls"},
      {"wf_ys007_013", table::kWfYs007013, {}, "", "DYS013LS"},
      {"wf_ys007_015", table::kWfYs007015, {}, "", "DYS015ls"},
      {"wf_zzrq",
       table::kWfZzrq,
       {ControlOf(window, "dw_23"), ControlOf(window, "dw_24"), Value::Text("drq")},
       "",
       "DYS009ls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Output and flag are reset for each case, so that what is checked afterwards can only come
    // from this call.
    out_.str("");
    steps.ib_cg = false;
    ModuleRuntime::CallResult called = runtime->Call(window, c.id, c.arguments);
    EXPECT_EQ(called.result, 1) << JoinedTexts(called.errors, "");
    // An empty expected text matches any output, so this line proves nothing for the archiving
    // functions. The check for empty output below covers them.
    EXPECT_THAT(out_.str(), HasSubstr(c.seen));
    if (*c.archived != '\0') {
      EXPECT_TRUE(out_.str().empty()) << "a window function showed something";
      EXPECT_TRUE(steps.ib_cg) << "it reports its saves in ib_cg";
      EXPECT_EQ(count(c.archived), 1);
      // Undoing the move shows that the function did not commit by itself. It also puts the row
      // back in its live table, where the archive run further down needs it.
      ASSERT_TRUE(host_->sqlca().Rollback().ok());
      EXPECT_EQ(count(c.archived), 0);
    }
  }

  // cb_1 clicked (33 of 32778): the archive run, which leaves the vouchers alone.
  out_.str("");
  // The call goes to the control and not to the window: cb_1 and cb_2 both have a script 33, and
  // the class of the object called decides which one runs.
  EXPECT_EQ(runtime->Call(*ControlOf(window, "cb_1"), kClickedEvent).result, 1);
  EXPECT_EQ(host_->messages(), std::vector<std::string>{kArchiveSucceeded});
  // The voucher count stays 0 although wf_ys007_006 moved that row when called directly, so the
  // click does not archive it. The other three tables gain one row each.
  EXPECT_EQ(std::vector<std::int64_t>({count("DYS006ls"), count("DYS013LS"), count("DYS015ls"), count("DYS009ls")}),
            std::vector<std::int64_t>({0, 1, 1, 1}));

  // destroy (1): the controls are gone from the control array.
  EXPECT_EQ(runtime->Call(window, kDestroyEvent).result, 1);
  EXPECT_EQ(window.FindControl("cb_1"), nullptr);

  // cb_2 clicked (33 of 32782) closes its window: close gives the title back.
  Result<Window*> second = runtime->OpenWindow();
  ASSERT_TRUE(second.ok()) << second.status().message();
  // Drops whatever opening the window wrote, so that the exact comparison below sees only the
  // click and the close it causes.
  out_.str("");
  EXPECT_EQ(runtime->Call(*ControlOf(**second, "cb_2"), kClickedEvent).result, 1);
  EXPECT_EQ(out_.str(), "frame title: X\n");
  // The first window object outlives its controls, and closing it must still succeed.
  EXPECT_EQ(runtime->Close(**created).result, 1);
}

TEST_F(ModuleTest, TheContainerHoldsTheWindowObjectAndTheCataloguesFiles) {
  Result<std::vector<LibraryObject>> objects = ReadLibraryContainer(YS007_MODULE);
  ASSERT_TRUE(objects.ok()) << objects.status().message();
  std::vector<LibraryObject> expected = {
      {LibraryObjectKind::kWindow, "w_ys007_001", Slurp(std::filesystem::path(YS007_SOURCE_DIR) / "window/w_ys007_001.window")}};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(YS007_SOURCE_DIR) / "catalogue")) {
    if (entry.path().extension() == ".rowset") files.push_back(entry.path());
  }
  // A directory is listed in no fixed order, while the comparison with the container goes position
  // by position: the window first, then the row sets sorted by path.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& f : files) expected.push_back({LibraryObjectKind::kRowSet, f.stem().string(), Slurp(f)});
  // Pins the number of files, because a wrong or empty folder should fail here and not as a long
  // mismatch below.
  ASSERT_EQ(files.size(), 30u);
  EXPECT_EQ(*objects, expected);

  // And the runtime serves the definitions it read from there.
  auto runtime = testing::LoadArchiveModule(*host_);
  ASSERT_TRUE(runtime);
  std::unique_ptr<Catalogue> built_in = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(built_in);
  ASSERT_EQ(runtime->class_group().data_objects.size(), 30u);
  // Equal counts and a lookup of each built-in name show that both sides hold the same
  // definitions. Of their content only the table and the number of columns are compared.
  for (const RowSetDefinition& d : built_in->definitions()) {
    const RowSetDefinition* loaded = runtime->class_group().FindDataObject(d.name);
    ASSERT_NE(loaded, nullptr) << d.name;
    EXPECT_EQ(loaded->table, d.table) << d.name;
    EXPECT_EQ(loaded->columns.size(), d.columns.size()) << d.name;
  }
}

TEST_F(ModuleTest, EachThreadRunsScriptsOnAContextOfItsOwn) {
  auto runtime = testing::LoadArchiveModule(*host_);
  ASSERT_TRUE(runtime);
  RuntimeContext* here = &runtime->context();
  RuntimeContext* there = nullptr;
  // The join comes before the pointer is read, so there is no race. The other thread has ended by
  // then, so its context is only compared by address and never used.
  std::thread([&] { there = &runtime->context(); }).join();
  EXPECT_NE(there, here);
  EXPECT_EQ(&runtime->context(), here);
}

TEST_F(ModuleTest, LoadRefusesAFileItCannotUseAndNamesIt) {
  // A library that exports nothing of a module (the maths library), with a
  // valid container behind it.
  Dl_info maths{};
  // The cast picks the double overload of cos, whose address dladdr traces back to the library
  // file that holds it. A result of zero would mean that no library was found.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &maths), 0);
  Result<std::vector<LibraryObject>> objects = ReadLibraryContainer(YS007_MODULE);
  ASSERT_TRUE(objects.ok());
  const std::filesystem::path foreign = dir_.File("foreign.so");
  // Bytes after the end of a shared library do not stop it from loading, so the missing exports
  // are the only thing wrong with this file. The temporary stream closes at the end of the
  // statement, so the file is complete before Load reads it.
  std::ofstream(foreign, std::ios::binary) << Slurp(maths.dli_fname) << EncodeLibraryContainer(*objects);
  // The module's code without its container.
  const std::filesystem::path bare = dir_.File("bare.so");
  std::string code = Slurp(YS007_MODULE);
  // CodeSize gives the length of the code in front of the container, and cutting there leaves the
  // library itself whole.
  code.resize(CodeSize(code));
  std::ofstream(bare, std::ios::binary) << code;

  struct Case {
    const char* name;
    std::string file;
    Status::Code code;
    const char* why;
  } cases[] = {
      {"missing", dir_.File("missing.so").string(), Status::Code::kNotFound, "no such module file"},
      {"no container", bare.string(), Status::Code::kInvalidArgument, "no library container"},
      {"no exports", foreign.string(), Status::Code::kNotFound, "lacks the export DllMain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(c.file, *host_, {});
    ASSERT_FALSE(runtime.ok());
    // The code alone does not tell the cases apart, since a missing file and a missing export both
    // give kNotFound. The text checked below does.
    EXPECT_EQ(runtime.status().code(), c.code);
    EXPECT_THAT(runtime.status().message(), HasSubstr(c.file));
    EXPECT_THAT(runtime.status().message(), HasSubstr(c.why));
  }
}

}  // namespace
}  // namespace ys007
