// A node's rows in the order a pruning noted them, with their weights, packed for the
// later prunings that read them again from the first.
//
// The rows of a node keep the table's order in long runs (each branch takes its rows
// in the order they had), so a row is written as the step from the one before it, in
// 7-bit groups: most steps take a byte, against the 4 of a row id. The weights of a
// node's rows are products of a few factors: a row whose weight is not exactly 1 is
// flagged in its step and followed by the code of its weight in a table of at most 256;
// past that many, the weights are kept one per row beside the steps.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Arena.h"
#include "Budget.h"

namespace trx {

class PackedRows {
public:
    static constexpr size_t kMaxCodes = 256;
    static constexpr size_t kMaxRowBytes = 6;  // a step of 5 groups and a code

    // Packs rows i = 0..n-1, row(i) and weight(i), in place of those there were, by way
    // of `scratch`; the bytes kept are charged to `held` before they are made. Throws
    // std::bad_alloc.
    template <class Row, class Weight>
    void Pack(size_t n, Row row, Weight weight, Held& held, Arena<uint8_t>& scratch);
    void Clear();
    size_t Size() const { return n_; }
    uint64_t Bytes() const { return bytes_ + uint64_t(table_.capacity()) * sizeof(float); }

    // f(id, weight) for each row in order.
    template <class F>
    void ForEach(F f) const;

private:
    // Row id after `last`, zigzagged, with room for the flag in bit 0.
    static uint64_t Step(uint32_t id, int64_t& last) {
        const int64_t d = int64_t(id) - last - 1;  // 0 for the next row of a run
        last = int64_t(id);
        const uint64_t z = d >= 0 ? uint64_t(d) << 1 : (uint64_t(-d - 1) << 1) | 1;
        return z << 1;
    }

    std::unique_ptr<uint8_t[]> data_;
    size_t bytes_ = 0, n_ = 0;
    bool perRow_ = false;       // table_ holds a weight per row
    std::vector<float> table_;  // the codes' weights, or one per row
};

template <class Row, class Weight>
void PackedRows::Pack(size_t n, Row row, Weight weight, Held& held, Arena<uint8_t>& scratch) {
    Clear();
    // The distinct weights by their bits, in a small open table.
    uint32_t slots[2 * kMaxCodes];
    int16_t codeAt[2 * kMaxCodes];
    std::fill(codeAt, codeAt + 2 * kMaxCodes, int16_t(-1));
    std::vector<float> table;
    auto code = [&](float x) -> int {
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        size_t h = (bits * 0x9E3779B1u) >> 23;
        while (codeAt[h] >= 0 && slots[h] != bits) h = (h + 1) & (2 * kMaxCodes - 1);
        if (codeAt[h] < 0) {
            if (table.size() == kMaxCodes) return -1;
            slots[h] = bits;
            codeAt[h] = int16_t(table.size());
            table.push_back(x);
        }
        return codeAt[h];
    };
    auto put = [](uint8_t* out, uint64_t v) {
        while (v >= 0x80) {
            *out++ = uint8_t(v | 0x80);
            v >>= 7;
        }
        *out++ = uint8_t(v);
        return out;
    };
    // Written aside at the most a row can take, then kept at the size it came to.
    scratch.Ensure(n * kMaxRowBytes);
    uint8_t* const start = scratch.data.get();
    uint8_t* out = start;
    bool codes = true;
    int64_t last = -1;
    for (size_t i = 0; i < n && codes; ++i) {
        const uint64_t v = Step(row(i), last);
        const float x = weight(i);
        if (x == 1.0f) {
            out = put(out, v);
            continue;
        }
        const int c = code(x);
        if (c < 0) codes = false;
        out = put(out, v | 1);
        *out++ = uint8_t(c);
    }
    if (!codes) {  // more weights than codes: the steps alone, a weight per row beside them
        out = start;
        last = -1;
        for (size_t i = 0; i < n; ++i) out = put(out, Step(row(i), last));
    }
    const size_t steps = size_t(out - start);
    held.Set(uint64_t(steps) + uint64_t(codes ? table.size() : n) * sizeof(float));
    perRow_ = !codes;
    if (codes) {
        table_.assign(table.begin(), table.end());
    } else {
        table_.resize(n);
        for (size_t i = 0; i < n; ++i) table_[i] = weight(i);
    }
    data_ = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(steps, 1));
    std::memcpy(data_.get(), start, steps);
    bytes_ = steps;
    n_ = n;
}

template <class F>
void PackedRows::ForEach(F f) const {
    const uint8_t* in = data_.get();
    int64_t last = -1;
    for (size_t i = 0; i < n_; ++i) {
        uint64_t v = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = *in++;
            v |= uint64_t(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        const bool flag = v & 1;
        const uint64_t z = v >> 1;
        const int64_t d = (z & 1) ? -int64_t(z >> 1) - 1 : int64_t(z >> 1);
        last += d + 1;
        float x = 1.0f;
        if (flag) x = table_[*in++];
        else if (perRow_) x = table_[i];
        f(uint32_t(last), x);
    }
}

}  // namespace trx
