// Text import onto a disk that fills up: an error that names the cause, never
// "successful" over a damaged file, and an existing database left as it was.
#include "TextImport.h"

#include "CProject.h"
#include "MdbUtils.h"
#include "dao/dao.h"

#include "AppServicesTesting.h"
#include "IntegrityCheck.h"
#include "OldFolding.h"
#include "ShellOutput.h"
#include "SmallDisk.h"
#include "TempDir.h"

#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRows(const std::string& path, int rows) {
    std::ofstream out(path, std::ios::binary);
    out << "a,b,c\n";
    for (int i = 0; i < rows; ++i) out << i << ',' << i << ".5," << "t" << i % 97 << '\n';
}

std::vector<std::string> Hidden(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.' && name != ".filler") out.push_back(name);
    }
    return out;
}

}  // namespace

TEST(ImportFullDisk, NoSuccessOverADamagedFileAndTheOldFileStays) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing a database" : "new database");
        testsupport::SmallDisk disk(1 << 20);
        if (!disk.Ready()) GTEST_SKIP() << disk.Why();
        const std::string csv = disk.File("big.csv");
        WriteRows(csv, 20000);
        const std::string db = MdbUtils::ImportDatabasePath(csv);
        std::string old;
        if (replace) {
            std::ofstream(disk.File("small.csv")) << "a\n1\n";
            ui::ScopedRecorder quiet;
            ASSERT_TRUE(MdbUtils::LoadTextFile(disk.File("small.csv")));
            std::filesystem::rename(disk.File("small.mdb"), db);
            old = ReadAll(db);
        }
        ui::ScopedRecorder dialogs;
        if (replace) dialogs.answers.push_back(ui::Answer::Yes);
        app::ScopedFakeShell shell;
        const bool done = MdbUtils::LoadTextFile(csv);
        std::filesystem::remove(csv);  // room for the check's own files
        if (done) {
            // Whatever says success must be a sound file with every row.
            EXPECT_EQ(testsupport::IntegrityCheck(db), "ok");
            continue;
        }
        ASSERT_FALSE(dialogs.Messages().empty());
        const auto& box = dialogs.Messages().back();
        EXPECT_EQ(box.title.toStdString(), "LoadTextFile");
        EXPECT_EQ(box.text.toStdString(),
                  "Error: 3035. \nSystem resource exceeded (disk full): no space left on the device for '" + db +
                      (replace ? "'. It is left as it was." : "'. It was not made."));
        // An earlier import's "successful" is cleared, and nothing else is said there.
        EXPECT_EQ(shell.status.texts, QStringList{QString()});
        if (replace) EXPECT_EQ(ReadAll(db), old);
        else EXPECT_FALSE(std::filesystem::exists(db));
        EXPECT_TRUE(Hidden(disk.Path()).empty()) << Hidden(disk.Path()).front();
    }
}

// A database that cannot be opened for lack of room is named in the box, as the
// person knows it.
TEST(ImportFullDisk, ADataSourceThatCannotOpenForLackOfRoomIsNamed) {
    testsupport::SmallDisk disk(1 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.File("data.mdb");
    dao::DBEngine::CreateDatabase(path, dao::dbLangGeneral)->Close();
    const std::string old = ReadAll(path);
    disk.LeaveFree(0);
    ui::ScopedRecorder dialogs;
    EXPECT_EQ(MdbUtils::OpenDataSource(path, false), nullptr);
    disk.Unfill();
    const auto m = dialogs.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].title.toStdString(), "Open Database (3035)");
    EXPECT_NE(m[0].text.toStdString().find("'" + path + "' cannot be opened; it is not changed."), std::string::npos)
        << m[0].text.toStdString();
    EXPECT_TRUE(ReadAll(path) == old);
}

// A project file made again over an existing one on a disk that fills up:
// made whole with its settings, or one box saying the disk is full, and the
// existing file as it was.
TEST(ProjectCreateFullDisk, MadeWholeOrTheOldFileStays) {
    int failures = 0;
    for (const size_t free : {0u, 4u << 10, 8u << 10, 24u << 10, 64u << 10}) {
        SCOPED_TRACE(std::to_string(free >> 10) + " KB free");
        testsupport::SmallDisk disk(1 << 20);
        if (!disk.Ready()) GTEST_SKIP() << disk.Why();
        const std::string path = disk.File("p.txp");
        {
            CProject old;
            ui::ScopedRecorder quiet;
            old.SetFileName(path);
            old.SaveConfig("Kept", "old");
            ASSERT_TRUE(old.Create());
            old.CloseProject();
        }
        const std::string before = ReadAll(path);
        disk.LeaveFree(free);
        ui::ScopedRecorder dialogs;
        CProject p;
        p.SetFileName(path);
        const bool made = p.Create();
        p.CloseProject();
        disk.Unfill();
        if (made) {
            EXPECT_TRUE(dialogs.Messages().empty());
            EXPECT_EQ(testsupport::IntegrityCheck(path), "ok");
            EXPECT_EQ(p.GetConfig("ProjectType"), "Tessary");
            EXPECT_EQ(p.GetConfig("Kept", "<none>"), "<none>");
            continue;
        }
        ++failures;
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text.toStdString(),
                  "Project file: " + path +
                      " cannot be used: the disk is full (no space left on the device).  The file is not changed; "
                      "free some space and try again.");
        EXPECT_TRUE(ReadAll(path) == before) << "the old project changed";
        EXPECT_TRUE(Hidden(disk.Path()).empty()) << Hidden(disk.Path()).front();
    }
    EXPECT_GT(failures, 0);  // the sizes are chosen so that the disk does fill up
}

