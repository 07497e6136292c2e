// What the grid's rows may show while another program changes the table
// between their reads, judged by the other program's own SELECT alone.
#pragma once

#include "OtherProgram.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace keys {

// The grid's rows by place: a place shows one row for good (or its row's
// place empty once the row is gone), no row shows at two places, rows read
// before a change may keep the values they had (the grid's cache), and the
// last full read shows every row that was there throughout with its values
// as they are now.
class PlacedRows {
public:
    explicit PlacedRows(TableNow start);
    // Place `place` showing Rid `rid` (0: empty) with tag; final: the last full read.
    void Shown(long place, long rid, const std::string& tag, bool final);
    void After(const TableNow& now);
    void Fail(const std::string& violation) { mViolations.push_back(violation); }
    std::vector<std::string> End(const TableNow& end);
    const TableNow& Now() const { return mNow; }

private:
    TableNow mStart, mNow;
    std::map<long, std::set<std::string>> mTags;  // every tag each Rid has had
    std::map<long, long> mRidAt, mPlaceOf;
    std::set<long> mFinal;
    int mDeparted = 0, mFinalBlanks = 0;
    std::vector<std::string> mViolations;
};

}  // namespace keys
