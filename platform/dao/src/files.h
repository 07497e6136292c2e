// The files of a database as the system sees them (files.cpp), for the parts
// that open, finish, link and replace one. Each function's comment is at its
// body.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace dao::detail {

bool FileExists(const std::string& p);
std::string ParentDir(const std::string& p);
bool IsDir(const std::string& p);
bool HasDatabaseHeader(const std::string& p, bool* empty);
std::string FileUri(const std::string& path);
std::string ReadOnlyUri(const std::string& path);

// The holders' locks: a descriptor to give back to ReleaseLock, -1 without one
// (*refused when something that must not be taken for it has the side file's name).
int TakeLock(const std::string& lockPath, bool exclusive, bool* denied, bool sideFile = true,
             bool* refused = nullptr);
int TakeFileLock(const std::string& path, bool exclusive, bool* denied);
std::string LockPathOf(const std::string& path);
void ReleaseLock(int fd, const std::string& lockPath);

bool LogHoldsData(const std::string& path);
// Whether a log or its index lies beside the file.
bool LogBeside(const std::string& file);
// Whether the log of a file about to be only read is the reader's to take
// away when it lets the file go: none lies beside it yet. One that does may
// be what a reader killed while taking it away left (the index goes last),
// and the folder of its own that reader left beside it goes now.
bool LogOfReadsToDrop(const std::string& file);

// A file and its log as they are on disk: an equal stamp taken later finds
// them unchanged.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0;
    off_t logSize = -1;  // -1: no log beside it
    int64_t logMtime = 0;
    bool operator==(const FileStamp&) const = default;
};
bool StampOf(const std::string& path, FileStamp* out);
// The stamp of what a file holds: an empty log, which the first connection
// of a file in WAL mode makes after the last one took the log away, holds
// nothing beside the file, and counts as none.
bool ContentStampOf(const std::string& path, FileStamp* out);
// Whether the file and its log last changed long enough ago that a change
// made after the stamp was taken gives another: within a tick of the file
// system's clock the next change could keep the same time and size.
bool StampSettled(const FileStamp& s);

}  // namespace dao::detail