// A project read through a copy whose settings' index is rebuilt there: a sort
// the database engine spills to its own temporary folder, full, is that
// folder's, named with the variable that moves it (SQLITE_TMPDIR when set,
// else TMPDIR), not the folder the copy is in, which has room; the copy's own
// folder full is that one's. With neither variable set the copy goes to /tmp
// and the engine's files to /var/tmp. The engine reads both variables once, as
// it starts, so each case runs in this program started afresh, in a mount
// namespace of its own where the full folder is a small tmpfs.
TEST(ReadCopyFullDisk, TheFolderWithoutRoomIsNamed) {
    if (const char* path = std::getenv("TESSARY_REBUILD_PROJECT")) {
        try {
            CProject::OpenToRead(path, false);
            std::cout << "<<none>>" << std::endl;
        } catch (const dao::DaoError& e) {
            std::cout << "<<" << e.Number() << " " << e.Description() << ">>" << std::endl;
        }
        std::_Exit(0);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a full folder is a tmpfs mounted in a namespace of its own, which needs root";
    if (testsupport::Shell("unshare -m sh -c 'mount -t tmpfs tmpfs /var/tmp && echo mounted' 2>&1") != "mounted\n")
        GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace of its own";
    testsupport::TempDir dir;
    const std::string path = dir.File("p.txp");
    {
        ui::ScopedRecorder quiet;
        CProject p;
        p.SetFileName(path);
        ASSERT_TRUE(p.Create());
        p.CloseProject();
    }
    // Settings enough that rebuilding their index spills its sort to disk,
    // indexed in an order another build wrote.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    testsupport::UseReversedNocase(raw);
    ASSERT_EQ(sqlite3_exec(raw,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO Config SELECT '_Note' || i || printf('%.200c', 'x'), 'x' FROM n; REINDEX;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string roomy = dir.File("roomy"), full = dir.File("full");
    std::filesystem::create_directory(roomy);
    std::filesystem::create_directory(full);
    const auto engines = [](const std::string& folder, const char* variable) {
        return "System resource exceeded (disk full): no space left on the device for the database engine's "
               "temporary files in the temporary folder '" +
               folder + "'. Free some space on the disk of the temporary folder, or set " + variable +
               " to a folder on another disk.";
    };
    struct Case {
        const char* what;
        std::string variables;
        std::string mounted;  // where the full tmpfs is
        std::string error;
    };
    for (const Case& c : {
             Case{"neither variable set", "-u TMPDIR -u SQLITE_TMPDIR", "/var/tmp", engines("/var/tmp", "TMPDIR")},
             Case{"SQLITE_TMPDIR set", "SQLITE_TMPDIR='" + full + "' TMPDIR='" + roomy + "'", full,
                  engines(full, "SQLITE_TMPDIR")},
             Case{"the copy's folder full", "SQLITE_TMPDIR='" + roomy + "' TMPDIR='" + full + "'", full,
                  "System resource exceeded (disk full): no space left on the device for the copy of '" + path +
                      "' in the temporary folder '" + full +
                      "'. Free some space on the disk of the temporary folder, or set TMPDIR to a folder on another "
                      "disk."},
         }) {
        SCOPED_TRACE(c.what);
        const std::string out = testsupport::Shell(
            "unshare -m sh -c \"mount -t tmpfs -o size=256k tmpfs '" + c.mounted + "' && cat /dev/zero > '" +
            c.mounted + "/.filler' 2>/dev/null; env " + c.variables + " TESSARY_REBUILD_PROJECT='" + path + "' '" +
            self + "' --gtest_filter=ReadCopyFullDisk.TheFolderWithoutRoomIsNamed\"");
        const size_t from = out.find("<<"), to = out.rfind(">>");
        EXPECT_EQ(from == std::string::npos || to == std::string::npos ? out : out.substr(from + 2, to - from - 2),
                  "3035 " + c.error);
    }
}
