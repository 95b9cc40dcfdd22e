/*
 * Registers an SQLite VFS that hands its work to the default one but fails rollback journal writes
 * with SQLITE_FULL once a byte budget is too small for them. Open places the real file's handle
 * behind a small header, and the file methods unwrap that header and forward the call; only Write
 * adds a decision of its own. The budget and the refusal flag are file-level state shared by all
 * connections, so only one SqliteFullDisk may live at a time, and it must exist before the
 * connections it is to affect are opened.
 */
#include "tests/support/sqlite_full_disk.h"

#include <sqlite3.h>

#include <cstring>

namespace ys007::testing {
namespace {

// The state of the one SqliteFullDisk alive.
sqlite3_vfs* real_vfs = nullptr;
// Bytes that journals may still take, summed over all of them. Truncating or deleting a journal
// gives nothing back.
std::int64_t room = 0;
bool refused = false;
sqlite3_vfs wrapper{};

// A file of the wrapper: the real file's handle follows it in the same block.
struct File {
  // Must stay first: SQLite holds a pointer to this member, and the casts back to File rely on
  // both having the same address.
  sqlite3_file base;
  sqlite3_file* real;
  bool journal;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (reinterpret_cast<File*>(f)->journal) {
    // A write is refused whole and leaves the room as it was. With 1000 bytes, a write of 600
    // leaves 400; one of 500 then fails, while a later one of 400 still fits.
    if (amount > room) {
      refused = true;
      return SQLITE_FULL;
    }
    // Charged by bytes written, not by file growth, so rewriting the same part of a journal costs
    // again.
    room -= amount;
  }
  return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int delete_flag) { return Real(f)->pMethods->xShmUnmap(Real(f), delete_flag); }

// Memory-mapped reads are not offered: every read goes through Read.
const sqlite3_io_methods kMethods = {
    2,         Close,   Read,       Write,      Truncate,  Sync,        FileSize,
    Lock,      Unlock,  CheckReservedLock,      FileControl,           SectorSize,
    DeviceCharacteristics, ShmMap, ShmLock,    ShmBarrier, ShmUnmap, nullptr, nullptr,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  File* wrapped = reinterpret_cast<File*>(file);
  // The first byte after the header, inside the block SQLite allocated by szOsFile.
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  // Only the main rollback journal carries this flag; the database itself, a WAL and temporary
  // files are not limited.
  wrapped->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  wrapped->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, wrapped->real, flags, out_flags);
  // SQLite closes a file only when its methods are set.
  if (wrapped->real->pMethods != nullptr) wrapped->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync) { return real_vfs->xDelete(real_vfs, name, sync); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return real_vfs->xAccess(real_vfs, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void DlError(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return real_vfs->xDlSym(real_vfs, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return real_vfs->xRandomness(real_vfs, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return real_vfs->xSleep(real_vfs, microseconds); }
int CurrentTime(sqlite3_vfs*, double* now) { return real_vfs->xCurrentTime(real_vfs, now); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return real_vfs->xGetLastError(real_vfs, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return real_vfs->xCurrentTimeInt64(real_vfs, now); }

}  // namespace

SqliteFullDisk::SqliteFullDisk(std::int64_t journal_room) {
  // Looked up before the wrapper is registered as the default; afterwards this would find the
  // wrapper, and its calls would recurse.
  real_vfs = sqlite3_vfs_find(nullptr);
  room = journal_room;
  refused = false;
  wrapper = {};
  wrapper.iVersion = 2;
  // SQLite allocates this many bytes per file, so it must cover the header and the real handle.
  wrapper.szOsFile = static_cast<int>(sizeof(File)) + real_vfs->szOsFile;
  wrapper.mxPathname = real_vfs->mxPathname;
  wrapper.zName = "ys007-full-disk";
  wrapper.xOpen = Open;
  wrapper.xDelete = Delete;
  wrapper.xAccess = Access;
  wrapper.xFullPathname = FullPathname;
  wrapper.xDlOpen = DlOpen;
  wrapper.xDlError = DlError;
  wrapper.xDlSym = DlSym;
  wrapper.xDlClose = DlClose;
  wrapper.xRandomness = Randomness;
  wrapper.xSleep = Sleep;
  wrapper.xCurrentTime = CurrentTime;
  wrapper.xGetLastError = GetLastError;
  wrapper.xCurrentTimeInt64 = CurrentTimeInt64;
  // The 1 makes it the default, so connections that name no VFS use it.
  sqlite3_vfs_register(&wrapper, 1);
}

SqliteFullDisk::~SqliteFullDisk() {
  sqlite3_vfs_unregister(&wrapper);
  // Registering the real VFS again makes it the default once more.
  sqlite3_vfs_register(real_vfs, 1);
}

bool SqliteFullDisk::filled() const { return refused; }

}  // namespace ys007::testing
