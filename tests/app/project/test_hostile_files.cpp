// Hostile files and killed processes around the import and the project file:
// held and half-written databases, killed imports, FIFOs, reserved names, and
// files that are not projects.
#include "COwnTable.h"
#include "CProject.h"
#include "TextImport.h"

#include "AppServicesTesting.h"
#include "InChild.h"
#include "IntegrityCheck.h"

#include "dao/dao.h"
#include "RecordingHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

namespace {

// Reads every byte through the stream buffer, so the before and after comparisons below catch any
// change to a file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using testsupport::IntegrityCheck;

using testsupport::InChild;

// Each test gets a fresh temporary folder, a recorder that captures boxes and hands out queued
// answers, and a fake shell whose status texts the tests inspect.
class HostileFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ui::ScopedRecorder dialogs;
    app::ScopedFakeShell shell;

    // Every path is built inside the temporary folder, so Files() sees whatever the code under
    // test leaves beside its target.
    std::string File(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
    // Truncates first, so a name reused within a test holds only the new bytes; returns the full
    // path for passing on.
    std::string Write(const char* name, const std::string& bytes) {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out << bytes;
        return File(name);
    }
    // Hidden and system files are listed too, so a leftover hidden temporary or log beside the
    // target shows up; folders are not listed.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            out.push_back(e.toStdString());
        return out;
    }
    // Title and text are joined with '|' so one comparison checks both, e.g. "LoadTextFile|Error:
    // 3045. \n...".
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.Messages()) out.push_back((m.title + "|" + m.text).toStdString());
        return out;
    }
    // Counts through a connection of its own, opened after the code under test has finished with
    // the file.
    static long Count(const std::string& path, const std::string& table) {
        auto db = dao::DBEngine::OpenDatabase(path, false, true);
        return db->OpenRecordset("SELECT Count(*) FROM " + table, dao::RecordsetType::Snapshot)->Fields(0).AsLong();
    }
};

}  // namespace

TEST_F(HostileFiles, ImportDoesNotReplaceADatabaseAnotherConnectionHolds) {
    const std::string csv = Write("data.csv", "a\n1\n2\n");
    const std::string mdb = MdbUtils::ImportDatabasePath(csv);
    {
        auto old = dao::DBEngine::CreateDatabase(mdb, dao::dbLangGeneral);
        old->Execute("CREATE TABLE data (a LONG)");
        old->Execute("INSERT INTO data VALUES (7)");
    }
    auto held = dao::DBEngine::OpenDatabase(mdb);
    // The queued Yes answers the box about replacing the existing database, which is why the error
    // is the second of two messages.
    dialogs.answers.push_back(ui::Answer::Yes);
    EXPECT_FALSE(MdbUtils::LoadTextFile(csv));
    const auto m = Messages();
    ASSERT_EQ(m.size(), 2u);
    // rfind with position 0 is a prefix test: the message must start with the title, '|' and error
    // 3045.
    EXPECT_EQ(m[1].rfind("LoadTextFile|Error: 3045. \n", 0), 0u) << m[1];
    EXPECT_EQ(shell.status.texts, QStringList{QString()});
    // The holder still reads its own data; no temporary is left.
    EXPECT_EQ(held->OpenRecordset("data", dao::RecordsetType::Snapshot)->Fields("a").AsLong(), 7);
    held->Close();
    held.reset();
    // Files() lists hidden entries too, so this equality proves nothing beside the two visible
    // files was left.
    EXPECT_EQ(Files(), (std::vector<std::string>{"data.csv", "data.mdb"}));

    // With the holder gone, the same import and answer succeed and the table holds the text file's
    // two rows.
    dialogs.Clear();
    dialogs.answers.push_back(ui::Answer::Yes);
    EXPECT_TRUE(MdbUtils::LoadTextFile(csv)) << Messages().back();
    EXPECT_EQ(Count(mdb, "data"), 2);
}

