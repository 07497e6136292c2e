// A loop's read of a linked table in key order: a forward-only record set
// "ORDER BY" the key read through GetRows(1000), as the classification loop
// reads, for each kind of key a data table may have. Each read is timed
// whole and with a transaction of the loop's own between blocks after
// another connection's commit, which makes the stream let its read go and
// take it up again.
//
// Usage: loop_bench [--key KIND] [--order TERMS] [rows] [runs] [plain]
// (defaults: every kind of BenchKeys.h, Id, 1000000, 3; the best run is
// printed; "plain": the whole reads only). --order L1: an order no index
// gives, whose rows another program's change may move past the loop's
// place. The keys are not in the order of the rows; a key of two fields is
// read in the order of its last, as the project's key.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchKeys.h"
#include "dao/dao.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads every row; with other set, another connection commits in the project
// before each block and the loop begins and commits a transaction of its own.
long Read(dao::Database& db, sqlite3* other, const std::string& order) {
    auto rs = db.OpenRecordset("SELECT Id, L1, D1, T1 FROM LinkDataSource ORDER BY " + order, dao::RecordsetType::ForwardOnly);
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
    bool one = false;
    for (int i = 1; i < argc; ++i) one = one || std::string(argv[i]) == "--key";
    const std::string order = TakeOption(argc, argv, "--order", "Id");
    const BenchKey* picked = PickBenchKey(argc, argv);
    if (!picked) return 2;
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool plainOnly = argc > 3 && std::string(argv[3]) == "plain";
    const std::string dir = (std::filesystem::temp_directory_path() / ("loop-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    int status = 0;
    try {
        int n = 0;
        for (const BenchKey& kind : kBenchKeys) {
            if (one && &kind != picked) continue;
            const std::string data = dir + "/data" + std::to_string(++n) + ".db";
            sqlite3* raw = nullptr;
            sqlite3_open(data.c_str(), &raw);
            std::string columns;
            KeyColumns(kind, columns);
            long m = 48271;  // as Spread
            while (std::gcd(m, rows) != 1) ++m;
            const std::string p = "((g - 1) * " + std::to_string(m) + ") % " + std::to_string(rows) + " + 1";
            const std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE Big (" + columns +
                                    ", L1 INTEGER, D1 DOUBLE, T1 TEXT" + kind.constraint + ")" + kind.options +
                                    "; INSERT INTO Big WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
                                    "WHERE g < " + std::to_string(rows) + ") SELECT " + BenchKeySql(kind, p) +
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
                const long got = Read(*db, nullptr, order);
                plain = std::min(plain, Seconds(start));
                start = std::chrono::steady_clock::now();
                const long gotMoving = plainOnly ? rows : Read(*db, raw, order);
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
