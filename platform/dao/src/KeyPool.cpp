/*
 * Keeps each non-integer key value once, as an entry in blocks that never move, and gives it the
 * number kFirst plus the entry's place. An open hash table of 64-bit slots finds entries again.
 * Each slot packs the top bits of the entry's hash with its place + 1. Id and Add normalize a
 * value through OneForm, try the last entry met, make room with Reserve, then Find and, when the
 * value is new, Store. Gather only stores, with no search, so that pools filled on separate
 * threads can later be joined by AbsorbAll, which inserts their entries concurrently and reports
 * the renumbering as a Moved. Grow and MoveNullsAt rebuild the table whole.
 */
#include "KeyPool.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

namespace dao::detail {

namespace {

// Mixing the type in keeps an integer and a text with the same bytes apart, and the final multiply
// spreads the bits to the top, where TagOf reads them.
uint64_t HashOf(int type, const void* bytes, size_t size) {
    const uint64_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
    return (h ^ (uint64_t(type) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
}

}  // namespace

// The name is matched whatever its case: "nocase" gives Case, "rtrim" gives TrailingSpaces, and
// any other name, "BINARY" among them, gives None.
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

// The view returned may point into *i, *d or *scratch, so it is only good while those live and are
// left untouched.
std::pair<int, std::string_view> KeyPool::OneForm(sqlite3_value* v, Fold fold, int64_t* i, double* d,
                                                  std::string* scratch) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER) {
        *i = sqlite3_value_int64(v);
        return {type, std::string_view(reinterpret_cast<const char*>(i), sizeof *i)};
    }
    if (type == SQLITE_FLOAT) {
        *d = sqlite3_value_double(v);
        // 5.0 takes the integer's type and bytes, so it hashes and compares as 5.
        if (WholeNumber(*d, i)) return {SQLITE_INTEGER, std::string_view(reinterpret_cast<const char*>(i), sizeof *i)};
        return {type, std::string_view(reinterpret_cast<const char*>(d), sizeof *d)};
    }
    const char* p = type == SQLITE_BLOB ? static_cast<const char*>(sqlite3_value_blob(v))
                                        : reinterpret_cast<const char*>(sqlite3_value_text(v));
    // The size is read after the text or blob pointer, as SQLite counts the bytes of the form last
    // asked for.
    size_t n = size_t(sqlite3_value_bytes(v));
    // A null pointer for a value with bytes means SQLite could not make the form; an empty value
    // becomes "" so that memcmp and hashing have a pointer.
    if (!p && n > 0) throw std::bad_alloc();
    if (!p) p = "";
    // Blobs are never folded. Under RTRIM, "ab  " becomes "ab" by shortening the view alone; under
    // NOCASE, "AbC" is copied into scratch as "abc", and a text with no capital letter is used
    // where it lies.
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

// The bytes may point into i, d or folded_, so Add must use them before this returns.
int64_t KeyPool::Id(sqlite3_value* v, Fold fold) {
    int64_t i;
    double d;
    const auto [type, bytes] = OneForm(v, fold, &i, &d, &folded_);
    return Add(type, bytes.data(), bytes.size());
}

uint64_t KeyPool::Hash(sqlite3_value* v, Fold fold) {
    // Null is hashed as 0 without a look at its form.
    if (sqlite3_value_type(v) == SQLITE_NULL) return 0;
    int64_t i;
    double d;
    // Hash is static and has no pool to fold into, so each thread gets its own buffer.
    thread_local std::string scratch;
    const auto [type, bytes] = OneForm(v, fold, &i, &d, &scratch);
    return HashOf(type, bytes.data(), bytes.size());
}

// The rowid's bytes make the entry, so two Null keys are one entry only when their rowids are
// equal.
int64_t KeyPool::NullAt(int64_t rowid) { return Add(SQLITE_NULL, &rowid, sizeof rowid); }

// The other pool's entry is copied raw, with type and bytes as they stand, since it was already
// folded when it was added there.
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
    // An integer entry and a Null key both keep eight bytes, the value or the rowid, and both are
    // read into i.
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
    // SQLite takes its own copy, so the binding outlives nothing of the pool's.
    case SQLITE_TEXT: sqlite3_bind_text(st, i, k.bytes.data(), int(k.bytes.size()), SQLITE_TRANSIENT); break;
    case SQLITE_BLOB: sqlite3_bind_blob(st, i, k.bytes.data(), int(k.bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, i);
    }
}

// The table's size is a power of two and it is never full, so the mask works and the probe always
// reaches a slot. A tag that differs skips the slot with no read of its entry.
size_t KeyPool::Find(uint64_t hash, int type, const void* bytes, size_t size) const {
    const uint64_t tag = TagOf(hash);
    const size_t mask = slots_.size() - 1;
    size_t s = size_t(hash) & mask;
    for (; slots_[s]; s = (s + 1) & mask) {
        if (TagOf(slots_[s]) != tag) continue;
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
    // An entry keeps its size in four bytes.
    if (size > UINT32_MAX) throw std::bad_alloc();
    // A join gives each row's value twice running, so the last entry is tried before any hashing.
    if (lastAt_ && Holds(lastAt_ - 1, type, bytes, size)) return kFirst + int64_t(lastAt_ - 1);
    // Room is made before Find: Grow moves every slot, which would leave a slot index found before
    // it pointing at the wrong place.
    Reserve(count_ + 1);
    const uint64_t hash = HashOf(type, bytes, size);
    const size_t s = Find(hash, type, bytes, size);
    if (slots_[s]) {
        lastAt_ = PlaceOf(slots_[s]) + 1;
        return kFirst + int64_t(lastAt_ - 1);
    }
    const uint64_t at = Store(type, bytes, size);
    slots_[s] = SlotOf(hash, at);
    return kFirst + int64_t(at);
}

uint64_t KeyPool::Store(int type, const void* bytes, size_t size) {
    // In the last block or, when it does not fit there, in a new one (of its
    // own size when larger than a block).
    const size_t need = kHead + size;
    // used_ starts at kBlock, so the first entry always opens a block; EndBlock marks the end of
    // the one left behind.
    if (used_ + need > kBlock || blocks_.empty()) {
        EndBlock();
        blocks_.emplace_back(new char[std::max(need, kBlock)]);
        used_ = 0;
    }
    // Block 2 with 100 bytes used gives the place (2 << 20) + 100 = 2097252.
    const uint64_t at = (uint64_t(blocks_.size() - 1) << kBlockBits) + used_;
    // A slot keeps the place + 1 below kTagShift, so that sum must fit there.
    if (at + 1 >= (uint64_t(1) << kTagShift)) throw std::bad_alloc();
    char* e = blocks_.back().get() + used_;
    e[0] = char(type);
    const uint32_t n = uint32_t(size);
    std::memcpy(e + 1, &n, sizeof n);
    if (size) std::memcpy(e + kHead, bytes, size);
    // An entry larger than a block fills its block.
    used_ = need > kBlock ? kBlock : used_ + need;
    ++count_;
    nullsAt_ += type == SQLITE_NULL;
    lastAt_ = at + 1;
    return at;
}

// Nothing is hashed or put in the slots here; AbsorbAll finds the duplicates left.
int64_t KeyPool::Gather(sqlite3_value* v, Fold fold, int64_t* last) {
    int64_t i;
    if (StandsForItself(v, &i)) return i;
    double d;
    const auto [type, bytes] = OneForm(v, fold, &i, &d, &folded_);
    if (bytes.size() > UINT32_MAX) throw std::bad_alloc();
    if (lastAt_ && Holds(lastAt_ - 1, type, bytes.data(), bytes.size())) return *last = kFirst + int64_t(lastAt_ - 1);
    // The same column in the row before often holds the same value, so *last is tried as well as
    // the entry met last.
    if (Pooled(*last) && Holds(uint64_t(*last - kFirst), type, bytes.data(), bytes.size())) return *last;
    return *last = kFirst + int64_t(Store(type, bytes.data(), bytes.size()));
}

void KeyPool::AbsorbAll(std::vector<KeyPool>& others, const std::function<void(size_t, const Moved&)>& done) {
    size_t values = 0, blocks = 0;
    for (const KeyPool& o : others) values += o.count_, blocks += o.blocks_.size();
    // Every block taken must keep its places below the tag bits.
    if ((uint64_t(blocks_.size() + blocks) << kBlockBits) >= (uint64_t(1) << kTagShift)) throw std::bad_alloc();
    // All the room is made at once: Search runs on several threads and cannot grow the table.
    Reserve(count_ + values);
    blocks_.reserve(blocks_.size() + blocks);
    // Their blocks become this pool's last, one pool's after another's.
    struct Part {
        size_t first = 0, count = 0, lastUsed = 0, added = 0, nulls = 0;
        std::exception_ptr failed;
    };
    std::vector<Part> parts(others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        KeyPool& o = others[i];
        if (o.blocks_.empty()) continue;
        // Marks where this pool's last block ends before another pool's blocks follow it, so
        // Search stops there.
        EndBlock();
        parts[i].first = blocks_.size();
        parts[i].count = o.blocks_.size();
        parts[i].lastUsed = o.used_;
        for (auto& block : o.blocks_) blocks_.push_back(std::move(block));
        // New entries go on in the last pool's last block; the pool emptied opens a fresh block
        // for its next Store.
        used_ = o.used_;
        o.blocks_.clear();
        o.used_ = kBlock;
        o.slots_.clear();
        o.count_ = o.nullsAt_ = 0;
        o.lastAt_ = 0;
    }
    lastAt_ = 0;
    const auto one = [&](size_t i) {
        Part& p = parts[i];
        try {
            const Moved moved = Search(p.first, p.count, p.lastUsed, &p.added, &p.nulls);
            done(i, moved);
        } catch (...) {
            p.failed = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(others.size());
    // Part 0 is kept for this thread, so other threads start from 1.
    size_t started = 1;
    try {
        for (; started < others.size(); ++started) threads.emplace_back(one, started);
    } catch (const std::system_error&) {
        // No thread to be had: the rest are searched here, one after another.
    }
    for (size_t i = started; i < others.size(); ++i) one(i);
    // Part 0 runs here while the threads started work on theirs.
    if (!others.empty()) one(0);
    for (auto& th : threads) th.join();
    // What each put in counts, even where another failed: the slots hold it.
    for (const Part& p : parts) count_ += p.added, nullsAt_ += p.nulls;
    // Only the first failure, in the order of others, is raised, and only after every thread has
    // joined.
    for (const Part& p : parts)
        if (p.failed) std::rethrow_exception(p.failed);
}

KeyPool::Moved KeyPool::Search(size_t first, size_t count, size_t lastUsed, size_t* added, size_t* nulls) {
    Moved moved;
    // Block 0 of the source pool is block `first` here, so its number kFirst + 10 becomes kFirst +
    // 10 + (first << 20).
    moved.offset_ = int64_t(uint64_t(first) << kBlockBits);
    const size_t mask = slots_.size() - 1;
    for (size_t b = first; b < first + count; ++b) {
        const char* block = blocks_[b].get();
        const size_t end = b + 1 == first + count ? lastUsed : kBlock;
        for (size_t at = 0; at < end && block[at];) {
            uint32_t n;
            std::memcpy(&n, block + at + 1, sizeof n);
            const char* bytes = block + at + kHead;
            const uint64_t hash = HashOf(block[at], bytes, n);
            const uint64_t ours = (uint64_t(b) << kBlockBits) + at;
            // Open addressing with no removal: an empty slot taken by another
            // thread first is read again, as any filled one.
            for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
                std::atomic_ref<uint64_t> slot(slots_[s]);
                uint64_t held = 0;
                // A failed exchange loads the slot's value into held, which the tag test then
                // reads.
                if (slot.compare_exchange_strong(held, SlotOf(hash, ours), std::memory_order_relaxed)) {
                    ++*added;
                    *nulls += block[at] == SQLITE_NULL;
                    break;
                }
                if (TagOf(held) == TagOf(hash) && Holds(PlaceOf(held), block[at], bytes, n)) {
                    // Entries are walked in rising order, so same_ comes out sorted by the source
                    // number, as lower_bound needs.
                    moved.same_.emplace_back(kFirst + int64_t(ours) - moved.offset_, kFirst + int64_t(PlaceOf(held)));
                    break;
                }
            }
            at += kHead + n;
        }
    }
    return moved;
}

int64_t KeyPool::Moved::operator()(int64_t id) const {
    if (!Pooled(id)) return id;
    // An id above the last recorded one cannot be in same_, so it skips the search.
    if (!same_.empty() && id <= same_.back().first) {
        // INT64_MIN as second finds the first pair with that id.
        const auto it = std::lower_bound(same_.begin(), same_.end(), std::make_pair(id, INT64_MIN));
        if (it != same_.end() && it->first == id) return it->second;
    }
    return id + offset_;
}

void KeyPool::MoveNullsAt(const std::function<int64_t(int64_t, int64_t)>& to) {
    // A Null key's hash is taken from its rowid, so after the rowids change every entry is placed
    // again in a table of the same size. The rowid is written over in its block.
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
        slots_[s] = SlotOf(hash, at);
    }
}

void KeyPool::Grow(size_t entries) {
    // From 0 slots one entry gives 64; from 64 slots, 100 entries give 128, then 256, since 400 >
    // 384.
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
        // A slot keeps only the top bits of its hash, so the hash is worked out again from the
        // entry to find the slot's new index; the slot itself moves unchanged.
        size_t s = size_t(HashOf(e[0], e + kHead, n)) & mask;
        while (slots_[s]) s = (s + 1) & mask;
        slots_[s] = slot;
    }
}

}  // namespace dao::detail
