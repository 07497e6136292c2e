#include "ReadAhead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace dao::detail {

ReadAhead::~ReadAhead() {
    Drop(false);
    sqlite3_finalize(replay_);
}

bool ReadAhead::Keep(sqlite3* db, sqlite3_stmt* stream, std::vector<unsigned> versions) {
    Clear();
    const int width = sqlite3_column_count(stream);
    if (width <= 0) return false;
    if (width != width_) {
        sqlite3_finalize(replay_);
        replay_ = nullptr;
        width_ = 0;
        std::string sql = "SELECT ";
        for (int i = 1; i <= width; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &replay_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(replay_);
            replay_ = nullptr;
            return false;
        }
        width_ = width;
    }
    // The current row first, then the rows after it.
    const auto put = [this](const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        data_.insert(data_.end(), c, c + n);
    };
    try {
        // A set's bytes grow once, not by copies of themselves.
        data_.reserve(std::min(kMaxBytes + (size_t(64) << 10), budget_ * 64));
        for (;;) {
            rowAt_.push_back(data_.size());
            for (int i = 0; i < width; ++i) {
                const char type = char(sqlite3_column_type(stream, i));
                put(&type, 1);
                if (type == SQLITE_INTEGER) {
                    const int64_t v = sqlite3_column_int64(stream, i);
                    put(&v, sizeof v);
                } else if (type == SQLITE_FLOAT) {
                    const double v = sqlite3_column_double(stream, i);
                    put(&v, sizeof v);
                } else if (type != SQLITE_NULL) {
                    const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stream, i))
                                                            : sqlite3_column_blob(stream, i);
                    const uint64_t n = uint64_t(sqlite3_column_bytes(stream, i));
                    if (!bytes && n) return Drop(false), false;
                    put(&n, sizeof n);
                    if (n) put(bytes, size_t(n));
                }
            }
            ++rows_;
            if (rows_ >= budget_ || data_.size() + rowAt_.size() * sizeof(size_t) >= kMaxBytes) break;
            const int rc = sqlite3_step(stream);
            if (rc == SQLITE_DONE) {
                end_ = true;
                break;
            }
            if (rc != SQLITE_ROW) return Drop(false), false;  // met again when the read is taken up
        }
    } catch (const std::bad_alloc&) {
        return Drop(false), false;
    }
    versions_ = std::move(versions);
    at_ = 0;
    return true;
}

bool ReadAhead::Rebind() {
    sqlite3_reset(replay_);
    const char* p = data_.data() + rowAt_[at_];
    const auto take = [&p](void* to, size_t n) {
        std::memcpy(to, p, n);
        p += n;
    };
    for (int i = 1; i <= width_; ++i) {
        char type;
        take(&type, 1);
        int rc = SQLITE_OK;
        if (type == SQLITE_INTEGER) {
            int64_t v;
            take(&v, sizeof v);
            rc = sqlite3_bind_int64(replay_, i, v);
        } else if (type == SQLITE_FLOAT) {
            double v;
            take(&v, sizeof v);
            rc = sqlite3_bind_double(replay_, i, v);
        } else if (type == SQLITE_NULL) {
            rc = sqlite3_bind_null(replay_, i);
        } else {
            uint64_t n;
            take(&n, sizeof n);
            // The bytes stay in data_ while bound: it changes only after Clear.
            rc = type == SQLITE_TEXT ? sqlite3_bind_text64(replay_, i, p, n, SQLITE_STATIC, SQLITE_UTF8)
                                     : sqlite3_bind_blob64(replay_, i, p, n, SQLITE_STATIC);
            p += n;
        }
        if (rc != SQLITE_OK) return false;
    }
    return sqlite3_step(replay_) == SQLITE_ROW;
}

bool ReadAhead::Next() {
    if (at_ + 1 >= rows_) return false;
    ++at_;
    return true;
}

void ReadAhead::Pause() {
    if (replay_) sqlite3_reset(replay_);
}

void ReadAhead::Drop(bool used) {
    Clear();
    budget_ = used ? std::min(budget_ * 2, kMaxRows) : kFirstRows;
}

void ReadAhead::Clear() {
    if (replay_) {
        sqlite3_reset(replay_);
        sqlite3_clear_bindings(replay_);
    }
    data_.clear();
    rowAt_.clear();
    rows_ = at_ = 0;
    end_ = false;
    versions_.clear();
}

}  // namespace dao::detail
