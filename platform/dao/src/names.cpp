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
#include <cstring>

#include "internal.h"

namespace dao::detail {

namespace {

constexpr char kHeld[] = "/proc/self/fd/";

sqlite3_vfs gHeld;
sqlite3_vfs* gOwn = nullptr;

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
    return sqlite3_vfs_register(&gHeld, 1) == SQLITE_OK;
}

}  // namespace

bool KeepHeldNames() {
    static const bool installed = Install();
    return installed;
}

}  // namespace dao::detail
