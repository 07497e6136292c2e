// The files the layer makes for itself: the copies read where a file in WAL
// mode cannot be read in place, and the holders' lock files. They are made
// privately (never through a name planted beforehand), once a process for a
// state of the file, and what a killed process left is removed by the next.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Confined.h"
#include "InChild.h"
#include "fixture.h"

using namespace daotest;
using dao::RecordsetType;
using testsupport::InChildText;

namespace {

namespace fs = std::filesystem;

std::string Text(dao::Database& db, const std::string& sql) {
    auto rs = db.OpenRecordset(sql, RecordsetType::Snapshot);
    return rs->Fields(0).AsString();
}

std::string Count(dao::Database& db, const std::string& table = "T") {
    return Text(db, "SELECT Count(*) FROM " + table);
}

std::string ErrorText(const dao::DaoError& e) { return "error " + std::to_string(e.Number()) + ": " + e.what(); }

// The names in folder, and in the folders in it, whose name starts with prefix.
std::vector<std::string> Entries(const std::string& folder, const std::string& prefix = "tessary-read-") {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        found.push_back(name);
        if (e.is_directory() && !e.is_symlink())
            for (const auto& inner : fs::directory_iterator(e.path(), ec))
                found.push_back(name + "/" + inner.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The copies read among them.
std::string Copies(const std::vector<std::string>& names) {
    int n = 0;
    for (const auto& e : names) n += e.size() > 3 && e.compare(e.size() - 3, 3, ".db") == 0;
    return std::to_string(n);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// Where a file is read that cannot be written: entered in a child, which then
// reads folder + "/" + the file's name. "" when entered, else why not.
struct Place {
    const char* name;
    std::function<std::string(const std::string& source, const std::string& view)> enter;
    bool viewed;  // the file is read at the view, else where it is
};

const std::vector<Place>& Places() {
    static const std::vector<Place> places = {
        {"a read-only bind mount", [](const std::string& source, const std::string& view) {
             return testsupport::BindReadOnly(source, view);
         }, true},
        {"an unprivileged user", [](const std::string& source, const std::string&) {
             fs::permissions(source, fs::perms(0555));
             return testsupport::BecomeNobody();
         }, false},
    };
    return places;
}

class DaoTempFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string tmp;  // the temporary folder the children are given, shared and sticky as /tmp is

    void SetUp() override {
        tmp = dir.File("tmp");
        fs::create_directories(tmp);
        ::chmod(tmp.c_str(), 01777);
        fs::permissions(dir.Path(), fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir.Path(), ec))
            if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // A project in WAL mode closed whole (no log beside it) with rows rows, in a folder of its own.
    std::string Project(const std::string& folder, int rows = 10) {
        fs::create_directories(dir.File(folder));
        const std::string path = dir.File(folder + "/p.txp");
        dao::DBEngine::CreateDatabase(path, dao::dbLangGeneral)->Execute("CREATE TABLE T (K LONG, V TEXT)");
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const std::string fill = "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                                 std::to_string(rows) + ") INSERT INTO T SELECT k, printf('%0100d', k) FROM n";
        EXPECT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        fs::permissions(path, fs::perms(0644));
        return path;
    }
    std::string View(const std::string& name) {
        const std::string view = dir.File(name);
        fs::create_directories(view);
        return view;
    }
    // A child that, once enter has confined it, opens path to read and holds
    // it until killed; *seen is what it read, or why it could not.
    pid_t Holder(const std::function<std::string()>& enter, const std::string& path, std::string* seen) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(ready[0]);
            const std::string why = enter();
            std::string text = why.empty() ? "" : "skip: " + why;
            std::shared_ptr<dao::Database> db;
            try {
                if (text.empty()) db = dao::DBEngine::OpenDatabase(path, false, true);
                if (db) text = Count(*db);
            } catch (const dao::DaoError& e) {
                text = ErrorText(e);
            }
            text.resize(200, ' ');
            (void)!::write(ready[1], text.data(), text.size());
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        seen->assign(200, ' ');
        if (::read(ready[0], seen->data(), seen->size()) != 200) seen->clear();
        ::close(ready[0]);
        seen->erase(seen->find_last_not_of(' ') + 1);
        return holder;
    }
    // Runs body in a child at the place, with the temporary folder tmp.
    std::string At(const Place& place, const std::string& source, const std::string& view,
                   const std::function<std::string(const std::string& folder)>& body) {
        return InChildText([&]() -> std::string {
            const std::string why = place.enter(source, view);
            if (!why.empty()) return "skip: " + why;
            ::setenv("TMPDIR", tmp.c_str(), 1);
            return body(place.viewed ? view : source);
        });
    }
};

}  // namespace

