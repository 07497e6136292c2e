/*
 * Judges the places the grid shows against the other program's snapshots. The constructor takes
 * the table at the start, After takes it after each round of changes, Shown checks each place as
 * it is read, and End checks the last full read and returns the violations. Tags from every
 * snapshot are kept, so an earlier read may show any value a row ever had.
 */
#include "PlacedRows.h"

#include "Trace.h"

namespace keys {

// start is copied into mStart before it is moved into mNow, and every starting tag counts as one
// the row has had.
PlacedRows::PlacedRows(TableNow start) : mStart(start), mNow(std::move(start)) {
    for (const auto& [rid, row] : mNow.rows) mTags[rid].insert(row.tag);
}

void PlacedRows::After(const TableNow& now) {
    Trace("after the change", now);
    // Counts each Rid of the previous snapshot that is missing from the new one; a row that
    // leaves, comes back and leaves again counts twice.
    for (const auto& [rid, row] : mNow.rows) mDeparted += !now.rows.count(rid);
    for (const auto& [rid, row] : now.rows) mTags[rid].insert(row.tag);
    mNow = now;
}

void PlacedRows::Shown(long place, long rid, const std::string& tag, bool final) {
    if (Tracing()) std::fprintf(stderr, "  %s place %ld: Rid %ld '%s'\n", final ? "shown at last" : "shown", place, rid, tag.c_str());
    const std::string at = "place " + std::to_string(place);
    // An empty place only counts, and only on the last read, toward the blanks that End compares
    // with departures.
    if (rid == 0) {
        mFinalBlanks += final;
        return;
    }
    // Both maps persist across all reads, final or not, so the pairing of places and rows must
    // stay one-to-one throughout.
    const auto seen = mRidAt.find(place);
    if (seen != mRidAt.end() && seen->second != rid)
        Fail("moved: " + at + " showed Rid " + std::to_string(seen->second) + ", then Rid " + std::to_string(rid));
    mRidAt[place] = rid;
    const auto other = mPlaceOf.find(rid);
    if (other != mPlaceOf.end() && other->second != place)
        Fail("twice: Rid " + std::to_string(rid) + " shown at place " + std::to_string(other->second) + " and " + at);
    mPlaceOf[rid] = place;
    if (final) {
        mFinal.insert(rid);
        const auto now = mNow.rows.find(rid);
        if (now == mNow.rows.end()) Fail("unknown: " + at + " shows Rid " + std::to_string(rid) + ", which the table does not hold");
        else if (now->second.tag != tag)
            Fail("stale: " + at + " shows Rid " + std::to_string(rid) + " with '" + tag + "', now '" + now->second.tag + "'");
    } else {
        const auto tags = mTags.find(rid);
        if (tags == mTags.end() || !tags->second.count(tag))
            Fail("unknown: " + at + " showed Rid " + std::to_string(rid) + " with '" + tag + "', which it never had");
    }
}

std::vector<std::string> PlacedRows::End(const TableNow& end) {
    for (const auto& [rid, row] : mStart.rows)
        if (end.rows.count(rid) && !mFinal.count(rid))
            Fail("missing: Rid " + std::to_string(rid) + " was there throughout and is not shown");
    // For example, two rows deleted but three empty places on the last read is a violation.
    if (mFinalBlanks > mDeparted)
        Fail("blank: " + std::to_string(mFinalBlanks) + " empty rows shown, but only " + std::to_string(mDeparted) +
             " rows left the table");
    if (mViolations.size() > kMostViolations) mViolations.resize(kMostViolations);
    return mViolations;
}

}  // namespace keys
