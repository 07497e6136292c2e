#include "Walk.h"

#include "Trace.h"

#include <algorithm>

namespace keys {

namespace {

std::string Describe(long rid, const RowNow& row) {
    std::string key;
    for (const std::string& k : row.key) key += (key.empty() ? "" : ", ") + k;
    return "Rid " + std::to_string(rid) + " (key " + key + ")";
}

}  // namespace

Walk::Walk(Kind kind, bool sorted, TableNow start) : mKind(kind), mSorted(sorted), mNow(std::move(start)) {
    for (const auto& [rid, row] : mNow.rows) {
        mOwed.insert(rid);
        mNames[rid] = Describe(rid, row);
    }
    mNow.probeRank = -1;
    Trace("start", mNow);
    mStates.push_back(mNow);
}

std::string Walk::Name(long rid) const {
    const auto it = mNames.find(rid);
    return it == mNames.end() ? "Rid " + std::to_string(rid) : it->second;
}

void Walk::Fail(const std::string& violation) {
    if (mViolations.size() < kMostViolations) mViolations.push_back(violation);
}

const RowNow* Walk::Judge(long rid, const std::string& tag, const std::string& where) {
    if (mSnapshots) {
        for (size_t i = mFrom; i < mStates.size(); ++i) {
            const auto it = mStates[i].rows.find(rid);
            if (it != mStates[i].rows.end() && it->second.tag == tag) {
                mFrom = i;
                return nullptr;
            }
        }
        Fail("stale: " + where + " read " + Name(rid) + " with values '" + tag +
             "', which it has not had since the walk's last read");
        return nullptr;
    }
    const auto it = mNow.rows.find(rid);
    if (it == mNow.rows.end()) {
        Fail("unknown: " + where + " read " + Name(rid) + ", which the table does not hold now");
        return nullptr;
    }
    if (it->second.tag != tag)
        Fail("stale: " + where + " read " + Name(rid) + " with values '" + tag + "', now '" + it->second.tag + "'");
    return &it->second;
}

void Walk::Visit(long rid, const std::string& tag, const std::string& where) { Judge(rid, tag, where); }

void Walk::Read(long rid, const std::string& tag, const std::string& where) {
    if (Tracing()) std::fprintf(stderr, "  read %s: Rid %ld '%s'\n", where.c_str(), rid, tag.c_str());
    const RowNow* row = Judge(rid, tag, where);
    ++mReadCount;
    if (++mReads[rid] == 2) Fail("twice: " + where + " read " + Name(rid) + " a second time");
    mOwed.erase(rid);
    if (!row || !mSorted || (mKind == Keyset && mChanged)) return;
    // In the order: no row before the one the walk stood on when the change came, none before the last one read.
    const auto before = [&](long a, long b) { return mBackward ? a > b : a < b; };
    if (mFirstAfterChange && mNow.probeRank >= 0 && before(row->rank, mNow.probeRank))
        Fail("order: " + where + " read " + Name(rid) + ", which lies before the row the walk stood on");
    else if (mLastRank >= 0 && before(row->rank, mLastRank))
        Fail("order: " + where + " read " + Name(rid) + " out of the statement's order");
    mLastRank = row->rank;
    mFirstAfterChange = false;
}

void Walk::Before(const TableNow& now) {
    Trace("before the change", now);
    // A walk in the order that stands past a row it owes has passed it over.
    if (mKind == Stream && mSorted && !mSnapshots && now.probeRank >= 0)
        for (auto it = mOwed.begin(); it != mOwed.end();) {
            const auto row = now.rows.find(*it);
            if (row == now.rows.end() || Ahead(row->second.rank, now.probeRank) || row->second.rank == now.probeRank) {
                ++it;
                continue;
            }
            Fail("missed: " + Name(*it) + " was passed over before the change came");
            it = mOwed.erase(it);
        }
    mNow = now;
}

void Walk::After(const TableNow& now, bool own) {
    Trace("after the change", now);
    mChanged = true;
    for (const auto& [rid, row] : mNow.rows)
        if (!now.rows.count(rid)) {
            ++mDeparted;
            mOwed.erase(rid);
            if (row.rowid && mReads.count(rid) && !own) mFreed[row.rowid] = {rid, row};
        }
    for (const auto& [rid, row] : now.rows) {
        mNames[rid] = Describe(rid, row);
        // Nothing but its rowid and the rest of its key names such a row: a
        // row added under the rowid of one read and gone (in this change or
        // an earlier one), with the same key fields, is that row changed, to
        // any reader.
        const auto reused = row.rowid ? mFreed.find(row.rowid) : mFreed.end();
        if (reused != mFreed.end() && !mNow.rows.count(rid)) {
            const RowNow& left = reused->second.second;
            if (!left.nullKey || left.key == row.key) mReads[rid] = mReads[reused->second.first];
            mFreed.erase(reused);  // the rowid names the new row now
        }
        if (mReads.count(rid)) continue;
        const auto was = mNow.rows.find(rid);
        const bool added = was == mNow.rows.end();
        const bool moved = !added && was->second.order != row.order;
        if (!added && !moved) continue;
        if (mSnapshots) {
            // Read from the table as it was, a row moved may have been passed before the walk took up the new one.
            mOwed.erase(rid);
        } else if (mKind == Keyset || mComplete || !mSorted) {
            // A keyset holds the rows it read, wherever they move; rows added are not its own.
            if (added) mOwed.erase(rid);
        } else if (Ahead(row.rank, now.probeRank)) {
            mOwed.insert(rid);
        } else {
            mOwed.erase(rid);
        }
    }
    mNow = now;
    mStates.push_back(now);
    mLastRank = -1;
    mFirstAfterChange = true;
}

std::vector<std::string> Walk::End(const TableNow& end) {
    for (long rid : mOwed)
        if (end.rows.count(rid)) Fail("missing: " + Name(rid) + " was there throughout and never read");
    if (mGone > mDeparted)
        Fail("gone: " + std::to_string(mGone) + " rows read as gone, but only " + std::to_string(mDeparted) +
             " rows left the table");
    return mViolations;
}

}  // namespace keys
