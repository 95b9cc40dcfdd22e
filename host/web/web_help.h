// The help that F1 opens on the page of `ys007 serve`, in each language the
// page speaks ("en", "zh"): for the archive window's topic, help about the
// window as the page shows it (its buttons, the preview, what moves, the
// report and where it goes) rather than the command line's; for any other
// topic the program's own text (help_topics.h) in both.
#pragma once

#include <map>
#include <string>

namespace ys007 {

std::map<std::string, std::string> PageHelp(int topic);

}  // namespace ys007
