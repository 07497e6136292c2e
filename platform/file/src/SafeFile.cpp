#include "file/SafeFile.h"

#include "file/Error.h"
#include "file/HeldFolder.h"
#include "file/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace file {

namespace {

bool SameFolder(int fd, const std::string& path) {
    struct stat a {};
    return ::fstat(fd, &a) == 0 && SafeFile::SameFile(a, path);
}

// The folder's entries on the disk too: a rename is lasting only then. Once
// the rename is done the file is replaced, whatever this says: every reader
// finds the new contents, and the old file is gone. A folder that cannot be
// opened to read (writable only) cannot be synced by this program at all.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string FolderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// The name the file has aside: the target's own, cut short (between two
// characters) when the private folder ".<name>.XXXXXX" or what a database
// keeps beside it ("<name>-journal", set aside as "<name>-journal.old") would
// not fit in a folder entry, or the path of its journal would pass SQLite's
// longest (512 bytes).
std::string NameAside(const std::string& parent, const std::string& name) {
    constexpr size_t kLongestSuffix = 12, kSqlitePath = 511;
    const size_t fixed = parent.size() + 18;  // "/." ".XXXXXX/" "-journal"
    size_t room = SafeFile::kLongestName - kLongestSuffix;
    if (fixed + 2 * room > kSqlitePath) room = fixed + 2 <= kSqlitePath ? (kSqlitePath - fixed) / 2 : 1;
    if (name.size() <= room) return name;
    size_t cut = room;
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// SafeFile::RenameNoReplace, from and to each in a folder (a descriptor, or AT_FDCWD).
int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link never replaces what has the name either.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(fromFolder, from.c_str(), 0);
    return 0;
}

}  // namespace

bool SafeFile::SameFile(const struct stat& known, const std::string& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && known.st_dev == b.st_dev && known.st_ino == b.st_ino;
}

void SafeFile::RemoveLeftovers(const std::string& folder) {
    const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    Leftovers::Clean(parent, Leftovers::Place::Beside);
    ::close(parent);
}

void SafeFile::Replace(const std::string& from, const std::string& to, std::initializer_list<const char*> companions) {
    RefuseNotAFile(to);
    // Aside under names no program takes for a journal of anything.
    std::vector<std::pair<std::string, std::string>> moved;
    auto putBack = [&] {
        for (const auto& [home, aside] : moved) ::rename(aside.c_str(), home.c_str());
    };
    for (const char* suffix : companions) {
        const std::string home = to + suffix, aside = from + suffix + ".old";
        if (::rename(home.c_str(), aside.c_str()) == 0) moved.emplace_back(home, aside);
        else if (errno != ENOENT && errno != ENAMETOOLONG) {  // none, or none could have that name
            const int err = errno;
            putBack();
            throw ErrnoError(err, to);
        }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        putBack();
        if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) throw FolderError(to);
        throw ErrnoError(err, to);
    }
    for (const auto& [home, aside] : moved) ::unlink(aside.c_str());
    SyncFolder(FolderOf(to));
}

int SafeFile::RenameNoReplace(const std::string& from, const std::string& to) {
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

bool SafeFile::RemoveUnless(const std::string& path, const std::function<bool(const struct stat* gone)>& keep) {
    const std::string folder = FolderOf(path), name = std::filesystem::path(path).filename().string();
    const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return true;
    const std::string aside = NameAside(folder, name);
    struct stat st {};
    int err = 0;
    bool kept = true;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        kept = keep(nullptr);
    } else if (auto held = HeldFolder::Make(parent, folder, "." + aside + ".", &err)) {
        // The folder is new and no one else's: nothing in it to replace.
        const bool moved = ::renameat(parent, name.c_str(), held->Fd(), aside.c_str()) == 0;
        // What left is what is told, not what was looked at before.
        kept = keep(moved && ::fstatat(held->Fd(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? &st : nullptr);
        if (moved && (!kept || RenameNoReplaceAt(held->Fd(), aside, parent, name) != 0)) held->Remove(aside);
    }
    ::close(parent);
    return kept;
}

SafeFile::SafeFile(const std::string& target, Check check, unsigned mode) : check_(std::move(check)), mode_(mode) {
    if (target.empty() || target.find('\0') != std::string::npos) throw Error(kBadFileName, "Bad file name or number");
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(target, ec).lexically_normal();
    if (ec || !full.has_filename()) throw AccessError();
    target_ = full.string();
    name_ = full.filename().string();
    const std::string parent = full.parent_path().string();
    parent_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_ < 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw Error(kPathNotFound, "Path not found");
        throw AccessError();
    }
    try {
        struct stat old {};
        existed_ = Taken(&old);
        RemoveLeftovers(parent);
        const std::string aside = NameAside(parent, name_);
        // Locked before anything is put in it, and held while this object
        // lives: unlocked, it is a leftover to any other writer's clean-up.
        int err = 0;
        held_ = HeldFolder::Make(parent_, parent, "." + aside + ".", &err);
        if (!held_) throw ErrnoError(err, target_);
        folder_ = held_->Path();
        temp_ = folder_ + "/" + aside;
    } catch (...) {
        ::close(parent_);
        throw;
    }
}

SafeFile::~SafeFile() {
    if (!done_) Discard();
    if (parent_ >= 0) ::close(parent_);
}

void SafeFile::Discard() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    // What the program made in it, removed through the folder held.
    held_.reset();
    done_ = true;
}

