#include "KeyPool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace dao::detail {

namespace {

uint64_t HashOf(int type, const void* bytes, size_t size) {
    const uint64_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
    return (h ^ (uint64_t(type) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
}

}  // namespace

KeyPool::Fold KeyPool::FoldOf(const std::string& collation) {
    const auto is = [&](const char* name) {
        return collation.size() == std::strlen(name) &&
               std::equal(collation.begin(), collation.end(), name, [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    };
    return is("NOCASE") ? Fold::Case : is("RTRIM") ? Fold::TrailingSpaces : Fold::None;
}

bool KeyPool::WholeNumber(double d, int64_t* i) {
    // 2^63 is not an int64; below -2^63 none is.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return false;
    *i = int64_t(d);
    return true;
}

std::pair<int, std::string_view> KeyPool::OneForm(sqlite3_value* v, Fold fold, int64_t* i, double* d,
                                                  std::string* scratch) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER) {
        *i = sqlite3_value_int64(v);
        return {type, std::string_view(reinterpret_cast<const char*>(i), sizeof *i)};
    }
    if (type == SQLITE_FLOAT) {
        *d = sqlite3_value_double(v);
        if (WholeNumber(*d, i)) return {SQLITE_INTEGER, std::string_view(reinterpret_cast<const char*>(i), sizeof *i)};
        return {type, std::string_view(reinterpret_cast<const char*>(d), sizeof *d)};
    }
    const char* p = type == SQLITE_BLOB ? static_cast<const char*>(sqlite3_value_blob(v))
                                        : reinterpret_cast<const char*>(sqlite3_value_text(v));
    size_t n = size_t(sqlite3_value_bytes(v));
    if (!p && n > 0) throw std::bad_alloc();
    if (!p) p = "";
    if (type != SQLITE_BLOB && fold == Fold::TrailingSpaces) {
        while (n > 0 && p[n - 1] == ' ') --n;
    } else if (type != SQLITE_BLOB && fold == Fold::Case && std::any_of(p, p + n, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        scratch->assign(p, n);
        for (char& c : *scratch)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        p = scratch->data();
    }
    return {type == SQLITE_BLOB ? SQLITE_BLOB : SQLITE_TEXT, std::string_view(p, n)};
}

int64_t KeyPool::Id(sqlite3_value* v, Fold fold) {
    int64_t i;
    double d;
    const auto [type, bytes] = OneForm(v, fold, &i, &d, &folded_);
    return Add(type, bytes.data(), bytes.size());
}

uint64_t KeyPool::Hash(sqlite3_value* v, Fold fold) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return 0;
    int64_t i;
    double d;
    thread_local std::string scratch;
    const auto [type, bytes] = OneForm(v, fold, &i, &d, &scratch);
    return HashOf(type, bytes.data(), bytes.size());
}

int64_t KeyPool::NullAt(int64_t rowid) { return Add(SQLITE_NULL, &rowid, sizeof rowid); }

int64_t KeyPool::Id(const KeyPool& other, int64_t id) {
    const char* e = other.Entry(uint64_t(id - kFirst));
    uint32_t size;
    std::memcpy(&size, e + 1, sizeof size);
    return Add(e[0], e + kHead, size);
}

KeyPool::Key KeyPool::At(int64_t id) const {
    const char* e = Entry(uint64_t(id - kFirst));
    uint32_t size;
    std::memcpy(&size, e + 1, sizeof size);
    Key k;
    k.type = e[0];
    if (k.type == SQLITE_INTEGER || k.type == SQLITE_NULL) std::memcpy(&k.i, e + kHead, sizeof k.i);
    else if (k.type == SQLITE_FLOAT) std::memcpy(&k.d, e + kHead, sizeof k.d);
    else k.bytes = std::string_view(e + kHead, size);
    return k;
}

void KeyPool::Bind(sqlite3_stmt* st, int i, int64_t id) const {
    const Key k = At(id);
    switch (k.type) {
    case SQLITE_INTEGER: sqlite3_bind_int64(st, i, k.i); break;
    case SQLITE_FLOAT: sqlite3_bind_double(st, i, k.d); break;
    case SQLITE_TEXT: sqlite3_bind_text(st, i, k.bytes.data(), int(k.bytes.size()), SQLITE_TRANSIENT); break;
    case SQLITE_BLOB: sqlite3_bind_blob(st, i, k.bytes.data(), int(k.bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, i);
    }
}

size_t KeyPool::Find(uint64_t hash, int type, const void* bytes, size_t size) const {
    const uint64_t tag = hash >> kTagShift << kTagShift;
    const size_t mask = slots_.size() - 1;
    size_t s = size_t(hash) & mask;
    for (; slots_[s]; s = (s + 1) & mask) {
        if ((slots_[s] & ~((uint64_t(1) << kTagShift) - 1)) != tag) continue;
        if (Holds(PlaceOf(slots_[s]), type, bytes, size)) return s;
    }
    return s;
}

bool KeyPool::Holds(uint64_t at, int type, const void* bytes, size_t size) const {
    const char* e = Entry(at);
    uint32_t n;
    std::memcpy(&n, e + 1, sizeof n);
    return e[0] == char(type) && n == size && std::memcmp(e + kHead, bytes, size) == 0;
}

int64_t KeyPool::Add(int type, const void* bytes, size_t size) {
    if (size > UINT32_MAX) throw std::bad_alloc();
    if (lastAt_ && Holds(lastAt_ - 1, type, bytes, size)) return kFirst + int64_t(lastAt_ - 1);
    Reserve(count_ + 1);
    const uint64_t hash = HashOf(type, bytes, size);
    const size_t s = Find(hash, type, bytes, size);
    if (slots_[s]) {
        lastAt_ = PlaceOf(slots_[s]) + 1;
        return kFirst + int64_t(lastAt_ - 1);
    }
    // A new entry, in the last block or, when it does not fit there, in a
    // new one (of its own size when larger than a block).
    const size_t need = kHead + size;
    if (used_ + need > kBlock || blocks_.empty()) {
        EndBlock();
        blocks_.emplace_back(new char[std::max(need, kBlock)]);
        used_ = 0;
    }
    const uint64_t at = (uint64_t(blocks_.size() - 1) << kBlockBits) + used_;
    if (at + 1 >= (uint64_t(1) << kTagShift)) throw std::bad_alloc();
    char* e = blocks_.back().get() + used_;
    e[0] = char(type);
    const uint32_t n = uint32_t(size);
    std::memcpy(e + 1, &n, sizeof n);
    if (size) std::memcpy(e + kHead, bytes, size);
    // An entry larger than a block fills its block.
    used_ = need > kBlock ? kBlock : used_ + need;
    slots_[s] = hash >> kTagShift << kTagShift | (at + 1);
    ++count_;
    nullsAt_ += type == SQLITE_NULL;
    lastAt_ = at + 1;
    return kFirst + int64_t(at);
}

KeyPool::Moved KeyPool::Absorb(KeyPool& other) {
    Moved moved;
    if (other.blocks_.empty()) return moved;
    const uint64_t offset = uint64_t(blocks_.size()) << kBlockBits;
    if ((uint64_t(other.blocks_.size()) << kBlockBits) + offset >= (uint64_t(1) << kTagShift)) throw std::bad_alloc();
    Reserve(count_ + other.count_);
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    moved.offset_ = int64_t(offset);
    // Each of its entries, block by block: the last ends where it was filled,
    // the others at their end or at a byte 0.
    for (size_t b = 0; b < other.blocks_.size(); ++b) {
        const char* block = other.blocks_[b].get();
        const size_t end = b + 1 == other.blocks_.size() ? other.used_ : kBlock;
        for (size_t at = 0; at < end && block[at];) {
            uint32_t n;
            std::memcpy(&n, block + at + 1, sizeof n);
            const uint64_t hash = HashOf(block[at], block + at + kHead, n);
            const size_t s = Find(hash, block[at], block + at + kHead, n);
            const uint64_t theirs = (uint64_t(b) << kBlockBits) + at;
            if (slots_[s]) {
                moved.same_.emplace_back(kFirst + int64_t(theirs),
                                         kFirst + int64_t(PlaceOf(slots_[s])));
            } else {
                slots_[s] = hash >> kTagShift << kTagShift | (offset + theirs + 1);
                ++count_;
                nullsAt_ += block[at] == SQLITE_NULL;
            }
            at += kHead + n;
        }
    }
    EndBlock();
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    used_ = other.used_;
    other.blocks_.clear();
    other.used_ = kBlock;
    other.slots_.clear();
    other.count_ = other.nullsAt_ = 0;
    other.lastAt_ = 0;
    return moved;
}

int64_t KeyPool::Moved::operator()(int64_t id) const {
    if (!Pooled(id)) return id;
    if (!same_.empty() && id <= same_.back().first) {
        const auto it = std::lower_bound(same_.begin(), same_.end(), std::make_pair(id, INT64_MIN));
        if (it != same_.end() && it->first == id) return it->second;
    }
    return id + offset_;
}

void KeyPool::MoveNullsAt(const std::function<int64_t(int64_t, int64_t)>& to) {
    std::vector<uint64_t> old(slots_.size(), 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
        if (!slot) continue;
        const uint64_t at = PlaceOf(slot);
        char* e = blocks_[at >> kBlockBits].get() + (at & (kBlock - 1));
        uint32_t n;
        std::memcpy(&n, e + 1, sizeof n);
        if (e[0] == SQLITE_NULL) {
            int64_t rowid;
            std::memcpy(&rowid, e + kHead, sizeof rowid);
            rowid = to(kFirst + int64_t(at), rowid);
            std::memcpy(e + kHead, &rowid, sizeof rowid);
        }
        const uint64_t hash = HashOf(e[0], e + kHead, n);
        size_t s = size_t(hash) & mask;
        while (slots_[s]) s = (s + 1) & mask;
        slots_[s] = hash >> kTagShift << kTagShift | (at + 1);
    }
}

void KeyPool::Grow(size_t entries) {
    size_t size = std::max<size_t>(slots_.size() * 2, 64);
    while (entries * 4 > size * 3) size *= 2;
    std::vector<uint64_t> old(size, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
        if (!slot) continue;
        const char* e = Entry(PlaceOf(slot));
        uint32_t n;
        std::memcpy(&n, e + 1, sizeof n);
        size_t s = size_t(HashOf(e[0], e + kHead, n)) & mask;
        while (slots_[s]) s = (s + 1) & mask;
        slots_[s] = slot;
    }
}

}  // namespace dao::detail
