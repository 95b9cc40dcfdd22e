// The manual page, man/ys007.1, against what the program's --help says: every
// command it lists, the options each command names, and the examples.

#include <gtest/gtest.h>

#include <algorithm>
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

// The names an .SS heading gives, in quotes: "archive, vouchers" or
// "help, \-\-help, \-\-version".
std::vector<std::string> NamesOf(std::string text) {
  std::erase(text, '"');
  std::vector<std::string> names;
  std::istringstream each(Unescaped(text));
  for (std::string name; std::getline(each >> std::ws, name, ',');) names.push_back(name);
  return names;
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
      commands = NamesOf(line.substr(4));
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

std::string Help(const std::string& command, const TempDir& dir) {
  std::vector<std::string> arguments;
  if (command != "ys007") arguments.push_back(command);
  arguments.push_back("--help");
  testing::ProgramEnd end = testing::RunYs007(arguments, dir);
  EXPECT_EQ(end.exit_status, 0) << command << ": " << end.err;
  return end.out;
}

// "ys007" (the program without a command) and every command that
// `ys007 --help` lists under "Subcommands:", each a name alone on its line,
// so that a command added to the program is checked here without a word of
// this test changed.
std::vector<std::string> Commands(const TempDir& dir) {
  std::vector<std::string> commands = {"ys007"};
  bool listed = false;
  const std::regex name("[a-z][a-z-]*");
  for (const std::string& line : Lines(Help("ys007", dir))) {
    if (line == "Subcommands:") listed = true;
    if (listed && std::regex_match(line, name)) commands.push_back(line);
  }
  EXPECT_TRUE(std::find(commands.begin(), commands.end(), "archive") != commands.end())
      << "no command read from ys007 --help";
  return commands;
}

// Regression: `serve` was missing from the page's synopsis, commands, options
// and exit statuses, since this test checked a list of commands of its own.
TEST(ManPageTest, GivesEveryCommandASynopsisADescriptionAndItsExitStatus) {
  TempDir dir;
  const std::vector<std::string> page = ManPage();
  std::set<std::string> synopsis, described, exit_status;
  std::string section;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    const std::string& line = page[i];
    const std::string& next = page[i + 1];
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    // ".SY ys007" then ".B COMMAND"; the program alone is ".SY ys007" then ".RB [...".
    if (section == "SYNOPSIS" && line == ".SY ys007") {
      synopsis.insert(next.rfind(".B ", 0) == 0 ? next.substr(3) : "ys007");
    }
    if (section == "COMMANDS" && line == ".TP" && next.rfind(".B ", 0) == 0) described.insert(next.substr(3));
    if (section == "EXIT STATUS" && line.rfind(".SS ", 0) == 0) {
      for (const std::string& name : NamesOf(line.substr(4))) exit_status.insert(name);
    }
  }
  for (const std::string& command : Commands(dir)) {
    EXPECT_TRUE(synopsis.count(command)) << command << ": not in the page's SYNOPSIS";
    if (command != "ys007") {
      EXPECT_TRUE(described.count(command)) << command << ": not in the page's COMMANDS";
    }
    // The program alone exits as its --help and --version do.
    const std::string status_name = command == "ys007" ? "--help" : command;
    EXPECT_TRUE(exit_status.count(status_name)) << command << ": no exit status in the page's EXIT STATUS";
  }
}

TEST(ManPageTest, NamesTheOptionsOfEveryCommandThatItsHelpNames) {
  TempDir dir;
  const std::map<std::string, Options> page = ManPageOptions(ManPage());
  for (const std::string& command : Commands(dir)) {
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
  for (const std::string& command : Commands(dir)) {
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
