// A forward-only loop that lets its read go between blocks (a transaction of
// its own begun after another program's commit), as the classification loop
// does, over a linked file in WAL mode. The stock sqlite3 shell is the other
// program: it removes, adds or rewrites rows of the data and flips a mark in
// the project while the loop stands between two blocks. Every row that was
// there throughout comes exactly once, whatever the table's key.
#include <algorithm>
#include <map>
#include <set>

#include "StockShell.h"
#include "fixture.h"

using namespace daotest;
using dao::RecordsetType;
using testsupport::StockShell;

namespace {

struct KeyKind {
    const char* name;
    const char* table;  // the data table, D
    const char* key;    // the key of row number i
};

const KeyKind kKinds[] = {
    {"INTEGER PRIMARY KEY", "create table D (Id integer primary key, V int, W text)", "i"},
    {"INT PRIMARY KEY", "create table D (Id int primary key, V int, W text)", "i"},
    {"INTEGER PRIMARY KEY DESC", "create table D (Id integer primary key desc, V int, W text)", "i"},
    {"TEXT PRIMARY KEY", "create table D (Id text primary key collate nocase, V int, W text)", "printf('k%04d', i)"},
    {"WITHOUT ROWID", "create table D (Id int primary key, V int, W text) without rowid", "i"},
};

// What the other program does between two blocks, rows numbered as made.
struct Change {
    const char* name;
    const char* sql;  // over k(i, K): the row numbers concerned and the kind's key of each
    int from, to;
};

const Change kChanges[] = {
    {"rows already read removed", "delete from D where Id in (select K from k)", 1, 50},
    {"rows added before the place", "insert into D select K, -1, 'new' from k", -49, 0},
    {"rows ahead removed", "delete from D where Id in (select K from k)", 320, 370},
    {"rows rewritten by INSERT OR REPLACE", "insert or replace into D select K, i % 7, 'again' from k where i in (5, 250, 300, 301, 600, 999)", 1, 1000},
    // The same rows, under a key its collation finds equal, moved past the place.
    {"rows read rewritten ahead in the other case", "insert or replace into D select upper(K), 6, 'moved' from k", 1, 50},
};

const char* const kStatements[] = {
    "SELECT Id, V FROM LinkDataSource ORDER BY Id",
    "SELECT Id, W FROM LinkDataSource WHERE V >= -1 ORDER BY V, Id DESC",
    "SELECT Id, V FROM LinkDataSource",
};

std::string Rows(int from, int to, const std::string& key) {
    return "with recursive n(i) as (select " + std::to_string(from) + " union all select i + 1 from n where i < " +
           std::to_string(to) + "), k(i, K) as (select i, " + key + " from n) ";
}

std::multiset<std::string> Lines(const std::string& text) {
    std::multiset<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) lines.insert(text.substr(from, at - from));
    return lines;
}

class DaoForwardLoops : public ::testing::Test {
protected:
    void SetUp() override {
        if (StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed (apt-get install sqlite3)";
    }
    TempDir dir;
};

}  // namespace

TEST_F(DaoForwardLoops, ALoopThatCommitsBetweenBlocksReadsEveryRowOnceAfterAnotherProgramsChange) {
    int n = 0;
    for (const KeyKind& kind : kKinds)
        for (const Change& change : kChanges)
            for (const char* statement : kStatements) {
                SCOPED_TRACE(std::string(kind.name) + ", " + change.name + ", " + statement);
                const std::string data = dir.File("data" + std::to_string(++n) + ".db");
                const std::string project = dir.File("project" + std::to_string(n) + ".txp");
                ASSERT_EQ(StockShell::Run(data, std::string("pragma journal_mode=wal;") + kind.table + ";" +
                                                    Rows(1, 1000, kind.key) +
                                                    "insert into D select K, i % 7, 'w' || i from k;"),
                          "wal\n");
                auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
                db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
                db->Execute("INSERT INTO Test VALUES (1, 0)");
                db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
                const std::multiset<std::string> before = Lines(StockShell::Run(data, "select Id from D"));
                ASSERT_EQ(before.size(), 1000u);

                auto rs = db->OpenRecordset(statement, RecordsetType::ForwardOnly);
                std::vector<std::string> seen;
                for (int block = 0;; ++block) {
                    if (block == 3) {
                        ASSERT_EQ(StockShell::Run(data, Rows(change.from, change.to, kind.key) + change.sql), "");
                        ASSERT_EQ(StockShell::Run(project, "update Test set Mark = -1"), "");
                    }
                    // The loop's own block: results written and committed.
                    db->BeginTrans();
                    db->Execute("UPDATE Test SET Mark = 0");
                    db->CommitTrans();
                    const com::Variant got = rs->GetRows(100);
                    if (!(got.vt & VT_ARRAY) || !got.parray) break;
                    LONG last = -1;
                    SafeArrayGetUBound(got.parray, 2, &last);
                    for (LONG r = 0; r <= last; ++r) {
                        VARIANT* v = nullptr;
                        LONG at[2] = {0, r};
                        SafeArrayPtrOfIndex(got.parray, at, reinterpret_cast<void**>(&v));
                        seen.push_back(dao::VarToString(*v));
                    }
                    if (last + 1 < 100) break;
                }
                const std::multiset<std::string> after = Lines(StockShell::Run(data, "select Id from D"));
                // Keys as the NOCASE key compares them; the other kinds' are digits.
                const auto folded = [](std::string k) {
                    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                    return k;
                };
                std::map<std::string, int> times;
                for (const std::string& k : seen) ++times[folded(k)];
                int twice = 0, never = 0;
                for (const auto& [k, t] : times) twice += t > 1;
                for (const std::string& k : before) never += after.count(k) && !times.count(folded(k));
                EXPECT_EQ(twice, 0) << "rows read more than once";
                EXPECT_EQ(never, 0) << "rows there throughout never read";
            }
}

