#include "ReadAhead.h"

#include <algorithm>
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
    size_t bytes = 0;
    for (;;) {
        for (int i = 0; i < width; ++i) {
            sqlite3_value* v = sqlite3_value_dup(sqlite3_column_value(stream, i));
            if (!v) return Drop(false), false;
            bytes += sizeof(sqlite3_value*) * 8 + size_t(sqlite3_value_bytes(v));
            values_.push_back(v);
        }
        ++rows_;
        if (rows_ >= budget_ || bytes >= kMaxBytes) break;
        const int rc = sqlite3_step(stream);
        if (rc == SQLITE_DONE) {
            end_ = true;
            break;
        }
        if (rc != SQLITE_ROW) return Drop(false), false;  // met again when the read is taken up
    }
    versions_ = std::move(versions);
    at_ = 0;
    return true;
}

bool ReadAhead::Rebind() {
    sqlite3_reset(replay_);
    for (int i = 0; i < width_; ++i)
        if (sqlite3_bind_value(replay_, i + 1, Value(i)) != SQLITE_OK) return false;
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
    for (sqlite3_value* v : values_) sqlite3_value_free(v);
    values_.clear();
    if (replay_) {
        sqlite3_reset(replay_);
        sqlite3_clear_bindings(replay_);
    }
    rows_ = at_ = 0;
    end_ = false;
    versions_.clear();
}

}  // namespace dao::detail