TEST_F(HostileFiles, ImportOverADatabaseWithALeftoverLogGivesASoundFile) {
    const std::string csv = Write("data.csv", "a,b\n1,x\n2,y\n3,z\n");
    const std::string mdb = MdbUtils::ImportDatabasePath(csv);
    // A program killed after committing into the old database leaves its log.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes 300 rows, signals, then waits in pause() with its connection still open, so
    // it dies holding the database.
    if (child == 0) {
        ::close(fds[0]);
        auto db = dao::DBEngine::CreateDatabase(mdb, dao::dbLangGeneral);
        db->Execute("CREATE TABLE data (a LONG, b TEXT(200))");
        for (int i = 0; i < 300; ++i) db->Execute("INSERT INTO data VALUES (" + std::to_string(i) + ", '" +
                                                  std::string(150, 'o') + "')");
        char c = 'x';
        // If the signal cannot be written the child exits; the parent's read then gets end of file
        // and the assertion fails instead of waiting.
        if (::write(fds[1], &c, 1) != 1) ::_exit(4);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    // The -wal file proves the killed program left its log for the import to meet.
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(mdb + "-wal")));

    dialogs.answers.push_back(ui::Answer::Yes);
    ASSERT_TRUE(MdbUtils::LoadTextFile(csv)) << Messages().back();
    // The replacement must pass the integrity check and hold the text file's three rows with three
    // fields, where the killed program's table had two columns.
    EXPECT_EQ(IntegrityCheck(mdb), "ok");
    EXPECT_EQ(Count(mdb, "data"), 3);
    auto db = dao::DBEngine::OpenDatabase(mdb, false, true);
    EXPECT_EQ(db->TableDefs()["data"].Fields().Count(), 3);
}

