/*
 * Finds the module file by listing candidate paths and taking the first that is a regular file;
 * DefaultModuleFile builds that list from the running program's own location.
 */
#include "host/module_path.h"

#include <system_error>

namespace ys007 {
namespace {

constexpr const char* kModuleName = "ys007.so";

}  // namespace

std::vector<std::filesystem::path> ModulePlaces(const std::filesystem::path& program_folder) {
  // Normalising works on the text alone: "bin/../lib" becomes "lib" without consulting the disk.
  return {program_folder / kModuleName,
          (program_folder / YS007_MODULE_FOLDER_FROM_PROGRAM / kModuleName).lexically_normal()};
}

Result<std::string> FindModuleFile(const std::vector<std::filesystem::path>& places) {
  std::string looked_in;
  for (const std::filesystem::path& place : places) {
    // With an error code the check does not throw: a place that cannot be examined counts as empty
    // and the search continues.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(place, ignored)) return place.string();
    looked_in += (looked_in.empty() ? "" : " and ") + place.string();
  }
  return Status::NotFound("no module file " + std::string(kModuleName) + ": looked in " + looked_in +
                          "; give it with --module PATH");
}

Result<std::string> DefaultModuleFile() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindModuleFile(ModulePlaces(error ? std::filesystem::path(".") : program.parent_path()));
}

}  // namespace ys007
