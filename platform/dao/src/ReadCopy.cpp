// Reading a file in WAL mode where no index of its log can be made beside it:
// through a copy, shared in the process, or in place when nothing can change it.
#include "ReadCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "file/Error.h"
#include "file/PrivateFolder.h"
#include "internal.h"

namespace dao::detail {

namespace {

// The copies of this process, for the connections that come later.
std::mutex gMutex;
std::vector<std::weak_ptr<ReadCopy>> gCopies;

// Whether the file's header says it is in WAL mode.
bool InWalMode(const std::string& path) {
    unsigned char header[20] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    return n == ssize_t(sizeof header) && (header[18] == 2 || header[19] == 2);
}

// Whether nothing on this machine or another can change the file: it lies on
// a local file system mounted read-only as a whole (not only through one
// mount of it, as a read-only bind mount is).
bool CannotChange(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (!mounts) return false;
    bool fixed = false;
    char* line = nullptr;
    size_t size = 0;
    while (::getline(&line, &size, mounts) > 0) {
        // id parent major:minor root point options [tags] - type source super-options
        const std::string entry(line);
        size_t at = entry.find(' ');
        at = entry.find(' ', at + 1);
        if (at == std::string::npos || entry.compare(at + 1, device.size() + 1, device + " ") != 0) continue;
        const size_t dash = entry.find(" - ");
        if (dash == std::string::npos) break;
        std::string type, source, super;
        std::istringstream rest(entry.substr(dash + 3));
        rest >> type >> source >> super;
        static const char* kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "9p", "afs", "glusterfs"};
        const bool network = type.rfind("fuse", 0) == 0 ||
                             std::any_of(std::begin(kNetwork), std::end(kNetwork), [&](const char* n) { return type == n; });
        fixed = !network && ("," + super + ",").find(",ro,") != std::string::npos;
        break;
    }
    std::free(line);
    std::fclose(mounts);
    return fixed;
}

}  // namespace

std::string ReadCopy::Readable::Uri() const {
    if (copy) return ReadOnlyUri(name);
    return immutable ? name + "&mode=ro" : ReadOnlyUri(name);
}

// The copy is made, named and removed through the folder held; the folder's
// faults (no room, no right to write, a read-only mount) are told as the file
// layer tells them, naming the folder; the source's are the source's.
std::shared_ptr<ReadCopy> ReadCopy::Make(const std::string& source, const FileStamp& stamp, bool logged) {
    try {
        std::shared_ptr<file::PrivateFolder> folder = file::PrivateFolder::Share("tessary-read");
        std::shared_ptr<ReadCopy> copy(new ReadCopy(folder->NewFile(".db"), stamp));
        const std::string& name = copy->file_->Name();
        int err = folder->Copy(source, name);
        if (err == 0 && logged) err = folder->Copy(source + "-wal", name + "-wal");
        if (err == ENOENT) return nullptr;  // gone meanwhile: the file changed
        if (err != 0) Raise(3051, source);  // the half copy goes with copy
        if (!folder->Intact()) Raise(3051, source);
        return copy;
    } catch (const file::Error& e) {
        throw DaoError(e.Number(), e.what());
    }
}

void ReadCopy::RaiseFull(const std::string& source) const {
    const file::Error e = file_->Folder()->Failure(ENOSPC, "the copy of '" + source + "'");
    throw DaoError(e.Number(), e.what());
}

// The file is read under SQLite's own locking, as any reader reads it, log and
// all. In WAL mode SQLite can do that only with the log and its index beside
// the file; without them no program has the file open in WAL mode now, and a
// copy of the file and its log is read, made while neither changed (a writer
// that came meanwhile would have made the log first). Only a file that nothing
// can change is read in place without locks.
ReadCopy::Readable ReadCopy::Of(const std::string& path) {
    const std::string index = path + "-shm", log = path + "-wal";
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct stat st {};
        const bool logged = ::stat(log.c_str(), &st) == 0, indexed = FileExists(index);
        // An index without a log is what the last connection to close leaves
        // for a moment (it removes the log first): SQLite would make a log,
        // which it cannot here; the file alone is the database then.
        if (!InWalMode(path) || (indexed && logged)) return {path, false, nullptr};
        if ((!logged || st.st_size == 0) && CannotChange(path)) return {FileUri(path) + "?immutable=1", true, nullptr};
        FileStamp before, after;
        if (!StampOf(path, &before)) return {path, false, nullptr};
        std::lock_guard<std::mutex> guard(gMutex);
        gCopies.erase(std::remove_if(gCopies.begin(), gCopies.end(), [](const auto& c) { return c.expired(); }),
                      gCopies.end());
        for (const auto& held : gCopies)
            if (auto copy = held.lock(); copy && copy->stamp_ == before) return {copy->Path(), false, copy};
        std::shared_ptr<ReadCopy> copy = Make(path, before, logged);
        if (copy && StampOf(path, &after) && after == before && FileExists(index) == indexed) {
            gCopies.push_back(copy);
            return {copy->Path(), false, copy};
        }
    }
    Raise(3196, path);  // it kept changing: another program is writing it
}

}  // namespace dao::detail
