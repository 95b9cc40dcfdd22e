/*
 * Maps a module file with the system's dynamic loader, looks up its exports by name, and unmaps it
 * on destruction. A ModuleLibrary exists only after a successful load, so its handle is never
 * null.
 */
#include "platform/runtime/module_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace ys007 {

Result<std::unique_ptr<ModuleLibrary>> ModuleLibrary::Open(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return Status::NotFound(path + ": no such module file");
  // A path without a slash would send the loader searching its own folders.
  const std::string absolute = std::filesystem::absolute(path, ignored).string();
  // RTLD_NOW makes unresolved functions fail here, not in the middle of a script; RTLD_LOCAL keeps
  // the module's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Status::InvalidArgument(path + ": cannot load the module: " + (why ? why : "unknown reason"));
  }
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(path, handle));
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

Result<void*> ModuleLibrary::Export(std::string_view name) const {
  dlerror();
  void* address = dlsym(handle_, std::string(name).c_str());
  if (!address) return Status::NotFound(path_ + ": the module lacks the export " + std::string(name));
  return address;
}

}  // namespace ys007
