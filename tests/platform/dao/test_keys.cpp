// Rows found again by every key a table can have: text and real keys pooled
// at the cost of integer ones, Null keys told apart by their rows, the rowid
// asked of SQLite and not read from a declared type. The stock sqlite3 shell
// makes the files and changes them as another program would.
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>

#include "StockShell.h"
#include "fixture.h"

using namespace daotest;
using dao::RecordsetType;
using testsupport::StockShell;

namespace {

// Bytes asked of the allocator so far: a key list that copies itself for
// every key asks for the square of its size.
std::atomic<uint64_t> gAllocated{0};

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    gAllocated += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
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