TEST_F(HostileFiles, KilledImportsLeaveNoTemporariesForTheNext) {
    std::string rows = "Id,A,Label\n";
    // 400000 rows keep the import writing long enough for it to be caught and killed midway.
    for (int i = 1; i <= 400000; ++i) rows += std::to_string(i) + "," + std::to_string(i % 97) + ".5,label\n";
    const std::string csv = Write("big.csv", rows);
    // Everything hidden beside the target, folders too.
    auto temporaries = [&] {
        std::set<std::string> names;
        for (const auto& f : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                        QDir::NoDotAndDotDot))
            if (f.startsWith(QLatin1Char('.'))) names.insert(f.toStdString());
        return names;
    };
    // As if left by a run before this process began.
    auto age = [&](const std::string& name) {
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};  // before the system started
        const std::string path = File(name.c_str());
        // Files inside a folder are aged one by one, since the folder's own times do not cover
        // them.
        for (const auto& inside : QDir(QString::fromStdString(path)).entryList(QDir::Files | QDir::Hidden))
            ::utimensat(AT_FDCWD, (path + "/" + inside.toStdString()).c_str(), past, 0);
        ::utimensat(AT_FDCWD, path.c_str(), past, AT_SYMLINK_NOFOLLOW);
    };
    // Hidden names present before a child starts, so own() reacts only to the folder that child
    // makes.
    std::set<std::string> seen;
    // Two imports run and are killed in turn; the second one starts while the first one's folder
    // is still there.
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MdbUtils::LoadTextFile(csv);
            ::_exit(0);
        }
        // Killed once its own temporary database is being written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // True once a hidden folder not seen before holds big.mdb, which means this child is
        // writing its temporary database.
        auto own = [&] {
            for (const auto& name : temporaries())
                if (!seen.count(name) && QFileInfo::exists(QString::fromStdString(File(name.c_str()) + "/big.mdb")))
                    return true;
            return false;
        };
        // Polls every 5 ms for at most 30 s; without this bound a child that never made its folder
        // would hang the test.
        while (!own() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const auto& name : temporaries()) seen.insert(name);
        // The short wait lets the child get further into its writing before SIGKILL arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // WIFSIGNALED tells a killed child from one whose import ran to its end, which would prove
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
    }
    // The second import, begun moments after the first was killed, removed
    // the first one's folder: it was no longer locked.
    const std::set<std::string> killed = temporaries();
    // Exactly one hidden entry is left, the second child's own folder.
    ASSERT_EQ(killed.size(), 1u);
    // An older program's temporary of a process that is gone, and look-alikes that are not the program's.
    const pid_t gone = ::fork();
    // A child that exits at once leaves a pid with no live process, used to name a temporary whose
    // owner is gone.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // Named after the dead pid in the ".big.mdb.importing-<pid>-<n>" form, with a -wal companion;
    // the notes file and the backup folder only look alike.
    const std::string old = ".big.mdb.importing-" + std::to_string(gone) + "-0";
    Write(old.c_str(), "x");
    Write((old + "-wal").c_str(), "x");
    Write(".big.mdb.importing-notes", "mine");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".big.mdb.backup")));
    Write(".big.mdb.backup/big.mdb", "mine");
    // Every hidden entry, the killed child's folder included, is aged so it looks left over from
    // before this process began.
    for (const auto& name : temporaries()) age(name);
    // Locked: another copy of the program is at work in it.
    const std::string fresh = ".big.mdb.Fresh1";
    ASSERT_EQ(::mkdir(File(fresh.c_str()).c_str(), 0700), 0);
    Write((fresh + "/big.mdb").c_str(), "x");
    // The folder is opened with O_DIRECTORY to get a descriptor for flock; the lock is held
    // through the import and released only after it.
    const int held = ::open(File(fresh.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The third import runs with the dead-pid temporary, the look-alikes and the locked folder all
    // present.
    ASSERT_TRUE(MdbUtils::LoadTextFile(csv)) << Messages().back();
    ::close(held);
    // The dead-pid temporary, its -wal and the killed child's folder are gone; the look-alikes and
    // the locked folder remain.
    EXPECT_EQ(temporaries(), (std::set<std::string>{".big.mdb.backup", ".big.mdb.importing-notes", fresh}));
    EXPECT_EQ(ReadAll(File(".big.mdb.backup/big.mdb")), "mine");
    // The import itself still completed with every row.
    EXPECT_EQ(Count(MdbUtils::ImportDatabasePath(csv), "big"), 400000);
}

TEST_F(HostileFiles, ATextFileNamedLikeTheLayersTablesIsRefused) {
    // Each name is refused with error 3125 in a single box.
    for (const char* name : {"MSysLinks.csv", "msysobjects.csv", "sqlite_master.csv"}) {
        dialogs.Clear();
        const std::string csv = Write(name, "a\n1\n");
        EXPECT_FALSE(MdbUtils::LoadTextFile(csv)) << name;
        const auto m = Messages();
        ASSERT_EQ(m.size(), 1u) << name;
        EXPECT_EQ(m[0].rfind("LoadTextFile|Error: 3125. \n", 0), 0u) << m[0];
        // With the text file removed, an empty folder proves no database or temporary was made.
        QFile::remove(QString::fromStdString(csv));
        EXPECT_TRUE(Files().empty()) << name;
    }
}

TEST_F(HostileFiles, FifosNeverBlockTheImportOrTheProject) {
    const std::string fifo = File("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer would make a plain open wait; the import must instead fail at once
    // with one box reporting error 75.
    EXPECT_EQ(InChild([&] {
                  ui::ScopedRecorder recorder;
                  const bool ok = MdbUtils::LoadTextFile(fifo);
                  return !ok && recorder.Messages().size() == 1 &&
                                 recorder.Messages()[0].text.startsWith(QStringLiteral("Error: 75. "))
                             ? 0
                             : 1;
              }),
              0);
    const std::string project = File("pipe.txp");
    ASSERT_EQ(::mkfifo(project.c_str(), 0600), 0);
    // Initialize on a FIFO must leave the project without a file name after exactly one box.
    EXPECT_EQ(InChild([&] {
                  ui::ScopedRecorder recorder;
                  CProject p;
                  p.Initialize(project);
                  return p.FileName().empty() && recorder.Messages().size() == 1 ? 0 : 1;
              }),
              0);
}

TEST_F(HostileFiles, RefusingAFileThatIsNotAProjectLeavesItUntouched) {
    const std::string path = File("other.txp");
    {
        // A valid SQLite file with a table of its own, never made by CProject.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE Notes (Id INTEGER PRIMARY KEY, Text TEXT); INSERT INTO Notes VALUES (1, 'x');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string before = ReadAll(path);
    // Taken before, so refusing the file is shown to leave no journal or temporary beside it.
    const auto filesBefore = Files();
    CProject p;
    p.Initialize(path);
    EXPECT_TRUE(p.FileName().empty());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Project Read Unsucessful|" + path + " is not a valid project."}));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Files(), filesBefore);

    // A real project is still opened, and one held by another connection refused.
    dialogs.Clear();
    const std::string real = File("real.txp");
    {
        CProject made;
        made.SetFileName(real);
        // The scope ends `made` before the project is opened again.
        made.Create();
    }
    CProject ok;
    ok.Initialize(real);
    EXPECT_EQ(ok.FileName(), real);
    // A second connection holding the file makes the next Initialize fail with one "Project Read
    // Failed" box.
    auto held = dao::DBEngine::OpenDatabase(real);
    CProject busy;
    busy.Initialize(real);
    EXPECT_TRUE(busy.FileName().empty());
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title.toStdString(), "Project Read Failed");
}

TEST_F(HostileFiles, ImportMessagesSayWhereAndWhat) {
    // A value too long names its row and field.
    std::string csv = Write("long.csv", "a,b\n1,x\n2," + std::string(300, 'y') + "\n");
    EXPECT_FALSE(MdbUtils::LoadTextFile(csv));
    auto m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rfind("LoadTextFile|Error: 3163. \n", 0), 0u) << m[0];
    EXPECT_NE(m[0].find("(row #2, field b)"), std::string::npos) << m[0];

    // Lines ended by a lone CR are lines.
    dialogs.Clear();
    // Lone CRs end the lines; the empty line between rows 1 and 2 is no row, and the last line
    // needs no ending, so three rows.
    csv = Write("mac.csv", "a,b\r1,x\r\r2,y\r3,z");
    ASSERT_TRUE(MdbUtils::LoadTextFile(csv)) << Messages().back();
    EXPECT_EQ(Count(MdbUtils::ImportDatabasePath(csv), "mac"), 3);
    auto db = dao::DBEngine::OpenDatabase(MdbUtils::ImportDatabasePath(csv), false, true);
    auto rs = db->OpenRecordset("SELECT b FROM mac ORDER BY a", dao::RecordsetType::Snapshot);
    EXPECT_EQ(rs->Fields(0).AsString(), "x");
    db->Close();

    // Too many columns: one clear message before anything is made.
    dialogs.Clear();
    std::string header, row;
    // 300 columns, c0 to c299, with a single row of 1s, e.g. "1,1,1,...".
    for (int i = 0; i < 300; ++i) {
        header += (i ? "," : "") + std::string("c") + std::to_string(i);
        row += (i ? ",1" : "1");
    }
    csv = Write("wide.csv", header + "\n" + row + "\n");
    EXPECT_FALSE(MdbUtils::LoadTextFile(csv));
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rfind("LoadTextFile|Error: 3190. \nToo many fields defined. The file has 300 fields", 0), 0u)
        << m[0];
    // Refused before the target database was made.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(MdbUtils::ImportDatabasePath(csv))));
}

