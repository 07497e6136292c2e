// The names the program's clean-ups meet in folders others share, generated:
// every form the program makes there and the names beside them (a prefix
// alone, other text after it, the number of a process that runs, of one that
// ended, of none here, a mkdtemp suffix too short or too long), as files,
// folders holding a person's files, links to files and to folders, named
// pipes; another user's and the user's own. The program opens and closes what
// makes and cleans its files (a file in WAL mode read through a copy on a
// read-only mount, an Access link, an ODBC link, a file written whole beside
// them), and a listing of inode, owner, mode and contents taken before and
// after shows that nothing but its own leftovers changed.
//
// TESSARY_NAMES_SEED=<n> runs another seed; scripts/own-names-seeds.sh runs many.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "Confined.h"
#include "file/SafeFile.h"
#include "fixture.h"

using namespace daotest;
using testsupport::InChildText;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const timespec kBeforeBoot[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001

// path (relative to root) -> inode, owner, mode and contents (a link's target).
std::map<std::string, std::string> Listing(const std::string& root) {
    std::map<std::string, std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        const std::string path = root + (rel.empty() ? "" : "/" + rel);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string what = std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            what += " " + std::to_string(std::hash<std::string>()({std::istreambuf_iterator<char>(in), {}}));
        } else if (S_ISLNK(st.st_mode)) {
            what += " -> " + fs::read_symlink(path).string();
        }
        if (!rel.empty()) out[rel] = what;
        if (S_ISDIR(st.st_mode)) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(path, ec))
                walk((rel.empty() ? "" : rel + "/") + e.path().filename().string());
        }
    };
    walk("");
    return out;
}

struct Plant {
    std::string name;
    enum Kind { File, Folder, LinkToFile, LinkToFolder, Pipe } kind;
    bool nobody;  // planted by another user
    bool aged;    // last written before the system started
    bool ours;    // a true leftover of the program's: it may go
};

// A planted set: the exact forms and every near miss, in every kind and owner.
std::vector<Plant> Generate(unsigned seed, pid_t dead) {
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // Letters as mkdtemp picks them, a letter first so that no run of them is a number.
    const auto letters = [&](size_t n) {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s = "Q";
        while (s.size() < n) s += kLetters[random() % (sizeof kLetters - 1)];
        return s;
    };
    const std::vector<std::string> pids = {std::to_string(::getpid()), "1", std::to_string(dead), "4194000", "0"};
    const std::vector<std::string> stems = {"tessary-read", "tessary-settings", "odbc"};
    const std::vector<std::string> companions = {"", "-wal", "-shm", "-journal", ".lck"};
    // Point 1's names, as a person keeps them beside the program's.
    std::vector<Plant> plants = {{"tessary-read-notes.txt", Plant::File, false, true, false},
                                 {"tessary-read-me", Plant::Folder, false, true, false},
                                 {"tessary-settings-backup", Plant::Folder, false, true, false}};
    std::set<std::string> taken = {"tessary-read-notes.txt", "tessary-read-me", "tessary-settings-backup"};
    for (int i = 0; i < 160; ++i) {
        const std::string stem = pick(stems), pid = pick(pids), ext = stem == "tessary-settings" ? ".txp" : ".db";
        std::string name;
        bool exactFolder = false, exactFile = false;
        switch (random() % 12) {
        case 0: name = stem + "-" + pid + "-" + letters(6), exactFolder = true; break;
        case 1: name = stem + "-" + pid + "-" + std::to_string(random() % 9 + 1) + ext + pick(companions), exactFile = true; break;
        case 2: name = stem + "-"; break;
        case 3: name = stem + "-" + pick({"notes.txt", "me", "backup", "x", pid}); break;
        case 4: name = stem + "-" + pid + "-" + letters(random() % 2 ? 5 : 7); break;
        case 5: name = stem + "_" + pid + "_" + letters(6); break;
        case 6: name = stem + "-" + pid + "-" + letters(6) + pick({".bak", "~", ".db"}); break;
        case 7: name = "0123456789abcdef.db.tmp." + pid, exactFile = true; break;
        case 8: name = ".out.txt." + letters(6), exactFolder = exactFile = true; break;
        case 9: name = ".out.txt.importing-" + pid + "-" + std::to_string(random() % 3) + pick(companions), exactFile = true; break;
        case 10: name = ".out.txt." + letters(random() % 2 ? 5 : 7); break;
        default: name = pick({"tessary-read", "odbc", ".out.txt", "0123456789ABCDEF.db.tmp.1", "odbc-" + pid + "-1.dbx"}); break;
        }
        if (!taken.insert(name).second) continue;
        Plant p{name, Plant::Kind(random() % 5), random() % 3 != 0, random() % 2 == 0, false};
        // The program's own dead leftovers: the user's, of the exact form, and
        // (a file) from before the system started or (a folder) holding only its files.
        p.ours = !p.nobody && ((exactFile && p.kind == Plant::File && p.aged) ||
                               (exactFolder && p.kind == Plant::Folder && random() % 2 == 0));
        plants.push_back(p);
    }
    return plants;
}

