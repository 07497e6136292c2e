// Times the text export of marked rows: 1 000 000 marked rows of a linked
// table with 12 fields (key, 5 doubles, 3 longs, 2 texts, a date), about 2 %
// of the cells Null, every row marked and predicted. Then the database export
// of the first 100 000 of them: into a new file, and into another program's
// file (one small table, with a rollback journal and with a log). Prints each
// run and the median of five.
//
//   export_bench [rows] [folder]
#include "BenchFolder.h"
#include "BenchSql.h"
#include "CDataDef.h"
#include "CMarkedRows.h"
#include "CProject.h"
#include "CRegSettings.h"
#include "CSqlMachine.h"
#include "ExportContext.h"
#include "MExport.h"
#include "MdbUtils.h"

#include "FreshGlobals.h"
#include "RecordingHandler.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

namespace {

// Runs export five times, each after prepare; prints each run and returns the median.
double Median(const char* what, const std::function<void()>& prepare, const std::function<bool()>& exportRows) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        // prepare runs before either clock starts, so deleting or building the target file is left
        // out of the run's time.
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        // std::clock measures the processor time the process used, printed beside the wall time
        // for comparison.
        const std::clock_t c0 = std::clock();
        // A failed export is still timed and still counts toward the median; only the printed line
        // shows the failure.
        const bool ok = exportRows();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::printf("%s, run %d: %.3f s (cpu %.3f s) %s\n", what, run + 1, times.back(),
                    double(std::clock() - c0) / CLOCKS_PER_SEC, ok ? "" : "FAILED");
    }
    // Sorting the five wall times and taking index 2 gives the median: runs of 1.2, 1.0, 1.4, 1.1
    // and 1.3 s sort to 1.0 … 1.4 and return 1.2.
    std::sort(times.begin(), times.end());
    return times[2];
}

