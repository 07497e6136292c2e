// Rows found again by every key a table can have: text and real keys pooled
// at the cost of integer ones, Null keys told apart by their rows, the rowid
// asked of SQLite and not read from a declared type. The stock sqlite3 shell
// makes the files and changes them as another program would.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "StockShell.h"
#include "fixture.h"

using namespace daotest;
using dao::RecordsetType;
using testsupport::StockShell;

namespace {

// Bytes asked of the allocator so far: a key list that copies itself for
// every key asks for the square of its size. Every form of new and delete
// is replaced, so that each block is freed by the allocator that made it.
std::atomic<uint64_t> gAllocated{0};

// What the statements of every connection opened since did, as SQLite counts
// it: the rows they walked without an index, and the steps of their programs
// (a sort of every row takes a few steps a row).
struct Work {
    int walked = 0;
    int steps = 0;
    std::string largest;  // the statement of the most steps
    int largestSteps = 0;
};
std::atomic<bool> gWatching{false};
Work gWork;

int Profile(unsigned, void*, void* p, void*) {
    auto* st = static_cast<sqlite3_stmt*>(p);
    const int walked = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    const int steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (!gWatching) return 0;
    gWork.walked += walked;
    gWork.steps += steps;
    if (steps > gWork.largestSteps) gWork.largestSteps = steps, gWork.largest = sqlite3_sql(st);
    return 0;
}

int Watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, Profile, nullptr);
    return SQLITE_OK;
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    gAllocated += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    gAllocated += n;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

class DaoKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed (apt-get install sqlite3)";
    }
    // A file the shell made with `sql`.
    std::string Made(const std::string& name, const std::string& sql) {
        const std::string file = dir.File(name);
        EXPECT_EQ(StockShell::Run(file, sql), "");
        return file;
    }
    TempDir dir;
};

// Every value of column col of a record set, walking forward from the first row.
std::vector<std::string> Walk(dao::Recordset& rs, int col = 0) {
    std::vector<std::string> seen;
    if (rs.Bof() && rs.Eof()) return seen;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        const com::Variant v = rs.Fields(col).Value();
        seen.push_back(v.IsNull() ? "Null" : dao::VarToString(v));
    }
    return seen;
}

}  // namespace

// Text and real keys cost what integer keys cost: 20,000 rows keyed by text,
// by real numbers and by integers below the pooled bound, walked to the end
// and back, ask the allocator for a few bytes a row, not a copy of the list
// for every row; each key stands for its own row.
TEST_F(DaoKeys, KeysThatAreNotPlainIntegersArePooledOnceEach) {
    constexpr int kRows = 20000;
    const struct {
        const char* decl;
        const char* key;
    } kinds[] = {
        {"text", "printf('k%06d', (i * 7919) % 20000)"},
        {"real", "((i * 7919) % 20000) + 0.25"},
        {"int", "-9000000000000000000 + (i * 7919) % 20000"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.decl);
        const std::string file = Made(std::string(kind.decl) + ".db",
                                      std::string("create table D (Id ") + kind.decl +
                                          " primary key, V int); with recursive n(i) as (select 1 union all select "
                                          "i + 1 from n where i < 20000) insert into D select " + kind.key +
                                          ", i from n;");
        auto db = dao::DBEngine::OpenDatabase(file);
        const uint64_t before = gAllocated;
        auto rs = db->OpenRecordset("SELECT Id, V FROM D", RecordsetType::Dynaset);
        rs->MoveLast();
        EXPECT_EQ(rs->RecordCount(), kRows);
        EXPECT_LT(gAllocated - before, uint64_t(kRows) * 400) << "bytes asked of the allocator";
        // Each row read by its own key: every V once.
        const std::vector<std::string> values = Walk(*rs, 1);
        EXPECT_EQ(values.size(), size_t(kRows));
        EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), size_t(kRows)) << "a row read twice";
        // A row found again by its pooled key.
        rs->SetAbsolutePosition(kRows / 2);
        const com::Variant v = rs->Fields(1).Value();
        EXPECT_EQ(StockShell::Run(file, "select count(*) from D where Id = (select Id from D where V = " +
                                            dao::VarToString(v) + ")"),
                  "1\n");
    }
}