// Makes p in folder; victims are what links lead to.
void Make(const std::string& folder, const Plant& p, const std::string& victimFile, const std::string& victimFolder) {
    const std::string path = folder + "/" + p.name;
    switch (p.kind) {
    case Plant::File: std::ofstream(path) << "kept by " << p.name; break;
    case Plant::LinkToFile: fs::create_symlink(victimFile, path); break;
    case Plant::LinkToFolder: fs::create_symlink(victimFolder, path); break;
    case Plant::Pipe: ::mkfifo(path.c_str(), 0644); break;
    case Plant::Folder:
        // The program's folders are 0700 and hold its files alone; a person's hold theirs.
        ::mkdir(path.c_str(), p.ours ? 0700 : 0755);
        if (p.ours) {
            const std::string inside = p.name[0] == '.' ? "out.txt" : p.name.rfind("tessary-settings", 0) == 0 ? "1.txp" : "1.db";
            std::ofstream(path + "/" + inside) << "copy";
        } else {
            std::ofstream(path + "/report.txt") << "report";
            std::ofstream(path + "/data.csv") << "1,2";
            ::mkdir((path + "/sub").c_str(), 0755);
            std::ofstream(path + "/sub/project-copy.txp") << "copy";
        }
        break;
    }
    if (p.aged) ::utimensat(AT_FDCWD, path.c_str(), kBeforeBoot, AT_SYMLINK_NOFOLLOW);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

class OwnNames : public ::testing::Test {
protected:
    TempDir dir;
    std::string project, data, view, mdb, victimFile, victimFolder;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another user and a read-only mount need root";
        fs::permissions(dir.Path(), fs::perms(0755));
        data = dir.File("data");
        view = dir.File("view");
        fs::create_directories(data);
        fs::create_directories(view);
        // A project in WAL mode closed whole, linking an Access file and an ODBC source.
        project = data + "/p.txp";
        mdb = data + "/nwind.mdb";
        const char* src = std::getenv("TESSARY_SOURCE_DIR");
        fs::copy_file(std::string(src ? src : ".") + "/tests/data/access/nwind.mdb", mdb);
        const std::string odbcSource = data + "/source.db";
        {
            auto db = dao::DBEngine::CreateDatabase(odbcSource, dao::dbLangGeneral);
            db->Execute("CREATE TABLE People (Id LONG PRIMARY KEY)");
            db->Execute("INSERT INTO People VALUES (1)");
        }
        auto db = dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral);
        db->Execute("CREATE TABLE T (K LONG)");
        db->Execute("INSERT INTO T VALUES (1)");
        db->TableDefs().Append(db->CreateTableDef("Access", 0, "Customers", ";DATABASE=" + mdb));
        db->TableDefs().Append(db->CreateTableDef(
            "Odbc", 0, "People", "ODBC;Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" + odbcSource));
        db->Close();
        // Root's own, where planted links lead.
        victimFolder = dir.File("victim");
        fs::create_directories(victimFolder);
        fs::permissions(victimFolder, fs::perms(0700));
        for (const char* f : {"1.db", "1.db-wal", "1.db-shm", "1.db-journal", "out.txt"})
            std::ofstream(victimFolder + "/" + f) << "root's";
        victimFile = dir.File("victim.txt");
        std::ofstream(victimFile) << "root's";
        fs::permissions(victimFile, fs::perms(0600));
    }

    static void Environment(const std::string& shared, const std::string& run) {
        ::setenv("TMPDIR", shared.c_str(), 1);
        ::setenv("TESSARY_CACHE", shared.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }

    // Opens and closes in a child as root, with shared as the temporary and
    // cache folder and run as the runtime folder. What it read, or its error.
    std::string Run(const std::string& shared, const std::string& run) {
        return InChildText([&]() -> std::string {
            const std::string why = testsupport::BindReadOnly(data, view);
            if (!why.empty()) return "skip: " + why;
            Environment(shared, run);
            std::string seen;
            try {
                auto db = dao::DBEngine::OpenDatabase(view + "/p.txp", false, true);
                seen = db->OpenRecordset("SELECT Count(*) FROM T", dao::RecordsetType::Snapshot)->Fields(0).AsString();
                for (const char* link : {"Access", "Odbc"}) {
                    const long n = ErrorOf([&] { db->OpenRecordset(std::string("SELECT Count(*) FROM ") + link); });
                    seen += std::string(" ") + link + (n == 0 ? " read" : " error " + std::to_string(n));
                }
                db->Close();
                file::SafeFile made(shared + "/out.txt");
                made.Write("out", 3);
                made.Commit();
            } catch (const std::exception& e) {
                seen += std::string(" threw: ") + e.what();
            }
            return seen;
        }, 120);
    }
};

}  // namespace

