// A lock file held for as long as the object lives, which tells a process
// whether another holds it: the file is opened where it is and made where it
// is not (never through a link planted in its place), and a flock is held on
// it. The kernel lets the lock go however the process ends, kill -9 included;
// it is seen from another pid namespace and, on a network file system, from
// another machine. What is in the file, a process number or a host name,
// decides nothing. Versions that locked the file through QLockFile held a
// flock on it too.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace file {

class LockFile {
public:
    // The lock on path, held; null with *err EWOULDBLOCK when another process
    // holds it, else why none could be had (the file is not the user's own
    // file, or cannot be made or locked).
    static std::unique_ptr<LockFile> Take(const std::string& path, int* err);
    // Removes the file while the lock is still held (not in a child made by fork).
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    LockFile(std::string path, int fd);

    std::string path_;
    int fd_;
    pid_t owner_;
};

}  // namespace file
