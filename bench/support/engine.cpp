/*
 * Keeps a benchmark's named databases behind one interface, as local files or as databases of a
 * server. MakeEngine chooses the kind by name. The SQLite engine turns each name into a path and
 * works through the file system; the PostgreSQL engine sends its statements over one connection,
 * opened before the engine is built. Copy replaces a target that already exists in both, and
 * failures come back as a Status, except in Remove, which drops them.
 */
#include "bench/support/engine.h"

#include "host/database_url.h"

namespace ys007::bench {
namespace {

namespace fs = std::filesystem;

// Files in the work folder; a copy is a file copy.
class SqliteEngine final : public Engine {
 public:
  explicit SqliteEngine(fs::path folder) : folder_(std::move(folder)) {}

  std::string UrlOf(const std::string& database) const override { return "sqlite:" + PathOf(database).string(); }
  bool Exists(const std::string& database) const override { return fs::exists(PathOf(database)); }
  Status Create(const std::string&) override { return Status::Ok(); }  // the generator makes the file
  // Without overwrite_existing a second copy to the same name would fail. The error_code overloads
  // report a failure here instead of throwing.
  Status Copy(const std::string& from, const std::string& to) override {
    std::error_code error;
    fs::copy_file(PathOf(from), PathOf(to), fs::copy_options::overwrite_existing, error);
    if (error) return Status::InvalidArgument("copying " + from + " to " + to + ": " + error.message());
    return Status::Ok();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    std::error_code error;
    fs::rename(PathOf(from), PathOf(to), error);
    if (error) return Status::InvalidArgument("renaming " + from + " to " + to + ": " + error.message());
    return Status::Ok();
  }
  // The journal goes with its file: SQLite could otherwise take a leftover one as belonging to a
  // new database of the same name.
  void Remove(const std::string& database) override {
    std::error_code ignored;
    fs::remove(PathOf(database), ignored);
    fs::remove(PathOf(database).string() + "-journal", ignored);
  }

 private:
  fs::path PathOf(const std::string& database) const { return folder_ / (database + ".sqlite"); }
  fs::path folder_;
};

// Databases of one PostgreSQL server, reached through `server_url` (any
// database of it); a copy is a CREATE DATABASE from the original as template,
// which needs nobody connected to the original, as the benchmark's children
// never are between their runs.
class PostgresqlEngine final : public Engine {
 public:
  // A constructor could not return the server's error, so the connection is opened here and handed
  // over only once it works.
  static Result<std::unique_ptr<Engine>> Connect(const std::string& server_url) {
    Result<std::unique_ptr<Connection>> admin = OpenDatabase(server_url, DatabaseOptions{});
    if (!admin.ok()) return admin.status();
    return std::unique_ptr<Engine>(new PostgresqlEngine(server_url, std::move(admin).value()));
  }

  // The server's URL with the database's name in place of its own.
  std::string UrlOf(const std::string& database) const override {
    const std::size_t authority = server_url_.find("://");
    const std::size_t path = server_url_.find('/', authority == std::string::npos ? 0 : authority + 3);
    const std::size_t query = server_url_.find('?', path == std::string::npos ? 0 : path);
    const std::string rest = query == std::string::npos ? "" : server_url_.substr(query);
    return server_url_.substr(0, path) + "/" + database + rest;
  }
  // A failed query also answers false, the same as a name that is not there.
  bool Exists(const std::string& database) const override {
    Result<Statement*> found = admin_->Prepare("SELECT 1 FROM pg_database WHERE datname = ?");
    if (!found.ok()) return false;
    bool exists = false;
    const StoredValue name[] = {StoredValue::Text(database)};
    return (*found)->Query(name, [&exists](SharedRow) { exists = true; }).ok() && exists;
  }
  // PostgreSQL refuses to create a name already in use, so the old database goes first. If that
  // drop fails, its error is ignored, but the create then fails and reports it.
  Status Create(const std::string& database) override {
    Remove(database);
    return admin_->ExecuteScript("CREATE DATABASE " + Quoted(database));
  }
  Status Copy(const std::string& from, const std::string& to) override {
    Remove(to);
    return admin_->ExecuteScript("CREATE DATABASE " + Quoted(to) + " TEMPLATE " + Quoted(from))
        .WithContext("copying " + from + " to " + to);
  }
  // Nothing is removed first, unlike in Copy: the server refuses a new name that is taken.
  Status Rename(const std::string& from, const std::string& to) override {
    return admin_->ExecuteScript("ALTER DATABASE " + Quoted(from) + " RENAME TO " + Quoted(to))
        .WithContext("renaming " + from + " to " + to);
  }
  void Remove(const std::string& database) override {
    admin_->ExecuteScript("DROP DATABASE IF EXISTS " + Quoted(database)).IgnoreError();
  }

 private:
  PostgresqlEngine(std::string server_url, std::unique_ptr<Connection> admin)
      : server_url_(std::move(server_url)), admin_(std::move(admin)) {}
  // The benchmark's own names ("live-full-1000000-s1") hold dashes.
  static std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

  std::string server_url_;
  // Open as long as the engine lives, so the database it is connected to can be neither renamed
  // nor dropped through it.
  std::unique_ptr<Connection> admin_;
};

}  // namespace

Result<std::unique_ptr<Engine>> MakeEngine(const std::string& name, const fs::path& folder,
                                           const std::string& server_url) {
  if (name == "sqlite") return std::unique_ptr<Engine>(new SqliteEngine(folder));
  if (name == "postgresql") return PostgresqlEngine::Connect(server_url);
  return Status::InvalidArgument("unknown engine '" + name + "' (sqlite or postgresql)");
}

}  // namespace ys007::bench
