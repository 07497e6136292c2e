// What a walk over a table's rows may read while another program changes
// them between its blocks, judged by the other program's own SELECT alone:
//   - a row read is there now (at the time of the read) with the values it
//     has now: never blank, never a row that is not there, never old values;
//   - no row is read twice (a row whose key changed is another row; a row
//     added under the rowid of a row read and gone, where nothing but the
//     rowid and the rest of the key names them, with the same key fields, is
//     that row);
//   - a row that is there from the start to the end of the walk is read;
//   - a walk that follows the statement's order and goes on from the row it
//     stands on (Stream) reads a row added or moved ahead of that row, may
//     read or leave a row added or moved behind it or level with it on the
//     sort, and never reads backwards in the order;
//   - a walk over the rows it was opened on (Keyset: a dynaset whose keys are
//     all read) may leave out rows added since; a row it holds that another
//     program removed reads as gone (3167), and no more rows read as gone than
//     left the table.
#pragma once

#include "OtherProgram.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace keys {

class Walk {
public:
    enum Kind { Stream, Keyset };
    // sorted: the statement has an ORDER BY, whose order the reads follow.
    Walk(Kind kind, bool sorted, TableNow start);

    void Backward() { mBackward = true; }
    // The walk may keep reading the table as it was before a change (a
    // forward-only stream that was not let go keeps its snapshot) and take up
    // the table as it is at any later block: a row read has values it had at
    // some time since the last row read, rows added or moved need not be
    // read, and the order is not judged.
    void Snapshots() { mSnapshots = true; }
    // Every key of the rows is read: rows added from now on belong to no walk.
    void KeysComplete() { mComplete = true; }

    // A row read in the walk's order (counted), or landed on by a jump (only
    // its values judged); where: the step, for the report.
    void Read(long rid, const std::string& tag, const std::string& where);
    size_t Reads() const { return mReadCount; }
    void Visit(long rid, const std::string& tag, const std::string& where);
    // A row read as gone (3167; counted: in the walk, not landed on by a jump),
    // or blank (Null where its name is).
    void Gone(bool counted = true) { mGone += counted; }
    void Blank(const std::string& where) { Fail("blank: " + where + " read a row whose values are all Null"); }
    // Another program's change: the table just before it (ranked against the
    // row the walk stands on) and just after it. own: the walk's own edit,
    // whose deletes a reader knows from rows added later under their rowids.
    void Before(const TableNow& now);
    void After(const TableNow& now, bool own = false);
    void Fail(const std::string& violation);

    // The violations, the end of the walk judged against the table at its end.
    std::vector<std::string> End(const TableNow& end);
    const std::vector<std::string>& Violations() const { return mViolations; }
    bool Changed() const { return mChanged; }
    const TableNow& Now() const { return mNow; }
    std::string Name(long rid) const;

private:
    bool Ahead(long rank, long probe) const { return probe < 0 || (mBackward ? rank < probe : rank > probe); }
    const RowNow* Judge(long rid, const std::string& tag, const std::string& where);

    Kind mKind;
    bool mSorted, mBackward = false, mComplete = false, mChanged = false, mSnapshots = false;
    std::vector<TableNow> mStates;  // the table after each change (snapshot walks)
    size_t mFrom = 0;               // the earliest of them the next row may come from
    TableNow mNow;
    std::map<long, std::string> mNames;
    std::map<long, int> mReads;
    size_t mReadCount = 0;
    // rowid -> a row it named that was read and that another program took
    // away since: a row added under it later may be that row to any reader.
    std::map<long, std::pair<long, RowNow>> mFreed;
    std::set<long> mOwed;
    long mLastRank = -1;
    bool mFirstAfterChange = false;
    int mDeparted = 0, mGone = 0;
    std::vector<std::string> mViolations;
};

}  // namespace keys