bool WriteRows(const std::string& path, long rows) {
    RowWriter writer(path, "", "Rows", 12, kFastBegin);
    if (!writer.Ready()) return false;
    sqlite3_stmt* st = writer.Row();
    // The fixed seed makes every run of the bench write the same values.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* kinds[] = {"alpha", "beta", "gamma", "delta"};
    char text[32];
    // Keys run from 1 to rows, so a row's key is its position in the insert order.
    for (long r = 1; r <= rows; ++r) {
        sqlite3_bind_int64(st, 1, r);
        for (int c = 2; c <= 12; ++c) {
            // The first double, column 2, is never Null. Columns 3 to 12 each become Null with a
            // chance of 0.02. That Null draw uses the generator before the value does, so it
            // shifts every later value.
            if (c > 2 && unit(rng) < 0.02) {
                sqlite3_bind_null(st, c);
            } else if (c <= 6) {
                // Columns 2 to 6 get doubles in [-500, 1500).
                sqlite3_bind_double(st, c, unit(rng) * 2000.0 - 500.0);
            } else if (c <= 9) {
                // Columns 7 to 9 get whole numbers in [0, 100000).
                sqlite3_bind_int64(st, c, std::int64_t(unit(rng) * 100000));
            } else if (c == 10) {
                // Kind cycles through the four words by key, so key 1 gives "beta" and key 4 gives
                // "alpha". The words are constant, so SQLITE_STATIC is enough.
                sqlite3_bind_text(st, c, kinds[r % 4], -1, SQLITE_STATIC);
            } else if (c == 11) {
                // Label is "item " and six zero-padded digits, e.g. 42 gives "item 000042".
                std::snprintf(text, sizeof text, "item %06ld", long(unit(rng) * 999999));
                // SQLITE_TRANSIENT has SQLite copy the text, because the buffer is overwritten for
                // the next row.
                sqlite3_bind_text(st, c, text, -1, SQLITE_TRANSIENT);
            } else {
                // The value is a whole part from 40000 to 44999 plus a fraction in [0, 1).
                sqlite3_bind_double(st, c, 40000.0 + std::floor(unit(rng) * 5000.0) + unit(rng));
            }
        }
        // The first failed insert ends the writing, and Commit is then never reached.
        if (!writer.Add()) return false;
    }
    writer.Commit();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::filesystem::path folder = BenchFolder(argc, argv, "tessary-export-bench");
    const std::string dataPath = (folder / "data.db").string();
    testsupport::FreshGlobals globals;  // the program's globals, as its start-up installs them
    ui::ScopedRecorder dialogs;

    {
        // The inner scope releases this handle before WriteRows opens the same file.
        auto db = dao::DBEngine::CreateDatabase(dataPath, dao::dbLangGeneral);
        db->Execute("CREATE TABLE Rows (ID LONG CONSTRAINT PrimaryKey PRIMARY KEY, A DOUBLE, B DOUBLE, C DOUBLE, "
                    "D DOUBLE, E DOUBLE, F LONG, G LONG, H LONG, Kind TEXT(10), Label TEXT(20), Seen DATETIME);");
    }
    if (!WriteRows(dataPath, rows)) return 1;

    auto project = std::make_shared<CProject>();
    project->Create((folder / "bench.txp").string());
    project->AttachDataSource(dataPath, "Rows");
    auto def = std::make_shared<CDataDef>();
    {
        DatabasePtr db = project->OpenProject(false);
        def->Initialize(db, "LinkDataSource");
        for (int16_t i = 0; i < def->FieldCount(); ++i)
            if (def->FieldName(i) == "Kind") def->SetUserMatchType(i, 15);
        MdbUtils::CreateTestTable(*project, *def);
        // Every row of Test is marked and predicted, so the text export covers the whole table.
        db->Execute("UPDATE Test SET Mark=-1, Predicted=1");
    }
    project->SaveConfig("TestKeyMin", "1");
    // With the default row count, this stores 500000.
    project->SaveConfig("TestKeyMax", std::to_string(rows / 2));
    auto sql = std::make_shared<CSqlMachine>();
    sql->Initialize(def, project);
    auto settings = std::make_shared<CRegSettings>();
    settings->SetAppName("ExportBench");

    ExportContext ctx;
    ctx.project = project;
    ctx.dataDef = def;
    ctx.sqlMachine = sql;
    ctx.regSettings = settings;
    const QString out = QString::fromStdString((folder / "rows.txt").string());
    // The text export needs no preparation; each run writes rows.txt anew.
    const double text = Median("text export", [] {}, [&] { return MExport::ExportMarkedRS(ctx, out, 0); });
    {
        // Reading alone: the same query, read in blocks as the export reads it.
        CMarkedRows marked(ctx, 0);
        const auto t0 = std::chrono::steady_clock::now();
        DatabasePtr db = project->OpenProject(false);
        RecordsetPtr rs = db->OpenRecordset(marked.Sql(), dao::RecordsetType::ForwardOnly);
        long blocks = 0;
        while (rs->GetRows(512).vt & VT_ARRAY) ++blocks;
        std::printf("reading alone: %.3f s (%ld blocks)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), blocks);
    }
    std::printf("text export of %ld marked rows: median %.3f s, %.1f MB\n", rows, text,
                double(std::filesystem::file_size(out.toStdString())) / 1e6);

    // With fewer than 100 000 rows, every row stays marked.
    const long marked = std::min(rows, 100000L);
    // Rows with a key above the cap are unmarked, so the database exports take only the first
    // keys.
    project->OpenProject(false)->Execute("UPDATE Test SET Mark=0 WHERE MainPrimaryKey>" + std::to_string(marked));
    const std::string target = (folder / "rows.mdb").string();
    auto exportTo = [&] { return MExport::MDBExportMarked(ctx, QString::fromStdString(target), 0); };
    auto remove = [&] {
        // The journal and log side files are removed too, so no earlier run's state remains at the
        // target.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(target + suffix);
    };
    const double fresh = Median("database export, new file", remove, exportTo);
    double guest[2] = {};
    // guest[false] (index 0) receives the journal case and guest[true] (index 1) the log case.
    for (const bool wal : {false, true}) {
        auto other = [&] {
            remove();
            sqlite3* db = nullptr;
            // Each run builds a file holding one table and one row, in rollback-journal or WAL
            // mode, before the export writes into it.
            sqlite3_open(target.c_str(), &db);
            sqlite3_exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "CREATE TABLE log (t TEXT); INSERT INTO log VALUES ('one')", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
        guest[wal] = Median(wal ? "database export, another program's file with a log"
                                : "database export, another program's file with a journal",
                            other, exportTo);
    }
    std::printf("database export of %ld marked rows: median %.3f s into a new file, %.3f s into another program's "
                "file with a journal, %.3f s with a log\n",
                marked, fresh, guest[0], guest[1]);
    // Every recorded message box is printed, and any one of them makes the exit status 1.
    for (const auto& c : dialogs.calls)
        std::fprintf(stderr, "message box: %s: %s\n", c.title.toStdString().c_str(), c.text.toStdString().c_str());
    project->CloseProject();
    // The whole folder goes, with the data file, the project and every export.
    std::filesystem::remove_all(folder);
    return dialogs.calls.empty() ? 0 : 1;
}