// A forward-only statement whose rows have no key to go on from (grouped
// rows, a join whose keys would change SQLite's plan): after its read is let
// go (as the grid lets its reads go) it goes on by count when the rows it
// counts again are those it read, whatever else another program changed in
// the file, and is refused with 3197 when they are not, rather than skip or
// repeat rows.
TEST_F(DaoForwardLoops, RowsWithoutAKeyGoOnByCountOnlyWhenTheRowsCountedAreTheSame) {
    const std::string data = dir.File("grouped.db");
    const std::string project = dir.File("grouped.txp");
    ASSERT_EQ(StockShell::Run(data, std::string("pragma journal_mode=wal;") + kKinds[0].table + ";" +
                                        Rows(1, 1000, "i") + "insert into D select K, i % 50, 'w' || i from k;" +
                                        "create table Other (N int); insert into Other values (0);"),
              "wal\n");
    auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
    db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
    db->Execute("INSERT INTO Test VALUES (1, 0)");
    db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
    const struct {
        const char* change;  // the other program's, between the 20th and 21st group; none: nothing
        bool refused;
        int groups;  // read in all
    } cases[] = {
        {nullptr, false, 50},
        {"update Other set N = N + 1", false, 50},              // another table of the file
        {"update D set W = 'again' where V < 10", false, 50},   // no column the groups show
        {"delete from D where V >= 40", false, 40},             // groups not read yet
        {"delete from D where V < 10", true, 0},                // groups read: the count is of other rows
        {"insert into D select K, 5, 'new' from k", true, 0},  // a group read has more rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change ? c.change : "nothing changed");
        auto rs = db->OpenRecordset("SELECT V, Count(*) AS N FROM LinkDataSource GROUP BY V", RecordsetType::ForwardOnly);
        std::vector<long> seen;
        for (int i = 0; i < 20; ++i, rs->MoveNext()) seen.push_back(rs->Fields(0).AsLong());
        db->EndReads();
        if (c.change) {
            ASSERT_EQ(StockShell::Run(data, Rows(2001, 2010, "i") + c.change), "");
        }
        const long error = ErrorOf([&] {
            for (; !rs->Eof(); rs->MoveNext()) seen.push_back(rs->Fields(0).AsLong());
        });
        if (c.refused) {
            EXPECT_EQ(error, 3197);
        } else {
            EXPECT_EQ(error, 0);
            std::vector<long> all(size_t(c.groups));
            for (long v = 0; v < c.groups; ++v) all[size_t(v)] = v;
            EXPECT_EQ(seen, all);
        }
        // The data as it was, for the next case.
        ASSERT_EQ(StockShell::Run(data, "delete from D; " + Rows(1, 1000, "i") + "insert into D select K, i % 50, 'w' || i from k;"), "");
    }
}

