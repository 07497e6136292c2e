// The keys of a record set's rows that are not plain integers (a TEXT or REAL
// primary key): a key list holds numbers only, so each such value stands in
// it as a number below kPooledEnd that the pool maps back to the value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>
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
    ~KeyPool();

    // The number that stands for the value: the same for equal values (same
    // type and bytes), new ones rising.
    int64_t Id(sqlite3_value* v);
    // The value a pooled number stands for.
    sqlite3_value* Value(int64_t id) const { return values_[size_t(id - kFirst)]; }
    static bool Pooled(int64_t k) { return k >= kFirst && k < kPooledEnd; }

private:
    static constexpr int64_t kFirst = INT64_MIN + 1;  // INT64_MIN is a Null key
    std::vector<sqlite3_value*> values_;
    std::unordered_map<std::string, int64_t> ids_;
};

// What dao_keys(?1, ...) appends to: the list, and the pool of the keys that
// are not integers (null when none may come: such a key is then an error).
struct KeyList {
    std::vector<int64_t>* keys = nullptr;
    KeyPool* pool = nullptr;
};

}  // namespace dao::detail