std::string SafeFile::Explain(const std::string& description) const {
    std::string text = description;
    for (size_t at = 0; !temp_.empty() && (at = text.find(temp_, at)) != std::string::npos; at += target_.size())
        text.replace(at, temp_.size(), target_);
    return Outcome(text, target_, existed_);
}

bool SafeFile::Taken(struct stat* old) const {
    if (::fstatat(parent_, name_.c_str(), old, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (const char* what = NotAFile(old->st_mode)) throw NotAFileError(target_, what);
    // Renaming over it needs only the folder's permission: the file's own is asked here.
    if (S_ISREG(old->st_mode) && ::faccessat(parent_, name_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        throw ErrnoError(errno, target_);
    return true;
}

void SafeFile::Fail(int err) const {
    const Error e = ErrnoError(err, target_);
    throw Error(e.Number(), Explain(e.what()));
}

void SafeFile::Unfinished() const {
    // A printer does not say why its write failed: a disk without room for a
    // little more is why the file stopped short.
    constexpr off_t kLittle = 64 << 10;
    const int fd = ::openat(held_->Fd(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : ::posix_fallocate(fd, 0, kLittle);
    if (fd >= 0) ::close(fd);
    struct statvfs room {};
    if (fd < 0 && !IsDiskFull(err) && ::statvfs(folder_.c_str(), &room) == 0 &&
        room.f_bavail * room.f_frsize < uint64_t(kLittle))
        err = ENOSPC;  // a file system without unnamed files
    if (IsDiskFull(err)) Fail(err);
    const Error e = AccessError("the file was not written whole.");
    throw Error(e.Number(), Explain(e.what()));
}

void SafeFile::Write(const char* data, size_t size) {
    if (done_) throw AccessError();
    if (file_ < 0) {
        file_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode_));
        if (file_ < 0) Fail(errno);
    }
    while (size > 0) {
        const ssize_t n = ::write(file_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n == 0 ? ENOSPC : errno);
        data += n;
        size -= size_t(n);
    }
}

bool SafeFile::Commit(const Mover& move) {
    if (done_) throw AccessError();
    // On the disk before it takes the old file's place, so a crash leaves one or the other.
    const int fd = file_ >= 0 ? file_ : ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    file_ = -1;
    if (fd < 0) Fail(errno);
    const bool synced = ::fdatasync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) Fail(err);

    if (check_ && !check_(target_)) {
        Discard();
        return false;
    }
    // The name checked must still lead to the folder the file was made in.
    if (!SameFolder(parent_, FolderOf(target_)))
        throw Error(kAccessError, Explain("Path/File access error: the folder of '" + target_ +
                                          "' was moved or replaced while the file was written."));
    const std::string made = std::filesystem::path(folder_).filename().string() + "/" +
                             std::filesystem::path(temp_).filename().string();
    // A file replaced keeps its permissions (a private file stays private); a
    // link is replaced by a file of the usual ones.
    struct stat old {};
    bool taken = false;
    try {
        taken = Taken(&old);
    } catch (const Error& e) {
        throw Error(e.Number(), Explain(e.what()));
    }
    if (taken && S_ISREG(old.st_mode) && ::fchmodat(parent_, made.c_str(), old.st_mode & 07777, 0) != 0) Fail(errno);
    try {
        if (move) move(temp_, target_);
        else Replace(temp_, target_);
    } catch (const Error& e) {
        // Once renamed, the file is the target's: what follows says so itself.
        struct stat st {};
        if (::lstat(temp_.c_str(), &st) != 0 && errno == ENOENT) throw;
        throw Error(e.Number(), Explain(e.what()));
    }
    Discard();  // the folder, with what a database left beside its file
    return true;
}

}  // namespace file
