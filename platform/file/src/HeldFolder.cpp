// Folders of a process's own, held by a lock and reached through descriptors.
#include "file/HeldFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "file/Leftovers.h"

namespace file {

namespace {

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether name in dir is the file or folder fd was opened on.
bool Leads(int dir, const std::string& name, int fd) {
    struct stat named {}, held {};
    return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           Same(named, held);
}

bool LockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Another holds the lock (rather than the system refusing locks).
bool Taken(int err) { return err == EAGAIN || err == EACCES; }

// The folder's flock as versions before this one took it. Only its being held
// by another counts: a file system without it for folders says nothing.
bool FlockRefused(int fd, int how) { return ::flock(fd, how | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

std::vector<std::string> Entries(int dir) {
    std::vector<std::string> entries;
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return entries;
    }
    while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.emplace_back(e->d_name);
    ::closedir(d);
    return entries;
}

bool OwnFile(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Removes the files the program made in the folder dir named name, its lock
// file last; with whole, only when nothing else is in it. Then the folder, when
// its name in parent still leads to it. False when it was left.
bool Empty(int parent, const std::string& name, int dir, bool whole) {
    std::vector<std::string> made;
    for (const std::string& entry : Entries(dir)) {
        const bool ours = entry != name && Leftovers::MadeIn(name, entry) && OwnFile(dir, entry);
        if (ours) made.push_back(entry);
        else if (whole && entry != name) return false;
    }
    for (const std::string& entry : made) ::unlinkat(dir, entry.c_str(), 0);
    ::unlinkat(dir, name.c_str(), 0);
    if (Leads(parent, name, dir)) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    return true;
}

std::string NewSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'X');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

std::unique_ptr<HeldFolder> HeldFolder::Make(int parent, const std::string& parentPath, const std::string& head,
                                             int* err) {
    *err = 0;
    const int own = ::fcntl(parent, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        *err = errno;
        return nullptr;
    }
    std::unique_ptr<HeldFolder> folder(new HeldFolder(own, parentPath));
    // A name taken, or a folder a clean-up took between its making and its
    // lock (it is the clean-up's to remove): another name.
    constexpr int kTries = 64;
    for (int tries = 0; tries < kTries; ++tries) {
        folder->name_ = head + NewSuffix();
        if (::mkdirat(own, folder->name_.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            *err = errno;
            return nullptr;
        }
        *err = folder->Hold();
        if (*err == 0) return folder;
        if (*err != EAGAIN) return nullptr;
    }
    *err = EEXIST;
    return nullptr;
}

int HeldFolder::Hold() {
    int err = EAGAIN;  // a clean-up took it first: it is the clean-up's to remove
    fd_ = ::openat(parent_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && !FlockRefused(fd_, LOCK_SH)) {
        lock_ = ::openat(fd_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_ >= 0 && LockWhole(lock_)) {
            if (Leads(fd_, name_, lock_) && Intact()) {
                owner_ = ::getpid();
                return 0;
            }
        } else if (lock_ >= 0 && !Taken(errno)) {
            // No lock can be had here: without it the folder is anyone's leftover.
            err = errno;
            ::unlinkat(fd_, name_.c_str(), 0);
            ::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
        }
    }
    if (lock_ >= 0) ::close(lock_);
    if (fd_ >= 0) ::close(fd_);
    lock_ = fd_ = -1;
    return err;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0 && ::getpid() == owner_) Empty(parent_, name_, fd_, false);
    if (lock_ >= 0) ::close(lock_);
    if (fd_ >= 0) ::close(fd_);
    ::close(parent_);
}

std::string HeldFolder::Path() const { return (parentPath_ == "/" ? "" : parentPath_) + "/" + name_; }

bool HeldFolder::Intact() const {
    struct stat held {};
    return Leads(parent_, name_, fd_) && ::fstat(fd_, &held) == 0 && held.st_nlink > 0;
}

void HeldFolder::Remove(const std::string& file) const { ::unlinkat(fd_, file.c_str(), 0); }

void HeldFolder::RemoveIfLeft(int parent, const std::string& entry) {
    const int dir = ::openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    struct stat st {};
    int lock = -1;
    if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700 &&
        !FlockRefused(dir, LOCK_EX)) {
        // A folder whose owner was killed before it made its lock file gets one:
        // an owner still making it then finds it taken, and makes another.
        lock = ::openat(dir, entry.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (lock < 0 && errno == ENOENT)
            lock = ::openat(dir, entry.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat ls {};
        if (lock >= 0 && ::fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && ls.st_uid == ::geteuid() &&
            LockWhole(lock))
            Empty(parent, entry, dir, true);
    }
    if (lock >= 0) ::close(lock);
    ::close(dir);
}

}  // namespace file
