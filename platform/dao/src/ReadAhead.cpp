#include "ReadAhead.h"

#include <atomic>
#include <string>
#include <utility>

namespace dao::detail {

namespace {

bool Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

ReadAhead::~ReadAhead() {
    // The table goes with the connection; its rows go now, while it is open.
    Clear();
    sqlite3_finalize(insert_);
    sqlite3_finalize(read_);
}

bool ReadAhead::Prepare(sqlite3* db, int width) {
    if (db == db_ && width == width_ && insert_ && read_) return true;
    Release();
    static std::atomic<unsigned> made{0};
    // Columns of no declared type: every value comes back as it went in.
    std::string cols, params;
    for (int i = 0; i < width; ++i) {
        cols += (i ? ", c" : "c") + std::to_string(i);
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    const std::string table = "temp.\"dao_ahead_" + std::to_string(++made) + "\"";
    if (!Exec(db, "CREATE TEMP TABLE " + table + " (" + cols + ")")) return false;
    const std::string insert = "INSERT INTO " + table + " VALUES (" + params + ")";
    const std::string read = "SELECT " + cols + ", rowid FROM " + table + " WHERE rowid >= ?1";
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, read.c_str(), -1, &read_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(insert_);
        sqlite3_finalize(read_);
        insert_ = read_ = nullptr;
        Exec(db, "DROP TABLE IF EXISTS " + table);
        return false;
    }
    db_ = db;
    table_ = table;
    width_ = width;
    return true;
}

bool ReadAhead::Keep(sqlite3* db, sqlite3_stmt* stream, std::vector<unsigned> versions) {
    Clear();
    // Kept between the connection's own transactions only: a rollback would
    // take back rows kept within one.
    const int width = sqlite3_column_count(stream);
    if (writeFailed_ || width <= 0 || !sqlite3_get_autocommit(db) || !Prepare(db, width)) return false;
    // One transaction of the temporary database alone: it takes no lock of
    // any file the connection shares.
    if (!Exec(db, "SAVEPOINT dao_ahead")) return false;
    const sqlite3_int64 lastInsert = sqlite3_last_insert_rowid(db);  // the caller's, kept
    bool ok = true;
    for (;;) {
        for (int i = 0; i < width; ++i) sqlite3_bind_value(insert_, i + 1, sqlite3_column_value(stream, i));
        const int wrote = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (wrote != SQLITE_DONE) {
            // The temporary folder full, say: not tried again at every block.
            ok = false;
            writeFailed_ = true;
            break;
        }
        if (rows_++ == 0) first_ = sqlite3_last_insert_rowid(db);
        if (rows_ >= kMaxRows) break;
        const int rc = sqlite3_step(stream);
        if (rc == SQLITE_DONE) {
            end_ = true;
            break;
        }
        if (rc != SQLITE_ROW) {
            ok = false;  // met again when the read is taken up
            break;
        }
    }
    sqlite3_clear_bindings(insert_);
    sqlite3_set_last_insert_rowid(db, lastInsert);
    // A full disk may have ended the transaction in the engine already.
    if (sqlite3_get_autocommit(db)) {
        rows_ = 0;
        ok = false;
    } else if (!ok || !Exec(db, "RELEASE dao_ahead")) {
        Exec(db, "ROLLBACK TO dao_ahead; RELEASE dao_ahead");
        rows_ = 0;
        ok = false;
    }
    if (!ok) {
        Drop();
        return false;
    }
    versions_ = std::move(versions);
    at_ = 0;
    return true;
}

bool ReadAhead::Rebind() {
    // The rows are read on in turn; a read paused seeks its row again.
    if (readAt_ == at_) return true;
    const bool next = readAt_ != kNotRead && readAt_ + 1 == at_;
    if (!next) {
        sqlite3_reset(read_);
        sqlite3_bind_int64(read_, 1, first_ + int64_t(at_));
    }
    readAt_ = kNotRead;
    const int rc = sqlite3_step(read_);
    if (rc == SQLITE_ROW && sqlite3_column_int64(read_, width_) == first_ + int64_t(at_)) {
        readAt_ = at_;
        return true;
    }
    // A row kept and not found where it was put is a damaged temporary file.
    error_ = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_CORRUPT : sqlite3_reset(read_);
    sqlite3_reset(read_);
    return false;
}

bool ReadAhead::Next() {
    if (at_ + 1 >= rows_) return false;
    ++at_;
    return true;
}

void ReadAhead::Pause() {
    if (read_) sqlite3_reset(read_);
    readAt_ = kNotRead;
}

void ReadAhead::Clear() {
    Pause();
    // Its pages go back to the temporary file's free list, used again by the next set.
    if (db_ && rows_ > 0) Exec(db_, "DELETE FROM " + table_);
    rows_ = at_ = 0;
    end_ = false;
    versions_.clear();
}

void ReadAhead::Release() {
    Clear();
    sqlite3_finalize(insert_);
    sqlite3_finalize(read_);
    insert_ = read_ = nullptr;
    if (db_) Exec(db_, "DROP TABLE IF EXISTS " + table_);
    db_ = nullptr;
    table_.clear();
    width_ = 0;
}

}  // namespace dao::detail
