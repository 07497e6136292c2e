// Rows found again by a table's key, tested differentially: tables drawn from
// every key SQLite allows, another program (Python's sqlite3) changing them
// between the reads of a record set, and that program's own SELECT as the
// oracle of what each read must give (see keys/Walk.h). Every read path of the
// record sets: a dynaset walked forward and back, jumps, Find chains, Edit and
// Delete of rows, and a forward-only loop over a linked table that commits
// between its blocks. keys/CaseRunner.h says how to run other seeds.
#include "keys/CaseRunner.h"
#include "keys/Draw.h"
#include "keys/Session.h"

#include "fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace keys;
using daotest::TempDir;

namespace {

const std::vector<Path> kPaths = {Path::Forward, Path::Backward, Path::Jump, Path::Find, Path::Edit, Path::Loop};

OtherProgram& Other() {
    static OtherProgram other;
    return other;
}

enum class Got { Row, Gone, Blank };

// The current row's Rid and values (its tag).
Got ReadRow(dao::Recordset& rs, long& rid, std::string& tag) {
    try {
        const com::Variant v = rs.Fields("Rid").Value();
        if (v.IsNull()) return Got::Blank;
        rid = dao::VarToLong(v);
        tag = rs.Fields("Tag").AsString();
        return Got::Row;
    } catch (const dao::DaoError& e) {
        if (e.Number() == 3167) return Got::Gone;
        throw;
    }
}

// Reads the current row into the walk; the Rid read (0 when none).
long ReadInto(dao::Recordset& rs, Walk& w, const std::string& where, bool counted = true) {
    long rid = 0;
    std::string tag;
    switch (ReadRow(rs, rid, tag)) {
    case Got::Gone: w.Gone(counted); return 0;
    case Got::Blank: w.Blank(where); return 0;
    case Got::Row: counted ? w.Read(rid, tag, where) : w.Visit(rid, tag, where); return rid;
    }
    return 0;
}

std::string Statement(const KeyCase& c, const std::string& table) {
    if (!c.Ordered() && (c.variant & 2)) return table;
    return "SELECT * FROM " + table + (c.Ordered() ? " ORDER BY " + c.JetOrder() : "");
}

// A dynaset walked forward, its reads let go between blocks.
bool Forward(Session& s, dao::Database& db, Walk& w) {
    auto rs = db.OpenRecordset(Statement(s.c, "T"), dao::RecordsetType::Dynaset);
    long cursor = 0;
    for (int n = 0; !rs->Eof(); ++n) {
        if (const long rid = ReadInto(*rs, w, "row " + std::to_string(n))) cursor = rid;
        if ((n + 1) % s.c.block == 0) {
            if (s.c.variant & 1) db.EndReads();
            s.Changes((n + 1) / s.c.block - 1, &w, cursor, [&] { db.EndReads(); });
        }
        rs->MoveNext();
    }
    return true;
}

// MoveLast, then the rows walked back.
bool Backward(Session& s, dao::Database& db, Walk& w) {
    auto rs = db.OpenRecordset(Statement(s.c, "T"), dao::RecordsetType::Dynaset);
    w.Backward();
    w.KeysComplete();
    if (rs->Eof()) return true;
    rs->MoveLast();
    if (rs->RecordCount() != long(w.Now().rows.size()))
        w.Fail("count: " + std::to_string(rs->RecordCount()) + " rows after MoveLast, the table has " +
               std::to_string(w.Now().rows.size()));
    long cursor = 0;
    for (int n = 0; !rs->Bof(); ++n) {
        if (const long rid = ReadInto(*rs, w, "row " + std::to_string(n) + " from the end")) cursor = rid;
        if ((n + 1) % s.c.block == 0) s.Changes((n + 1) / s.c.block - 1, &w, cursor, [&] { db.EndReads(); });
        rs->MovePrevious();
    }
    return true;
}

// Jumps: MoveFirst, MoveLast, Move by n, AbsolutePosition; before any change
// each lands where the statement's order puts it. Then every row, once.
bool Jump(Session& s, dao::Database& db, Walk& w) {
    auto rs = db.OpenRecordset(Statement(s.c, "T"), dao::RecordsetType::Dynaset);
    w.KeysComplete();
    if (rs->Eof()) return true;
    rs->MoveLast();
    const long count = rs->RecordCount();
    std::vector<long> ranks;  // the rank at each place, in the statement's order
    for (const auto& [rid, row] : w.Now().rows) ranks.push_back(row.rank);
    std::sort(ranks.begin(), ranks.end());
    if (count != long(ranks.size()))
        w.Fail("count: " + std::to_string(count) + " rows after MoveLast, the table has " + std::to_string(ranks.size()));
    Draw r(s.c.pathSeed);
    long place = count - 1;
    for (int step = 0; step < 6 + r.Below(10); ++step) {
        s.Changes(step, &w, 0, [&] { db.EndReads(); });
        std::string what;
        switch (r.Below(4)) {
        case 0: rs->MoveFirst(), place = 0, what = "MoveFirst"; break;
        case 1: rs->MoveLast(), place = count - 1, what = "MoveLast"; break;
        case 2: {
            const long by = long(r.Below(int(2 * count + 1))) - count;
            if (rs->Bof() || rs->Eof() || by == 0) rs->MoveFirst(), place = 0;
            what = "Move " + std::to_string(by) + " from " + std::to_string(place);
            rs->Move(by);
            place += by;
            break;
        }
        default:
            place = r.Below(int(count));
            rs->SetAbsolutePosition(place);
            what = "AbsolutePosition " + std::to_string(place);
        }
        if (place < 0 || place >= count) {
            if (!w.Changed() && !(place < 0 ? rs->Bof() : rs->Eof()))
                w.Fail("jump: " + what + " lands on a row, past the " + (place < 0 ? "first" : "last"));
            rs->MoveFirst();
            place = 0;
            continue;
        }
        if (rs->Bof() || rs->Eof()) {
            if (!w.Changed()) w.Fail("jump: " + what + " lands on no row");
            rs->MoveFirst();
            place = 0;
            continue;
        }
        const long rid = ReadInto(*rs, w, what, false);
        if (!w.Changed() && s.c.Ordered() && rid && w.Now().rows.at(rid).rank != ranks[size_t(place)])
            w.Fail("jump: " + what + " lands on " + w.Name(rid) + ", not the row of that place in the order");
    }
    rs->MoveFirst();
    for (int n = 0; !rs->Eof(); ++n, rs->MoveNext()) ReadInto(*rs, w, "row " + std::to_string(n) + " after the jumps");
    return true;
}

// A criterion in Jet and the same in SQLite, as the program compares: text by NOCASE.
struct Criterion {
    std::string jet, sqlite;
};

Criterion Equals(const KeyCase& c, const std::string& field, const std::string& literal) {
    if (literal == "NULL") return {"[" + field + "] Is Null", field + " IS NULL"};
    const std::string declared = field == "S" ? c.sortType : field == "N" ? "REAL" : field == "Rid" ? "INTEGER"
                                 : field == "K2" ? c.key2Type : c.keyType;
    const bool text = literal[0] == '\'' && TextType(declared);
    return {"[" + field + "] = " + literal, field + " = " + literal + (text ? " COLLATE NOCASE" : "")};
}

// A criterion that some rows of the table meet (most often), or none.
Criterion DrawCriterion(const KeyCase& c, const TableNow& now, Draw& r, bool none) {
    if (now.rows.empty() || none) return {"[Rid] = 0", "Rid = 0"};
    auto it = now.rows.begin();
    std::advance(it, r.Below(int(now.rows.size())));
    const RowNow& row = it->second;
    const auto fields = c.KeyFields();
    switch (r.Below(4)) {
    case 0: {
        Criterion all;
        for (size_t f = 0; f < fields.size(); ++f) {
            if (row.key[f].rfind("X'", 0) == 0) return Equals(c, "Rid", std::to_string(it->first));
            const Criterion one = Equals(c, fields[f], row.key[f]);
            all.jet += (f ? " AND " : "") + one.jet;
            all.sqlite += (f ? " AND " : "") + one.sqlite;
        }
        return all;
    }
    case 1:
        if (row.sort.rfind("X'", 0) == 0) return Equals(c, "Rid", std::to_string(it->first));
        return Equals(c, "S", row.sort);
    case 2: {
        const std::string n = std::to_string(r.Below(100));
        return {"[N] > " + n, "N > " + n};
    }
    default: return Equals(c, "Rid", std::to_string(it->first));
    }
}

// Find chains: FindFirst then FindNext to the last match, FindLast then
// FindPrevious, and a criterion no row meets. A chain finds each row that
// meets the criterion now once, in the order, and only those; a row added
// since the dynaset was opened may be left out, and so may a row that moved
// in the order before its key was read.
bool Find(Session& s, dao::Database& db, Walk& w) {
    auto rs = db.OpenRecordset(Statement(s.c, "T"), dao::RecordsetType::Dynaset);
    const TableNow start = w.Now();
    const bool complete = (s.c.variant & 8) != 0;
    if (complete && !rs->Eof()) rs->MoveLast();
    Draw r(s.c.pathSeed);
    std::set<long> left;  // rows that were gone between two finds: back, they are rows added since
    for (int chain = 0; chain < 3; ++chain) {
        s.Changes(chain, &w, 0, [&] { db.EndReads(); });
        const TableNow now = s.Now();
        for (const auto& [rid, row] : start.rows)
            if (!now.rows.count(rid)) left.insert(rid);
        const bool none = r.Chance(25);
        const Criterion crit = DrawCriterion(s.c, now, r, none);
        const TableNow meet = s.Now(crit.sqlite);
        for (const bool forward : {true, false}) {
            const std::string how = std::string(forward ? "FindFirst/FindNext" : "FindLast/FindPrevious") + " " + crit.jet;
            long before = 0;
            std::string tag;
            if (!rs->Bof() && !rs->Eof()) ReadRow(*rs, before, tag);
            forward ? rs->FindFirst(crit.jet) : rs->FindLast(crit.jet);
            if (none) {
                if (!rs->NoMatch()) w.Fail("find: " + how + " found a row; no row meets it");
                long after = 0;
                if (!rs->Bof() && !rs->Eof()) ReadRow(*rs, after, tag);
                if (after != before) w.Fail("find: " + how + " without a match moved from Rid " + std::to_string(before) + " to Rid " + std::to_string(after));
                continue;
            }
            std::map<long, int> found;
            long lastRank = -1;
            for (int n = 0; !rs->NoMatch(); ++n) {
                if (n > int(now.rows.size()) + 2) {
                    w.Fail("find: " + how + " does not end");
                    break;
                }
                long rid = 0;
                const Got got = ReadRow(*rs, rid, tag);
                if (got != Got::Row) {
                    w.Fail("find: " + how + " found a row that is " + (got == Got::Gone ? "gone" : "blank"));
                } else if (!meet.rows.count(rid)) {
                    w.Fail("find: " + how + " found " + w.Name(rid) + ", which does not meet it now");
                } else {
                    const RowNow& row = meet.rows.at(rid);
                    if (row.tag != tag) w.Fail("stale: " + how + " found " + w.Name(rid) + " with old values");
                    if (++found[rid] == 2) w.Fail("twice: " + how + " found " + w.Name(rid) + " again");
                    if (!w.Changed() && s.c.Ordered() && lastRank >= 0 && (forward ? row.rank < lastRank : row.rank > lastRank))
                        w.Fail("order: " + how + " found " + w.Name(rid) + " out of the order");
                    lastRank = row.rank;
                }
                forward ? rs->FindNext(crit.jet) : rs->FindPrevious(crit.jet);
            }
            for (const auto& [rid, row] : meet.rows) {
                const auto was = start.rows.find(rid);
                const bool held = was != start.rows.end() && !left.count(rid) && (complete || was->second.order == row.order);
                if (held && !found.count(rid)) w.Fail("missing: " + how + " passed over " + w.Name(rid));
            }
        }
    }
    return false;
}

// A forward walk that edits the values of some of its rows and deletes
// others: exactly that row changes, as the other program sees it.
bool Edit(Session& s, dao::Database& db, Walk& w) {
    auto rs = db.OpenRecordset(Statement(s.c, "T"), dao::RecordsetType::Dynaset);
    if (!rs->Updatable()) {
        w.Fail("refused: a dynaset over the table of kind " + std::string(KindName(s.c.kind)) + " cannot be edited");
        return false;
    }
    Draw r(s.c.pathSeed);
    long cursor = 0;
    for (int n = 0; !rs->Eof(); ++n) {
        const std::string where = "row " + std::to_string(n);
        const long rid = ReadInto(*rs, w, where);
        if (rid) cursor = rid;
        // A few edits a walk: each is judged over the whole table.
        if (rid && r.Below(std::max(s.c.rows, 1)) < 4) {
            db.EndReads();
            s.Probe(rid, w.Reads());
            const TableNow before = s.Now();
            w.Before(before);
            const bool erase = r.Chance(40);
            const std::string tag = "e" + std::to_string(n);
            try {
                if (erase) {
                    rs->Delete();
                } else {
                    rs->Edit();
                    rs->Fields("Tag") = com::Variant::Str(tag);
                    rs->Update();
                }
            } catch (const dao::DaoError& e) {
                w.Fail("refused: " + std::string(erase ? "Delete" : "Edit") + " of " + w.Name(rid) + " at " + where + ": " +
                       std::to_string(e.Number()) + " " + e.Description());
                if (rs->EditMode() != dao::dbEditNone) rs->CancelUpdate();
            }
            const TableNow after = s.Now();
            for (const auto& [other, row] : before.rows) {
                const auto now = after.rows.find(other);
                const std::string name = w.Name(other);
                if (other == rid) {
                    if (erase && now != after.rows.end()) w.Fail("edit: Delete at " + where + " left " + name);
                    if (!erase && (now == after.rows.end() || now->second.tag != tag))
                        w.Fail("edit: Edit at " + where + " did not store the new values of " + name);
                } else if (now == after.rows.end()) {
                    w.Fail("edit: " + std::string(erase ? "Delete" : "Edit") + " of " + w.Name(rid) + " removed " + name);
                } else if (now->second.tag != row.tag) {
                    w.Fail("edit: " + std::string(erase ? "Delete" : "Edit") + " of " + w.Name(rid) + " changed " + name);
                }
            }
            w.After(after, true);
        }
        if ((n + 1) % s.c.block == 0) s.Changes((n + 1) / s.c.block - 1, &w, cursor, [&] { db.EndReads(); });
        rs->MoveNext();
    }
    return true;
}

// The statements of a loop over the linked table: in an order, in none, grouped, joined.
enum class LoopKind { Ordered, Unordered, Grouped, Joined };

LoopKind KindOfLoop(const KeyCase& c) {
    const LoopKind kind = LoopKind(c.variant % 4);
    return kind == LoopKind::Ordered && !c.Ordered() ? LoopKind::Unordered : kind;
}

// A forward-only loop over the table linked into a project, as the program's
// loops run: blocks of GetRows, its own transaction committed between them.
// It goes on from the last row it read; it may refuse with 3197 only where it
// cannot, because another program changed the rows it reads and nothing names
// them (no order, grouped rows, rows named by their rowid only).
bool Loop(Session& s, dao::Database& db, Walk& w) {
    const KeyCase& c = s.c;
    const LoopKind kind = KindOfLoop(c);
    // Let go after each change, the loop goes on from its last row; else it
    // may keep reading the table as it was.
    const bool letGo = (c.variant & 8) != 0;
    if (!letGo) w.Snapshots();
    std::string sql;
    switch (kind) {
    case LoopKind::Ordered: sql = "SELECT * FROM LinkDataSource ORDER BY " + c.JetOrder(); break;
    case LoopKind::Unordered: sql = "SELECT * FROM LinkDataSource"; break;
    case LoopKind::Grouped: sql = "SELECT S, Count(*) AS C FROM LinkDataSource GROUP BY S"; break;
    case LoopKind::Joined:
        sql = "SELECT L.*, X.Name FROM LinkDataSource AS L INNER JOIN Classes AS X ON L.Cls = X.Cls" +
              (c.Ordered() ? " ORDER BY " + c.JetOrder("L.") : std::string());
        break;
    }
    auto rs = db.OpenRecordset(sql, dao::RecordsetType::ForwardOnly);
    const int cols = rs->Fields().Count();
    int ridAt = -1, tagAt = -1;
    for (int i = 0; i < cols; ++i) {
        const std::string name = rs->Fields(i).Name();
        if (name == "Rid") ridAt = i;
        if (name == "Tag") tagAt = i;
    }
    std::vector<long> groups;
    long cursor = 0;
    try {
        for (int b = 0;; ++b) {
            const com::Variant got = rs->GetRows(c.block);
            LONG last = -1;
            if ((got.vt & VT_ARRAY) && got.parray) SafeArrayGetUBound(got.parray, 2, &last);
            for (LONG row = 0; row <= last; ++row) {
                const auto at = [&](int col) {
                    VARIANT* v = nullptr;
                    LONG index[2] = {col, row};
                    SafeArrayPtrOfIndex(got.parray, index, reinterpret_cast<void**>(&v));
                    return v;
                };
                const std::string where = "row " + std::to_string(b * c.block + row);
                if (kind == LoopKind::Grouped) {
                    groups.push_back(dao::VarToLong(*at(1)));
                } else if (at(ridAt)->vt == VT_NULL) {
                    w.Blank(where);
                } else {
                    w.Read(dao::VarToLong(*at(ridAt)), dao::VarToString(*at(tagAt)), where);
                }
            }
            if (last + 1 < c.block) break;
            // The loop's own block of results, committed; the other program's change before or after it.
            const auto own = [&] {
                db.BeginTrans();
                db.Execute("UPDATE Test SET Mark = " + std::to_string(b % 2 ? -1 : 0) + " WHERE K = " + std::to_string(b % 10 + 1));
                db.CommitTrans();
            };
            if (c.variant & 4) own();
            if (s.Due(b)) {
                // The loop stands on the row after its block, not read yet: rows added before it are behind.
                cursor = 0;
                if (rs->Eof()) w.KeysComplete();  // at its end: nothing added is the loop's
                else if (ridAt >= 0) {
                    const com::Variant v = rs->Fields(ridAt).Value();
                    if (!v.IsNull()) cursor = dao::VarToLong(v);
                }
                s.Changes(b, kind == LoopKind::Grouped ? nullptr : &w, cursor, [] {});
                if (letGo) db.EndReads();
            }
            if (!(c.variant & 4)) own();
        }
    } catch (const dao::DaoError& e) {
        if (e.Number() != 3197) throw;
        const bool unnamed = kind == LoopKind::Unordered || kind == LoopKind::Grouped ||
                             (kind == LoopKind::Joined && !c.Ordered()) || ((c.RowidNamed() || c.nulls) && s.rowidsMoved);
        if (!(s.dataChanged && unnamed))
            w.Fail(std::string("refused: 3197 (") + e.Description().substr(0, 60) + "...) after " +
                   (s.dataChanged ? "another program's change of rows it can go on from"
                                  : s.testChanged ? "another program wrote only the project's Test table"
                                                  : "the loop's own commits alone"));
        return false;
    }
    if (kind == LoopKind::Grouped) {
        if (s.dataChanged) return false;  // the groups changed under a read that goes on by count: no row to judge
        const std::string collation = TextType(c.sortType) ? "NOCASE" : "BINARY";
        std::vector<long> expected;
        for (const auto& row : s.Other().Rows(s.data, "SELECT count(*) FROM T GROUP BY S COLLATE " + collation))
            expected.push_back(std::atol(row[0].c_str()));
        std::sort(expected.begin(), expected.end());
        std::sort(groups.begin(), groups.end());
        if (groups != expected) w.Fail("groups: the grouped loop read " + std::to_string(groups.size()) + " groups, not the table's " + std::to_string(expected.size()));
    }
    return kind != LoopKind::Grouped;
}

std::vector<std::string> RunDao(const KeyCase& c) {
    TempDir dir;
    Session s(Other(), c, dir.File("data.db"), c.path == Path::Loop ? dir.File("project.txp") : "");
    const std::string made = s.Make();
    if (made != "ok") return {"setup: the data file was not made: " + made};
    const bool sorted = c.Ordered() && (c.path != Path::Loop || KindOfLoop(c) != LoopKind::Unordered);
    Walk w(c.path == Path::Forward || c.path == Path::Edit || c.path == Path::Loop ? Walk::Stream : Walk::Keyset, sorted, s.Now());
    std::string step = "open";
    bool judged = false;
    try {
        if (c.path == Path::Loop) {
            auto db = dao::DBEngine::CreateDatabase(s.project, dao::dbLangGeneral);
            db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
            for (int k = 1; k <= 10; ++k) db->Execute("INSERT INTO Test VALUES (" + std::to_string(k) + ", 0)");
            db->Execute("CREATE TABLE Classes (Cls TEXT(10) CONSTRAINT PrimaryKey PRIMARY KEY, Name TEXT(20))");
            db->Execute("INSERT INTO Classes VALUES ('a', 'first')");
            db->Execute("INSERT INTO Classes VALUES ('b', 'second')");
            db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "T", ";DATABASE=" + s.data));
            step = "loop";
            judged = Loop(s, *db, w);
        } else {
            const bool readOnly = c.path != Path::Edit && (c.variant & 16);
            auto db = dao::DBEngine::OpenDatabase(s.data, false, readOnly);
            step = PathName(c.path);
            switch (c.path) {
            case Path::Forward: judged = Forward(s, *db, w); break;
            case Path::Backward: judged = Backward(s, *db, w); break;
            case Path::Jump: judged = Jump(s, *db, w); break;
            case Path::Find: judged = Find(s, *db, w); break;
            case Path::Edit: judged = Edit(s, *db, w); break;
            default: break;
            }
        }
    } catch (const dao::DaoError& e) {
        // Rows that nothing but a rowid names cannot be found again once a
        // refill or VACUUM renumbered them: a refusal is then the sound read.
        if (e.Number() != 3197 || !s.renumbered)
            w.Fail("error: " + std::to_string(e.Number()) + " " + e.Description() + " (" + step + ")");
        return w.Violations();
    }
    return judged ? w.End(s.Now()) : w.Violations();
}