// A key that another program keeps while the rowids change under it (INSERT
// OR REPLACE, the table dropped and filled again in another order) finds its
// rows again: INTEGER PRIMARY KEY DESC is not the rowid, whatever its declared
// type says, and a key column named rowid is the key, not the rowid.
TEST_F(DaoKeys, RowsKeepTheirKeyWhenAnotherProgramGivesThemNewRowids) {
    const struct {
        const char* table;
        const char* key;   // of row i
        const char* find;  // the key of row 5 as a criterion
    } kinds[] = {
        {"create table D (Id integer primary key desc, V int)", "i", "Id = 5"},
        {"create table D (Id int primary key, V int)", "i", "Id = 5"},
        {"create table D (Id text primary key, V int)", "printf('k%04d', i)", "Id = 'k0005'"},
        {"create table D (Id real primary key, V int)", "i + 0.5", "Id = 5.5"},
        {"create table D (rowid int primary key, V int)", "i", "[rowid] = 5"},
        // No primary key: a UNIQUE index names the rows, of a column that cannot be Null or that can.
        {"create table D (Id int not null, V int); create unique index DI on D (Id)", "i", "Id = 5"},
        {"create table D (Id text, V int); create unique index DI on D (Id)", "printf('k%04d', i)", "Id = 'k0005'"},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        const std::string rows = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) ";
        const std::string file = Made("replaced" + std::to_string(++n) + ".db",
                                      std::string(kind.table) + ";" + rows + "insert into D select " + kind.key +
                                          ", i from n;");
        const std::string column = std::string(kind.table).find("(rowid") != std::string::npos ? "[rowid]" : "Id";
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset("SELECT " + column + ", V FROM D ORDER BY V", RecordsetType::Dynaset);
        rs->MoveLast();
        ASSERT_EQ(StockShell::Run(file, rows + "insert or replace into D select " + kind.key +
                                            ", i from n where i in (5, 300, 600)"),
                  "");
        EXPECT_EQ(Walk(*rs, 1).size(), 1000u) << "after INSERT OR REPLACE";
        rs->FindFirst(kind.find);
        EXPECT_FALSE(rs->NoMatch());
        if (!rs->NoMatch()) {
            EXPECT_EQ(dao::VarToString(rs->Fields(1).Value()), "5");
        }
        rs->SetAbsolutePosition(599);
        EXPECT_EQ(dao::VarToString(rs->Fields(1).Value()), "600");
        ASSERT_EQ(StockShell::Run(file, "create table C as select * from D; delete from D; insert into D select * "
                                        "from C order by V desc; drop table C;"),
                  "");
        const std::vector<std::string> values = Walk(*rs, 1);
        ASSERT_EQ(values.size(), 1000u) << "after a refill";
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(values[size_t(i)], std::to_string(i + 1));
    }
}

// A join without ORDER BY lists its rows in the first table's key order, by
// the one comparison of text. Where a plain text key's values order the same
// by it as by the key's own index, pages read after the read was let go seek
// the index: no page sorts the table or walks it. Where they do not, the
// rows still come in the comparison's order.
TEST_F(DaoKeys, PagesOfAPlainTextKeySeekItsIndexAndKeepTheComparisonsOrder) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(Watch));
    const struct {
        const char* name;
        const char* key;  // of row number j
        bool seeks;
    } kinds[] = {
        {"small letters", "printf('k%06d', j)", true},
        {"capitals", "printf('K%06d', j)", true},
        {"both", "printf(iif(j % 3, 'k%06d', 'K%06d_'), j)", false},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file =
            Made(std::string(kind.name) + ".db",
                 std::string("create table D (Id text primary key, V int); create table E (K int primary key, W "
                             "text); with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000), "
                             "m(i, j) as (select i, (i * 7919) % 20000 from n) insert into D select ") +
                     kind.key + ", i % 10 from m; insert into E select value, 'w' || value from generate_series(0, 9);");
        const std::string expected = StockShell::Run(file, "select Id from D order by Id collate nocase");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset("SELECT D.Id, D.V, E.W FROM D INNER JOIN E ON E.K = D.V", RecordsetType::Dynaset);
        std::string listed;
        for (int page = 0; !rs->Eof(); ++page) {
            gWork = {};
            gWatching = true;
            for (int r = 0; r < 128 && !rs->Eof(); ++r, rs->MoveNext())
                listed += dao::VarToString(rs->Fields(0).Value()) + "\n";
            db->EndReads();  // as the grid lets its read go between pages: the statements end
            gWatching = false;
            if (kind.seeks && page > 0 && page < 20) {
                EXPECT_LT(gWork.walked, 1000) << "page " << page << ": " << gWork.largest;
                EXPECT_LT(gWork.steps, 20000) << "page " << page << ": " << gWork.largest;
            }
        }
        EXPECT_EQ(listed, expected);
        // Another program adds keys of both cases: the statement read again
        // orders by the comparison, not by the index it walked before.
        StockShell::Run(file, "insert into D values ('K0_x', 1), ('k0_Y', 2), ('_0', 3)");
        rs->Requery();
        listed.clear();
        for (; !rs->Eof(); rs->MoveNext()) listed += dao::VarToString(rs->Fields(0).Value()) + "\n";
        EXPECT_EQ(listed, StockShell::Run(file, "select Id from D order by Id collate nocase"));
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(Watch));
}

