// A folder's fsync that fails on demand, for a test program to check what a
// writer does once its file has the name but the folder's entry cannot be
// flushed. Included by one source of the program: it defines fsync, which the
// program's libraries (and modules it loads, when it exports its symbols) call.
#pragma once

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace testsupport {
// The errno a folder's fsync fails with; 0 lets it succeed.
inline std::atomic<int> gFolderSyncError{0};
}  // namespace testsupport

extern "C" int fsync(int fd) {
    struct stat st {};
    if (testsupport::gFolderSyncError != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = testsupport::gFolderSyncError;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}