// A link named like a table of the program's own (or like any local table)
// would take its writes into another file; a table of its own that lacks a
// column or computes on writes is damaged. Older layouts and triggers open.
TEST_F(HostileFiles, OwnTablesAreTheProjectsOwnAndComputeNothing) {
    const std::string other = File("other.db");
    dao::DBEngine::CreateDatabase(other, dao::dbLangGeneral)->Execute("CREATE TABLE Victim (K LONG)");
    // Each pair is the statements run on the project and the message they must bring; an empty
    // message means the project must open.
    const std::pair<const char*, const char*> cases[] = {  // statements, what the message says ("" opens)
        {"CREATE TABLE NodeData (NodeData LONGBINARY, PruneRate SINGLE, MinItems LONG);"
         "CREATE TABLE TreeLinks (NodeNum LONG, L0 LONG, L1 LONG); CREATE TABLE Test (MainPrimaryKey TEXT(20), "
         "Predicted SHORT, Actual SHORT, Mark SHORT); CREATE TRIGGER T AFTER INSERT ON Config BEGIN DELETE FROM "
         "Test; END; ALTER TABLE Config ADD COLUMN Plain TEXT DEFAULT 'it''s'",
         ""},
        {"INSERT INTO MSysLinks VALUES ('Test', ';DATABASE=<other>', 'Victim', 0)",
         "The table Test is a link to Victim in <other>, but it must be the project's own table."},
        {"INSERT INTO MSysLinks VALUES ('dvalues_12', ';DATABASE=<other>', 'Victim', 0)",
         "The table dvalues_12 is a link to Victim in <other>, but it must be the project's own table."},
        {"CREATE TABLE Notes (A LONG); INSERT INTO MSysLinks VALUES ('NOTES', ';DATABASE=<other>', 'Victim', 0)",
         "The table NOTES is a link to Victim in <other>, but it must be the project's own table."},
        {"ALTER TABLE Config RENAME TO Old; CREATE TABLE Config (Property TEXT(255) PRIMARY KEY, sValue TEXT(255), "
         "Junk BLOB DEFAULT (zeroblob(200000000))); INSERT INTO Config SELECT *, NULL FROM Old",
         "The table Config is damaged: the default of column Junk computes values as rows are written."},
        {"CREATE TABLE FieldConfig (FieldOrder SHORT)", "The table FieldConfig is damaged: it has no column FieldName."},
    };
    int n = 0;
    for (const auto& [sql, refused] : cases) {
        SCOPED_TRACE(sql);
        const std::string path = File(("p" + std::to_string(++n) + ".txp").c_str());
        // Each case starts from a fresh project with a data source linked from `other`.
        CProject made;
        made.Create(path);
        made.AttachDataSource(other, "Victim");
        auto fill = [&](std::string text) {
            // Replaces every "<other>" with the source path; 7 is the length of "<other>".
            for (size_t at; (at = text.find("<other>")) != std::string::npos;) text.replace(at, 7, other);
            return text;
        };
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        // The statements run through raw SQLite, below the database layer, as damage made by
        // another program would.
        ASSERT_EQ(sqlite3_exec(raw, fill(sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
        // Both files are read first, so a refusal must change neither the project nor the file a
        // link points to.
        const std::string before = ReadAll(path), victim = ReadAll(other);
        dialogs.Clear();
        CProject p;
        p.Initialize(path);
        // *refused tests the message's first character: an empty message means the project opens
        // with no boxes.
        EXPECT_EQ(p.FileName(), *refused ? "" : path);
        EXPECT_EQ(Messages(), *refused ? std::vector<std::string>{"Project Read Failed|Project file: " + path +
                                                                  " cannot be opened.\n" + fill(refused)}
                                        : std::vector<std::string>{});
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_EQ(ReadAll(other), victim);
    }
}

// Every own table as its description makes it is one the check lets the
// program write to; each one without any of the columns it describes is
// refused, naming that column. The links table is the database layer's.
TEST_F(HostileFiles, EachOwnTableNeedsEveryColumnItsLayoutDescribes) {
    const std::string other = File("source.db");
    dao::DBEngine::CreateDatabase(other, dao::dbLangGeneral)->Execute("CREATE TABLE Data (K LONG)");
    int n = 0;
    // Makes a project with the data source attached, lets the case rewrite its tables through a
    // layer connection, then closes it and returns the path.
    auto made = [&](const std::function<void(dao::Database&)>& tables) {
        const std::string path = File(("own" + std::to_string(++n) + ".txp").c_str());
        CProject project;
        EXPECT_TRUE(project.Create(path));
        EXPECT_TRUE(project.AttachDataSource(other, "Data"));
        auto db = dao::DBEngine::OpenDatabase(path);
        tables(*db);
        db->Close();
        return path;
    };
    // Empty text when the project opened under its own path, else the first box as "title|text",
    // or "?" when it was refused without one.
    auto opened = [&](const std::string& path) {
        dialogs.Clear();
        CProject p;
        p.Initialize(path);
        return p.FileName() == path ? std::string() : Messages().empty() ? "?" : Messages()[0];
    };
    auto nameOf = [](const COwnTable& t) {
        // A name ending in '_' gets 7 appended, e.g. "x_" gives "x_7", so it is a usable table
        // name.
        return std::string(t.Name()) + (std::string(t.Name()).back() == '_' ? "7" : "");
    };
    // Baseline: every table made as its description makes it, Test from the linked data, must open
    // with no box.
    EXPECT_EQ(opened(made([&](dao::Database& db) {
                  for (const COwnTable* t : COwnTable::All())
                      if (t != &COwnTable::Config() && t != &COwnTable::Links() && t != &COwnTable::Test())
                          db.Execute(t->CreateSql(nameOf(*t)));
                  db.Execute("SELECT K As MainPrimaryKey, CInt(-1) As Predicted, CInt(-1) As Actual, CInt(0) As Mark "
                             "INTO Test FROM LinkDataSource;");
              })),
              "");
    for (const COwnTable* t : COwnTable::All()) {
        if (t == &COwnTable::Links()) continue;
        // Each column is left out in turn; the rest are made LONG, and if none remain a column
        // named Other keeps the statement valid.
        for (size_t missing = 0; missing < t->Columns().size(); ++missing) {
            const std::string name = nameOf(*t), column = (*t)[missing];
            SCOPED_TRACE(name + " without " + column);
            const std::string path = made([&](dao::Database& db) {
                std::vector<COwnTable::Column> rest;
                for (size_t c = 0; c < t->Columns().size(); ++c)
                    if (c != missing) rest.push_back({(*t)[c], "LONG"});
                if (rest.empty()) rest.push_back({"Other", "LONG"});
                // Config is dropped first because the made project already has one.
                if (t == &COwnTable::Config()) db.Execute("DROP TABLE Config;");
                db.Execute(COwnTable(t->Name(), rest).CreateSql(name));
            });
            // The box names both the table and the column left out.
            EXPECT_EQ(opened(path), "Project Read Failed|Project file: " + path + " cannot be opened.\nThe table " +
                                        name + " is damaged: it has no column " + column + ".");
        }
    }
}
