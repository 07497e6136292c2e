// Access files: opened and linked read-only through their SQLite mirror, checked
// value by value against the command-line reader's export.
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "fixture.h"

using namespace daotest;

namespace {

// The Access test files are committed with the tests.
std::string DataFolder() {
    // Falls back to the current folder when TESSARY_SOURCE_DIR is unset, so the tests then have to
    // run from the source tree's root.
    const char* src = std::getenv("TESSARY_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/data/access/";
}

// Reads the whole file as bytes. A file that can't be opened gives an empty string rather than an
// error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every test keeps its mirrors in its own folder.
class AccessFiles : public ::testing::Test {
protected:
    // Each test's own temporary folder: it holds the cache and the copied Access files.
    TempDir dir;
    void SetUp() override {
        ::setenv("TESSARY_CACHE", dir.File("cache").c_str(), 1);
        // The tests work on copies, because some of them change the files' times or bytes.
        for (const char* f : {"nwind.mdb", "DateTestDatabase.mdb", "ASampleDatabase.accdb"})
            std::filesystem::copy_file(DataFolder() + f, dir.File(f));
    }
    // Later tests then run with the default cache again.
    void TearDown() override { ::unsetenv("TESSARY_CACHE"); }

    // The reader's own export: rows of fields; "\x02" stands for Null.
    std::vector<std::vector<std::string>> Export(const std::string& file, const std::string& table) {
        std::string out = dir.File("export.txt");
        // -H leaves out the header row and -Q leaves text unquoted. The unit and record separator
        // bytes stand in for commas and newlines, so text holding either can't split a field.
        // Dates use the fixed layout that DateText prints, and binary data is stripped. The $'...'
        // quoting needs bash, so the command runs under bash -c and not under system's own shell.
        std::string cmd = "mdb-export -H -Q -d $'\\x1f' -R $'\\x1e' -0 $'\\x02' -T '%Y-%m-%d %H:%M:%S' -b strip '" +
                          dir.File(file) + "' '" + table + "' > '" + out + "'";
        // Escape protects the command inside bash's double quotes. A failure is reported with the
        // command, and parsing still goes on over whatever was written.
        EXPECT_EQ(std::system(("bash -c \"" + Escape(cmd) + "\"").c_str()), 0) << cmd;
        std::vector<std::vector<std::string>> rows;
        std::string all = ReadAll(out);
        // Splits on the record separator. A last record with no separator after it ends at the end
        // of the text. A trailing separator moves pos to all.size(), so it adds no empty row. For
        // example, "a\x1fb\x1ec" gives {{"a","b"},{"c"}}.
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find('\x1e', pos);
            if (end == std::string::npos) end = all.size();
            std::vector<std::string> fields;
            std::string row = all.substr(pos, end - pos);
            size_t f = 0;
            // Always pushes at least one field, so an empty record becomes {""}.
            while (true) {
                size_t g = row.find('\x1f', f);
                fields.push_back(row.substr(f, g == std::string::npos ? std::string::npos : g - f));
                if (g == std::string::npos) break;
                f = g + 1;
            }
            rows.push_back(fields);
            pos = end + 1;
        }
        return rows;
    }
    // Puts a backslash before the four characters that stay special inside bash double quotes. For
    // example, $'\x1f' becomes \$'\\x1f', and bash receives it back unchanged.
    static std::string Escape(const std::string& s) {
        std::string r;
        for (char c : s) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') r += '\\';
            r += c;
        }
        return r;
    }
};

std::string DateText(double serial) {
    // Days since 1899-12-30 to a civil date, then the time of day.
    double days = std::floor(serial);
    // The fraction of the day becomes whole seconds, rounded to the nearest.
    long secs = std::lround((serial - days) * 86400.0);
    long z = long(days) - 25569 + 719468;  // to days since 0000-03-01
    // Eras of 400 years, each 146097 days long. Subtracting 146096 first makes the division round
    // down for negative z.
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // The year within the era. The three divisions take out the leap days counted so far.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // mp counts months from March (0 is March), so the leap day falls at the end of the year.
    long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year of a March-based year.
    if (m <= 2) ++y;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", int(y), int(m), int(d), int(secs / 3600),
                  int(secs / 60 % 60), int(secs % 60));
    return buf;
}

}  // namespace