// A reader of a project it could not read in place was killed while it held
// the copy it read. The next reader's open removes what it left, and the
// files versions that made no folder left, and leaves nothing of its own once
// closed; a copy of a process that still runs is kept.
TEST_F(DaoTempFiles, WhatAKilledReaderLeftIsRemovedByTheNextOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "the places need root";
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        const std::string project = Project(std::string("k") + place.name[3]);
        const std::string source = fs::path(project).parent_path().string(), view = View(std::string("kv") + place.name[3]);
        std::string seen;
        const pid_t killed = Holder(
            [&] {
                const std::string why = place.enter(source, view);
                ::setenv("TMPDIR", tmp.c_str(), 1);
                return why;
            },
            (place.viewed ? view : source) + "/p.txp", &seen);
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
        fs::permissions(source, fs::perms(0755));
        if (seen.rfind("skip: ", 0) == 0) {
            std::cout << seen << "\n";
            continue;
        }
        ASSERT_EQ(seen, "10");
        ASSERT_FALSE(Entries(tmp).empty()) << "the killed reader's copy";
        // What a version that made its copies by name left when it was killed.
        const std::string flat = tmp + "/tessary-read-" + std::to_string(killed) + "-7.db";
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::ofstream(flat + suffix) << "left";
            ::utimensat(AT_FDCWD, (flat + suffix).c_str(), past, 0);
        }
        if (!place.viewed)
            for (const char* suffix : {"", "-wal", "-shm"}) ::chown((flat + suffix).c_str(), 65534, 65534);
        // What a process that runs holds.
        const std::string live = tmp + "/tessary-read-" + std::to_string(::getpid()) + "-1.db";
        std::ofstream(live) << "held";
        if (!place.viewed) ::chown(live.c_str(), 65534, 65534);

        const std::string next = At(place, source, view, [&](const std::string& folder) -> std::string {
            try {
                auto db = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
                const std::string during = Count(*db);
                db->Close();
                return during + ", left: " + Joined(Entries(tmp));
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        fs::permissions(source, fs::perms(0755));
        EXPECT_EQ(next, "10, left: " + fs::path(live).filename().string());
        ::unlink(live.c_str());
    }
}

// Names planted where the layer makes its files: links to a file of root's
// under every name an earlier version gave its copies, in a temporary folder
// anyone may write to; a link, a named pipe or a folder where a lock file is
// made. Nothing is written through a link, nothing planted is removed, and
// a name that cannot be the lock file refuses the open.
TEST_F(DaoTempFiles, APlantedNameIsNeverWrittenThrough) {
    const std::string project = Project("planted");
    const std::string victim = dir.File("victim");
    std::ofstream(victim) << "root's own";
    fs::permissions(victim, fs::perms(0600));
    if (::geteuid() == 0) {
        const std::string source = fs::path(project).parent_path().string(), view = View("pv");
        const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
            const std::string pid = std::to_string(::getpid());
            for (int n = 1; n <= 3; ++n)
                for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                    fs::create_symlink(victim, tmp + "/tessary-read-" + pid + "-" + std::to_string(n) + ".db" + suffix);
            try {
                auto db = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
                return Count(*db);
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        if (seen.rfind("skip: ", 0) == 0) std::cout << seen << "\n";
        else EXPECT_EQ(seen, "10");
        std::string held;
        std::getline(std::ifstream(victim), held);
        EXPECT_TRUE(held == "root's own") << "the victim was written through a link";
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
        EXPECT_FALSE(fs::exists(victim + "-wal") || fs::exists(victim + "-shm"));
    }

    const std::string lock = project + ".lck", target = dir.File("target");
    const std::vector<std::pair<const char*, std::function<void()>>> plants = {
        {"a link", [&] { fs::create_symlink("../target", lock); }},
        {"a link to a file", [&] { fs::create_symlink(victim, lock); }},
        {"a named pipe", [&] { ::mkfifo(lock.c_str(), 0600); }},
        {"a folder", [&] { fs::create_directory(lock); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        plant();
        const auto before = fs::symlink_status(lock).type();
        for (const bool readOnly : {true, false}) {
            const int rc = testsupport::InChild([&] {
                return int(ErrorOf([&] { dao::DBEngine::OpenDatabase(project, false, readOnly); }) - 3000);
            });
            EXPECT_EQ(rc, 50) << (readOnly ? "read" : "written");
        }
        EXPECT_EQ(fs::symlink_status(lock).type(), before) << "what was planted stays";
        EXPECT_FALSE(fs::exists(target)) << "made through the link";
        std::string held;
        std::getline(std::ifstream(victim), held);
        EXPECT_TRUE(held == "root's own") << "the victim was written through a link";
        fs::remove(lock);
    }
    EXPECT_EQ(Count(*dao::DBEngine::OpenDatabase(project, false, false)), "10") << "once the name is free";
}

// A grid opens several connections to a file: where the file is read through
// a copy they share one for one state of the file, each reads its own state,
// and the last one closed takes the copy away.
TEST_F(DaoTempFiles, TheConnectionsOfAProcessShareOneCopyOfAState) {
    if (::geteuid() != 0) GTEST_SKIP() << "the places need root";
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        const std::string project = Project(std::string("s") + place.name[3]);
        const std::string source = fs::path(project).parent_path().string(), view = View(std::string("sv") + place.name[3]);
        const std::string seen = InChildText([&]() -> std::string {
            // The writer is this process before it is confined: a file descriptor it keeps.
            std::string why = place.viewed ? testsupport::BindReadOnly(source, view) : "";
            if (!why.empty()) return "skip: " + why;
            ::setenv("TMPDIR", tmp.c_str(), 1);
            auto writer = dao::DBEngine::OpenDatabase(project, false, false);
            writer->Close();
            const std::string file = (place.viewed ? view : source) + "/p.txp";
            if (!place.viewed) {
                fs::permissions(source, fs::perms(0555));
                why = testsupport::BecomeNobody();
                if (!why.empty()) return "skip: " + why;
            }
            const auto copies = [&] { return Copies(Entries(tmp)); };
            try {
                std::vector<std::shared_ptr<dao::Database>> dbs;
                for (int i = 0; i < 3; ++i) dbs.push_back(dao::DBEngine::OpenDatabase(file, false, true));
                std::string out = Count(*dbs[0]) + Count(*dbs[2]) + " in " + copies();
                dbs[0]->Close();
                out += ", " + Count(*dbs[1]) + " in " + copies();
                dbs.clear();
                return out + ", left: " + Joined(Entries(tmp));
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        fs::permissions(source, fs::perms(0755));
        if (seen.rfind("skip: ", 0) == 0) std::cout << seen << "\n";
        else EXPECT_EQ(seen, "1010 in 1, 10 in 1, left: ");
    }
}

// The file changes between two opens: each connection reads the state it
// opened, through a copy of its own.
TEST_F(DaoTempFiles, EachStateOfTheFileIsReadThroughItsOwnCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const std::string project = Project("states");
    const std::string source = fs::path(project).parent_path().string(), view = View("statesv");
    const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
        try {
            auto before = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
            const std::string first = Count(*before);
            dao::DBEngine::OpenDatabase(project, false, false)->Execute("INSERT INTO T (K) VALUES (11)");
            auto after = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
            return first + " " + Count(*before) + " " + Count(*after) + " in " + Copies(Entries(tmp));
        } catch (const dao::DaoError& e) {
            return ErrorText(e);
        }
    });
    if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
    EXPECT_EQ(seen, "10 10 11 in 2") << "files in the one folder: " << Joined(Entries(tmp));
}

// A data file in WAL mode with rows in its log and no index beside it, where
// it cannot be written: a table linked from it reads what an open reads.
TEST_F(DaoTempFiles, ATableIsLinkedFromAWalFileWhereItCannotBeWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "the places need root";
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        const std::string source = dir.File(std::string("l") + place.name[3]);
        fs::create_directories(source);
        const std::string data = source + "/data.db";
        testsupport::InChild([&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(data.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE People (Id INTEGER PRIMARY KEY);"
                         "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 500) "
                         "INSERT INTO People SELECT k FROM n;",
                         nullptr, nullptr, nullptr);
            ::_exit(0);  // the rows stay in the log
            return 0;
        });
        ASSERT_GT(fs::file_size(data + "-wal"), 0u);
        fs::remove(data + "-shm");
        fs::permissions(data, fs::perms(0644));
        fs::permissions(data + "-wal", fs::perms(0644));
        const std::string view = View(std::string("lv") + place.name[3]);
        const std::string seen = At(place, source, view, [&](const std::string& folder) -> std::string {
            try {
                const std::string opened = Count(*dao::DBEngine::OpenDatabase(folder + "/data.db", false, true), "People");
                const std::string linking = tmp + "/linking-" + std::to_string(::getpid()) + ".txp";
                auto project = dao::DBEngine::CreateDatabase(linking, dao::dbLangGeneral);
                project->TableDefs().Append(
                    project->CreateTableDef("Linked", 0, "People", ";DATABASE=" + folder + "/data.db"));
                const std::string linked = Count(*project, "Linked");
                project->Close();
                return opened + " " + linked + " " + Count(*dao::DBEngine::OpenDatabase(linking, false, true),
                                                           "Linked");
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        fs::permissions(source, fs::perms(0755));
        if (seen.rfind("skip: ", 0) == 0) std::cout << seen << "\n";
        else EXPECT_EQ(seen, "500 500 500");
        EXPECT_FALSE(fs::exists(data + "-shm")) << "nothing is made beside the file";
    }
}

// The copy does not fit in the temporary folder: the disk is full, and the
// folder is named; the half copy is removed.
TEST_F(DaoTempFiles, ACopyThatDoesNotFitSaysTheDiskIsFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk and a bind mount need root";
    const std::string project = Project("large", 20000);
    const std::string source = fs::path(project).parent_path().string(), view = View("largev");
    const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
        if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip: no tmpfs";
        try {
            dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
            return "opened";
        } catch (const dao::DaoError& e) {
            return ErrorText(e) + " left: " + Joined(Entries(tmp));
        }
    });
    if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
    EXPECT_EQ(seen.rfind("error 3035: ", 0), 0u) << seen;
    EXPECT_NE(seen.find("the temporary folder '" + tmp + "'"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.find(" left: ")), " left: ") << seen;
}

// A named pipe where the layer would find a log, its index, a journal or the
// lock file: the open is refused without waiting, and everything beside the
// file is as it was.
TEST_F(DaoTempFiles, APipeBesideAFileIsLeftAsItWas) {
    const std::string project = Project("pipes");
    for (const char* suffix : {"-wal", "-shm", "-journal", ".lck"}) {
        SCOPED_TRACE(suffix);
        const std::string pipe = project + suffix;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        for (const bool readOnly : {true, false}) {
            const std::string seen = InChildText([&]() -> std::string {
                try {
                    return Count(*dao::DBEngine::OpenDatabase(project, false, readOnly));
                } catch (const dao::DaoError& e) {
                    return "refused";
                }
            }, 10);
            EXPECT_EQ(seen, "refused") << (readOnly ? "read" : "written");
            EXPECT_EQ(Joined(Entries(fs::path(project).parent_path().string(), "p.txp")), "p.txp p.txp" + std::string(suffix))
                << (readOnly ? "read" : "written");
            EXPECT_TRUE(fs::is_fifo(pipe));
        }
        fs::remove(pipe);
    }
    EXPECT_EQ(Count(*dao::DBEngine::OpenDatabase(project, false, false)), "10");
}

// The last connection to a file in WAL mode to close removes the log, then
// the log's index: a reader that may not write meets the index alone for a
// moment, made or not yet filled. The file alone is the database then, and is
// read as such.
TEST_F(DaoTempFiles, AnIndexWithoutALogIsReadAsTheFileAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "the places need root";
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        const std::string project = Project(std::string("i") + place.name[3]);
        std::string index;
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "SELECT count(*) FROM T", nullptr, nullptr, nullptr);
            std::ifstream in(project + "-shm", std::ios::binary);
            index.assign(std::istreambuf_iterator<char>(in), {});
            sqlite3_close(db);
        }
        ASSERT_FALSE(index.empty());
        ASSERT_FALSE(fs::exists(project + "-wal"));
        const std::string source = fs::path(project).parent_path().string(), view = View(std::string("iv") + place.name[3]);
        for (const bool filled : {false, true}) {
            SCOPED_TRACE(filled ? "filled" : "not filled yet");
            std::ofstream(project + "-shm", std::ios::binary) << (filled ? index : "");
            const std::string seen = At(place, source, view, [&](const std::string& folder) -> std::string {
                try {
                    return Count(*dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true));
                } catch (const dao::DaoError& e) {
                    return ErrorText(e);
                }
            });
            fs::permissions(source, fs::perms(0755));
            if (seen.rfind("skip: ", 0) == 0) std::cout << seen << "\n";
            else EXPECT_EQ(seen, "10");
            EXPECT_FALSE(fs::exists(project + "-wal"));
        }
    }
}