// SQLite lets a primary key that is not the rowid hold Null, in several rows.
// Each such row is read, walked both ways, found, edited and deleted as
// itself (told apart by its rowid), and a walk that goes on after another
// program's change neither loses nor repeats one.
TEST_F(DaoKeys, RowsWhoseKeyIsNullAreReadEditedAndDeletedEachAsItself) {
    const char* const keys[] = {"text", "int", "real", ""};
    const char* const statements[] = {
        "SELECT Id, V, X FROM D ORDER BY V",
        "SELECT Id, V, X FROM D",
        "SELECT D.Id, D.V, D.X, E.W FROM D INNER JOIN E ON E.K = D.V ORDER BY E.W DESC",
    };
    int n = 0;
    for (const char* type : keys)
        for (const char* statement : statements) {
            SCOPED_TRACE(std::string(type) + ": " + statement);
            const std::string file =
                Made("null" + std::to_string(++n) + ".db",
                     std::string("create table D (Id ") + type +
                         " primary key, V int, X text); insert into D (Id, V) values ('2', 1), (null, 2), (null, 3), "
                         "('4', 4), (null, 5); create table E (K int primary key, W int); insert into E select V, V from D;");
            auto db = dao::DBEngine::OpenDatabase(file);
            auto rs = db->OpenRecordset(statement, RecordsetType::Dynaset);
            std::vector<std::string> forward = Walk(*rs, 1), backward;
            EXPECT_EQ(forward.size(), 5u);
            for (rs->MoveLast(); !rs->Bof(); rs->MovePrevious()) backward.push_back(dao::VarToString(rs->Fields(1).Value()));
            EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);
            // The row of V 3 edited, the row of V 5 deleted: those rows only.
            rs->FindFirst("V = 3");
            ASSERT_FALSE(rs->NoMatch());
            rs->Edit();
            rs->Fields("X").SetValue(S("edited"));
            rs->Update();
            EXPECT_EQ(dao::VarToString(rs->Fields("X").Value()), "edited");
            rs->FindFirst("V = 5");
            ASSERT_FALSE(rs->NoMatch());
            rs->Delete();
            EXPECT_EQ(StockShell::Run(file, "select group_concat(V || ifnull(X, '')) from (select * from D order by V)"),
                      "1,2,3edited,4\n");
            // Another program adds a row of Null key while the walk stands on
            // its first row; the walk goes on after its read was let go.
            rs->MoveFirst();
            db->EndReads();
            ASSERT_EQ(StockShell::Run(file, "insert into D (Id, V) values (null, 6); insert into E values (6, 6)"), "");
            std::multiset<std::string> seen;
            for (; !rs->Eof(); rs->MoveNext()) seen.insert(dao::VarToString(rs->Fields("V").Value()));
            for (const char* v : {"2", "3", "4"}) EXPECT_EQ(seen.count(v), 1u) << v;
            rs->Requery();
            std::vector<std::string> again = Walk(*rs, 1);
            EXPECT_EQ(std::multiset<std::string>(again.begin(), again.end()),
                      (std::multiset<std::string>{"1", "2", "3", "4", "6"}));
        }
}

// A key rewritten in another form that its comparison takes for the same
// (the other case under NOCASE, a trailing space under RTRIM, an integer for
// a real of the same value) is the same row: a walk that reads it before and
// meets it again after another program's INSERT OR REPLACE moved it ahead
// reads it once, and the row is found again under the key it had.
TEST_F(DaoKeys, AKeyRewrittenInAFormItsComparisonTakesForTheSameIsTheSameRow) {
    const struct {
        const char* table;
        const char* key;      // of row i
        const char* rewrite;  // of the key Id
    } kinds[] = {
        {"create table D (Id text collate nocase primary key, V int, W int)", "printf('k%04d', i)", "upper(Id)"},
        {"create table D (Id text collate rtrim primary key, V int, W int)", "printf('k%04d', i)", "Id || '  '"},
        {"create table D (Id primary key, V int, W int)", "i * 1.0", "cast(Id as integer)"},
        {"create table D (Id text not null, V int, W int); create unique index DI on D (Id collate nocase)",
         "printf('k%04d', i)", "upper(Id)"},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        const std::string file = Made("folded" + std::to_string(++n) + ".db",
                                      std::string(kind.table) + "; with recursive n(i) as (select 1 union all select i + 1 "
                                                                "from n where i < 1000) insert into D select " + kind.key +
                                          ", i, i from n;");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset("SELECT Id, V, W FROM D ORDER BY V", RecordsetType::Dynaset);
        std::vector<std::string> read;
        for (; read.size() < 100; rs->MoveNext()) read.push_back(dao::VarToString(rs->Fields("W").Value()));
        db->EndReads();
        // Rows 5 and 50, read already, move ahead of the walk; row 300 stays ahead.
        ASSERT_EQ(StockShell::Run(file, std::string("insert or replace into D select ") + kind.rewrite +
                                            ", V + 2000, W from D where W in (5, 50, 300)"),
                  "");
        for (; !rs->Eof(); rs->MoveNext()) read.push_back(dao::VarToString(rs->Fields("W").Value()));
        EXPECT_EQ(read.size(), 1000u);
        EXPECT_EQ(std::set<std::string>(read.begin(), read.end()).size(), 1000u);
        rs->SetAbsolutePosition(4);
        EXPECT_EQ(dao::VarToString(rs->Fields("V").Value()), "2005") << "row 5 as it is now";
    }
}