// Each listed table is read through SQL and must match the reader's export row for row. Only the
// values are compared, not the order of the rows.
TEST_F(AccessFiles, EveryTableMatchesTheReadersExport) {
    struct Case {
        const char* file;
        std::vector<std::string> tables;
    };
    const Case cases[] = {
        {"nwind.mdb", {"Orders", "Order Details", "Products", "Customers", "Employees", "Suppliers", "Shippers",
                       "Categories", "Umsätze"}},
        {"ASampleDatabase.accdb", {"Asset Items"}},
    };
    for (const auto& c : cases) {
        // A read-only open, as for every Access file in these tests.
        auto db = dao::DBEngine::OpenDatabase(dir.File(c.file), false, true);
        for (const auto& table : c.tables) {
            SCOPED_TRACE(std::string(c.file) + " " + table);
            auto expected = Export(c.file, table);
            // Brackets let names with spaces, such as "Order Details", stand in the SQL.
            auto rs = db->OpenRecordset("SELECT * FROM [" + table + "]", dao::RecordsetType::Snapshot);
            // The same column count frames both sides. Each exported row must have exactly this
            // many fields.
            int ncols = rs->Fields().Count();
            // Rows compared as sorted sets: the export walks the file's pages,
            // the query may walk an index. Numbers are compared to 6 digits,
            // the precision the export prints singles with.
            auto number = [](double v) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.5e", v);
                return std::string(buf);
            };
            std::vector<std::vector<std::string>> got, want;
            for (; !rs->Eof(); rs->MoveNext()) {
                std::vector<std::string> r;
                for (int i = 0; i < ncols; ++i) {
                    auto f = rs->Fields(i);
                    short t = f.Type();
                    // Matches the export's -b strip. The "\x02" for Null is the export's -0
                    // marker.
                    if (t == dao::dbLongBinary || t == dao::dbBinary) r.push_back("");  // the export strips them
                    else if (f.IsNull()) r.push_back("\x02");
                    else if (t == dao::dbText || t == dao::dbMemo) r.push_back(f.AsString());
                    else if (t == dao::dbDate) r.push_back(DateText(f.AsDate()));
                    else if (t == dao::dbBoolean) r.push_back(f.AsBool() ? "1" : "0");
                    else r.push_back(number(f.AsDouble()));
                }
                // The query's own order doesn't matter here, because both sides are sorted before
                // they are compared.
                got.push_back(r);
            }
            // A fresh recordset supplies the field types for converting the expected rows.
            auto types = db->OpenRecordset("SELECT * FROM [" + table + "]", dao::RecordsetType::Snapshot);
            // A copy of each row, because its fields are rewritten in place.
            for (auto row : expected) {
                // A column count that differs ends the test here, before the index below could run
                // past the row.
                ASSERT_EQ(row.size(), size_t(ncols));
                for (int i = 0; i < ncols; ++i) {
                    short t = types->Fields(i).Type();
                    std::string& v = row[size_t(i)];
                    // Nulls, text and dates are kept just as exported, and booleans already read 1
                    // or 0. Only numbers are parsed and printed again through the same format as
                    // the query side.
                    if (t == dao::dbLongBinary || t == dao::dbBinary) v = "";
                    else if (v == "\x02" || t == dao::dbText || t == dao::dbMemo || t == dao::dbDate) continue;
                    else if (t == dao::dbBoolean) continue;
                    else v = number(std::strtod(v.c_str(), nullptr));
                }
                want.push_back(row);
            }
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            // The counts must agree before rows can be compared in pairs.
            ASSERT_EQ(got.size(), want.size());
            for (size_t r = 0; r < got.size(); ++r) EXPECT_EQ(got[r], want[r]) << "row " << r;
        }
    }
}