// Rows that go on by count are refused only when another program changed
// what the statement reads: the loop's own commits, and another program's
// writes to a file the statement does not read, leave the count good.
TEST_F(DaoForwardLoops, ALoopsOwnCommitsAndWritesElsewhereRefuseNoCountedRead) {
    const std::string data = dir.File("counted.db");
    const std::string project = dir.File("counted.txp");
    ASSERT_EQ(StockShell::Run(data, std::string("pragma journal_mode=wal;") + kKinds[1].table + ";" +
                                        Rows(1, 1000, "i") + "insert into D select K, i % 7, 'w' || i from k;"),
              "wal\n");
    auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
    db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
    db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
    db->Execute("INSERT INTO Test SELECT Id, 0 FROM LinkDataSource");
    const struct {
        const char* statement;
        int before;  // rows read before the write
        int rows;
    } reads[] = {
        {"SELECT Id Mod 50 AS G, Count(*) AS C FROM LinkDataSource GROUP BY Id Mod 50", 2, 50},
        {"SELECT LinkDataSource.Id, Test.Mark FROM LinkDataSource INNER JOIN Test ON Test.K = LinkDataSource.Id "
         "GROUP BY LinkDataSource.Id, Test.Mark",
         100, 1000},
    };
    const char* const writers[] = {"the loop", "another program, in the project only"};
    for (const auto& read : reads)
        for (const char* writer : writers) {
            const bool own = writer == writers[0];
            // The second statement reads the project too: another program's write there changes its rows.
            if (!own && read.rows == 1000) continue;
            SCOPED_TRACE(std::string(writer) + ": " + read.statement);
            auto rs = db->OpenRecordset(read.statement, RecordsetType::ForwardOnly);
            int seen = 0;
            for (; seen < read.before; ++seen) rs->MoveNext();
            db->EndReads();  // the read let go, as a transaction begun after any other commit lets it go
            if (own) {
                db->BeginTrans();
                db->Execute("UPDATE Test SET Mark = -1 WHERE K = 5");
                db->CommitTrans();
            } else {
                ASSERT_EQ(StockShell::Run(project, "update Test set Mark = 0 where K = 5"), "");
            }
            const long error = ErrorOf([&] {
                for (; !rs->Eof(); rs->MoveNext()) ++seen;
            });
            EXPECT_EQ(error, 0);
            EXPECT_EQ(seen, read.rows);
        }
}

// Rows that go on by count while another program holds the file locked are
// an error to tell, not the end of the rows.
TEST_F(DaoForwardLoops, AFailedStepOfACountedReadIsAnErrorNotTheEnd) {
    const std::string data = dir.File("locked.db");
    const std::string project = dir.File("locked.txp");
    ASSERT_EQ(StockShell::Run(data, std::string(kKinds[1].table) + ";" + Rows(1, 1000, "i") +
                                        "insert into D select K, i % 50, 'w' || i from k;"),
              "");
    auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
    db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
    auto rs = db->OpenRecordset("SELECT V, Count(*) AS N FROM LinkDataSource GROUP BY V", RecordsetType::ForwardOnly);
    int seen = 0;
    for (; seen < 20; ++seen) rs->MoveNext();
    db->EndReads();
    StockShell::Session other(data);
    ASSERT_EQ(other.Run("begin exclusive; update D set W = W"), "");
    const long error = ErrorOf([&] {
        for (; !rs->Eof(); rs->MoveNext()) ++seen;
    });
    EXPECT_NE(error, 0) << seen << " rows read as if they were all";
    EXPECT_NE(error, 3197);
}

