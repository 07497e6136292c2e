// A growable array whose items are left unset, used as a stack: `top` items are in
// use. Growing copies only those. Its block is charged to `held`'s budget, if any.
// The pages a deep stack touched stay the process's after it shrinks, beside whatever
// the work makes meanwhile: Shed gives those above the top back.
//
// A large block is a mapping of its own, which goes back to the system as soon as it is
// freed and grows by moving its pages. From the allocator, a freed block of a few
// megabytes stays with the process, on the thread that freed it, and once one such
// block has been freed every later one of up to its size does too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "Budget.h"

namespace trx {

// Blocks of this many bytes or more are mappings; under the address sanitizer none are,
// so that every block keeps its bounds checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kMappedBlockBytes = SIZE_MAX;
#else
inline constexpr size_t kMappedBlockBytes = size_t(1) << 20;
#endif

// Frees a block: a mapping of `bytes`, or one from new[] when that is 0.
struct BlockFree {
    size_t bytes = 0;
    template <class T>
    void operator()(T* p) const {
        if (bytes) munmap(p, bytes);
        else delete[] p;
    }
};

template <class T>
struct Arena {
    std::unique_ptr<T[], BlockFree> data;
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
        const size_t bytes = grown * sizeof(T);
        if (bytes >= kMappedBlockBytes && data && data.get_deleter().bytes) {
            void* p = mremap(data.get(), data.get_deleter().bytes, bytes, MREMAP_MAYMOVE);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data.release();
            data = std::unique_ptr<T[], BlockFree>(static_cast<T*>(p), BlockFree{bytes});
        } else {
            std::unique_ptr<T[], BlockFree> fresh = Block(grown);
            if (top) std::memcpy(fresh.get(), data.get(), top * sizeof(T));
            data = std::move(fresh);
        }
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
    static std::unique_ptr<T[], BlockFree> Block(size_t items) {
        const size_t bytes = items * sizeof(T);
        if (bytes < kMappedBlockBytes) return std::unique_ptr<T[], BlockFree>(new T[items]);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return std::unique_ptr<T[], BlockFree>(static_cast<T*>(p), BlockFree{bytes});
    }
};

}  // namespace trx
