// What the benchmarks share: reading their options, a fresh SQLite file with
// the built-in catalogue to fill, and the archive window of the module file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "platform/runtime/module_runtime.h"
#include "platform/data/sqlite/sqlite_connection.h"

namespace ys007::bench {

// The number after option `name`, or `fallback`.
inline long Arg(int argc, char** argv, std::string_view name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return std::atol(argv[i + 1]);
  }
  return fallback;
}

// Whether option `name` is given.
inline bool Flag(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

struct Setup {
  std::string path;
  Catalogue catalogue;
  std::unique_ptr<SqliteConnection> db;
};

// A new database at the path after --db, or at `fallback`, replacing any file
// there; nullopt, after saying why on standard error, when it cannot be made.
inline std::optional<Setup> FreshDatabase(int argc, char** argv, std::string fallback) {
  std::string path = std::move(fallback);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--db") path = argv[i + 1];
  }
  std::filesystem::remove(path);
  auto catalogue = Catalogue::LoadBuiltIn();
  auto db = SqliteConnection::Open(path, {.busy_timeout_ms = 1000, .create_if_missing = true});
  if (!catalogue.ok() || !db.ok()) {
    std::cerr << "setup failed: " << (catalogue.ok() ? db.status().message() : catalogue.status().message()) << "\n";
    return std::nullopt;
  }
  return Setup{path, std::move(catalogue).value(), std::move(db).value()};
}

struct ArchiveModule {
  std::unique_ptr<ModuleRuntime> runtime;
  Window* window;  // created, belonging to the runtime
};

// The module file the build made, loaded for `host`, with its archive window
// created; nullopt, after saying why on standard error, when it cannot be.
inline std::optional<ArchiveModule> LoadArchiveWindow(HostApplication& host) {
  auto runtime = ModuleRuntime::Load(YS007_MODULE, host, {});
  auto window = runtime.ok() ? (*runtime)->CreateWindow() : Result<Window*>(runtime.status());
  if (!window.ok()) {
    std::cerr << "the archive window cannot be made: " << window.status().message() << "\n";
    return std::nullopt;
  }
  return ArchiveModule{std::move(runtime).value(), *window};
}

}  // namespace ys007::bench