// A loop ordered by a key that holds Null in many rows goes on after the last
// row it read, a row of Null key too, told apart by its rowid: another
// program's change between blocks neither stops it (3197) nor makes it read
// a row twice or miss one.
TEST_F(DaoForwardLoops, RowsOfNullKeysAreGoneOnFromByTheirRowid) {
    const std::string data = dir.File("nulls.db");
    const std::string project = dir.File("nulls.txp");
    ASSERT_EQ(StockShell::Run(data, "pragma journal_mode=wal; create table D (Id text primary key, V int, W text);" +
                                        Rows(1, 1000, "iif(i <= 150, null, printf('k%04d', i))") +
                                        "insert into D select K, i, 'w' from k;"),
              "wal\n");
    auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
    db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
    auto rs = db->OpenRecordset("SELECT V, Id FROM LinkDataSource ORDER BY Id", RecordsetType::ForwardOnly);
    std::multiset<long> seen;
    const long error = ErrorOf([&] {
        for (int block = 0; !rs->Eof(); ++block) {
            if (block == 1) {
                db->EndReads();
                ASSERT_EQ(StockShell::Run(data, "delete from D where V in (140, 500); insert into D values (null, -1, 'n'), "
                                                "('k0000', -2, 'n')"),
                          "");
            }
            for (int r = 0; r < 100 && !rs->Eof(); ++r, rs->MoveNext()) seen.insert(rs->Fields(0).AsLong());
        }
    });
    EXPECT_EQ(error, 0);
    int twice = 0, missed = 0;
    for (long v = 1; v <= 1000; ++v) {
        twice += seen.count(v) > 1;
        missed += v != 140 && v != 500 && seen.count(v) == 0;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(missed, 0);
}

// A loop in descending order of the first field of a key of several fields
// goes on after the last row it read (the other fields follow in the
// direction its index gives them walked backwards): another program's delete
// between blocks neither stops it with 3197 nor makes it read a row twice or
// miss one.
TEST_F(DaoForwardLoops, ALoopDescendingOnTheFirstOfSeveralKeyFieldsGoesOnFromItsLastRow) {
    const char* const tables[] = {
        "create table D (K1 int, K2 text, V int, primary key (K1, K2)) without rowid",
        "create table D (K1 int, K2 text, V int, primary key (K1, K2))",
    };
    int n = 0;
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        const std::string data = dir.File("desc" + std::to_string(++n) + ".db");
        const std::string project = dir.File("desc" + std::to_string(n) + ".txp");
        ASSERT_EQ(StockShell::Run(data, std::string("pragma journal_mode=wal; ") + table + ";" + Rows(1, 1000, "i") +
                                            "insert into D select K % 100, printf('k%04d', K), i from k;"),
                  "wal\n");
        auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
        db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
        auto rs = db->OpenRecordset("SELECT V FROM LinkDataSource ORDER BY K1 DESC", RecordsetType::ForwardOnly);
        std::multiset<long> seen;
        const long error = ErrorOf([&] {
            for (int block = 0; !rs->Eof(); ++block) {
                if (block == 1) {
                    db->EndReads();
                    // Rows read (K1 99) and rows ahead (K1 10) go.
                    ASSERT_EQ(StockShell::Run(data, "delete from D where V in (99, 199, 10, 110)"), "");
                }
                for (int r = 0; r < 100 && !rs->Eof(); ++r, rs->MoveNext()) seen.insert(rs->Fields(0).AsLong());
            }
        });
        EXPECT_EQ(error, 0);
        std::set<long> expected;
        for (long v = 1; v <= 1000; ++v)
            if (v != 10 && v != 110) expected.insert(v);
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_EQ(std::set<long>(seen.begin(), seen.end()), expected);
    }
}

