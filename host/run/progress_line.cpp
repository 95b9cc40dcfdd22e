#include "host/run/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace ys007 {
namespace {

// The columns of the terminal on standard error, where a terminal's
// progress goes; 80 when it will not say.
std::size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// `line` cut to at most `width` columns, counting a character as a column
// (company codes and step names are ASCII) and never inside one.
std::string CutTo(std::string line, std::size_t width) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (starts_character && ++columns > width) {
      line.resize(i);
      break;
    }
  }
  return line;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& stream, bool terminal) : stream_(stream), terminal_(terminal) {}

void ProgressLine::Show(const std::string& who, std::string part) {
  std::lock_guard lock(mutex_);
  // In the order of the names, which is the companies' order of the output.
  const auto found =
      std::lower_bound(parts_.begin(), parts_.end(), who, [](const auto& p, const std::string& w) { return p.first < w; });
  const bool first = found == parts_.end() || found->first != who;
  if (first) {
    parts_.emplace(found, who, std::move(part));
  } else {
    found->second = std::move(part);
  }
  const Clock::time_point now = Clock::now();
  // A few times a second is as often as anyone can read it.
  if (!first && shown_ != Clock::time_point() && now - shown_ < std::chrono::milliseconds(250)) return;
  shown_ = now;
  WriteLocked();
}

void ProgressLine::Ended(const std::string& who) {
  std::lock_guard lock(mutex_);
  std::erase_if(parts_, [&who](const auto& p) { return p.first == who; });
  ClearLocked();
}

void ProgressLine::Clear() {
  std::lock_guard lock(mutex_);
  ClearLocked();
}

void ProgressLine::Aside(const std::function<void()>& write) {
  std::lock_guard lock(mutex_);
  ClearLocked();
  write();
}

void ProgressLine::ClearLocked() {
  if (!on_screen_) return;
  stream_ << "\r\033[K";
  stream_.flush();
  on_screen_ = false;
}

void ProgressLine::WriteLocked() {
  if (parts_.empty()) return;
  std::string line = "ys007: ";
  if (parts_.size() > 1) {
    // Named first, so that a line cut to the terminal's width still shows every run under way.
    line += std::to_string(parts_.size()) + " under way (";
    for (std::size_t i = 0; i < parts_.size(); ++i) line += (i == 0 ? "" : " ") + parts_[i].first;
    line += "): ";
  }
  for (std::size_t i = 0; i < parts_.size(); ++i) line += (i == 0 ? "" : " | ") + parts_[i].second;
  if (terminal_) {
    // One column short of the width: a line that fills it wraps on some terminals.
    stream_ << '\r' << CutTo(std::move(line), std::max<std::size_t>(TerminalWidth(), 2) - 1) << "\033[K";
    on_screen_ = true;
  } else {
    stream_ << line << '\n';
  }
  stream_.flush();
}

}  // namespace ys007
