// The keys of a record set's rows that are not plain integers (a TEXT or REAL
// primary key, an integer below kPooledEnd, or a Null key told apart by its
// row's rowid): a key list holds numbers only, so each such value stands in
// it as a number below kPooledEnd that the pool maps back to the value.
//
// A million text keys are a million entries: each is held once, its bytes in
// blocks that never move, and found again through one open hash table of
// numbers, so that adding a key costs the same at the first row and at the
// millionth.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dao::detail {

// Integers at or above this stand for themselves in a key list (every rowid
// and any key a table is likely to have); a key below it is pooled.
inline constexpr int64_t kPooledEnd = INT64_MIN / 2;

class KeyPool {
public:
    KeyPool() = default;
    KeyPool(const KeyPool&) = delete;
    KeyPool& operator=(const KeyPool&) = delete;

    // What a key's comparison takes for one value beside equal bytes: a text
    // under NOCASE whatever the case of its letters A-Z, under RTRIM whatever
    // trailing spaces. A real that is a whole number equals that integer to
    // every comparison, and is one key with it whatever the fold.
    enum class Fold : char { None, Case, TrailingSpaces };
    static Fold FoldOf(const std::string& collation);
    // The integer a real equals, where it is a whole number within range.
    static bool WholeNumber(double d, int64_t* i);

    // The number that stands for the value (not Null): the same for values
    // that are one key (5 and 5.0, and texts the fold takes for one; '5' is
    // another key), a greater one for each value not met before.
    int64_t Id(sqlite3_value* v, Fold fold = Fold::None);
    // A hash of the value as a key: the same for values that are one key (as Id).
    static uint64_t Hash(sqlite3_value* v, Fold fold);
    // Whether a key value stands for itself in a key list (i): an integer, or
    // a real that is one, at or above kPooledEnd.
    static bool StandsForItself(sqlite3_value* v, int64_t* i) {
        const int type = sqlite3_value_type(v);
        return (type == SQLITE_INTEGER && (*i = sqlite3_value_int64(v)) >= kPooledEnd) ||
               (type == SQLITE_FLOAT && WholeNumber(sqlite3_value_double(v), i) && *i >= kPooledEnd);
    }
    // What stands for a key value (not Null) in a key list: itself, or its Id.
    int64_t KeyOf(sqlite3_value* v, Fold fold) {
        int64_t i;
        return StandsForItself(v, &i) ? i : Id(v, fold);
    }
    // The number that stands for a Null key of the row whose rowid is given:
    // rows whose key is Null are told apart by their rowids.
    int64_t NullAt(int64_t rowid);
    // The number that stands here for number id of another pool.
    int64_t Id(const KeyPool& other, int64_t id);

    // What stands for a key value (not Null) in a pool that only gathers
    // values for another to absorb (AbsorbAll): itself, or the number of a new
    // entry, unsearched, so that a value may be held more than once. The value
    // met last (another key of the row) and the one *last names (the same
    // column's in the row before) are not held again; *last then names it.
    int64_t Gather(sqlite3_value* v, Fold fold, int64_t* last);
    // What became of another pool's numbers once this one took its values (AbsorbAll).
    class Moved {
    public:
        int64_t operator()(int64_t id) const;

    private:
        friend class KeyPool;
        int64_t offset_ = 0;
        std::vector<std::pair<int64_t, int64_t>> same_;  // its number, ours: values held here before, rising
    };
    // Takes every value of each of others, which are left empty: their blocks
    // become this pool's last, so that each one's numbers move by one offset,
    // but for values held here already or met more than once, which take one
    // number wherever met. Pools filled apart (Gather, one a thread) are joined
    // so without copying the values, each searched on a thread of its own at
    // once. done(i, moved) runs on that thread once others[i] is in.
    void AbsorbAll(std::vector<KeyPool>& others, const std::function<void(size_t, const Moved&)>& done);
    // Room for that many values in all, made at once.
    void Reserve(size_t values) {
        if (values * 4 > slots_.size() * 3) Grow(values);
    }

