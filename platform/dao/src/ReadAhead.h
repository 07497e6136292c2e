// Rows a forward-only stream reads on past its current row when its read is
// let go and taking it up again would sort the rest of its rows once more
// (a loop that commits between blocks lets it go at every block). They are
// served from memory while the files they come from stay as they were: no
// other connection wrote them and this one cannot (they are open read-only),
// so they are the rows a read taken up again would give, without its sort.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <vector>

namespace dao::detail {

class ReadAhead {
public:
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // Keeps the row stream stands on and the rows after it, within the
    // budget, with the files' data versions as the stream sees them. False,
    // keeping nothing, when a step fails or memory runs out.
    bool Keep(sqlite3* db, sqlite3_stmt* stream, std::vector<unsigned> versions);
    bool Held() const { return rows_ > 0; }
    const std::vector<unsigned>& Versions() const { return versions_; }
    // The stream's end came within the rows kept.
    bool EndMet() const { return end_; }

    // The statement that yields the current kept row, bound again after a
    // Pause; false when it cannot be (memory).
    bool Rebind();
    sqlite3_stmt* Row() const { return replay_; }
    // Moves on to the next kept row (to be bound); false when they are used up.
    bool Next();
    // The statement holds nothing between reads.
    void Pause();
    // Forgets the rows kept; used: they were served to the last, so the next
    // let-go may keep more.
    void Drop(bool used);

private:
    void Clear();

    // The first let-go keeps a few blocks; each set served to its end doubles
    // the next, up to the byte cap, so that a loop over a million rows of a
    // few fields sorts its rest some fifteen times instead of a thousand. The
    // cap holds the loop's peak within half as much again as a loop that
    // needs no sort; 12 MiB saved a fifth of the time but took the peak past it.
    static constexpr size_t kFirstRows = 2048;
    static constexpr size_t kMaxBytes = size_t(6) << 20;
    static constexpr size_t kMaxRows = size_t(1) << 20;

    // The rows' values packed one after another (a type byte, then eight
    // bytes of a number or a length and the bytes of a text or blob): a
    // value costs its size, not a value object of its own, so that a set
    // holds several times the rows within the cap.
    std::vector<char> data_;
    std::vector<size_t> rowAt_;  // where each row begins in data_
    int width_ = 0;
    size_t rows_ = 0;
    size_t at_ = 0;  // the current row
    bool end_ = false;
    size_t budget_ = kFirstRows;
    std::vector<unsigned> versions_;
    sqlite3_stmt* replay_ = nullptr;  // "SELECT ?1, ..., ?width_": reads no file
};

}  // namespace dao::detail
