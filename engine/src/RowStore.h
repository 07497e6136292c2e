// The rows an engine object holds: one column of 4-byte slots per field position.
//
// A column is a mapping of its own, grown in blocks of rows by moving its pages
// (mremap): growing copies nothing, and a column holds at most a block more than its
// rows. A million rows of 20 fields grown by doubling held room for 1.6 million, and
// copied every column at each step while the old one still stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trx {

class RowStore {
public:
    RowStore() = default;
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // `fields` empty columns in place of any there were.
    void Reset(int fields);
    // Room for `rows` rows in every column, zero-filled; false when memory runs out,
    // with the rows there were and the room made so far still in place.
    bool Reserve(int64_t rows);
    int Fields() const { return int(columns_.size()); }
    uint32_t* Column(int field) { return columns_[size_t(field)].data; }
    const uint32_t* Column(int field) const { return columns_[size_t(field)].data; }
    // Every column, for a growth or a pruning to read while no rows are added.
    std::vector<const uint32_t*> Columns() const;

    // Rows of room in a column holding `rows`: one page's worth at least, then whole
    // blocks, so that a growth step is rare and small beside the rows.
    static int64_t RoomFor(int64_t rows);
    static constexpr int64_t kBlockRows = 1 << 16;  // 256 KB a column

private:
    struct Mapping {
        uint32_t* data = nullptr;
        int64_t rows = 0;  // room
    };
    static void Unmap(Mapping& c);
    std::vector<Mapping> columns_;
};

}  // namespace trx
