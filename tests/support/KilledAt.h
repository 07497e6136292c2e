// Runs a test body in a child process that is killed, as kill -9 kills it, on
// entry to a chosen system call, before the call is made: a crash at exactly
// that point, between two steps of the program. The child is traced for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "InChild.h"

namespace testsupport {

// The text at address in the child's memory (a path given to a system call).
inline std::string ChildText(pid_t child, uint64_t address) {
    const int mem = ::open(("/proc/" + std::to_string(child) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    char c = 0;
    while (mem >= 0 && text.size() < 4096 && ::pread(mem, &c, 1, off_t(address + text.size())) == 1 && c != 0)
        text += c;
    if (mem >= 0) ::close(mem);
    return text;
}

// f returns the child's exit code. at(child, call) is asked at the entry of each
// system call of the child's first thread (call.entry.nr, call.entry.args);
// the first for which it is true is not made, and the child is killed.
// Returns kKilledThere when the child was killed there, else what InChild
// returns (f's code, 99 when f threw, -1 crashed or hung, -2 no child or no tracing).
constexpr int kKilledThere = -3;

template <class F, class At>
int KilledAt(F&& f, At&& at, unsigned seconds = 20) {
    const pid_t child = ::fork();
    if (child < 0) return -2;
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        ::raise(SIGSTOP);
        RunAsChild(f, seconds);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) return WIFEXITED(status) && WEXITSTATUS(status) == 126 ? -2 : -1;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -1;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // the child's own signal, passed on
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof call), &call) > 0 &&
            call.op == PTRACE_SYSCALL_INFO_ENTRY && at(child, call)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return kKilledThere;
        }
    }
}

}  // namespace testsupport
