// KEYS_TRACE=1: every statement of the other program, every row a walk reads
// and every table it is shown, on standard error, to follow a failing case.
#pragma once

#include "OtherProgram.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace keys {

// A report keeps to the first violations: they say what went wrong.
inline constexpr size_t kMostViolations = 12;

inline bool Tracing() {
    static const bool on = std::getenv("KEYS_TRACE") != nullptr;
    return on;
}

inline void Trace(const char* what, const TableNow& now) {
    if (!Tracing()) return;
    std::fprintf(stderr, "  %s (probe rank %ld):", what, now.probeRank);
    for (const auto& [rid, row] : now.rows) std::fprintf(stderr, " %ld:%s@%ld", rid, row.tag.c_str(), row.rank);
    std::fprintf(stderr, "\n");
}

}  // namespace keys