// A row this record set deleted and a row another program adds later under
// the same name: in a table without a key, whose rowids alone name its rows,
// SQLite gives the last rowid again after its row went, to another row, which
// is read where the order puts it, not passed over as the one deleted. A key
// of the table names the same row again: it is not read a second time.
TEST_F(DaoKeys, ARowidThisRecordSetDeletedNamesTheRowItIsGivenToNext) {
    const struct {
        const char* table;
        bool anotherRow;
    } kinds[] = {
        {"create table D (Id int, V int)", true},
        {"create table D (Id int primary key, V int)", false},
        {"create table D (Id text not null, V int); create unique index DI on D (Id)", false},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        // Row i has the rowid i and comes 1001 - i-th in the order of V: the last rowid first.
        const std::string file = Made("reused" + std::to_string(++n) + ".db",
                                      std::string(kind.table) + "; with recursive n(i) as (select 1 union all select i + 1 "
                                                                "from n where i < 1000) insert into D select i, 1001 - i from n;");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset("SELECT Id, V FROM D ORDER BY V", RecordsetType::Dynaset);
        ASSERT_EQ(dao::VarToString(rs->Fields("Id").Value()), "1000");
        rs->Delete();
        db->EndReads();
        ASSERT_EQ(StockShell::Run(file, "insert into D values (1000, 5000); select max(rowid) from D"), "1000\n");
        std::vector<std::string> values;
        for (rs->MoveNext(); !rs->Eof(); rs->MoveNext()) values.push_back(dao::VarToString(rs->Fields("V").Value()));
        ASSERT_EQ(values.size(), kind.anotherRow ? 1000u : 999u);
        EXPECT_EQ(values.front(), "2");
        EXPECT_EQ(values.back(), kind.anotherRow ? "5000" : "1000");
        rs->FindFirst("V = 5000");
        EXPECT_EQ(rs->NoMatch(), !kind.anotherRow);
    }
}

// Rows that nothing but their rowid names (of a table without a key, or of
// a Null key) are not those rows once another program's refill or VACUUM
// gave the table new rowids: reading, finding, editing or deleting one is
// refused with 3197 and changes nothing, until the record set is read again.
// Rows that a key names are read on, and so is every row after a change
// that leaves the rowids as they were.
// A row whose key has a Null field is named by its rowid, which another
// program's VACUUM or refill gives anew: found again by the rest of its key
// where that names one row, refused where only the rowid told rows apart.
TEST_F(DaoKeys, RowsNamedByTheirRowidAloneAreRefusedOnceAnotherProgramRenumbersThem) {
    const struct {
        const char* table;
        const char* key;  // its fields, "" for none
        const char* id;   // their values in the row of V
        bool byRowid;     // the rows of even V are named by their rowid alone
    } kinds[] = {
        {"create table D (V int, X text)", "", "", true},
        {"create table D (Id text primary key, V int, X text)", "Id", "case when V % 2 then 'k' || V end", true},
        {"create table D (Id text primary key, V int, X text)", "Id", "'k' || V", false},
        {"create table D (A text, B int, V int, X text, primary key (A, B))", "A, B", "case when V % 2 then 'k' end, V", false},
        {"create table D (A text, B int, V int, X text, primary key (A, B))", "A, B",
         "case when V % 2 then 'k' || V end, V % 2", true},
    };
    const struct {
        const char* sql;  // %s: the table's create
        bool renumbers;
    } changes[] = {
        {"create table C as select * from D; drop table D; %s; insert into D select * from C order by V desc; drop table C;",
         true},
        {"vacuum;", true},
        {"update D set X = 'new' where V = 2;", false},
    };
    int n = 0;
    for (const auto& kind : kinds)
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(kind.table) + ": " + change.sql);
            const std::string columns = *kind.id ? std::string(kind.key) + ", V" : "V";
            const std::string values = *kind.id ? std::string(kind.id) + ", V" : "V";
            const std::string file = Made("renumbered" + std::to_string(++n) + ".db",
                                          std::string(kind.table) + "; with recursive n(V) as (select 1 union all select V + 1 "
                                                                    "from n where V < 6) insert into D (" + columns +
                                              ") select " + values + " from n;");
            auto db = dao::DBEngine::OpenDatabase(file);
            auto rs = db->OpenRecordset("SELECT V, X FROM D ORDER BY V", RecordsetType::Dynaset);
            rs->MoveLast();
            db->EndReads();
            std::string sql = change.sql;
            if (const size_t at = sql.find("%s"); at != std::string::npos) sql.replace(at, 2, kind.table);
            ASSERT_EQ(StockShell::Run(file, sql), "");
            const auto refused = [&](int v) { return change.renumbers && kind.byRowid && (!*kind.id || v % 2 == 0); };
            const auto attempt = [](const std::function<std::string()>& f) {
                try {
                    return f();
                } catch (const dao::DaoError& e) {
                    return "error " + std::to_string(e.Number());
                }
            };
            int v = 1;
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), ++v)
                EXPECT_EQ(attempt([&] { return dao::VarToString(rs->Fields("V").Value()); }),
                          refused(v) ? "error 3197" : std::to_string(v));
            EXPECT_EQ(v, 7);
            // The row of V 2, edited and deleted; found.
            rs->MoveFirst();
            rs->MoveNext();
            const std::string expected = refused(2) ? "error 3197" : "";
            EXPECT_EQ(attempt([&] {
                          rs->Edit();
                          rs->Fields("X").SetValue(S("edited"));
                          rs->Update();
                          return std::string();
                      }),
                      expected);
            EXPECT_EQ(StockShell::Run(file, "select group_concat(V) from D where X = 'edited'"), refused(2) ? "\n" : "2\n");
            EXPECT_EQ(attempt([&] {
                          rs->Delete();
                          return std::string();
                      }),
                      expected);
            EXPECT_EQ(StockShell::Run(file, "select group_concat(V) from (select V from D order by V)"),
                      refused(2) ? "1,2,3,4,5,6\n" : "1,3,4,5,6\n");
            EXPECT_EQ(attempt([&] {
                          rs->FindFirst("V = 4");
                          return std::string(rs->NoMatch() ? "no match" : "");
                      }),
                      refused(4) ? "error 3197" : "");
            rs->Requery();
            std::vector<std::string> again;
            for (; !rs->Eof(); rs->MoveNext()) again.push_back(dao::VarToString(rs->Fields("V").Value()));
            EXPECT_EQ(again, refused(2) ? (std::vector<std::string>{"1", "2", "3", "4", "5", "6"})
                                        : (std::vector<std::string>{"1", "3", "4", "5", "6"}));
        }
}

