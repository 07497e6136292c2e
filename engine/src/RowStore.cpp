/*
 * Keeps each field's column as its own private anonymous mapping. Reserve maps a column the first
 * time and moves its pages with mremap after that, and Reset and the destructor unmap every
 * column. Columns hands out the current base pointers, which a later Reserve may move.
 */
#include "RowStore.h"

#include <sys/mman.h>
#include <unistd.h>

namespace trx {
namespace {

int64_t PageRows() {
    const long page = sysconf(_SC_PAGESIZE);
    // If sysconf fails, a 4096-byte page is assumed, which is 1024 four-byte slots.
    return (page > 0 ? page : 4096) / int64_t(sizeof(uint32_t));
}

int64_t RoundUp(int64_t x, int64_t step) { return (x + step - 1) / step * step; }

}  // namespace

RowStore::~RowStore() {
    for (Mapping& c : columns_) Unmap(c);
}

void RowStore::Unmap(Mapping& c) {
    if (c.data) munmap(c.data, size_t(c.rows) * sizeof(uint32_t));
    c = {};
}

void RowStore::Reset(int fields) {
    for (Mapping& c : columns_) Unmap(c);
    columns_.assign(size_t(fields), Mapping{});
}

int64_t RowStore::RoomFor(int64_t rows) {
    // With 4096-byte pages, 100 rows get 1024 slots of room, while 70000 rows round up to two
    // blocks, 131072 slots.
    return rows < kBlockRows ? RoundUp(rows, PageRows()) : RoundUp(rows, kBlockRows);
}

bool RowStore::Reserve(int64_t rows) {
    const int64_t room = RoomFor(rows);
    for (Mapping& c : columns_) {
        // A column with enough room is left alone. If a later column fails, the columns already
        // grown keep their new room.
        if (rows <= c.rows) continue;
        const size_t bytes = size_t(room) * sizeof(uint32_t);
        void* p = c.data ? mremap(c.data, size_t(c.rows) * sizeof(uint32_t), bytes, MREMAP_MAYMOVE)
                         : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        c.data = static_cast<uint32_t*>(p);
        c.rows = room;
    }
    return true;
}

std::vector<const uint32_t*> RowStore::Columns() const {
    std::vector<const uint32_t*> out;
    out.reserve(columns_.size());
    for (const Mapping& c : columns_) out.push_back(c.data);
    return out;
}

}  // namespace trx
