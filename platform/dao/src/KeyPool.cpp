#include "KeyPool.h"

#include <cstring>
#include <new>

namespace dao::detail {

KeyPool::~KeyPool() {
    for (sqlite3_value* v : values_) sqlite3_value_free(v);
}

int64_t KeyPool::Id(sqlite3_value* v) {
    // The value's type, then its bytes: 5, 5.0 and '5' are three keys.
    const int type = sqlite3_value_type(v);
    std::string name(1, char(type));
    if (type == SQLITE_INTEGER) {
        const int64_t i = sqlite3_value_int64(v);
        name.append(reinterpret_cast<const char*>(&i), sizeof i);
    } else if (type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(v);
        name.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
        const void* p = type == SQLITE_BLOB ? sqlite3_value_blob(v) : static_cast<const void*>(sqlite3_value_text(v));
        name.append(static_cast<const char*>(p ? p : ""), size_t(sqlite3_value_bytes(v)));
    }
    values_.reserve(values_.size() + 1);
    auto [it, added] = ids_.emplace(std::move(name), kFirst + int64_t(values_.size()));
    if (added) {
        sqlite3_value* copy = sqlite3_value_dup(v);
        if (!copy || it->second >= kPooledEnd) {
            sqlite3_value_free(copy);
            ids_.erase(it);
            throw std::bad_alloc();
        }
        values_.push_back(copy);
    }
    return it->second;
}

}  // namespace dao::detail