// Schema checks for each of the three files. From nwind: field types, a text size, the
// autoincrement flag and the one-field primary index. From DateTestDatabase: the first and the
// last dates. From the accdb: a row count.
TEST_F(AccessFiles, TypesKeysAndDatesOfEachVersion) {
    auto nw = dao::DBEngine::OpenDatabase(dir.File("nwind.mdb"), false, true);
    auto products = nw->TableDefs()["Products"];
    EXPECT_EQ(products.Fields()["ProductID"].Type(), dao::dbLong);
    EXPECT_TRUE(products.Fields()["ProductID"].Attributes() & dao::dbAutoIncrField);
    EXPECT_EQ(products.Fields()["ProductName"].Type(), dao::dbText);
    EXPECT_EQ(products.Fields()["ProductName"].Size(), 40);
    EXPECT_EQ(products.Fields()["UnitPrice"].Type(), dao::dbCurrency);
    EXPECT_EQ(products.Fields()["UnitsInStock"].Type(), dao::dbInteger);
    EXPECT_EQ(products.Fields()["Discontinued"].Type(), dao::dbBoolean);
    bool primary = false;
    // A table without a primary index leaves primary false. Each primary index found sets it
    // again, so the last one decides.
    for (auto ix : products.Indexes())
        if (ix.Primary()) primary = ix.Fields().Count() == 1 && ix.Fields()[0].Name() == "ProductID";
    EXPECT_TRUE(primary);
    EXPECT_EQ(nw->TableDefs()["Orders"].RecordCount(), 830);

    auto jet4 = dao::DBEngine::OpenDatabase(dir.File("DateTestDatabase.mdb"), false, true);
    auto dt = jet4->OpenRecordset("SELECT * FROM DateTest ORDER BY IDCol", dao::RecordsetType::Snapshot);
    // Date values are serial days since 1899-12-30, the same scale that DateText converts.
    EXPECT_DOUBLE_EQ(dt->Fields("DateTimeCol").AsDate(), 44532.0);  // 2 December 2021
    // The second row by IDCol holds the late date.
    dt->MoveNext();
    EXPECT_DOUBLE_EQ(dt->Fields("DateCol").AsDate(), 2958101.0);  // 1 January 9999
    EXPECT_EQ(dt->Fields("LongTextCol").AsString(), "Year 9999");
    EXPECT_EQ(jet4->TableDefs()["DateTest"].Fields()["ShortTextCol"].Size(), 255);

    auto ace = dao::DBEngine::OpenDatabase(dir.File("ASampleDatabase.accdb"), false, true);
    EXPECT_EQ(ace->TableDefs()["Asset Items"].RecordCount(), 65);
}

