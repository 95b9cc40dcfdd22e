// The roles the archive window's row-set controls play in the archive
// (engine/archive_roles.h): the one place where the controls' names meet the
// engine's roles. Which definition each control holds is the window
// object's (w_ys007_001.window); the date cut-off transfers are made for the
// dated pairs in the order given here, as cb_1's clicked script calls them.
#pragma once

#include "engine/archive_roles.h"

namespace ys007 {

const ArchiveRoles& ArchiveWindowRoles();

}  // namespace ys007
