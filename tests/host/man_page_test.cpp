// The manual page, man/ys007.1, against what the program's --help says: the
// options each command names, and the examples.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using Options = std::set<std::string>;

// Roff's escapes that the page's option names and examples use.
std::string Unescaped(std::string line) {
  for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}}) {
    for (std::size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at + plain.size())) {
      line.replace(at, escape.size(), plain);
    }
  }
  return line;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ManPage() {
  std::ifstream in(YS007_SOURCE_DIR "/man/ys007.1");
  std::stringstream s;
  s << in.rdbuf();
  return Lines(s.str());
}

// The long options of each command in the page's OPTIONS: each .SS heading
// there names the commands ("archive, vouchers"; "ys007" is the program
// without a command) whose options are the tags of its .TP items.
std::map<std::string, Options> ManPageOptions(const std::vector<std::string>& page) {
  std::map<std::string, Options> options;
  std::string section;
  std::vector<std::string> commands;
  const std::regex long_option("--[a-z][a-z-]*");
  for (std::size_t i = 0; i < page.size(); ++i) {
    const std::string& line = page[i];
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section != "OPTIONS") continue;
    if (line.rfind(".SS ", 0) == 0) {
      commands.clear();
      std::string heading = line.substr(4);
      std::erase(heading, '"');
      std::istringstream names(heading);
      for (std::string name; std::getline(names >> std::ws, name, ',');) commands.push_back(name);
    } else if (line == ".TP" && i + 1 < page.size()) {
      const std::string tag = Unescaped(page[i + 1]);
      for (std::sregex_iterator m(tag.begin(), tag.end(), long_option), end; m != end; ++m) {
        for (const std::string& command : commands) options[command].insert(m->str());
      }
    }
  }
  return options;
}

// The long options of the "Options:" list of a --help text.
Options HelpOptions(const std::string& help) {
  Options options;
  bool in_list = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Options:") {
      in_list = true;
    } else if (in_list && line.empty()) {
      break;
    } else if (in_list) {
      std::istringstream words(line);
      std::string names, name;
      words >> names;
      std::istringstream each(names);
      while (std::getline(each, name, ',')) {
        if (name.rfind("--", 0) == 0) options.insert(name);
      }
    }
  }
  return options;
}

const char* const kCommands[] = {"ys007", "archive", "vouchers", "check", "demo", "schema", "help"};

std::string Help(const std::string& command, const TempDir& dir) {
  std::vector<std::string> arguments;
  if (command != "ys007") arguments.push_back(command);
  arguments.push_back("--help");
  testing::ProgramEnd end = testing::RunYs007(arguments, dir);
  EXPECT_EQ(end.exit_status, 0) << command << ": " << end.err;
  return end.out;
}

TEST(ManPageTest, NamesTheOptionsOfEveryCommandThatItsHelpNames) {
  TempDir dir;
  const std::map<std::string, Options> page = ManPageOptions(ManPage());
  for (const char* command : kCommands) {
    const Options help = HelpOptions(Help(command, dir));
    EXPECT_FALSE(help.empty()) << command << ": no options read from its --help";
    const auto named = page.find(command);
    EXPECT_EQ(named == page.end() ? Options() : named->second, help)
        << command << ": the options of the manual page differ from those of its --help";
  }
}

TEST(ManPageTest, ShowsEveryExampleOfTheHelp) {
  TempDir dir;
  std::set<std::string> page;
  for (const std::string& line : ManPage()) page.insert(Unescaped(line));
  // An example is an indented command line: "  ys007 ..." or "  VAR=value ys007 ...".
  const std::regex example("  ((\\S+=\\S+ )?ys007 .*)");
  int examples = 0;
  for (const char* command : kCommands) {
    for (const std::string& line : Lines(Help(command, dir))) {
      std::smatch m;
      if (!std::regex_match(line, m, example)) continue;
      ++examples;
      EXPECT_TRUE(page.count(m[1].str())) << command << ": the manual page lacks the example '" << m[1] << "'";
    }
  }
  EXPECT_GT(examples, 0) << "no example read from the --help texts";
}

// The page's title line carries the version that `ys007 --version` prints.
TEST(ManPageTest, CarriesTheVersionOfTheProgram) {
  TempDir dir;
  testing::ProgramEnd version = testing::RunYs007({"--version"}, dir);
  ASSERT_EQ(version.exit_status, 0) << version.err;
  const std::string shown = version.out.substr(0, version.out.find('\n'));
  std::string title;
  for (const std::string& line : ManPage()) {
    if (line.rfind(".TH ", 0) == 0) title = line;
  }
  EXPECT_NE(title.find("\"" + shown + "\""), std::string::npos) << title << " lacks \"" << shown << "\"";
}

}  // namespace
}  // namespace ys007