// Faults found and not fixed yet: drawn cases that meet them are left out of
// the test command (KEYS_KNOWN=1 runs them), numbered cases of them skipped.
const std::vector<Known> kKnown = {};

const CaseRunner& Runner() {
    static const CaseRunner runner(kPaths, RunDao, kKnown);
    return runner;
}

// The test command's cases, in shards that run side by side.
constexpr int kShards = 8;
constexpr int kCasesPerShard = 125;

class DaoKeys : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!OtherProgram::Available()) GTEST_SKIP() << "python3 is not installed";
    }
};

TEST_P(DaoKeys, DrawnCases) { Runner().Drawn(CaseRunner::Seed(), GetParam() * kCasesPerShard, kCasesPerShard); }

INSTANTIATE_TEST_SUITE_P(Shards, DaoKeys, ::testing::Range(0, kShards));

// Numbered cases: each the smallest case of a fault the drawn cases found,
// made smaller while it failed the same way. The values of a case are drawn
// from its seeds: a change to the generator draws these anew. A case of a
// fault not fixed yet is skipped, as expected to fail.
const char* const kNumbered[] = {
    // 1. Rows whose key is Null are passed over by a forward walk.
    "kind=int key=BIGINT sort=INT rows=42 ds=c315bf9e flags=nulls path=forward order=1 block=40 variant=53 ps=34e87296 "
    "changes=insert_near:fab8cddc@0",
    // 2. ... found as gone and passed over by Find.
    "kind=text key=TEXT sort=INT rows=31 ds=906dbfc8 flags=nulls path=find order=0 block=31 variant=9 ps=809ce81 changes=-",
    // 3. ... passed over by a walk that edits rows, no other program at work.
    "kind=int key=INT sort=INT rows=20 ds=12f27f7 flags=nulls path=edit order=6 block=20 variant=40 ps=c7293595 changes=-",
    // 4. INTEGER PRIMARY KEY DESC: a row rewritten by INSERT OR REPLACE is gone to a dynaset.
    "kind=rowid_desc key=INTEGER sort=INT rows=1 ds=9067fefb flags=- path=jump order=4 block=10 variant=51 ps=cbce9a2c "
    "changes=replace:ebed798c@0",
    // 5. A grouped forward-only loop refuses with 3197 after its own commits.
    "kind=int key=LONG sort=INT rows=7 ds=802dd2ec flags=- path=loop order=4 block=4 variant=58 ps=aa86865e "
    "changes=insert:92c358a9@0",
    // 6. ... a loop over a join with a table of the project.
    "kind=blob key=BLOB sort=INT rows=3 ds=de5676e6 flags=- path=loop order=4 block=2 variant=11 ps=38107226 "
    "changes=delete:b16aa371@0",
    // 7. ... a loop without an order, after another program wrote only the project's Test table.
    "kind=no_key key=- sort=INT rows=60 ds=9879c3d0 flags=- path=loop order=0 block=59 variant=41 ps=54a490e0 "
    "changes=test_table:fd82b8e7@0",
    // 8. A composite key WITHOUT ROWID: rows added before the place make a row read twice.
    "kind=composite_without_rowid key=INT key2=TEXT sort=INT rows=5 ds=242aee8c flags=- path=forward order=6 block=5 "
    "variant=41 ps=7f478bd0 changes=insert_near:3edd9ac@0",
    // 9. ... its dynaset cannot be edited.
    "kind=composite_without_rowid key=TEXT key2=TEXT sort=INT rows=0 ds=468fb822 flags=- path=edit order=6 block=39 "
    "variant=17 ps=493bc4c7 changes=-",
    // 10. ... its rows show the values they had when first read.
    "kind=composite_without_rowid key=TEXT key2=INT sort=INT rows=52 ds=1331c29c flags=- path=backward order=1 block=33 "
    "variant=29 ps=1fb569db changes=update_sort:b74195c7@0",
    // 11. A composite key on a rowid table: after a refill, rows read twice and passed over.
    "kind=composite key=TEXT key2=INT sort=INT rows=5 ds=39384e78 flags=- path=backward order=3 block=2 variant=56 "
    "ps=e2c463d4 changes=refill:b07e1b5b@1",
    // 12. A UNIQUE index only: after a refill, rows passed over.
    "kind=unique_only key=INT sort=INT rows=36 ds=37f499c3 flags=- path=forward order=6 block=30 variant=33 ps=fd3527e0 "
    "changes=refill:4b773ade@0",
    // 13. No key: after a refill, rows read twice and passed over.
    "kind=no_key key=INT sort=INT rows=5 ds=6f952fe6 flags=- path=backward order=6 block=4 variant=29 ps=8b5d2a5a "
    "changes=refill:e10ff782@0",
    // 14. ... a row rewritten by INSERT OR REPLACE read twice by a forward-only loop.
    "kind=unique_only key=TEXT sort=INT rows=5 ds=55c71ee4 flags=wal path=loop order=1 block=2 variant=28 ps=74a4fb0d "
    "changes=replace:b99f9778@0",
    // 15. ... a row added under the rowid of a row the walk deleted is taken for it and passed over.
    "kind=no_key key=- sort=REAL rows=6 ds=b3ce5c51 flags=wal path=edit order=5 block=2 variant=53 ps=a9936686 "
    "changes=insert:a56489d1@0,insert_near:2e66172f@2",
    // 16. A NOCASE key rewritten in the other case: the row is read twice.
    "kind=text_nocase key=TEXT sort=TEXT rows=38 ds=ca99d288 flags=- path=forward order=5 block=18 variant=18 "
    "ps=aa0b07e2 changes=replace:b22feeed@0",
    // 17. An RTRIM key rewritten with a trailing space: the row is read twice.
    "kind=text_rtrim key=TEXT sort=INT rows=41 ds=d7352a43 flags=- path=forward order=6 block=6 variant=58 ps=58296cc2 "
    "changes=replace:769e1c05@4",
    // 18. Find takes [K] = 'K' for a text in a BLOB field by NOCASE; the statement's WHERE by BINARY.
    "kind=blob key=BLOB sort=INT rows=126 ds=957baaf flags=mixed path=find order=7 block=126 variant=27 ps=400a5c83 "
    "changes=insert:fa04ab99@0",
    // 19. A Null key told apart by its rowid: after a refill the row reads as gone and is passed over.
    "kind=text key=TEXT sort=INT rows=9 ds=ad2ca7e8 flags=nulls path=backward order=7 block=8 variant=48 ps=3eae3039 "
    "changes=refill:4f0a1d6a@0",
    // 20. A grouped loop refuses with 3197 after another program wrote another table of the data file.
    "kind=rowid key=INTEGER sort=INT rows=2 ds=1e99c451 flags=wal path=loop order=6 block=1 variant=10 ps=3b9a9569 "
    "changes=other_table:687bfbd3@0",
    // 21. A joined loop refuses with 3197 after another program wrote the project's Test table, which it does not read.
    "kind=blob key=BLOB sort=INT rows=13 ds=901c513c flags=- path=loop order=4 block=9 variant=47 ps=183518bc "
    "changes=test_table:6471cd09@0",
    // 22. A joined loop in the order of the key refuses with 3197 after another program added a row.
    "kind=blob key=BLOB sort=INT rows=3 ds=912537fe flags=wal path=loop order=3 block=2 variant=43 ps=6cba4198 "
    "changes=insert:b3c83c0b@0",
    // 23. A loop let go reads again a row another program moved past its place in the order.
    "kind=int key=INT sort=INT rows=131 ds=ceaaba78 flags=wal path=loop order=2 block=27 variant=40 ps=cd8260d8 "
    "changes=update_sort:6e0a9ba5@2",
    // 24. A TEXT key walked in its index's order passes over an added key that the comparison of text orders otherwise.
    "kind=text key=TEXT sort=- rows=3 ds=ab2f89bf flags=mixed path=forward order=3 block=1 variant=3 ps=f8d9b8a4 "
    "changes=insert:cdd36495@1",
    // 25. ... a key of no declared type WITHOUT ROWID, in descending order.
    "kind=without_rowid key=- sort=INT rows=1 ds=4a94e66e flags=- path=forward order=4 block=1 variant=16 ps=b5b23d88 "
    "changes=insert:6cf79dbc@0",
    // 26. A loop without an order, let go after another program refilled the table, passes over a row.
    "kind=blob key=BLOB sort=- rows=7 ds=6b76aead flags=wal path=loop order=4 block=3 variant=29 ps=97e11f2b "
    "changes=refill:9c2cdc45@0",
    // 27. A joined loop in descending key order refuses with 3197 after another program added rows.
    "kind=without_rowid key=REAL sort=INT rows=33 ds=3125f1b0 flags=wal path=loop order=4 block=30 variant=11 "
    "ps=d62f1ef4 changes=insert_near:7551e35c@0",
    // 28. A key of no declared type: 0 written where the walk deleted 0.0 is read as another row.
    "kind=untyped key=- sort=INT rows=3 ds=a476bc75 flags=- path=edit order=2 block=3 variant=10 ps=ea7b1ecf "
    "changes=update_key:16d2e760@0",
    // 29. A loop over a REAL key (none of them Null) let go after a refill passes over the row it stood on.
    "kind=real key=REAL sort=- rows=16 ds=e64c35c8 flags=wal path=loop order=5 block=11 variant=60 ps=4fbf4f2f "
    "changes=refill:46725742@0",
    // 30. A loop in descending order of K1 of a key (K1, K2) WITHOUT ROWID refuses with 3197 after a delete.
    "kind=composite_without_rowid key=INT key2=TEXT sort=INT rows=9 ds=b3c3bdf7 flags=wal path=loop order=4 block=8 "
    "variant=8 ps=85c0f3ff changes=delete:639d7b7e@0",
    // 31. A loop over a NOCASE key let go reads again a row another program moved past its place.
    "kind=text_nocase key=TEXT sort=TEXT rows=267 ds=ef99675c flags=wal path=loop order=1 block=45 variant=28 "
    "ps=c23c4294 changes=update_sort:26f15606@1",
    // 32. ... over a key (K1, K2) WITHOUT ROWID.
    "kind=composite_without_rowid key=TEXT key2=TEXT sort=INT rows=231 ds=8ca512c4 flags=wal path=loop order=5 "
    "block=93 variant=47 ps=3a8a7aa changes=update_sort:1e898a49@1",
    // 33. A loop over a key with Nulls passes over a row of key 115 after another program's delete: taken for
    // the row of Null key that rowid 115 names.
    "kind=rowid_desc key=INTEGER sort=INT rows=218 ds=af6f7d51 flags=nulls,wal path=loop order=1 block=117 "
    "variant=11 ps=641b7b79 changes=delete:b910012b@0",
    // 34. ... of a table named by a UNIQUE index.
    "kind=unique_only key=INT sort=INT rows=700 ds=41b6b21d flags=nulls,wal path=loop order=5 block=250 variant=47 "
    "ps=e3308de changes=other_table:b4d55009@0,insert_near:d2e21070@1",
    // 35. A loop over rows of Null key reads rows twice and leaves others after a refill gave them new rowids.
    "kind=text_rtrim key=TEXT sort=INT rows=34 ds=617a4460 flags=nulls,wal path=loop order=2 block=1 variant=61 "
    "ps=4d892e40 changes=refill:7e81de50@2",
    // 36. ... of a key of no declared type.
    "kind=untyped key=- sort=INT rows=214 ds=c8a8fa3 flags=nulls,wal path=loop order=5 block=85 variant=28 "
    "ps=6c52b539 changes=refill:49222efd@0",
    // 37. A loop stands on a row not read yet that another program moves ahead: it never reads it.
    "kind=no_key key=INT sort=INT rows=5 ds=a913835c flags=mixed,wal path=loop order=3 block=1 variant=60 "
    "ps=b05be679 changes=update_key:a84795a3@2",
    // 38. A loop stands on a row of a text key whose letters turn mixed; a refill: never read.
    "kind=untyped key=- sort=INT rows=4 ds=bc992806 flags=wal path=loop order=4 block=2 variant=31 ps=521eed6c "
    "changes=insert:f3c9efd0@0,refill:9ad8142a@0",
    // 39. Another program deletes a row a loop read and adds one that takes its rowid: that row, read.
    "kind=no_key key=INT sort=INT rows=37 ds=42e92040 flags=wal path=loop order=3 block=32 variant=31 ps=3e706413 "
    "changes=delete:87059b5a@0,insert_near:645f5499@0",
    // 40. A dynaset read a row of Null key; another program VACUUMs and deletes it: the one other row of
    // Null key was taken for it, and never read.
    "kind=text_rtrim key=TEXT sort=INT rows=44 ds=fa04c683 flags=nulls path=forward order=2 block=14 variant=59 "
    "ps=79f5c652 changes=vacuum:7cc5df5c@0,delete:e296a63c@0",
    // 41. A row whose first key field is Null changes its second: another row, read again (the same rowid).
    "kind=composite key=INT key2=INT sort=INT rows=1 ds=a1509722 flags=nulls path=forward order=6 block=1 variant=63 "
    "ps=2545fbe2 changes=update_key:ca4306a1@0",
    // 42. A row's key changes and changes back after all keys were read: a row added since, which Find need not find.
    "kind=text key=TEXT sort=INT rows=4 ds=25d0b6d1 flags=mixed path=find order=6 block=4 variant=32 ps=2280d658 "
    "changes=update_key:e222f7c8@0,update_key:8aa0f152@1",
    // 43. A loop ordered by an INTEGER PRIMARY KEY DESC stands on a row whose key is Null; another program adds
    // rows: refused with 3197, the rowid after that key taken rising where its index walked backwards gives it falling.
    "kind=rowid_desc key=INTEGER sort=INT rows=43 ds=1a09a0b6 flags=nulls,wal path=loop order=3 block=4 variant=11 "
    "ps=793a84e6 changes=insert_near:cc8883d7@0",
    // 44. A row of a table without a key is read and deleted; a later change adds a row under its rowid: that row, to
    // any reader, as when both come in one change.
    "kind=no_key key=TEXT sort=INT rows=97 ds=dff63a04 flags=- path=forward order=7 block=44 variant=46 ps=c139df11 "
    "changes=delete:db75a3bb@0,insert:6da346c0@1",
};

class DaoKeysNumbered : public DaoKeys {};

TEST_P(DaoKeysNumbered, Case) { Runner().Fixed(kNumbered[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Numbered, DaoKeysNumbered, ::testing::Range(0, int(std::size(kNumbered))),
                         [](const auto& info) { return "Case" + std::to_string(info.param + 1); });

TEST(DaoKeysEnvironment, Environment) {
    if (!OtherProgram::Available()) GTEST_SKIP() << "python3 is not installed";
    if (!Runner().FromEnvironment()) GTEST_SKIP() << "KEYS_CASE or KEYS_SEED not set";
}

}  // namespace
