/*
 * Runs one case's other-program side on a shared OtherProgram. Make sets the journal mode, creates
 * and fills T and Other, then runs the writer's Names statement. Changes applies the due changes
 * in list order, each once, between the walk's reads, and sets flags saying what they did. The
 * walk or PlacedRows is shown the table before and after each round.
 */
#include "Session.h"

#include <algorithm>

namespace keys {

namespace {

// The table holds a row that nothing but its rowid names: it has no key, or a Null in one.
bool RowidNamed(const KeyCase& c, const TableNow& now) {
    // With no key, any row at all is named by its rowid alone.
    if (c.kind == Kind::NoKey) return !now.rows.empty();
    for (const auto& [rid, row] : now.rows)
        if (std::find(row.key.begin(), row.key.end(), "NULL") != row.key.end()) return true;
    return false;
}

}  // namespace

Session::Session(OtherProgram& other, const KeyCase& c, std::string data, std::string project)
    : c(c), data(std::move(data)), project(std::move(project)), mOther(other), mWriter(c) {}

Session::~Session() {
    // Closing each file drops the connection the script keeps for it, along with its probe table.
    mOther.Close(data);
    if (!project.empty()) mOther.Close(project);
}

std::string Session::Make() {
    const std::string mode = mOther.Run(data, std::string("PRAGMA journal_mode=") + (c.wal ? "WAL" : "DELETE"), true);
    if (mode != "ok") return mode;
    const std::string made =
        mOther.Run(data, c.Create("T") + "CREATE TABLE Other (x INTEGER); INSERT INTO Other VALUES (0);" + c.Fill("T"));
    if (made != "ok") return made;
    // The flag is sticky: once set, here or in Changes, a later refill or VACUUM counts as
    // renumbering.
    mRowidNamed = RowidNamed(c, Now());
    return mOther.Run(data, mWriter.Names(), true);
}

void Session::Probe(long rid, size_t reads) {
    // The probe is rewritten only when the row or the read count has changed, which saves a round
    // trip.
    if (rid != mProbed || reads != mProbedAfter) mOther.Probe(data, c, rid);
    mProbed = rid;
    mProbedAfter = reads;
}

bool Session::Due(int step) const { return mNext < c.changes.size() && c.changes[mNext].at <= step; }

void Session::Changes(int step, Walk* walk, long cursor, const std::function<void()>& letGo, PlacedRows* placed) {
    if (!Due(step)) return;
    letGo();
    if (walk) Probe(cursor, walk->Reads());
    TableNow now = Now();
    if (walk) walk->Before(now);
    // mNext only moves forward, so a change that is skipped, busy or failed is never tried again
    // and leaves the flags unchanged.
    for (; Due(step); ++mNext) {
        mRowidNamed = mRowidNamed || RowidNamed(c, now);
        const Change& change = c.changes[mNext];
        const ChangeWriter::Statements s = mWriter.Of(change, now, cursor);
        // A change meant for the project file is dropped when the case has none.
        if (s.sql.empty() || (s.project && project.empty())) continue;
        if (mOther.Run(s.project ? project : data, s.sql, s.plain) != "ok") continue;
        if (change.op == Op::TestTable) testChanged = true;
        else if (change.op != Op::OtherTable) dataChanged = true;
        if (change.op == Op::Refill || change.op == Op::Vacuum || change.op == Op::Replace || change.op == Op::UpdateKey)
            rowidsMoved = true;
        if (change.op == Op::Refill || change.op == Op::Vacuum) renumbered = renumbered || mRowidNamed;
        // The table is read again after each applied change, so the next change is built from the
        // current rows.
        now = Now();
    }
    if (walk) walk->After(now);
    if (placed) placed->After(now);
}

}  // namespace keys
