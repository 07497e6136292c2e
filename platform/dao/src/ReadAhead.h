// Rows a forward-only stream reads on past its current row when its read is
// let go and taking it up again would sort the rest of its rows once more
// (a loop that commits between blocks lets it go at every block). They are
// served while the files they come from stay as they were: no other
// connection wrote them and this one cannot (they are open read-only), so
// they are the rows a read taken up again would give, without its sort.
//
// They are kept in a table of the connection's temporary database, which no
// other connection sees and whose pages SQLite keeps in a file of its own
// beyond a small cache: the loop's peak does not grow with the rows kept, so
// that a set may hold the rest of the stream and the rest is sorted a few
// times, not once for every few thousand rows.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dao::detail {

class ReadAhead {
public:
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // Keeps the row stream stands on and the rows after it, within the
    // cap, with the files' data versions as the stream sees them. False,
    // keeping nothing, when a step or a write fails (the temporary folder
    // full or not writable): the stream is then taken up as before, and
    // after a failed write it keeps no more rows.
    bool Keep(sqlite3* db, sqlite3_stmt* stream, std::vector<unsigned> versions);
    bool Held() const { return rows_ > 0; }
    const std::vector<unsigned>& Versions() const { return versions_; }
    // The stream's end came within the rows kept.
    bool EndMet() const { return end_; }

    // Reads the current kept row into Row(); false when it cannot be read,
    // Error() then telling why.
    bool Rebind();
    int Error() const { return error_; }
    sqlite3_stmt* Row() const { return read_; }
    // Moves on to the next kept row (to be read); false when they are used up.
    bool Next();
    // The statement holds nothing between reads.
    void Pause();
    // Forgets the rows kept.
    void Drop() { Clear(); }
    // The connection is about to close or to change its journal: nothing of
    // its own is held or run on it from now on.
    void Release();

private:
    void Clear();
    bool Prepare(sqlite3* db, int width);

    // A let-go keeps the rest of the stream, up to the cap: writing a row
    // costs about as much as sorting it once more, which taking the read up
    // again would, and the rest is then not sorted again however often the
    // read is let go.
    static constexpr size_t kMaxRows = size_t(1) << 24;

    sqlite3* db_ = nullptr;
    std::string table_;  // temp."dao_ahead_N", made at the first Keep
    int width_ = 0;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* read_ = nullptr;  // the kept rows from a rowid on, then their rowid
    static constexpr size_t kNotRead = ~size_t(0);
    size_t readAt_ = kNotRead;  // the row read_ stands on
    int64_t first_ = 0;             // the rowid of the first row kept
    size_t rows_ = 0;
    size_t at_ = 0;  // the current row
    bool end_ = false;
    int error_ = SQLITE_OK;
    bool writeFailed_ = false;  // a row could not be kept: the stream goes on without
    std::vector<unsigned> versions_;
};

}  // namespace dao::detail
