/*
 * Settles which server URL a benchmark uses, and ties the life of a server started here to the
 * object handed back. Reach is the way in, as the constructor is private. A started server travels
 * inside the result as own_, whose destructor runs the stop script; for a named server own_ is
 * null and nothing is stopped.
 */
#include "bench/support/postgresql_server.h"

#include <cstdlib>

#include "bench/support/child_process.h"

namespace ys007::bench {

namespace fs = std::filesystem;

// A throw-away PostgreSQL server in a folder of the work folder, started and
// stopped by the script the tests use; it goes when the benchmark ends.
class ServerOfOurOwn {
 public:
  explicit ServerOfOurOwn(fs::path folder) : folder_(std::move(folder)) {}
  // A copy would stop the same folder's server a second time.
  ServerOfOurOwn(const ServerOfOurOwn&) = delete;
  ServerOfOurOwn& operator=(const ServerOfOurOwn&) = delete;
  ~ServerOfOurOwn() {
    if (started_) RunChild({kScript, "--stop", folder_.string()}, folder_.parent_path());
  }

  Result<std::string> Start() {
    ChildRun run = RunChild({kScript, "--start", folder_.string()}, folder_.parent_path());
    if (run.exit_status != 0) return Status::InvalidArgument("starting a PostgreSQL server failed: " + run.err);
    started_ = true;
    // The script prints the URL on standard output; its line ending must go, or it would become
    // part of the URL.
    std::string url = run.out;
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
    return url;
  }

 private:
  static constexpr const char* kScript = YS007_SOURCE_DIR "/scripts/with-postgres";
  fs::path folder_;
  bool started_ = false;
};

Result<std::unique_ptr<PostgresqlServer>> PostgresqlServer::Reach(const std::optional<std::string>& named,
                                                                  const fs::path& own_folder) {
  const char* test_server = std::getenv("YS007_TEST_POSTGRESQL");
  // A given `named` wins even when it is empty: an empty string hides the environment variable and
  // leads to a server of our own.
  const std::string url = named.value_or(test_server ? test_server : "");
  if (!url.empty()) return std::unique_ptr<PostgresqlServer>(new PostgresqlServer(url, nullptr));
  auto own = std::make_unique<ServerOfOurOwn>(own_folder);
  Result<std::string> started = own->Start();
  if (!started.ok()) return started.status();
  return std::unique_ptr<PostgresqlServer>(new PostgresqlServer(*started, std::move(own)));
}

PostgresqlServer::PostgresqlServer(std::string url, std::unique_ptr<ServerOfOurOwn> own)
    : url_(std::move(url)), own_(std::move(own)) {}

// Defined here because the header only declares ServerOfOurOwn, and unique_ptr needs the complete
// type to delete it.
PostgresqlServer::~PostgresqlServer() = default;

}  // namespace ys007::bench