    // What a pooled number stands for.
    struct Key {
        int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB; SQLITE_NULL: a Null key at rowid i
        int64_t i = 0;
        double d = 0;
        std::string_view bytes;  // text or blob
    };
    Key At(int64_t id) const;
    // The number stands for a Null key (NullAt); its rowid then in *rowid.
    bool IsNullAt(int64_t id, int64_t* rowid) const {
        const Key k = At(id);
        *rowid = k.i;
        return k.type == SQLITE_NULL;
    }
    // Gives each Null key (NullAt) the rowid to(id, rowid) returns, no two
    // the same: its row's new rowid after another program renumbered them.
    void MoveNullsAt(const std::function<int64_t(int64_t, int64_t)>& to);
    // Binds parameter i of st to the value (a Null key binds Null).
    void Bind(sqlite3_stmt* st, int i, int64_t id) const;

    static bool Pooled(int64_t k) { return k >= kFirst && k < kPooledEnd; }
    // How many values it holds; how many of them are Null keys (NullAt).
    size_t Size() const { return count_; }
    size_t NullsAt() const { return nullsAt_; }

private:
    static constexpr int64_t kFirst = INT64_MIN + 1;  // INT64_MIN is a Null key
    // An entry: its type (one byte), the size of its bytes (four), the bytes.
    // A number is the entry's block (above kBlockBits) and its place in it.
    // A block left with room ends with a byte 0, which no type is, so that
    // its entries can be walked in turn.
    static constexpr int kBlockBits = 20;
    static constexpr size_t kBlock = size_t(1) << kBlockBits;
    static constexpr size_t kHead = 5;
    // A slot holds the entry's number + 1 (0: empty) below kTagShift and
    // the top bits of its hash above, so that most misses read no entry.
    static constexpr int kTagShift = 44;

    // The one form of a value (not Null) as a key: its type and bytes, a
    // whole number's as an integer's (in *i), a folded text's in *scratch.
    static std::pair<int, std::string_view> OneForm(sqlite3_value* v, Fold fold, int64_t* i, double* d,
                                                     std::string* scratch);
    int64_t Add(int type, const void* bytes, size_t size);
    // Keeps a new entry, unsearched: its place.
    uint64_t Store(int type, const void* bytes, size_t size);
    // Finds or puts in the slots each entry of blocks [first, first + count),
    // the last filled to lastUsed, while other threads do the same for other
    // blocks: what became of the numbers the entries had in the pool they
    // came from.
    Moved Search(size_t first, size_t count, size_t lastUsed, size_t* added, size_t* nulls);
    const char* Entry(uint64_t at) const {
        return blocks_[at >> kBlockBits].get() + (at & (kBlock - 1));
    }
    void Grow(size_t entries);
    // The slot where an entry of that hash and those bytes is, or the empty
    // one where it would go.
    size_t Find(uint64_t hash, int type, const void* bytes, size_t size) const;
    // The top bits of a hash, as a slot holds them (of a slot: those it holds).
    static uint64_t TagOf(uint64_t bits) { return bits >> kTagShift << kTagShift; }
    // The slot of the entry at `at` of that hash; the place of the entry a filled slot holds.
    static uint64_t SlotOf(uint64_t hash, uint64_t at) { return TagOf(hash) | (at + 1); }
    static uint64_t PlaceOf(uint64_t slot) { return (slot & ((uint64_t(1) << kTagShift) - 1)) - 1; }
    // Whether the entry at `at` is of that type and those bytes.
    bool Holds(uint64_t at, int type, const void* bytes, size_t size) const;
    void EndBlock() {
        if (!blocks_.empty() && used_ < kBlock) blocks_.back()[used_] = 0;
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlock;  // bytes taken in the last block
    std::vector<uint64_t> slots_;
    size_t count_ = 0, nullsAt_ = 0;
    // The entry Add met last, + 1 (0: none): a join on the key gives each
    // row's value twice running.
    uint64_t lastAt_ = 0;
    std::string folded_;  // a text folded to its one form
};

// What dao_keys(?1, ...) appends to: the list, and the pool of the keys that
// are not integers (null when none may come: such a key is then an error).
// nullAt: where the rowid of a key that may be Null is among the arguments
// after ?1, counted from the first key, 0 for none (Source::nullAt); null
// when no key may be.
struct KeyList {
    std::vector<int64_t>* keys = nullptr;
    KeyPool* pool = nullptr;
    const std::vector<int>* nullAt = nullptr;
    const std::vector<KeyPool::Fold>* folds = nullptr;  // each key's (Source::folds); null: none
};

}  // namespace dao::detail
