// The three ways a connection opens: an SQLite file (locked, then read in
// place or through a copy), an Access file through its mirror, an ODBC source
// in memory; and what every connection is given before its first statement.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "AccessMirror.h"
#include "OdbcSource.h"
#include "ReadCopy.h"
#include "engine.h"
#include "file/Error.h"
#include "files.h"

namespace dao::detail {

namespace {

// Memory statistics cost a global mutex on every allocation; nothing here
// reads them. Both settings take effect only before SQLite's first use in the
// process, which this precedes unless another part of the process used SQLite
// first: the statistics then stay on, which costs speed and nothing else, and
// that is said once.
const bool kEngineSetUp = [] {
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
        std::fputs("tessary: SQLite was set up before the database layer; its memory statistics stay on\n", stderr);
    const bool held = KeepHeldNames();
    return UseOwnLocks() && held;
}();

void Configure(sqlite3* db, bool readOnly) {
    (void)kEngineSetUp;
    DistrustSchema(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    RegisterFunctions(db);
    // Large scans read through memory-mapped pages instead of one read call
    // per page. The page cache stays at its default size: growing it to hold a
    // large transaction made every new page a fresh allocation, which cost
    // more than spilling pages to the log.
    sqlite3_exec(db, (std::string("PRAGMA mmap_size=") + kMappedBytes).c_str(), nullptr, nullptr, nullptr);
    if (!readOnly) sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

}  // namespace

void DistrustSchema(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

namespace {

// An Access file opens as its mirror, read-only whatever the caller asked:
// writing Access files is not possible here, and the source is never touched.
std::shared_ptr<Core> OpenAccess(std::shared_ptr<Core> core, const std::string& path) {
    std::string mirror = AccessMirror::Path(path);
    core->readOnly = true;
    int rc = sqlite3_open_v2(ReadOnlyUri(mirror).c_str(), &core->db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(core->db);
        core->db = nullptr;
        core->closed = true;
        Raise(3343, path);
    }
    NameConnection(core->db, path);
    Configure(core->db, true);
    return core;
}

// An ODBC source opens as an in-memory database holding its tables' shapes;
// a table's rows are copied in the first time it is used.
std::shared_ptr<Core> OpenOdbc(const std::string& connect) {
    auto source = std::make_shared<OdbcSource>(connect);
    auto core = std::make_shared<Core>();
    core->connect = connect;
    core->readOnly = true;
    core->tableDefs.core = core;
    if (sqlite3_open_v2(":memory:", &core->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(core->db);
        core->db = nullptr;
        core->closed = true;
        Raise(3151, source->Name());
    }
    Configure(core->db, true);
    try {
        for (const auto& t : source->Tables()) {
            if (UpperUtf8(t).rfind("MSYS", 0) == 0 || t.rfind("sqlite_", 0) == 0) continue;
            source->CreateTable(core->db, "main", t);
        }
        core->Exec("PRAGMA query_only = 1");
    } catch (...) {
        core->Close();
        throw;
    }
    core->odbc = source;
    return core;
}

}  // namespace

namespace {

// Refuses what cannot be opened as asked before anything is touched; an
// Access file is opened through its mirror (the answer, null otherwise).
std::shared_ptr<Core> CheckFile(const std::shared_ptr<Core>& core, bool create, bool dirWritable) {
    const std::string& path = core->path;
    // SQLite's files beside it are plain files: anything else there (a pipe,
    // a folder, a link) is refused and left as it is.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        struct stat st {};
        if (::lstat((path + suffix).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !(create && S_ISLNK(st.st_mode)))
            Raise(3051, path + suffix);
    }
    if (create) {
        if (FileExists(path)) throw DaoError(3204, "Database already exists.");
        if (!dirWritable) Raise(3051, path);
        // Leftovers of an earlier file of this name would be taken for this one's.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
        return nullptr;
    }
    if (!FileExists(path)) Raise(3024, path);
    if (IsDir(path)) Raise(3044, path);
    if (::access(path.c_str(), R_OK) != 0) Raise(3051, path);
    if (AccessMirror::IsAccessFile(path)) return OpenAccess(core, path);
    bool empty = false;
    if (!HasDatabaseHeader(path, &empty)) Raise(3343, path);
    if (!core->readOnly && ::access(path.c_str(), W_OK) != 0) Raise(3051, path);
    if (!core->readOnly && !dirWritable) Raise(3050);
    return nullptr;
}

// The holders' locks, on the side file where the folder can be written and on
// the file itself; what is in use is refused.
void TakeHoldersLocks(Core& core, bool create, bool dirWritable) {
    core.lockPath = LockPathOf(core.path);
    if (dirWritable) {
        bool denied = false, refused = false;
        core.lockFd = TakeLock(core.lockPath, core.exclusive, &denied, true, &refused);
        if (denied) Raise(core.exclusive ? 3045 : 3356, core.path);
        if (refused) Raise(3050);
    }
    if (!create) {
        bool denied = false;
        core.fileLockFd = TakeFileLock(core.path, core.exclusive, &denied);
        if (denied) {
            ReleaseLock(core.lockFd, core.lockPath);
            core.lockFd = -1;
            Raise(core.exclusive ? 3045 : 3356, core.path);
        }
    }
}

// SQLite's connection to name (the file, or what reads it), given up with
// everything taken for it when it cannot be made.
void Connect(Core& core, const std::string& name, bool create) {
    int flags = (core.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    // URIs let linked Access mirrors be attached read-only.
    flags |= SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(name.c_str(), &core.db, flags, nullptr);
    if (rc == SQLITE_OK) return;
    const bool full = DiskFull(core.db, rc);
    sqlite3_close_v2(core.db);
    core.db = nullptr;
    core.closed = true;
    core.readCopies.clear();
    ReleaseLock(core.lockFd, core.lockPath);
    core.lockFd = -1;
    if (core.fileLockFd >= 0) ::close(core.fileLockFd);
    core.fileLockFd = -1;
    if (full) Raise(file::kDiskFull);
    if (rc == SQLITE_NOTADB) Raise(3343, core.path);
    if (rc == SQLITE_CANTOPEN) Raise(core.readOnly ? 3051 : 3050);
    Raise(3049, core.path);
}

// Reading the schema proves the file is a database and not damaged at its start.
// confined: read where the folder cannot be written.
void ReadSchema(Core& core, bool confined) {
    char* err = nullptr;
    const int rc = sqlite3_exec(core.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc == SQLITE_OK) return;
    const int ext = sqlite3_extended_errcode(core.db);
    // A sound file on a full disk: no room for what reading beside it needs.
    const bool full = DiskFull(core.db, ext);
    core.Close();
    if (full) Raise(file::kDiskFull);
    if ((ext & 0xFF) == SQLITE_NOTADB) Raise(3343, core.path);
    if ((ext & 0xFF) == SQLITE_BUSY || (ext & 0xFF) == SQLITE_LOCKED) Raise(3196, core.path);
    // A reader that may not write met the log or its index as another program
    // was making them, repairing them or taking them away: in use, not damaged.
    if (core.readOnly && ((ext & 0xFF) == SQLITE_READONLY || (confined && (ext & 0xFF) == SQLITE_CANTOPEN)))
        Raise(3196, core.path);
    Raise(3049, core.path);
}

// The file made ready for this version: upgraded, in WAL mode when it is our
// own, a new file given its marks.
void SetUp(Core& core, bool create) {
    int rc = SQLITE_OK;
    // Nothing is written before the file is known to be one this version may write.
    if (!create || core.readOnly) core.UpgradeOwnFile();
    // WAL: readers and the writer do not block each other between
    // connections, and an interrupted transaction leaves no trace.
    if (OwnFile(core)) sqlite3_exec(core.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Outside WAL mode NORMAL may lose a commit to a power cut: not in another program's file.
    if (core.guest && PragmaText(core.db, "PRAGMA journal_mode", &rc) != "wal") core.Exec("PRAGMA synchronous=FULL");
    if (create && !core.readOnly) {
        // Makes the file a database on disk at once, as creating one does.
        core.Exec("PRAGMA application_id = " + std::to_string(kApplicationId));
        core.Exec("PRAGMA user_version = " + std::to_string(kFileVersion));
        core.orderChecked = true;
    } else if (OwnFile(core) && core.formerVersion > 0) {
        core.RepairTextIndexOrder();
    }
    core.LoadLinks();
}

}  // namespace

std::shared_ptr<Core> OpenCore(const std::string& path, bool exclusive, bool readOnly, const std::string& connect,
                               bool create, bool guest) {
    if (UpperUtf8(connect).rfind("ODBC;", 0) == 0) return OpenOdbc(connect);
    if (path.empty()) Raise(3044, path);
    auto core = std::make_shared<Core>();
    core->path = path;
    core->connect = connect;
    core->readOnly = readOnly;
    core->exclusive = exclusive;
    core->guest = guest;
    core->tableDefs.core = core;
    const std::string dir = ParentDir(path);
    if (!IsDir(dir)) Raise(3044, path);
    const bool dirWritable = ::access(dir.c_str(), W_OK) == 0;
    if (auto access = CheckFile(core, create, dirWritable)) return access;
    TakeHoldersLocks(*core, create, dirWritable);
    std::string name = path;
    std::shared_ptr<ReadCopy> copy;
    if (readOnly && !dirWritable) {
        try {
            const ReadCopy::Readable readable = ReadCopy::Of(path);
            name = readable.name;
            copy = readable.copy;
            if (copy) core->readCopies.push_back(copy);
        } catch (const DaoError&) {
            core->Close();
            throw;
        }
    }
    if (readOnly && dirWritable && LogOfReadsToDrop(path)) core->logsOfReads.emplace_back("main", path);
    try {
        Connect(*core, name, create);
        NameConnection(core->db, path);
        Configure(core->db, readOnly);
        if (!readOnly) {
            sqlite3_wal_autocheckpoint(core->db, 0);
            sqlite3_wal_hook(core->db, WalHook, core.get());
        }
        ReadSchema(*core, !dirWritable);
    } catch (const DaoError& e) {
        // What SQLite keeps beside a copy (its log's index) is made in the
        // copy's folder: no room there is that folder's, not the file's.
        if (copy && e.Number() == file::kDiskFull) copy->RaiseFull(path);
        throw;
    }
    try {
        SetUp(*core, create);
    } catch (const DaoError&) {
        core->Close();
        throw;
    }
    return core;
}

}  // namespace dao::detail
