// Where the program finds its module file, ys007.so, when --module does not
// name one. It looks in two places, in this order:
//
//   1. beside the program itself: a build folder keeps the two together;
//   2. the library folder that the program's own install put the module in,
//      taken relative to the program's folder (for PREFIX/bin/ys007 it is
//      PREFIX/lib/<multiarch>/ys007), so that an installed tree that is moved
//      elsewhere still finds its module.
//
// The install rules (packaging/CMakeLists.txt) own the library folder and
// hand its path relative to the program's folder to this file as
// YS007_MODULE_FOLDER_FROM_PROGRAM.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/values/status.h"

namespace ys007 {

// The places looked in, in order, for a program in `program_folder`.
std::vector<std::filesystem::path> ModulePlaces(const std::filesystem::path& program_folder);

// The first of `places` that holds a file; NotFound naming every place
// otherwise.
Result<std::string> FindModuleFile(const std::vector<std::filesystem::path>& places);

// FindModuleFile(ModulePlaces(...)) for the running program. A program that
// cannot tell where it is (no /proc) looks from the current folder.
Result<std::string> DefaultModuleFile();

}  // namespace ys007