namespace {

// The keys of `sql` read on another connection of `file` with three
// helpers, as the grid's count reads them, and taken by rs.
bool TakeKeysCountedElsewhere(const std::string& file, const std::string& sql, dao::Recordset& rs) {
    auto counting = dao::DBEngine::OpenDatabase(file, false, true);
    std::vector<std::shared_ptr<dao::Database>> helpers;
    for (int i = 0; i < 3; ++i) helpers.push_back(dao::DBEngine::OpenDatabase(file, false, true));
    auto keys = counting->OpenRecordset(sql, RecordsetType::Dynaset, dao::dbReadOnly);
    return keys->ReadAllKeys(helpers) && rs.TakeKeys(*keys);
}

}  // namespace

// Keys counted on other connections, as the grid counts them, hold rows of a
// Null key field as the record set's own walk does: where the rest of the
// key named such a row alone, it is found again after another program gave
// the rows new rowids. 60,000 rows, A Null in every other one and B each
// row's own: the count reads them in runs of A (in the key's order, which a
// table read without an order takes) or by the stream (an order asked).
TEST_F(DaoKeys, RowsOfANullKeyFieldCountedElsewhereAreFoundAgainByTheRestOfTheirKey) {
    const std::string create = "create table D (A text, B int, V int, X text, primary key (A, B))";
    const std::string file = Made("counted.db",
                                  create + "; with recursive n(V) as (select 1 union all select V + 1 from n where V < 60000) "
                                  "insert into D select case when V % 2 then printf('k%05d', V) end, V, V, 'x' from n;");
    for (const char* sql : {"SELECT V, X FROM D ORDER BY A, B", "SELECT V, X FROM D", "SELECT V, X FROM D ORDER BY V"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(StockShell::Run(file, "vacuum;"), "");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset(sql, RecordsetType::Dynaset);
        std::vector<std::string> before;
        for (int i = 0; i < 3 && !rs->Eof(); ++i, rs->MoveNext()) before.push_back(dao::VarToString(rs->Fields("V").Value()));
        ASSERT_TRUE(TakeKeysCountedElsewhere(file, sql, *rs));
        EXPECT_EQ(rs->RecordCount(), 60000);
        db->EndReads();
        // Refilled in the opposite order: every row under another rowid.
        ASSERT_EQ(StockShell::Run(file, "create table C as select * from D; drop table D; " + create +
                                            "; insert into D select * from C order by V desc; drop table C;"),
                  "");
        std::map<std::string, int> seen;
        std::string error;
        try {
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) ++seen[dao::VarToString(rs->Fields("V").Value())];
        } catch (const dao::DaoError& e) {
            error = std::to_string(e.Number());
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(seen.size(), 60000u);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& v) { return v.second == 1; }));
        if (!error.empty()) continue;
        rs->MoveFirst();
        EXPECT_EQ(dao::VarToString(rs->Fields("V").Value()), before[0]);
    }
}

// Rows a record set read before another program renumbered the file take
// the keys counted after it: found again in the new numbering, they are one
// list with the count's, and the row gone since keeps its place.
TEST_F(DaoKeys, KeysCountedAfterAnotherProgramRenumberedTheFileAreTakenByRowsReadBefore) {
    int made = 0;
    for (const char* sql : {"SELECT Id, V FROM D", "SELECT Id, V FROM D ORDER BY Id"}) {
        SCOPED_TRACE(sql);
        const std::string file = Made("renumbered" + std::to_string(++made) + ".db",
                                      "create table D (Id int primary key, V int); with recursive n(V) as (select 1 union all "
                                      "select V + 1 from n where V < 60000) insert into D select (V * 7919) % 60001, V from n;");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset(sql, RecordsetType::Dynaset);
        std::vector<std::string> before;
        for (int i = 0; i < 3; ++i, rs->MoveNext()) before.push_back(dao::VarToString(rs->Fields("Id").Value()));
        db->EndReads();
        ASSERT_EQ(StockShell::Run(file, "delete from D where Id = " + before[2] + "; vacuum;"), "");
        ASSERT_TRUE(TakeKeysCountedElsewhere(file, sql, *rs));
        EXPECT_EQ(rs->RecordCount(), 60000);
        std::map<std::string, int> seen;
        std::vector<long> gone;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            try {
                ++seen[dao::VarToString(rs->Fields("Id").Value())];
            } catch (const dao::DaoError& e) {
                EXPECT_EQ(e.Number(), 3167);
                gone.push_back(rs->AbsolutePosition());
            }
        }
        EXPECT_EQ(gone, std::vector<long>{2});
        EXPECT_EQ(seen.size(), 59999u);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& v) { return v.second == 1; }));
        EXPECT_FALSE(seen.count(before[2]));
    }
}

