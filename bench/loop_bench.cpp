// A loop's read of a linked table in key order: a forward-only record set
// "ORDER BY" the key read through GetRows(1000), as the classification loop
// reads, for each kind of key a data table may have. Each read is timed
// whole and with a transaction of the loop's own between blocks after
// another connection's commit, which makes the stream let its read go and
// take it up again.
//
// Usage: loop_bench [rows] [runs] [plain]   (defaults: 1000000, 3; the best run
// is printed; "plain": the whole reads only)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dao/dao.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Kind {
    const char* name;
    const char* table;
    const char* key;  // of row g
};

const Kind kKinds[] = {
    {"INTEGER PRIMARY KEY", "CREATE TABLE Big (Id INTEGER PRIMARY KEY, L1 INTEGER, D1 DOUBLE, T1 TEXT)", "g"},
    {"INT PRIMARY KEY", "CREATE TABLE Big (Id INT PRIMARY KEY, L1 INTEGER, D1 DOUBLE, T1 TEXT)", "g"},
    {"TEXT PRIMARY KEY", "CREATE TABLE Big (Id TEXT PRIMARY KEY, L1 INTEGER, D1 DOUBLE, T1 TEXT)", "printf('r%07d', g)"},
    {"TEXT NOCASE KEY", "CREATE TABLE Big (Id TEXT PRIMARY KEY COLLATE NOCASE, L1 INTEGER, D1 DOUBLE, T1 TEXT)",
     "printf('r%07d', g)"},
    {"WITHOUT ROWID", "CREATE TABLE Big (Id INT PRIMARY KEY, L1 INTEGER, D1 DOUBLE, T1 TEXT) WITHOUT ROWID", "g"},
};

// Reads every row; with other set, another connection commits in the project
// before each block and the loop begins and commits a transaction of its own.
long Read(dao::Database& db, sqlite3* other) {
    auto rs = db.OpenRecordset("SELECT Id, L1, D1, T1 FROM LinkDataSource ORDER BY Id", dao::RecordsetType::ForwardOnly);
    long rows = 0;
    while (!rs->Eof()) {
        if (other) {
            sqlite3_exec(other, "UPDATE Mark SET N = N + 1", nullptr, nullptr, nullptr);
            db.BeginTrans();
            db.Execute("UPDATE Own SET N = N + 1");
            db.CommitTrans();
        }
        com::Variant batch = rs->GetRows(1000);
        if (batch.IsEmpty()) break;
        LONG hi = 0;
        SafeArrayGetUBound(batch.parray, 2, &hi);
        rows += hi + 1;
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool plainOnly = argc > 3 && std::string(argv[3]) == "plain";
    const std::string dir = (std::filesystem::temp_directory_path() / ("loop-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    int status = 0;
    try {
        int n = 0;
        for (const Kind& kind : kKinds) {
            const std::string data = dir + "/data" + std::to_string(++n) + ".db";
            sqlite3* raw = nullptr;
            sqlite3_open(data.c_str(), &raw);
            const std::string sql = std::string("PRAGMA journal_mode=WAL; ") + kind.table +
                                    "; INSERT INTO Big WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
                                    "WHERE g < " + std::to_string(rows) + ") SELECT " + kind.key +
                                    ", g % 97, g * 0.5, 'text ' || (g % 1000) FROM s;";
            sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            const std::string project = dir + "/project" + std::to_string(n) + ".txp";
            {
                auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
                db->Execute("CREATE TABLE Own (N LONG)");
                db->Execute("INSERT INTO Own VALUES (0)");
                db->Execute("CREATE TABLE Mark (N LONG)");
                db->Execute("INSERT INTO Mark VALUES (0)");
                db->TableDefs().Append(db->CreateTableDef("LinkDataSource", 0, "Big", ";DATABASE=" + data));
            }
            auto db = dao::DBEngine::OpenDatabase(project);
            sqlite3_open(project.c_str(), &raw);
            sqlite3_busy_timeout(raw, 5000);
            double plain = 1e9, moving = 1e9;
            for (int r = 0; r < runs; ++r) {
                auto start = std::chrono::steady_clock::now();
                const long got = Read(*db, nullptr);
                plain = std::min(plain, Seconds(start));
                start = std::chrono::steady_clock::now();
                const long gotMoving = plainOnly ? rows : Read(*db, raw);
                moving = std::min(moving, Seconds(start));
                if (got != rows || gotMoving != rows) {
                    std::printf("%-20s read %ld and %ld rows of %ld\n", kind.name, got, gotMoving, rows);
                    status = 1;
                }
            }
            std::printf("%-20s %8.3f s  %8.3f s with a commit of another connection and one of its own each block\n",
                        kind.name, plain, moving);
            std::fflush(stdout);
            sqlite3_close(raw);
        }
    } catch (const dao::DaoError& e) {
        std::printf("error %ld: %s\n", e.Number(), e.what());
        status = 1;
    }
    std::filesystem::remove_all(dir);
    return status;
}