// A loop over a join in descending order of the key of the table it walks,
// the other table reached by its whole key (one row of it for each): that
// table's key leaves the order as it was, so another program's insert ahead
// and delete behind between blocks neither stop the loop with 3197 nor make
// it read a row twice or miss one. A join by IN matches two rows of the other
// table for most rows: its key stays in the order, so that no row of the two
// is read twice (a sort it costs may make the loop refuse instead).
TEST_F(DaoForwardLoops, AJoinedLoopDescendingOnTheKeyGoesOnFromItsLastRow) {
    // Rows come ahead of the place: below every key read, or Null with a rowid below every other.
    const char* const below = "insert into D values (2001, 1.25, 'a'), (2002, 1.75, 'c')";
    const char* const lastOfNull = "insert into D (rowid, Id, K, Cls) values (-1, 2001, null, 'a'), (-2, 2002, null, 'c')";
    struct Case {
        const char* table;
        const char* on;
        bool goesOn;
        const char* nulls;  // the rows whose key is made Null, none if empty
        int changeAt;       // the block before which the other program changes rows
        const char* ahead;
    };
    const Case cases[] = {
        {"create table D (Id int, K real primary key, Cls text) without rowid", "L.Cls = X.Cls", true, "", 1, below},
        {"create table D (Id int, K real not null primary key, Cls text)", "L.Cls = X.Cls", true, "", 1, below},
        {"create table D (Id int, K int primary key, Cls text) without rowid", "X.Cls IN (L.Cls, 'a')", false, "", 1, below},
        // A key that may be Null: its rows of Null key (last, falling) are told apart by the rowid.
        {"create table D (Id int, K real primary key, Cls text)", "L.Cls = X.Cls", true, "", 1, below},
        {"create table D (Id int, K real primary key, Cls text)", "L.Cls = X.Cls", true, "Id % 97 = 0", 1, below},
        // ... and the loop stands on a row of Null key (850 keys, then 150 Null).
        {"create table D (Id int, K real primary key, Cls text)", "L.Cls = X.Cls", true, "Id <= 150", 9, lastOfNull},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " on " + c.on + ", Null where " + c.nulls);
        const std::string data = dir.File("joined" + std::to_string(++n) + ".db");
        const std::string project = dir.File("joined" + std::to_string(n) + ".txp");
        ASSERT_EQ(StockShell::Run(data, std::string("pragma journal_mode=wal; ") + c.table + ";" + Rows(1, 1000, "i") +
                                            "insert into D select i, K * 2 + 0.5, char(97 + i % 3) from k;" +
                                            (*c.nulls ? std::string("update D set K = null where ") + c.nulls + ";" : "")),
                  "wal\n");
        auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
        db->Execute("CREATE TABLE Classes (Cls TEXT(10) CONSTRAINT PrimaryKey PRIMARY KEY, Name TEXT(20))");
        for (const char* cls : {"a", "b", "c"}) db->Execute(std::string("INSERT INTO Classes VALUES ('") + cls + "', 'x')");
        db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
        auto rs = db->OpenRecordset(std::string("SELECT L.Id, X.Cls FROM LinkDataSource AS L INNER JOIN Classes AS X ON ") +
                                        c.on + " ORDER BY L.K DESC",
                                    RecordsetType::ForwardOnly);
        const std::string joined = c.goesOn ? "select Id || ' ' || Cls from D"
                                            : "select Id || ' ' || Cls from D union all select Id || ' a' from D "
                                              "where Cls <> 'a'";
        // The rows read before they went are read.
        std::multiset<std::string> expected;
        for (const std::string& line : Lines(StockShell::Run(data, joined)))
            if (line.rfind("1000 ", 0) == 0 || line.rfind("999 ", 0) == 0) expected.insert(line);
        std::multiset<std::string> seen;  // "Id Cls" of L's row and X's
        const long error = ErrorOf([&] {
            for (int block = 0; !rs->Eof(); ++block) {
                if (block == c.changeAt) {
                    db->EndReads();
                    // Rows read (Id 1000, 999) go; rows come ahead.
                    ASSERT_EQ(StockShell::Run(data, std::string("delete from D where Id in (1000, 999);") + c.ahead + ";"), "");
                }
                for (int r = 0; r < 100 && !rs->Eof(); ++r, rs->MoveNext())
                    seen.insert(std::to_string(rs->Fields(0).AsLong()) + " " + rs->Fields(1).AsString());
            }
        });
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "a row read twice";
        if (!c.goesOn && error == 3197) continue;
        EXPECT_EQ(error, 0);
        for (const std::string& line : Lines(StockShell::Run(data, joined))) expected.insert(line);
        EXPECT_EQ(seen, expected);
    }
}

