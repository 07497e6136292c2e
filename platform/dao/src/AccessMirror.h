// Access files (Jet 3, Jet 4, ACE) are read through a mirror: an SQLite copy of
// the whole file in the user's cache folder, rebuilt when the source's size or
// modification time changes. Every query the layer runs then works on the
// mirror unchanged, with SQLite's indexes and speed; the source itself is only
// ever read.
//
// The reader runs as a program of its own (tessary-access-reader): a damaged
// file can make the Access reader crash or loop, and neither may take the
// program with it. It is started fresh rather than forked, as a child forked
// from this program would hold copies of the locks its other threads held at
// that moment (SQLite's, the allocator's) and wait on them for ever.
#pragma once

#include <string>

#include "dao/dao.h"

struct sqlite3;

namespace dao::detail {

class AccessMirror {
public:
    // True when the file starts with an Access signature ("Standard Jet DB" /
    // "Standard ACE DB").
    static bool IsAccessFile(const std::string& path);

    // The path of an up-to-date mirror of the Access file, built if needed.
    // Raises 3343 (unrecognized format) for a file the reader cannot read,
    // file::kDiskFull when the mirror's disk is full and 3051 when no mirror
    // can be written otherwise; each names the source.
    static std::string Path(const std::string& source);

    // The folder mirrors are kept in: the program's cache folder
    // (file::PrivateFolder::CacheRoot).
    static std::string Folder();

    // The folder, made if need be; raises as RaiseCacheFailure when it cannot
    // be, and when it is not the user's own (another may rename in it).
    static std::string ReadyFolder(const std::string& source);
    // What is said when no copy of source (named as the person chose it) can
    // be written in the cache folder: file::kDiskFull in the words of a
    // private folder's full disk when its disk is full, else 3051 for source
    // with the folder named after the description.
    static DaoError CacheFailure(const std::string& source, bool diskFull);
    [[noreturn]] static void RaiseCacheFailure(const std::string& source, bool diskFull);
    // Whether the last failure of a copy being written was for want of room.
    static bool OutOfRoom(sqlite3* db);

    // Builds a mirror of source at target in this process (the reader's work).
    // Returns 0 on success, else the numbered error to raise.
    static long Build(const std::string& source, const std::string& target);

    // The reader's exit codes, and the one for what Build returned.
    static constexpr int kReaderOk = 0;
    static constexpr int kReaderBadFormat = 10;
    static constexpr int kReaderCannotWrite = 11;
    static constexpr int kReaderDiskFull = 12;
    static int ReaderExitCode(long built);
    // The reader's path: beside the running program, else in the folder the
    // build puts its programs in. "" when neither holds it.
    static std::string ReaderPath();
};

}  // namespace dao::detail