// While a reader holds its copy, its folder in the temporary folder is moved
// aside and a link to a folder of root's own put in its place, as another user
// could where the folder is not sticky. Closing removes the copy where it is,
// through the folder held, and nothing through the link.
TEST_F(DaoTempFiles, AFolderReplacedByALinkLosesNothingThroughIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const std::string project = Project("swapped");
    const std::string source = fs::path(project).parent_path().string(), view = View("swappedv");
    const std::string victim = dir.File("victim");
    fs::create_directories(victim);
    fs::permissions(victim, fs::perms(0700));
    for (const char* f : {"1.db", "1.db-wal", "1.db-shm", "1.db-journal"}) std::ofstream(victim + "/" + f) << "root's";
    const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
        try {
            auto db = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
            const std::string count = Count(*db);
            std::string moved;
            for (const auto& e : fs::directory_iterator(tmp))
                if (e.path().filename().string().rfind("tessary-read-", 0) == 0) moved = e.path().string();
            if (moved.empty()) return "no copy's folder in " + tmp;
            fs::rename(moved, tmp + "/aside");
            fs::create_directory_symlink(victim, moved);
            db->Close();
            return count + ", aside: " + Joined(Entries(tmp + "/aside", ""));
        } catch (const dao::DaoError& e) {
            return ErrorText(e);
        }
    });
    if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
    EXPECT_EQ(seen.substr(0, seen.find(", aside: ")), "10");
    EXPECT_EQ(Joined(Entries(victim, "")), "1.db 1.db-journal 1.db-shm 1.db-wal") << seen;
}

