// ModuleLibrary: a module file mapped into the process, and the functions it
// exports. The only file that talks to the system's dynamic loader.
//
// The library stays mapped until the ModuleLibrary is destroyed; whatever came
// out of it (functions, objects whose code is the module's) must be gone by
// then.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/values/status.h"

namespace ys007 {

class ModuleLibrary {
 public:
  // NotFound when no file is at `path`; InvalidArgument, with the loader's
  // reason, when the file is there but cannot be loaded.
  static Result<std::unique_ptr<ModuleLibrary>> Open(const std::string& path);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // The address the module exports under `name`; NotFound naming the file and
  // the export when it lacks it.
  Result<void*> Export(std::string_view name) const;

  const std::string& path() const { return path_; }
  void* handle() const { return handle_; }

 private:
  ModuleLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  void* handle_;
};

}  // namespace ys007