// A loop whose rows come from a sort no index gives (a key of two fields read
// in the order of its last, or a column without an index) keeps the rows
// after its place when its read is let go, so as not to sort the rest again
// at every block. Another program's change of the data between blocks is
// still met at the next block: rows ahead removed are not read, rows added
// ahead are, and every row read after the change has its values as they are now.
TEST_F(DaoForwardLoops, RowsReadAheadOfALoopMeetAnotherProgramsChangeAtTheNextBlock) {
    const char* const statements[] = {
        "SELECT Region, Id, V, W FROM LinkDataSource ORDER BY Id",
        "SELECT Region, Id, V, W FROM LinkDataSource ORDER BY V, Id",
    };
    const char* const changes[] = {
        "update D set V = V + 1 where Id between 900 and 950",
        "delete from D where Id between 1000 and 1010",
        "insert into D values (8, 1200, 1200, 'new'), (9, 2990, 2990, null)",
        // Rows read moved past the place: read again, they would be read twice.
        "update D set V = V + 5000 where Id between 10 and 60",
    };
    int n = 0;
    for (const char* statement : statements)
        for (const char* change : changes) {
            SCOPED_TRACE(std::string(statement) + "; " + change);
            const std::string data = dir.File("ahead" + std::to_string(++n) + ".db");
            const std::string project = dir.File("ahead" + std::to_string(n) + ".txp");
            ASSERT_EQ(StockShell::Run(data, "pragma journal_mode=wal; create table D (Region int not null, Id int not "
                                            "null, V int, W, primary key (Region, Id)) without rowid;" +
                                                Rows(1, 3000, "i") + "insert into D select K % 7, K, K, iif(K % 3 = 0, "
                                                "null, iif(K % 3 = 1, 'w' || K, K + 0.5)) from k;"),
                      "wal\n");
            auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
            db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
            db->Execute("INSERT INTO Test VALUES (1, 0)");
            db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
            auto rs = db->OpenRecordset(statement, RecordsetType::ForwardOnly);
            std::multiset<std::string> before, after;  // rows read before and after the change
            for (int block = 0; !rs->Eof(); ++block) {
                // Each block lets the read go: another program commits in the project.
                ASSERT_EQ(StockShell::Run(project, "update Test set Mark = " + std::to_string(-block)), "");
                if (block == 5) {
                    ASSERT_EQ(StockShell::Run(data, change), "");
                }
                db->BeginTrans();
                db->Execute("UPDATE Test SET Mark = 0");
                db->CommitTrans();
                for (int r = 0; r < 100 && !rs->Eof(); ++r, rs->MoveNext())
                    (block < 5 ? before : after)
                        .insert(dao::VarToString(rs->Fields(0).Value()) + "|" + dao::VarToString(rs->Fields(1).Value()) +
                                "|" + dao::VarToString(rs->Fields(2).Value()) + "|" +
                                (rs->Fields(3).Value().IsNull() ? "" : dao::VarToString(rs->Fields(3).Value())));
            }
            const std::multiset<std::string> now = Lines(StockShell::Run(data, "select Region, Id, V, W from D"));
            std::multiset<std::string> read = after;
            int stale = 0;
            for (const std::string& row : after) stale += !now.count(row);
            EXPECT_EQ(stale, 0) << "rows read after the change as they were before it";
            read.insert(before.begin(), before.end());
            EXPECT_EQ(before.size(), 500u);
            const auto key = [](const std::string& row) { return row.substr(0, row.find('|', row.find('|') + 1)); };
            std::set<std::string> keys;  // Region|Id
            for (const std::string& row : read) keys.insert(key(row));
            EXPECT_EQ(keys.size(), read.size()) << "rows read twice";
            for (const std::string& row : now) {
                if (!keys.count(key(row))) ADD_FAILURE() << "row never read: " << row;
            }
        }
}

// Rows kept ahead live in the connection's temporary database: the loop's
// own rollback of a block read within its transaction brings back none it
// served, and a connection closed under a loop that holds some leaves it an
// error to read on, not a crash.
TEST_F(DaoForwardLoops, RowsReadAheadOutliveTheLoopsRollbackAndGoWithItsConnection) {
    const std::string data = dir.File("kept.db");
    const std::string project = dir.File("kept.txp");
    ASSERT_EQ(StockShell::Run(data, "pragma journal_mode=wal; create table D (Region int not null, Id int not null, "
                                    "V, primary key (Region, Id)) without rowid;" +
                                        Rows(1, 6000, "i") + "insert into D select K % 7, K, 'v' || K from k;"),
              "wal\n");
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "rolled back");
        auto db = dao::DBEngine::CreateDatabase(project + (close ? "2" : ""), dao::dbLangGeneral);
        db->Execute("CREATE TABLE Test (K LONG CONSTRAINT PrimaryKey PRIMARY KEY, Mark BIT)");
        db->Execute("INSERT INTO Test VALUES (1, 0)");
        db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "D", ";DATABASE=" + data));
        auto rs = db->OpenRecordset("SELECT Id, V FROM LinkDataSource ORDER BY Id", RecordsetType::ForwardOnly);
        std::vector<long> read;
        const long error = ErrorOf([&] {
            for (int block = 0; !rs->Eof(); ++block) {
                ASSERT_EQ(StockShell::Run(db->Name(), "update Test set Mark = " + std::to_string(-block)), "");
                if (close && block == 30) db->Close();
                // Rows kept are dropped within a block taken back, and kept anew after it.
                if (!close && block == 11) {
                    ASSERT_EQ(StockShell::Run(data, "update D set V = V || 'x' where Id > 5000"), "");
                }
                // Read within the loop's transaction, which every other block takes back.
                db->BeginTrans();
                db->Execute("UPDATE Test SET Mark = 1");
                for (int r = 0; r < 100 && !rs->Eof(); ++r, rs->MoveNext()) read.push_back(rs->Fields(0).AsLong());
                if (block % 2) db->Rollback();
                else db->CommitTrans();
            }
        });
        if (close) {
            EXPECT_NE(error, 0);
            EXPECT_EQ(read.size(), 3000u);  // none after the close
        } else {
            EXPECT_EQ(error, 0);
            ASSERT_EQ(read.size(), 6000u);
            for (size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], long(i + 1));
        }
        rs.reset();
    }
}