namespace {

com::Variant I8(int64_t v) {
    com::Variant x;
    x.vt = VT_I8;
    x.llVal = v;
    return x;
}

com::Variant Bytes(const std::string& b) {
    SAFEARRAYBOUND bound{ULONG(b.size()), 0};
    SAFEARRAY* psa = SafeArrayCreate(VT_UI1, 1, &bound);
    void* p = nullptr;
    SafeArrayAccessData(psa, &p);
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    SafeArrayUnaccessData(psa);
    return com::Variant::Array(psa, VT_UI1);
}

}  // namespace

// Keys compare as SQLite orders a column of them, checked against the stock
// shell's own ORDER BY of the same values: Null, then numbers (integers
// beyond 2^53 exactly, against reals too), then texts by the one comparison,
// then binary values by their bytes.
TEST_F(DaoKeys, KeysCompareAsSqliteOrdersThem) {
    struct Key {
        com::Variant value;
        std::string sql;
    };
    std::vector<Key> keys;
    keys.push_back({com::Variant::Null(), "NULL"});
    keys.push_back({I8(INT64_MIN), "-9223372036854775808"});
    keys.push_back({com::Variant::R8(-1e300), "-1e300"});
    keys.push_back({com::Variant::R8(-1.5), "-1.5"});
    keys.push_back({com::Variant::I2(0), "0"});
    keys.push_back({com::Variant::R8(0.5), "0.5"});
    keys.push_back({com::Variant::Bool(true), "-1"});  // True is -1
    keys.push_back({com::Variant::Cy(25000), "2.5"});
    keys.push_back({com::Variant::I4(3), "3"});
    keys.push_back({I8(9007199254740992), "9007199254740992"});
    keys.push_back({I8(9007199254740993), "9007199254740993"});
    keys.push_back({com::Variant::R8(9007199254740994.0), "9007199254740994.0"});
    keys.push_back({I8(9007199254740995), "9007199254740995"});
    keys.push_back({I8(INT64_MAX), "9223372036854775807"});
    keys.push_back({com::Variant::R8(1e300), "1e300"});
    keys.push_back({S(""), "''"});
    keys.push_back({S("A"), "'A'"});
    keys.push_back({S("_"), "'_'"});
    keys.push_back({S("b"), "'b'"});
    keys.push_back({S("\xc3\xa9"), "'\xc3\xa9'"});
    keys.push_back({Bytes(""), "x''"});
    keys.push_back({Bytes(std::string("\0", 1)), "x'00'"});
    keys.push_back({Bytes(std::string("\0\1", 2)), "x'0001'"});
    keys.push_back({Bytes("\x01"), "x'01'"});
    keys.push_back({Bytes("\xff"), "x'ff'"});
    std::string values;
    for (size_t i = 0; i < keys.size(); ++i)
        values += (i ? ", (" : "(") + std::to_string(i) + ", " + keys[i].sql + ")";
    const std::string sqlite = StockShell::Run(
        ":memory:", "select group_concat(column1, ' ') from (select column1 from (values " + values +
                        ") order by column2 collate nocase, column1)");
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return dao::CompareKeys(keys[a].value, keys[b].value) < 0; });
    std::string ours;
    for (size_t i : order) ours += (ours.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(ours + "\n", sqlite);
    // Neighbours beyond 2^53 are two keys; a key equals itself whatever its type.
    EXPECT_LT(dao::CompareKeys(I8(9007199254740992), I8(9007199254740993)), 0);
    EXPECT_GT(dao::CompareKeys(I8(9007199254740993), com::Variant::R8(9007199254740992.0)), 0);
    EXPECT_EQ(dao::CompareKeys(com::Variant::I4(3), com::Variant::R8(3.0)), 0);
    EXPECT_EQ(dao::CompareKeys(com::Variant::Null(), com::Variant()), 0);
    EXPECT_EQ(dao::CompareKeys(S("abc"), S("ABC")), 0);
}

