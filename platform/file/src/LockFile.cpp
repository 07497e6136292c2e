// A lock file held by a lock, not by what is written in it.
#include "file/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace file {

namespace {

// Whether path names the file fd was opened on.
bool Names(const std::string& path, int fd) {
    struct stat named {}, held {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

}  // namespace

std::unique_ptr<LockFile> LockFile::Take(const std::string& path, int* err) {
    // A holder that lets go removes the file: the lock then taken on it would
    // be on a file no one else finds, so the one that has the name is taken.
    constexpr int kTries = 16;
    for (int tries = 0; tries < kTries; ++tries) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            *err = errno;
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            *err = EPERM;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *err = errno;
        } else if (Names(path, fd)) {
            *err = 0;
            return std::unique_ptr<LockFile>(new LockFile(path, fd));
        } else {
            *err = EAGAIN;
            ::close(fd);
            continue;
        }
        ::close(fd);
        return nullptr;
    }
    return nullptr;
}

LockFile::LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd), owner_(::getpid()) {}

LockFile::~LockFile() {
    if (::getpid() == owner_ && Names(path_, fd_)) ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace file
