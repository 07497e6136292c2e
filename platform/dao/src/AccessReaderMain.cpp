// tessary-access-reader PARENT SOURCE TARGET: builds the mirror of the Access
// file SOURCE at TARGET, for process PARENT. A program of its own, started
// fresh, so that it holds nothing of its parent's threads and locks; its exit
// code says how the build went (AccessMirror.h).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "AccessMirror.h"

namespace {

// It ends when the parent does (the time limit lives there), and keeps none of
// the descriptors the parent left open by mistake. Locks taken through flock
// and open-file-description locks belong to the open file, so a copy of a
// descriptor kept here would keep the parent's locks alive after it.
bool LeaveParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) return false;
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        struct rlimit most {};
        const rlim_t last =
            ::getrlimit(RLIMIT_NOFILE, &most) == 0 && most.rlim_cur != RLIM_INFINITY ? most.rlim_cur : 65536;
        for (rlim_t fd = 3; fd < last; ++fd) ::close(int(fd));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using dao::detail::AccessMirror;
    if (argc != 4) return AccessMirror::kReaderCannotWrite;
    if (!LeaveParent(pid_t(std::strtol(argv[1], nullptr, 10)))) return AccessMirror::kReaderCannotWrite;
    long rc = 3343;
    try {
        rc = AccessMirror::Build(argv[2], argv[3]);
    } catch (...) {
        // Whatever the reader met, the file was not read.
    }
    return AccessMirror::ReaderExitCode(rc);
}