// An Access table linked into a new project must answer counts, grouping, a keyed lookup and a
// paged read. All writes must be refused, and the source must keep its exact bytes with no side
// files left beside it.
TEST_F(AccessFiles, LinkedTableAnswersTheQueriesOfTheWorkflow) {
    std::string source = dir.File("nwind.mdb");
    // Bytes kept for the comparison at the end.
    std::string before = ReadAll(source);
    {
        auto project = dao::DBEngine::CreateDatabase(dir.File("p.txp"), dao::dbLangGeneral);
        // The connect string ";DATABASE=" names the Access file, and "Orders" is the table taken
        // from it.
        project->TableDefs().Append(project->CreateTableDef("LinkDataSource", 0, "Orders", ";DATABASE=" + source));
    }
    // The project created in the block above is reopened by path.
    auto project = dao::DBEngine::OpenDatabase(dir.File("p.txp"));
    auto count = project->OpenRecordset("SELECT COUNT(*) FROM LinkDataSource", dao::RecordsetType::Snapshot);
    // The same 830 rows that Orders reports in the types test.
    EXPECT_EQ(count->Fields(0).AsLong(), 830);
    auto groups = project->OpenRecordset(
        "SELECT ShipVia, COUNT(*) AS N FROM LinkDataSource GROUP BY ShipVia ORDER BY ShipVia", dao::RecordsetType::Snapshot);
    long total = 0;
    // The group counts must add up to every row, so no row falls outside a group.
    for (; !groups->Eof(); groups->MoveNext()) total += groups->Fields("N").AsLong();
    EXPECT_EQ(total, 830);
    auto keyed = project->OpenRecordset("SELECT CustomerID FROM LinkDataSource WHERE OrderID = 10248",
                                        dao::RecordsetType::Snapshot);
    ASSERT_FALSE(keyed->Eof());
    EXPECT_EQ(keyed->Fields(0).AsString(), "VINET");
    auto scan = project->OpenRecordset("SELECT * FROM LinkDataSource ORDER BY OrderID", dao::RecordsetType::Snapshot);
    // Reads at most 100 rows.
    auto rows = scan->GetRows(100);
    EXPECT_FALSE(rows.IsEmpty());

    // Writing is refused and the source stays as it was.
    EXPECT_EQ(ErrorOf([&] { project->Execute("UPDATE LinkDataSource SET ShipVia = 1"); }), 3027);
    EXPECT_EQ(ErrorOf([&] { project->Execute("DELETE FROM LinkDataSource"); }), 3027);
    // Opened without the read-only flag, the Access file must still report itself not updatable.
    auto direct = dao::DBEngine::OpenDatabase(source);
    EXPECT_FALSE(direct->Updatable());
    EXPECT_EQ(ErrorOf([&] { direct->Execute("DELETE FROM Orders"); }), 3027);
    direct->Close();
    project->Close();
    EXPECT_EQ(ReadAll(source), before);
    // No lock, log, shared memory or journal file may be left beside the source.
    for (const char* side : {".lck", "-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(source + side));
}

// One mirror per source in the cache. It is reused while the source is unchanged, which shows as
// the same inode, and rebuilt once the source's time changes. An old builder leftover found beside
// it is removed.
TEST_F(AccessFiles, MirrorFollowsTheSourceAndSurvivesKilledBuilders) {
    std::string source = dir.File("DateTestDatabase.mdb");
    auto first = dao::DBEngine::OpenDatabase(source, false, true);
    first->Close();
    std::vector<std::string> mirrors;
    // Exactly one entry after one open, so the first build left no temporary file behind.
    for (auto& e : std::filesystem::directory_iterator(dir.File("cache"))) mirrors.push_back(e.path().string());
    ASSERT_EQ(mirrors.size(), 1u);
    struct stat a {};
    ::stat(mirrors[0].c_str(), &a);

    // Reopened unchanged: the same mirror. What an older version's builder
    // left before the system started goes.
    std::ofstream(mirrors[0] + ".tmp.999999999") << "partial";
    // The leftover's times are set to 1000000000 seconds after the epoch, which lies before the
    // system started.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (mirrors[0] + ".tmp.999999999").c_str(), past, 0);
    dao::DBEngine::OpenDatabase(source, false, true)->Close();
    struct stat b {};
    ::stat(mirrors[0].c_str(), &b);
    // The same inode means the reopen reused the mirror without writing it again.
    EXPECT_EQ(a.st_ino, b.st_ino);

    // The source changed: the mirror is rebuilt (and the leftover removed).
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    // A new modification time on the source is enough for it to count as changed.
    ASSERT_EQ(::utimes(source.c_str(), times), 0);
    dao::DBEngine::OpenDatabase(source, false, true)->Close();
    struct stat c {};
    ::stat(mirrors[0].c_str(), &c);
    // A new inode means a new file replaced the mirror.
    EXPECT_NE(a.st_ino, c.st_ino);
    EXPECT_FALSE(std::filesystem::exists(mirrors[0] + ".tmp.999999999"));
}

// Truncated and byte-flipped copies of nwind are opened, and some of them linked. Only a few error
// numbers are accepted, and no failed link may stay in the project.
TEST_F(AccessFiles, DamagedFilesAreRefusedWithoutHarm) {
    std::string good = ReadAll(dir.File("nwind.mdb"));
    std::string project = dir.File("p.txp");
    {
        auto p = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
        // The project holds a table of its own, so the links below are made into a working
        // project.
        p->Execute("CREATE TABLE Config (Name TEXT(50), Setting TEXT(50))");
    }
    int tries = 0;
    // Each try overwrites bad.mdb. Counting the records of every non-system table makes the reader
    // go past the catalog.
    auto tryOpen = [&](const std::string& bytes) {
        std::string bad = dir.File("bad.mdb");
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
        long e = ErrorOf([&] {
            auto db = dao::DBEngine::OpenDatabase(bad, false, true);
            for (auto td : db->TableDefs())
                if (!(td.Attributes() & dao::dbSystemObject)) td.RecordCount();
        });
        EXPECT_TRUE(e == 0 || e == 3343 || e == 3024) << e;
        // Linking goes through the same reader: try it on some of the files.
        if (++tries % 5) return;
        long l = ErrorOf([&] {
            auto p = dao::DBEngine::OpenDatabase(project);
            auto td = p->CreateTableDef("L", 0, "Orders", ";DATABASE=" + bad);
            p->TableDefs().Append(td);
            // Deleting right after appending keeps a successful link from staying in the project.
            p->TableDefs().Delete("L");
        });
        EXPECT_TRUE(l == 0 || l == 3343 || l == 3078 || l == 3011) << l;
    };
    // Cut at every page of the first part of the file, where the catalog
    // and the table definitions live, and at odd places after it.
    for (size_t cut = 0; cut < 64 * 2048 && cut < good.size(); cut += 4 * 2048 + 3) tryOpen(good.substr(0, cut));
    // Cuts from 131072 bytes on, in steps of 199167 bytes, so they fall inside pages.
    for (size_t cut = 64 * 2048; cut < good.size(); cut += 97 * 2048 + 511) tryOpen(good.substr(0, cut));
    // Cuts that fall exactly on 2048-byte page boundaries, every 124928 bytes.
    for (size_t cut = 64 * 2048; cut < good.size(); cut += 61 * 2048) tryOpen(good.substr(0, cut));
    // A fixed seed, so each run damages the same bytes.
    std::mt19937 rng(20261209);
    for (int round = 0; round < 30; ++round) {
        std::string bytes = good;
        // Between 1 and 64 flipped bytes per round.
        int flips = 1 + int(rng() % 64);
        // Odd-numbered flips land in the first 128 * 2048 bytes, and the others anywhere in the
        // file.
        for (int i = 0; i < flips; ++i) bytes[rng() % (i % 2 ? 128 * 2048 : bytes.size())] = char(rng());
        tryOpen(bytes);
    }
    // A path that doesn't exist must give 3024, one of the numbers accepted above.
    EXPECT_EQ(ErrorOf([&] { dao::DBEngine::OpenDatabase(dir.File("bad.mdb") + "x"); }), 3024);
    // Nothing of the failed links stayed in the project.
    auto p = dao::DBEngine::OpenDatabase(project);
    for (auto td : p->TableDefs()) EXPECT_NE(td.Name(), "L");
}

// A cache folder on a full disk: the error says the disk is full and names the
// Access file, whether it is opened or linked.
TEST_F(AccessFiles, FullCacheDiskIsReportedAsSuchForTheAccessFile) {
    // A 64 KiB tmpfs is too small for a mirror of nwind, so the cache fills up.
    const std::string small = dir.File("small");
    std::filesystem::create_directory(small);
    // errno is the mount's error. When the user isn't root, errno may be unrelated.
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here: " << std::strerror(errno);
    // Detaches the mount when the test ends, also when an assertion returns early.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    ::setenv("TESSARY_CACHE", (small + "/cache").c_str(), 1);
    const std::string source = dir.File("nwind.mdb");
    // The call must throw a DaoError whose number and text say the disk is full. The text must
    // name the quoted Access file and the cache folder, and must not mention exclusive use.
    auto check = [&](const char* how, const std::function<void()>& use) {
        try {
            use();
            ADD_FAILURE() << how << ": no error";
        } catch (const dao::DaoError& e) {
            const std::string text = e.Description();
            EXPECT_EQ(e.Number(), 3035) << how << ": " << text;
            EXPECT_NE(text.find("System resource exceeded (disk full): no space left on the device for the copy of"),
                      std::string::npos)
                << how << ": " << text;
            EXPECT_NE(text.find("'" + source + "'"), std::string::npos) << how << ": " << text;
            EXPECT_NE(text.find("in the cache folder '" + small +
                                "/cache'. Free some space on the disk of the cache folder, or set TESSARY_CACHE to a "
                                "folder on another disk."),
                      std::string::npos)
                << how << ": " << text;
            EXPECT_EQ(text.find("exclusively"), std::string::npos) << how << ": " << text;
        }
    };
    check("opened", [&] { dao::DBEngine::OpenDatabase(source); });
    // The project file lies outside the tmpfs, so only the mirror for the link runs out of space.
    auto project = dao::DBEngine::CreateDatabase(dir.File("p.txp"), dao::dbLangGeneral);
    check("linked", [&] {
        project->TableDefs().Append(project->CreateTableDef("LinkDataSource", 0, "Orders", ";DATABASE=" + source));
    });
    project->Close();
}

namespace {

// The children of pid, from each process's status line.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    // Only the numeric entries of /proc are processes. A process that ends during the scan gives
    // an empty status file and is skipped.
    std::vector<pid_t> out;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(e.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("PPid:", 0) == 0) {
                // stol skips the tab after "PPid:".
                if (std::stol(line.substr(5)) == pid) out.push_back(pid_t(std::stol(name)));
                break;
            }
    }
    return out;
}

// What each open descriptor of pid leads to.
std::vector<std::string> OpenFilesOf(pid_t pid) {
    // The error_code overloads make a process that is gone, or can't be read, give a short or
    // empty list instead of an exception.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        out.push_back(std::filesystem::read_symlink(e.path(), ec).string());
    return out;
}

// Gives the letter after "State:\t", for example 'T' from "State:\tT (stopped)". It gives '?' for
// a line too short to hold one, and 0 when there is no status line, as for a process that has
// ended.
char StateOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.size() > 7 ? line[7] : '?';
    return 0;
}

}  // namespace