// A primary key of several fields names a row by all of them, on a table
// with or without a rowid: rows are read again as they are now (not kept as
// first read), found after another program rewrote or refilled them, and
// edited and deleted each as itself; a key field that holds Null (a table
// with a rowid allows it) tells its rows apart by the rowid, as long as the
// row keeps it.
TEST_F(DaoKeys, KeysOfSeveralFieldsNameEachRowByAllOfThem) {
    const char* const tables[] = {
        "create table D (R int, Id text, V int, W text, primary key (R, Id)) without rowid",
        "create table D (R int, Id text, V int, W text, primary key (R, Id))",
        "create table D (R int, Id text, V int, W text, primary key (Id desc, R))",
    };
    int n = 0;
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        const bool nulls = std::string(table).find("without") == std::string::npos;
        const std::string rows = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) ";
        const std::string file =
            Made("composite" + std::to_string(++n) + ".db",
                 std::string(table) + ";" + rows + "insert into D select i % 3, printf('k%03d', i / 3), i, 'w' from n;" +
                     (nulls ? "insert into D values (null, 'n1', 601, 'w'), (null, 'n1', 602, 'w'), (7, null, 603, 'w');"
                            : ""));
        const size_t count = nulls ? 603 : 600;
        auto db = dao::DBEngine::OpenDatabase(file);
        auto rs = db->OpenRecordset("SELECT R, Id, V, W FROM D ORDER BY V", RecordsetType::Dynaset);
        rs->MoveLast();
        EXPECT_EQ(size_t(rs->RecordCount()), count);
        // Read again as they are now: another program's change shows.
        ASSERT_EQ(StockShell::Run(file, "update D set W = 'changed' where V = 300"), "");
        rs->SetAbsolutePosition(299);
        EXPECT_EQ(dao::VarToString(rs->Fields("W").Value()), "changed");
        // Rows rewritten get new rowids; a refill in another order keeps the
        // rowids where Null keys need them to be told apart (through a table
        // of its own: one made in the file moves its schema version, after
        // which rows told apart by rowid are refused).
        ASSERT_EQ(StockShell::Run(file, rows + "insert or replace into D select i % 3, printf('k%03d', i / 3), i, 'again' "
                                               "from n where i in (5, 300, 599); create temp table C as select " +
                                               (nulls ? "rowid as r, " : "") + "* from D; delete from D; insert into D " +
                                               (nulls ? "(rowid, R, Id, V, W) " : "") + "select * from C order by V desc; "
                                               "drop table C;"),
                  "");
        const std::vector<std::string> values = Walk(*rs, 2);
        ASSERT_EQ(values.size(), count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], std::to_string(i + 1));
        rs->FindFirst("V = 599");
        ASSERT_FALSE(rs->NoMatch());
        rs->Edit();
        rs->Fields("W").SetValue(S("edited"));
        rs->Update();
        rs->FindFirst(nulls ? "V = 602" : "V = 598");
        ASSERT_FALSE(rs->NoMatch());
        rs->Delete();
        EXPECT_EQ(StockShell::Run(file, "select group_concat(V) from D where W = 'edited' or V in (598, 602)"),
                  nulls ? "598,599\n" : "599\n");
    }
}

namespace {

// The steps each connection's statements took while watched, and the walks
// of a key's letters among them.
std::mutex gStepsLock;
std::map<sqlite3*, long> gStepsOf;
int gLetterWalks = 0;

int CountSteps(unsigned, void*, void* p, void*) {
    auto* st = static_cast<sqlite3_stmt*>(p);
    const int steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (!gWatching) return 0;
    std::lock_guard<std::mutex> lock(gStepsLock);
    gStepsOf[sqlite3_db_handle(st)] += steps;
    gLetterWalks += std::strstr(sqlite3_sql(st), "dao_letters(") != nullptr;
    return 0;
}

int WatchSteps(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, CountSteps, nullptr);
    return SQLITE_OK;
}

}  // namespace

// Whether a text key's index orders as the comparison does is walked once
// for every connection of the process while the file stays as it was (the
// grid's count and a grid opened again have connections of their own). A
// file changed a moment ago is walked by each, since a change in the same
// tick of the file system's clock could keep its stamp; another program's
// change is seen, and the rows come in the comparison's order.
TEST_F(DaoKeys, AKeysLettersAreWalkedOnceForEveryConnectionWhileTheFileIsAsItWas) {
    const std::string file = Made("letters.db", "create table D (Id text primary key, V int); with recursive n(i) as "
                                                "(select 1 union all select i + 1 from n where i < 3000) insert into D "
                                                "select printf('k%06d', (i * 7919) % 3000), i from n;");
    const auto settle = [&] {  // as if last changed a minute ago
        timespec past[2];
        ::clock_gettime(CLOCK_REALTIME, &past[0]);
        past[0].tv_sec -= 60;
        past[1] = past[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
    };
    const auto walksOfAnOpen = [&](const char* what) {
        auto db = dao::DBEngine::OpenDatabase(file, false, true);
        gLetterWalks = 0;
        gWatching = true;
        auto rs = db->OpenRecordset("SELECT Id FROM D ORDER BY Id", RecordsetType::Dynaset);
        std::string listed;
        for (; !rs->Eof(); rs->MoveNext()) listed += rs->Fields(0).AsString() + "\n";
        gWatching = false;
        EXPECT_EQ(listed, StockShell::Run(file, "select Id from D order by Id collate nocase")) << what;
        return gLetterWalks;
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(WatchSteps));
    EXPECT_GE(walksOfAnOpen("made a moment ago"), 1);
    EXPECT_GE(walksOfAnOpen("made a moment ago, again"), 1);
    settle();
    EXPECT_GE(walksOfAnOpen("settled"), 1);
    EXPECT_EQ(walksOfAnOpen("settled, again"), 0);
    StockShell::Run(file, "insert into D values ('K0_x', 1), ('k0_Y', 2), ('_0', 3)");
    EXPECT_GE(walksOfAnOpen("after another program's change"), 1);
    settle();
    EXPECT_GE(walksOfAnOpen("changed and settled"), 1);
    EXPECT_EQ(walksOfAnOpen("changed and settled, again"), 0);
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(WatchSteps));
}