// In a sticky folder, as /tmp is, and in one anyone may rename in (which the
// program then does not use for its folders, and where it still cleans and
// writes a file the person names).
TEST_F(OwnNames, NothingButTheProgramsOwnLeftoversChanges) {
    const char* given = std::getenv("TESSARY_NAMES_SEED");
    const unsigned seed = given ? unsigned(std::strtoul(given, nullptr, 10)) : 20261213u;
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::vector<Plant> plants = Generate(seed, dead);
    for (const mode_t shared : {01777, 0777}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", shared folder mode " + std::to_string(shared));
        const std::string folder = dir.File(shared == 01777 ? "sticky" : "open"), run = folder + "-run";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), shared);
        fs::create_directories(run);
        ::chmod(run.c_str(), 0700);
        const std::string planted = InChildText([&]() -> std::string {
            const std::string why = testsupport::BecomeNobody();
            if (!why.empty()) return why;
            for (const Plant& p : plants)
                if (p.nobody) Make(folder, p, victimFile, victimFolder);
            return "planted";
        });
        ASSERT_EQ(planted, "planted");
        for (const Plant& p : plants)
            if (!p.nobody) Make(folder, p, victimFile, victimFolder);
        const auto before = Listing(folder), victims = Listing(victimFolder);
        // A reader that runs holds its folder; one killed left its own (in
        // the runtime folder where the shared one is not used).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::vector<pid_t> readers;
        // Ended however the test ends.
        struct Reaper {
            std::vector<pid_t>& pids;
            ~Reaper() {
                for (pid_t pid : pids) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } reaper{readers};
        for (int i = 0; i < 2; ++i) {
            const pid_t reader = ::fork();
            if (reader == 0) {
                Environment(folder, run);
                std::shared_ptr<dao::Database> db;
                if (testsupport::BindReadOnly(data, view).empty()) {
                    db = dao::DBEngine::OpenDatabase(view + "/p.txp", false, true);
                    for (const char* link : {"Access", "Odbc"})
                        ErrorOf([&] { db->OpenRecordset(std::string("SELECT Count(*) FROM ") + link); });
                }
                (void)!::write(ready[1], "r", 1);
                ::pause();
                ::_exit(0);
            }
            char c;
            ASSERT_EQ(::read(ready[0], &c, 1), 1);
            readers.push_back(reader);
        }
        ::close(ready[0]);
        ::close(ready[1]);
        ::kill(readers[1], SIGKILL);
        ::waitpid(readers[1], nullptr, 0);
        const pid_t killed = readers[1], running = readers[0];
        readers.pop_back();
        const auto readerOf = [&](const std::string& name, pid_t reader) {
            const std::string number = "-" + std::to_string(reader) + "-";
            return (name.rfind("tessary-read" + number, 0) == 0 || name.rfind("odbc" + number, 0) == 0);
        };
        const auto readersFolder = shared == 01777 ? folder : run;
        const auto held = Listing(readersFolder);
        size_t readersFiles = 0;
        for (const auto& [name, what] : held) readersFiles += readerOf(name, running) || readerOf(name, killed);
        ASSERT_GE(readersFiles, shared == 01777 ? 8u : 4u) << "each reader's folders, copies and lock files";

        const std::string seen = Run(folder, run);
        if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
        // The cache folder is the shared one: not used where others may rename in it.
        EXPECT_EQ(seen, shared == 01777 ? "1 Access read Odbc read" : "1 Access error 3051 Odbc error 3051");

        const auto after = Listing(folder);
        std::vector<std::string> changed, made;
        for (const auto& [name, what] : before) {
            const std::string top = name.substr(0, name.find('/'));
            bool ours = false;
            for (const Plant& p : plants) ours = ours || (p.name == top && p.ours);
            auto it = after.find(name);
            if (it == after.end() ? !ours : it->second != what) changed.push_back(name);
        }
        for (const auto& [name, what] : after)
            if (!before.count(name) && name != "out.txt" && name.find(".db") != 16 && !readerOf(name, running))
                made.push_back(name);
        EXPECT_EQ(Joined(changed), "") << "changed or removed, not the program's own";
        EXPECT_EQ(Joined(made), "") << "left by the program";
        EXPECT_EQ(Listing(victimFolder), victims);
        std::ifstream in(victimFile);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's");
        // The program's own leftovers went where it cleaned: the killed
        // reader's folder, and in the folder it used those planted as its.
        const auto heldAfter = Listing(readersFolder);
        for (const auto& [name, what] : held) {
            if (readerOf(name, running)) {
                EXPECT_TRUE(heldAfter.count(name) && heldAfter.at(name) == what) << name;
            }
            if (readerOf(name, killed)) {
                EXPECT_FALSE(heldAfter.count(name)) << "the killed reader's " << name;
            }
        }
        for (const Plant& p : plants) {
            if (p.ours && shared == 01777) {
                EXPECT_FALSE(after.count(p.name)) << "the program's own leftover " << p.name;
            }
        }
    }
}