// The child that reads an Access file keeps none of its parent's files open
// (an open project, its log and its holder lock, this program's own), so none
// of the parent's locks, and it ends when the parent is killed mid-read.
TEST_F(AccessFiles, TheReadersChildKeepsNoneOfTheParentsFilesAndEndsWithIt) {
    // Canonical, so the paths compare equal to the targets of the /proc/<pid>/fd links.
    const std::string folder = std::filesystem::canonical(dir.Path()).string();
    const std::string project = folder + "/p.txp", source = folder + "/nwind.mdb";
    {
        auto p = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
        p->Execute("CREATE TABLE Config (Name TEXT(50), Setting TEXT(50))");
        // A row for the recordset below, so the project is open mid-read while the Access file is
        // read.
        p->Execute("INSERT INTO Config VALUES ('a', 'b')");
    }
    // Orphans of the parent below come here, to be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Drops the subreaper role when the test ends.
    struct NoReaper {
        ~NoReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } noReaper;
    // Holds the project open, mid-read, and reads the Access file afresh again
    // and again, each time into a new cache folder.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::alarm(60);
        try {
            auto p = dao::DBEngine::OpenDatabase(project);
            auto rs = p->OpenRecordset("SELECT * FROM Config", dao::RecordsetType::Dynaset);
            // A new cache folder each round finds no mirror, so every open builds one again and
            // starts a reader child.
            for (int round = 0; round < 2000; ++round) {
                ::setenv("TESSARY_CACHE", (folder + "/cache" + std::to_string(round)).c_str(), 1);
                dao::DBEngine::OpenDatabase(source, false, true)->Close();
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    // Sends SIGKILL to each listed process and reaps it at scope end, so no process outlives the
    // test.
    struct KillAll {
        std::vector<pid_t> pids;
        ~KillAll() {
            for (pid_t p : pids) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        }
    } cleanup{{parent}};

    // Stops the parent's child once it is at work: with the Access file open.
    pid_t reader = 0;
    std::vector<std::string> files;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // For up to 30 seconds, each child of the parent is stopped and its open files are read while
    // it can't change them. A child that has the source open is kept stopped as the reader. Any
    // other child is let go on.
    while (!reader && std::chrono::steady_clock::now() < until) {
        for (pid_t c : ChildrenOf(parent)) {
            ::kill(c, SIGSTOP);
            while (StateOf(c) != 'T' && StateOf(c) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            files = OpenFilesOf(c);
            if (std::find(files.begin(), files.end(), source) != files.end()) {
                reader = c;
                // Listed for cleanup in case the checks below end the test early.
                cleanup.pids.push_back(c);
                break;
            }
            ::kill(c, SIGCONT);
        }
    }
    ASSERT_NE(reader, 0) << "no child of the parent was ever seen reading the Access file";
    // The reader's own files besides (a code-page module it is loading) are no copies of the parent's.
    const std::vector<std::string> parentFiles = OpenFilesOf(parent);
    for (const std::string& f : files) {
        // A file counts as the parent's if it lies in the test folder or the parent has it open
        // too.
        const bool parents = f.rfind(folder + "/", 0) == 0 ||
                             std::find(parentFiles.begin(), parentFiles.end(), f) != parentFiles.end();
        // Besides /dev/null, the source and its cache folders, no file may be one of the parent's.
        EXPECT_TRUE(f == "/dev/null" || f == source || f.rfind(folder + "/cache", 0) == 0 || !parents) << f;
    }

    // The parent killed, the child goes too, stopped as it is.
    ::kill(parent, SIGKILL);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    // The parent is reaped, so its pid leaves the cleanup list and a reused pid is never
    // signalled.
    cleanup.pids.erase(cleanup.pids.begin());
    int status = 0;
    pid_t ended = 0;
    // Waits up to 500 × 10 ms, about 5 seconds. The reader is reapable here only because this
    // process is its subreaper.
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = ::waitpid(reader, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ended, reader) << "the child lives on without its parent";
    if (ended == reader) {
        // Nothing left to kill, so cleanup doesn't signal a pid that was reaped.
        cleanup.pids.clear();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // Nothing holds the parent's holder lock any more.
    const int lock = ::open((project + ".lck").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    ::close(lock);
}

namespace {

// A thread that takes SQLite's main mutex whenever this process forks and
// lets it go in the parent afterwards, as another thread of the program (the
// log's checkpointer, the grid's count) may hold it at that moment. A child
// forked then would find it taken for ever.
class HeldAtFork {
public:
    // Starts the holder thread. The atfork handlers are registered once per process, through the
    // static flag, and they act on whichever instance sActive points to last.
    HeldAtFork() : mHolder([this] { Hold(); }) {
        static bool registered = false;
        if (!registered) {
            ::pthread_atfork([] { if (sActive) sActive->Take(); }, [] { if (sActive) sActive->Release(); }, nullptr);
            registered = true;
        }
        sActive = this;
    }
    // Clears sActive first, so later forks skip the handlers, then ends and joins the holder.
    ~HeldAtFork() {
        sActive = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mState = State::End;
        }
        mChange.notify_all();
        mHolder.join();
    }
private:
    // Free moves to Take (asked) and then Held. Held moves to Release (asked) and then Free. End
    // stops the holder.
    enum class State { Free, Take, Held, Release, End };
    void Take() {
        std::unique_lock<std::mutex> lock(mMutex);
        mState = State::Take;
        mChange.notify_all();
        // Blocks the forking thread until the holder reports Held, so the fork happens while
        // another thread owns the mutex.
        mChange.wait(lock, [this] { return mState == State::Held; });
    }
    void Release() {
        std::unique_lock<std::mutex> lock(mMutex);
        mState = State::Release;
        mChange.notify_all();
        // Blocks until the holder has left the mutex, so the parent goes on with SQLite usable
        // again.
        mChange.wait(lock, [this] { return mState == State::Free; });
    }
    void Hold() {
        // SQLite requires that the thread entering a mutex also leaves it, which is why one
        // dedicated thread both takes and releases it.
        sqlite3_mutex* main = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN);
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            // Sleeps through Free and Held, and wakes only when asked to act or to end.
            mChange.wait(lock, [this] { return mState == State::Take || mState == State::Release || mState == State::End; });
            if (mState == State::End) return;
            if (mState == State::Take) {
                // Entered while mMutex is held, so Take can't return until the mutex is really
                // owned.
                sqlite3_mutex_enter(main);
                mState = State::Held;
            } else {
                sqlite3_mutex_leave(main);
                mState = State::Free;
            }
            mChange.notify_all();
        }
    }

    static inline HeldAtFork* sActive = nullptr;
    std::mutex mMutex;
    std::condition_variable mChange;
    State mState = State::Free;
    std::thread mHolder;
};

}  // namespace

// The reader starts afresh: a lock that another thread of this program holds
// as it starts is none of the reader's, and the file is read at once.
TEST_F(AccessFiles, ALockHeldByAnotherThreadAsTheReaderStartsDoesNotStopIt) {
    // Lives through the whole test, so each fork during the open happens with the main mutex
    // taken.
    HeldAtFork held;
    const auto start = std::chrono::steady_clock::now();
    auto db = dao::DBEngine::OpenDatabase(dir.File("nwind.mdb"), false, true);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(db->TableDefs().Count(), 0);
    db->Close();
    // Ten seconds is far beyond a normal open, so only a wait on the parent's taken mutex would
    // exceed it.
    EXPECT_LT(seconds, 10.0) << "the reader waited for a lock of its parent's";
}
