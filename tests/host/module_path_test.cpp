// Where the program finds its module file when --module does not name it:
// beside itself, else in the library folder of its install, relative to
// itself; a miss names every place looked in.

#include "host/module_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "module";
}

TEST(ModulePathTest, BesideTheProgramFirstThenTheLibraryFolderOfItsInstall) {
  struct Case {
    const char* name;
    bool beside, installed;
    int found;  // index into the places, or -1 for none
  } cases[] = {
      {"a build folder: beside the program", true, false, 0},
      {"an install: its library folder", false, true, 1},
      {"both: the one beside the program", true, true, 0},
      {"neither", false, false, -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path bin = dir.File("bin");
    fs::create_directories(bin);
    const std::vector<fs::path> places = ModulePlaces(bin);
    ASSERT_EQ(places.size(), 2u) << c.name;
    // The install's folder lies outside the program's, beneath the same prefix.
    EXPECT_EQ(places[1].string().rfind(dir.path().string() + "/lib/", 0), 0u) << c.name << ": " << places[1];
    if (c.beside) Touch(places[0]);
    if (c.installed) Touch(places[1]);
    Result<std::string> found = FindModuleFile(places);
    if (c.found >= 0) {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.status().message();
      EXPECT_EQ(*found, places[c.found].string()) << c.name;
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      for (const fs::path& place : places) {
        EXPECT_NE(found.status().message().find(place.string()), std::string::npos)
            << c.name << ": " << found.status().message();
      }
    }
  }
}

struct Ran {
  int status;
  std::string out, err;
};

// Runs `program arguments` (shell words, paths without quotes in them).
Ran RunProgram(const fs::path& program, const std::string& arguments, const TempDir& dir) {
  const std::string out = dir.File("out.txt").string(), err = dir.File("err.txt").string();
  const int raw = std::system(("'" + program.string() + "' " + arguments + " >'" + out + "' 2>'" + err + "'").c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// The program itself, copied into a tree laid out as an install, without and
// with its module, then moved elsewhere as a whole.
TEST(ModulePathTest, AnInstalledTreeFindsItsModuleWhereverItIsMoved) {
  TempDir dir;
  const fs::path tree = dir.File("prefix"), program = tree / "bin" / "ys007";
  fs::create_directories(program.parent_path());
  fs::copy_file(YS007_BINARY, program);
  const std::vector<fs::path> places = ModulePlaces(program.parent_path());

  Ran missing = RunProgram(program, "schema", dir);
  EXPECT_EQ(missing.status, 2) << missing.err;
  for (const fs::path& place : places) {
    EXPECT_NE(missing.err.find(place.string()), std::string::npos) << missing.err;
  }

  fs::create_directories(places[1].parent_path());
  fs::copy_file(YS007_MODULE, places[1]);
  Ran installed = RunProgram(program, "schema", dir);
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_NE(installed.out.find("CREATE TABLE"), std::string::npos) << installed.out;

  const fs::path moved = dir.File("elsewhere");
  fs::rename(tree, moved);
  Ran after_move = RunProgram(moved / "bin" / "ys007", "schema", dir);
  EXPECT_EQ(after_move.status, 0) << after_move.err;
  EXPECT_EQ(after_move.out, installed.out);

  // --module wins over a module that the lookup would find.
  Ran overridden = RunProgram(moved / "bin" / "ys007", "schema --module " + dir.File("other.so").string(), dir);
  EXPECT_EQ(overridden.status, 2);
  EXPECT_NE(overridden.err.find(dir.File("other.so").string() + ": no such module file"), std::string::npos)
      << overridden.err;
}

}  // namespace
}  // namespace ys007
