// Names of files in a folder held open, given to SQLite as they are.
//
// The program's own copies are opened through the folder it holds,
// "/proc/self/fd/<n>/<name>" (file::PrivateFolder::File): what SQLite makes
// beside a copy then lands in that folder even if its name in the temporary
// folder was moved and replaced, and the name stays short however long the
// temporary folder's path is. SQLite's own file system layer turns a name into
// the path it leads to, links followed, which would undo both (and fail past
// 512 bytes); the layer installed here keeps such names and hands everything
// else to SQLite's own.
//
// The layer also notes where the last write that found no room went: to one
// of SQLite's own temporary files (opened without a name, in SQLite's
// temporary folder) or to a file of a name, so that a full disk is blamed on
// the folder that has none. A sort writes its temporary files on threads of
// its own, so the note is the process's.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "file/Error.h"
#include "internal.h"

namespace dao::detail {

namespace {

constexpr char kHeld[] = "/proc/self/fd/";

sqlite3_vfs gHeld;
sqlite3_vfs* gOwn = nullptr;

std::atomic<bool> gTemporaryFoundNoRoom{false};

// SQLite's methods for a kind of file, with a write that notes a full disk.
struct Noting {
    const sqlite3_io_methods* own;
    bool temporary;
    sqlite3_io_methods methods;
};

const Noting& Of(sqlite3_file* file) {
    return *reinterpret_cast<const Noting*>(reinterpret_cast<const char*>(file->pMethods) -
                                            offsetof(Noting, methods));
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const Noting& noting = Of(file);
    const int rc = noting.own->xWrite(file, data, amount, offset);
    if ((rc & 0xFF) == SQLITE_FULL || (rc == SQLITE_IOERR_WRITE && file::IsDiskFull(errno)))
        gTemporaryFoundNoRoom = noting.temporary;
    return rc;
}

// The noting methods for own; own itself when there is no room for more kinds.
const sqlite3_io_methods* NotingFor(const sqlite3_io_methods* own, bool temporary) {
    static std::mutex mutex;
    static Noting kinds[8];
    static size_t count = 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < count; ++i)
        if (kinds[i].own == own && kinds[i].temporary == temporary) return &kinds[i].methods;
    if (count == sizeof kinds / sizeof kinds[0] || !own->xWrite) return own;
    Noting& made = kinds[count++];
    made = {own, temporary, *own};
    made.methods.xWrite = Write;
    return &made.methods;
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = gOwn->xOpen(vfs, name, file, flags, outFlags);
    if (rc == SQLITE_OK && file->pMethods) file->pMethods = NotingFor(file->pMethods, name == nullptr);
    return rc;
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (std::strncmp(name, kHeld, sizeof kHeld - 1) != 0) return gOwn->xFullPathname(gOwn, name, size, out);
    const size_t length = std::strlen(name);
    if (length >= size_t(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

bool Install() {
    gOwn = sqlite3_vfs_find(nullptr);
    if (!gOwn) return false;
    gHeld = *gOwn;
    gHeld.pNext = nullptr;
    gHeld.zName = "tessary";
    gHeld.pAppData = gOwn->pAppData;
    gHeld.xFullPathname = FullPathname;
    gHeld.xOpen = Open;
    return sqlite3_vfs_register(&gHeld, 1) == SQLITE_OK;
}

}  // namespace

bool KeepHeldNames() {
    static const bool installed = Install();
    return installed;
}

bool TemporaryFileFoundNoRoom() { return gTemporaryFoundNoRoom.exchange(false); }

}  // namespace dao::detail
