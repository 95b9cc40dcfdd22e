// The help topics of the ys007 program, as f_open_help opens them and
// `ys007 help` prints the archive window's.
#pragma once

#include <optional>
#include <string_view>

namespace ys007 {

inline constexpr int kArchiveWindowHelp = 456;

// The text of help topic `topic`; nullopt for a topic this program has no text for.
std::optional<std::string_view> HelpTopic(int topic);

// The archive window's topic's part on its tables: each live table with its
// history table and what moves, a block of lines that other help reuses.
std::string_view ArchiveTablesHelp();

}  // namespace ys007
