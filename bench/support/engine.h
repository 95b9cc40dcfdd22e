// Engine: where a benchmark's databases live, by name, and how a copy of one
// is made, so that every repetition starts from the same rows.
//
//   engine      a database is                   a copy is
//   sqlite      a file NAME.sqlite of a folder  a file copy
//   postgresql  a database of one server        CREATE DATABASE ... TEMPLATE the original,
//                                               which needs nobody connected to the original
//
// A PostgreSQL engine keeps a connection to the server (to a database the
// benchmark does not copy): it must go before a server the benchmark stops.
// Used from one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/values/status.h"

namespace ys007::bench {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string UrlOf(const std::string& database) const = 0;
  virtual bool Exists(const std::string& database) const = 0;
  // An empty database, for a ledger generated from nothing.
  virtual Status Create(const std::string& database) = 0;
  virtual Status Copy(const std::string& from, const std::string& to) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual void Remove(const std::string& database) = 0;
};

// "sqlite": files in `folder`; "postgresql": databases of the server that
// `server_url` (any database of it) reaches. kInvalidArgument for another
// name; the server's error when it cannot be reached.
Result<std::unique_ptr<Engine>> MakeEngine(const std::string& name, const std::filesystem::path& folder,
                                           const std::string& server_url);

}  // namespace ys007::bench