// A whole key set of keys that are not integers is read in runs of the key,
// one a connection, each run's keys pooled apart and the pools joined: every
// row comes once, in the order of the record set's own walk, and its keys
// find it again. Text (each case and signs between), real, mixed and Null
// keys, and a joined table's text keys, met in every run.
TEST_F(DaoKeys, KeysOfAnyKindReadInRunsMeetEveryRowOnceInTheWalksOrder) {
    const struct {
        const char* name;
        const char* create;  // L (Id, V, G), M (K, Mark)
        const char* id;      // of row i, j a permutation of i
        const char* sql;
        int steps;  // of SQLite's programs a row, at most: a run sorts nothing
    } cases[] = {
        {"text", "create table L (Id text primary key, V int, G text)", "printf('k%06d', j)", "SELECT Id, V FROM L", 12},
        {"nocase", "create table L (Id text primary key collate nocase, V int, G text)",
         "printf(iif(j % 3, 'k%06d', iif(j % 2, 'K%06d_', '_%06d')), j)", "SELECT Id, V FROM L", 12},
        {"nocase, joined", "create table L (Id text primary key collate nocase, V int, G text)",
         "printf(iif(j % 3, 'k%06d', iif(j % 2, 'K%06d_', '_%06d')), j)",
         "SELECT L.Id, L.V, M.Mark FROM L LEFT JOIN M ON L.G = M.K", 25},
        {"real", "create table L (Id real primary key, V int, G text)", "j + 0.5", "SELECT Id, V FROM L", 12},
        {"mixed, Null", "create table L (Id primary key, V int, G text)",
         "iif(j % 7 = 0, null, iif(j % 2, j, printf('t%06d', j)))", "SELECT Id, V FROM L", 12},
        {"joined text", "create table L (Id text primary key, V int, G text)", "printf('k%06d', j)",
         "SELECT L.Id, L.V, M.Mark FROM L LEFT JOIN M ON L.G = M.K", 25},
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(WatchSteps));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            Made(std::string(c.name) + ".db",
                 std::string(c.create) + "; create table M (K text primary key, Mark int); with recursive n(i) as "
                 "(select 1 union all select i + 1 from n where i < 110000), m(i, j) as (select i, (i * 7919) % 110000 "
                 "from n) insert into L select " + c.id + ", i, 'g' || (i % 5) from m; insert into M select 'g' || "
                 "value, value from generate_series(0, 3);");
        auto db = dao::DBEngine::OpenDatabase(file);
        auto other = dao::DBEngine::OpenDatabase(file, false, true);
        std::vector<std::shared_ptr<dao::Database>> helpers;
        for (int i = 0; i < 3; ++i) helpers.push_back(dao::DBEngine::OpenDatabase(file, false, true));
        const auto row = [](dao::Recordset& r) {
            std::string text;
            for (int f = 0; f < r.Fields().Count(); ++f)
                text += (r.Fields(f).Value().IsNull() ? std::string("Null") : r.Fields(f).AsString()) + "|";
            return text;
        };
        std::vector<std::string> expected, got;
        auto walk = db->OpenRecordset(c.sql, RecordsetType::Dynaset);
        for (; !walk->Eof(); walk->MoveNext()) expected.push_back(row(*walk));
        walk->Close();
        ASSERT_EQ(expected.size(), 110000u);

        // Rows known before the keys are taken, the current one keyed in
        // capitals where there are such: the runs' keys must be those rows'.
        long at = 300;
        while (at + 1 < long(expected.size()) && expected[size_t(at)][0] != 'K') ++at;
        if (expected[size_t(at)][0] != 'K') at = 300;
        auto rs = db->OpenRecordset(c.sql, RecordsetType::Dynaset);
        rs->Move(at);
        auto keys = other->OpenRecordset(c.sql, RecordsetType::Dynaset, dao::dbReadOnly);
        gStepsOf.clear();
        gLetterWalks = 0;
        gWatching = true;
        ASSERT_TRUE(keys->ReadAllKeys(helpers));
        gWatching = false;
        // The rows were read on several connections, not walked on one; the
        // helpers run the record set's statements and do not walk the key
        // again to learn how its index orders.
        int working = 0;
        long steps = 0;
        for (const auto& [conn, n] : gStepsOf) working += n > 50000, steps += n;
        EXPECT_GE(working, 3);
        EXPECT_LE(steps, long(c.steps) * long(expected.size()));
        EXPECT_EQ(gLetterWalks, 0);
        ASSERT_TRUE(rs->TakeKeys(*keys));
        ASSERT_EQ(rs->RecordCount(), long(expected.size()));
        EXPECT_EQ(rs->AbsolutePosition(), at);
        EXPECT_EQ(row(*rs), expected[size_t(at)]);
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) got.push_back(row(*rs));
        EXPECT_EQ(got, expected);
        // Rows found again by their keys, far into the list.
        for (const size_t at : {expected.size() / 2, expected.size() - 2}) {
            const std::string v = expected[at].substr(expected[at].find('|') + 1);
            rs->FindFirst("V = " + v.substr(0, v.find('|')));
            ASSERT_FALSE(rs->NoMatch());
            EXPECT_EQ(rs->AbsolutePosition(), long(at));
            EXPECT_EQ(row(*rs), expected[at]);
        }
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(WatchSteps));
}
