// SqliteFullDisk: while it lives, the SQLite databases this process opens
// have a disk with room for only so many more bytes of rollback journal; the
// write that would go past it fails with SQLITE_FULL, as a full disk fails
// it. A journal that cannot be written makes SQLite end the whole
// transaction, which a limit on the database's own pages (PRAGMA
// max_page_count) never does: that limit only fails the statement.
//
// It wraps the default file system layer of SQLite (its VFS) and makes the
// wrapper the default, so only connections opened while it lives are
// affected; they must be closed before it is destroyed. One at a time, on
// one thread.
#pragma once

#include <cstdint>

namespace ys007::testing {

class SqliteFullDisk {
 public:
  explicit SqliteFullDisk(std::int64_t journal_room);
  SqliteFullDisk(const SqliteFullDisk&) = delete;
  SqliteFullDisk& operator=(const SqliteFullDisk&) = delete;
  ~SqliteFullDisk();

  // Whether a write was refused.
  bool filled() const;
};

}  // namespace ys007::testing