// The temporary folder cannot serve: another user may not write in it, it is
// on a read-only mount, or others may rename in it (not sticky) and no folder
// of the user's stands in. The refusal names the temporary folder and says
// what to do, and the project is not blamed. A folder of the user's own stands
// in where one is set.
TEST_F(DaoTempFiles, ATemporaryFolderThatCannotServeIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "the places need root";
    const std::string project = Project("refused");
    const std::string source = fs::path(project).parent_path().string(), view = View("refusedv");
    struct Case {
        const char* what;
        mode_t mode;
        bool readOnlyMount;
        const char* expected;
    } cases[] = {
        {"not writable", 0555, false, "(Permission denied). Set TMPDIR to a folder you may write to."},
        {"read-only", 01777, true, "(Read-only file system). Set TMPDIR to a folder you may write to."},
        {"open to others", 0777, false, "others may rename what is in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(tmp.c_str(), c.mode);
        const std::string seen = InChildText([&]() -> std::string {
            std::string why = testsupport::BindReadOnly(source, view);
            if (why.empty() && c.readOnlyMount && ::mount(tmp.c_str(), tmp.c_str(), nullptr, MS_BIND, nullptr) == 0)
                ::mount(nullptr, tmp.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
            if (why.empty() && !c.readOnlyMount && c.mode != 0777) why = testsupport::BecomeNobody();
            if (!why.empty()) return "skip: " + why;
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TESSARY_CACHE", tmp.c_str(), 1);  // no stand-in of the user's
            try {
                return Count(*dao::DBEngine::OpenDatabase(view + "/p.txp", false, true));
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
        EXPECT_EQ(seen.rfind("error 75: ", 0), 0u) << seen;
        EXPECT_NE(seen.find("the temporary folder '" + tmp + "'"), std::string::npos) << seen;
        EXPECT_NE(seen.find(c.expected), std::string::npos) << seen;
        EXPECT_EQ(seen.find("p.txp"), std::string::npos) << "the project is not blamed: " << seen;
    }
    // The user's runtime folder stands in for one others may rename in.
    ::chmod(tmp.c_str(), 0777);
    const std::string run = dir.File("run");
    fs::create_directories(run);
    fs::permissions(run, fs::perms(0700));
    const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        auto db = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
        const std::string during = Count(*db) + " in " + Copies(Entries(run));
        db->Close();
        return during + ", left: " + Joined(Entries(run, "")) + Joined(Entries(tmp, ""));
    });
    EXPECT_EQ(seen, "10 in 1, left: ");
}

// A temporary folder of a long path: its copies are reached through the
// folder held, as short names, up to the system's limit for the folder's own path.
TEST_F(DaoTempFiles, ALongTemporaryFolderWorks) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const std::string project = Project("long");
    const std::string source = fs::path(project).parent_path().string(), view = View("longv");
    for (const size_t length : {470, 490, 520, 1016, 1769, 4000}) {
        SCOPED_TRACE(length);
        std::string deep = tmp;
        while (length - deep.size() > 201) deep += "/" + std::string(200, 'd');
        deep += "/" + std::string(length - deep.size() - 1, 'e');
        ASSERT_EQ(deep.size(), length);
        fs::create_directories(deep);
        const std::string seen = At(Places()[0], source, view, [&](const std::string& folder) -> std::string {
            ::setenv("TMPDIR", deep.c_str(), 1);
            try {
                auto db = dao::DBEngine::OpenDatabase(folder + "/p.txp", false, true);
                const std::string during = Count(*db) + " in " + Copies(Entries(deep));
                db->Close();
                return during + ", left: " + Joined(Entries(deep, ""));
            } catch (const dao::DaoError& e) {
                return ErrorText(e);
            }
        });
        if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
        EXPECT_EQ(seen, "10 in 1, left: ");
        fs::remove_all(tmp + "/" + deep.substr(tmp.size() + 1, deep.find('/', tmp.size() + 1) - tmp.size() - 1));
    }
}

// Another user's lock file, which this one may only read: a holder takes its
// lock on it all the same, so that the file's holders are known without the
// lock on the database file (which network file systems go without).
TEST_F(DaoTempFiles, ALockFileThatMayOnlyBeReadIsLockedAllTheSame) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user needs root";
    const std::string project = Project("shared");
    const std::string folder = fs::path(project).parent_path().string(), lock = project + ".lck";
    ::chmod(folder.c_str(), 01777);
    std::ofstream(lock) << "";
    ::chmod(lock.c_str(), 0644);
    std::string seen;
    const pid_t holder = Holder(testsupport::BecomeNobody, project, &seen);
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(seen, "10");
    EXPECT_FALSE(free) << "the holder took no lock on the lock file";
}
