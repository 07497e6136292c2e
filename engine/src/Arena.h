// A growable array whose items are left unset, used as a stack: `top` items are in
// use. Growing copies only those. Its block is charged to `held`'s budget, if any.
// The pages a deep stack touched stay the process's after it shrinks, beside whatever
// the work makes meanwhile: Shed gives those above the top back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

#include "Budget.h"

namespace trx {

template <class T>
struct Arena {
    std::unique_ptr<T[]> data;
    size_t cap = 0, top = 0;
    size_t touched = 0;  // items written to since the last Shed, at most
    Held held;
    void Ensure(size_t need) {
        touched = std::max(touched, need);
        if (need <= cap) return;
        size_t grown = std::max(need, cap + cap / 2 + 1024);
        Held charge;  // the old block lives on until the copy is made
        charge.Use(held.Of());
        charge.Set(uint64_t(grown) * sizeof(T));
        auto fresh = std::make_unique_for_overwrite<T[]>(grown);
        if (top) std::memcpy(fresh.get(), data.get(), top * sizeof(T));
        data = std::move(fresh);
        held = std::move(charge);
        cap = grown;
    }
    void Free() {
        data.reset();
        held.Drop();
        cap = top = touched = 0;
    }
    // The whole pages above the top go back to the system once they come to `bytes`;
    // they read as zero when written again. The block, and its charge, stay.
    void Shed(size_t bytes) {
        touched = std::max(touched, top);
        if ((touched - top) * sizeof(T) < bytes) return;
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(data.get() + top) + page - 1) & ~(page - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(data.get() + std::min(touched, cap)) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        touched = top;
    }
};

}  // namespace trx
