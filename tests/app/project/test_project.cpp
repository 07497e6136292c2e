/*
 * Tests CProject, which keeps settings as property and value text rows in a Config table inside
 * the project file. Settings saved before the file exists wait until Create writes them.
 * Initialize checks an existing file and keeps its name only if the file is valid. OpenProject
 * opens shared or exclusive connections, and AttachDataSource links a user's table as
 * LinkDataSource. Every failure is shown as a message box, recorded by the fixture, so tests check
 * title, icon and text, and success shows none.
 */
#include "CProject.h"
#include "ProjectTestSupport.h"

#include "RecordingHandler.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class ProjectTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ui::ScopedRecorder boxes;

    // A throwaway CProject creates the file, so each test's own CProject starts from the file name
    // alone.
    std::string NewProject(const std::string& name = "p.txp") {
        const std::string path = dir.File(name);
        CProject p;
        p.Create(path);
        return path;
    }

    // A user's data file with one table keyed by an auto-number.
    std::string MakeData(const std::string& name = "data.db") {
        const std::string path = dir.File(name);
        auto db = dao::DBEngine::CreateDatabase(path, dao::dbLangGeneral);
        // COUNTER lets the database number the rows; Bo's age is left Null.
        db->Execute("CREATE TABLE People (ID COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, Name TEXT(50), Age LONG);");
        db->Execute("INSERT INTO People (Name, Age) VALUES ('Ann', 31);");
        // The doubled quote is stored as O'Hara, which the link test reads back.
        db->Execute("INSERT INTO People (Name, Age) VALUES ('O''Hara', 47);");
        db->Execute("INSERT INTO People (Name, Age) VALUES ('Bo', Null);");
        db->Execute("CREATE TABLE Towns (Code TEXT(5) CONSTRAINT PrimaryKey PRIMARY KEY, Town TEXT(50));");
        db->Execute("INSERT INTO Towns VALUES ('A1', 'Arden');");
        db->Close();
        return path;
    }

    // Writes Config rows straight into a new file, as another program might.
    std::string MakeConfigFile(const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows) {
        const std::string path = dir.File(name);
        auto db = dao::DBEngine::CreateDatabase(path, dao::dbLangGeneral);
        db->Execute(
            "CREATE TABLE Config (Property Text(255) CONSTRAINT PrimaryKey PRIMARY KEY, sValue Text(255) );");
        for (auto& [k, v] : rows)
            db->Execute("INSERT INTO Config (Property, sValue) VALUES ('" + k + "', '" + v + "');");
        db->Close();
        return path;
    }

    // Records a failure unless exactly one box was shown. With none it returns a static empty
    // call, so the caller's field checks fail instead of reading past the end.
    const ui::RecordingHandler::Call& OnlyBox() {
        EXPECT_EQ(boxes.calls.size(), 1u);
        static ui::RecordingHandler::Call none;
        return boxes.calls.empty() ? none : boxes.calls.back();
    }
};

// --- settings before and after the file exists --------------------------------

TEST_F(ProjectTest, PendingSettingsAreWrittenByCreateLastOneWins) {
    CProject p;
    const std::string path = dir.File("new.txp");
    p.SetFileName(path);
    // Two saves of one name before the file exists: only the later value is kept.
    p.SaveConfig("TableName", "First");
    p.SaveConfig("TableName", "Second");
    p.SaveConfig("PruneRate", 75);
    // Before the file exists GetConfig already answers what the file will hold.
    EXPECT_EQ(p.GetConfig("TableName"), "Second");
    // Pending names match exactly, while the file's Config table ignores case.
    EXPECT_EQ(p.GetConfig("tablename", "none"), "none");  // pending names match exactly
    EXPECT_EQ(p.GetConfig("PruneRate"), "75");
    // Create writes the pending rows along with its own type and version rows.
    p.Create();
    EXPECT_EQ(p.GetConfig("TableName"), "Second");
    EXPECT_EQ(p.GetConfig("ProjectType"), "Tessary");
    EXPECT_EQ(p.GetConfig("VersionMajor"), "2");
    EXPECT_EQ(p.GetConfig("VersionMinor"), "1");
    EXPECT_EQ(p.GetConfig("VersionRevision"), "16");
    EXPECT_EQ(p.GetConfig("PruneRate"), "75");
    EXPECT_TRUE(boxes.calls.empty());
    // Written means no longer waiting: with the file gone there is nothing to answer.
    std::filesystem::remove(path);
    // Create emptied the pending list, so with the file gone only the default is left.
    EXPECT_EQ(p.GetConfig("TableName", "none"), "none");
}

TEST_F(ProjectTest, MissingSettingsGiveTheDefault) {
    const std::string path = NewProject();
    CProject p;
    p.SetFileName(path);
    EXPECT_EQ(p.GetConfig("NoSuch"), "");
    EXPECT_EQ(p.GetConfig("NoSuch", "7"), "7");
    EXPECT_EQ(p.GetConfig("projecttype"), "Tessary");  // the table compares without case
    // A database without Config answers the default for everything.
    const std::string bare = dir.File("bare.db");
    // A database with no Config table at all.
    dao::DBEngine::CreateDatabase(bare, dao::dbLangGeneral)->Close();
    CProject q;
    q.SetFileName(bare);
    EXPECT_EQ(q.GetConfig("ProjectType", "x"), "x");
    // The first save makes Config with its exact columns.
    q.SaveConfig("LastState", 3);
    EXPECT_EQ(q.GetConfig("LastState"), "3");
    auto db = dao::DBEngine::OpenDatabase(bare, false, true);
    auto& fields = db->TableDefs()["Config"].Fields();
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields[0].Name(), "Property");
    EXPECT_EQ(fields[1].Name(), "sValue");
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, ValuesOfAnyScalarTypeAreStoredAsTextAndReplaced) {
    CProject p;
    p.Create(dir.File("v.txp"));
    p.SaveConfig("A", 1.5);
    p.SaveConfig("B", true);
    p.SaveConfig("C", int16_t(-2));
    p.SaveConfig("A", "changed");
    EXPECT_EQ(p.GetConfig("A"), "changed");
    // A bool is stored as "True", and an int16_t as its decimal text.
    EXPECT_EQ(p.GetConfig("B"), "True");
    EXPECT_EQ(p.GetConfig("C"), "-2");
    // A single keeps the value the user chose, not its double expansion.
    p.SaveConfig("PruneRate", 33.3f);
    EXPECT_EQ(p.GetConfig("PruneRate"), "33.3");
    p.SaveConfig("Tiny", 1.0e-7f);
    EXPECT_EQ(p.GetConfig("Tiny"), "1E-07");
    auto db = p.OpenProject(false);
    // Saving A again replaced its row rather than adding one.
    auto rs = db->OpenRecordset("SELECT Count(*) FROM Config WHERE Property = 'A';");
    EXPECT_EQ(rs->Fields(0).AsLong(), 1);
}

TEST_F(ProjectTest, QuotesInPropertyNamesAndValues) {
    CProject p;
    p.Create(dir.File("q.txp"));
    p.SaveConfig("O'Brien's", "it's");
    // A name shaped like SQL is stored and read back as an ordinary name, and the project type row
    // is left alone.
    p.SaveConfig("x' OR '1'='1", "inject");
    EXPECT_EQ(p.GetConfig("O'Brien's"), "it's");
    EXPECT_EQ(p.GetConfig("x' OR '1'='1"), "inject");
    EXPECT_EQ(p.GetConfig("ProjectType"), "Tessary");  // not overwritten by the odd name
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, SettingsWhileOpenUseTheOpenConnection) {
    CProject p;
    p.Create(dir.File("o.txp"));
    auto db = p.OpenProject(false);
    ASSERT_TRUE(db);
    EXPECT_TRUE(p.IsOpen());
    // While p is open, the save goes through its connection, so db sees the row at once.
    p.SaveConfig("LastState", "4");
    EXPECT_EQ(p.GetConfig("LastState"), "4");
    auto rs = db->OpenRecordset("SELECT sValue FROM Config WHERE Property = 'LastState';");
    EXPECT_EQ(rs->Fields(0).AsString(), "4");
    p.CloseProject();
    EXPECT_FALSE(p.IsOpen());
    // CloseProject clears CurrentDatabase; GetConfig still reads the file afterwards.
    EXPECT_EQ(p.CurrentDatabase(), nullptr);
    EXPECT_EQ(p.GetConfig("LastState"), "4");
}

// --- validation of an existing file ----------------------------------------

TEST_F(ProjectTest, ValidProjectKeepsItsName) {
    const std::string path = NewProject();
    CProject p;
    // Initialize keeps FileName only for a valid file. Every refusal below leaves it empty and
    // shows one box.
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), path);
    EXPECT_TRUE(boxes.calls.empty());
    // Initialize with no name and none set does nothing.
    CProject q;
    q.Initialize();
    EXPECT_EQ(q.FileName(), "");
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, OldVersionIsRefused) {
    // Version 0.99.99 is refused, while 1.0.0 in the next test is accepted.
    const std::string path = MakeConfigFile(
        "old.txp", {{"ProjectType", "Tessary"}, {"VersionMajor", "0"}, {"VersionMinor", "99"}, {"VersionRevision", "99"}});
    CProject p;
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), "");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Project Read Unsucessful");
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_EQ(box.text.toStdString(), path + " is not a valid project.");
}

TEST_F(ProjectTest, VersionOneIsAccepted) {
    const std::string path = MakeConfigFile(
        "v1.txp", {{"ProjectType", "Tessary"}, {"VersionMajor", "1"}, {"VersionMinor", "0"}, {"VersionRevision", "0"}});
    CProject p;
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), path);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, OtherProjectTypeIsRefused) {
    const std::string path = MakeConfigFile(
        "other.txp", {{"ProjectType", "tessary"}, {"VersionMajor", "2"}, {"VersionMinor", "1"}, {"VersionRevision", "16"}});
    CProject p;
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), "");
    EXPECT_EQ(OnlyBox().title, "Project Read Unsucessful");
}

TEST_F(ProjectTest, NotADatabaseIsReportedAsCorrupt) {
    const std::string path = dir.File("text.txp");
    // A text file is reported as corrupt, under a different title from the refusal of a valid
    // database.
    std::ofstream(path) << "Name,Age\nAnn,31\n";
    CProject p;
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), "");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Project Read Failed");
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_EQ(box.text.toStdString(), path + " is not a valid project file or is corrupt.");
}

// The permission bits decide, so the case holds for root too, who could write anyway.
TEST_F(ProjectTest, ReadOnlyFileIsRefused) {
    const std::string path = NewProject();
    // The mode is put back to 0644 at the end of the test.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CProject p;
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), "");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Project Open Failed");
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_EQ(box.text.toStdString(),
              "Project file: " + path + " is read only. \nThe project must be writable to continue.");
    ::chmod(path.c_str(), 0644);
}

TEST_F(ProjectTest, FileHeldExclusivelyByAnotherProcessIsInUse) {
    const std::string path = NewProject();
    // ready carries one byte from child to parent: 'y' if its open and query worked. The parent
    // closes its end of release to let the child finish.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char c = 0;
        DatabasePtr db;
        try {
            // The child's connection stays open, holding the file until the child exits.
            db = dao::DBEngine::OpenDatabase(path, true, false);
            db->OpenRecordset("SELECT Count(*) FROM Config;")->Fields(0).AsLong();
            c = 'y';
        } catch (...) {
            c = 'n';
        }
        // _exit ends the forked copy without running its copied destructors or exit handlers.
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        // The read blocks until the parent closes release[1] and it sees end of file.
        [[maybe_unused]] auto n = ::read(release[0], &c, 1);  // hold the file until the parent is done
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    // The parent waits until the child holds the file before trying it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    CProject p;
    // This refusal and the failed shared open below each show one box, and the two are compared
    // after the child exits.
    p.Initialize(path);
    // A shared open of the held file is refused in the same words (3356).
    CProject shared;
    shared.SetFileName(path);
    EXPECT_EQ(shared.OpenProject(false), nullptr);
    EXPECT_FALSE(shared.IsOpen());
    ::close(release[1]);
    // Closing release let the child exit; waitpid waits for it before the file is checked again.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(p.FileName(), "");
    ASSERT_EQ(boxes.calls.size(), 2u);
    // Both refusals use the same text and icon.
    EXPECT_EQ(boxes.calls[0].text, boxes.calls[1].text);
    EXPECT_EQ(boxes.calls[1].icon, boxes.calls[0].icon);
    const auto& box = boxes.calls[0];
    EXPECT_EQ(box.title, "Project Read Failed");
    EXPECT_EQ(box.icon, ui::Icon::Exclamation);
    EXPECT_EQ(box.text.toStdString(), "Project File: " + path +
                                          " is in use by another application.  Please close the other application "
                                          "before continuing.");
    // Once released it validates.
    boxes.Clear();
    // With the child gone, the same CProject validates the file and keeps its name.
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), path);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, SettingsOfAFileThatIsNotADatabase) {
    const std::string path = dir.File("notes.txp");
    std::ofstream(path) << "not a database";
    CProject p;
    p.SetFileName(path);
    // The file exists, so the save is not held as pending. Both this save and the read show a Read
    // Failed box, two boxes in all.
    p.SaveConfig("LastState", "2");
    EXPECT_EQ(p.GetConfig("LastState", "d"), "d");
    ASSERT_EQ(boxes.calls.size(), 2u);
    for (const auto& box : boxes.calls) {
        EXPECT_EQ(box.title, "Project Read Failed");
        EXPECT_EQ(box.icon, ui::Icon::Critical);
    }
    std::filesystem::remove(path);  // the file existed: nothing waits to be written
    // Nothing was pending, so the default still comes back with the file gone.
    EXPECT_EQ(p.GetConfig("LastState", "d"), "d");
}

TEST_F(ProjectTest, MissingFileIsAnOperationError) {
    CProject p;
    const std::string path = dir.File("nothing.txp");
    p.Initialize(path);
    EXPECT_EQ(p.FileName(), "");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Project Operation Failed");
    EXPECT_EQ(box.icon, ui::Icon::Exclamation);
    // A missing file is reported as an operation error carrying #3024.
    EXPECT_EQ(box.text, "Project file operation error #3024.");
}

// --- connections ---------------------------------------------------------------

TEST_F(ProjectTest, OpenProjectSwitchesModeAndCloses) {
    CProject p;
    // With no file name there is nothing to open.
    EXPECT_EQ(p.OpenProject(false), nullptr);  // no file named
    const std::string path = NewProject();
    p.SetFileName(path);
    auto shared = p.OpenProject(false);
    ASSERT_TRUE(shared);
    auto again = p.OpenProject(false);
    ASSERT_TRUE(again);
    // Each call returns its own connection, even in the same mode.
    EXPECT_NE(shared, again);  // always a new connection
    shared.reset();
    again.reset();
    auto exclusive = p.OpenProject(true);
    ASSERT_TRUE(exclusive);
    EXPECT_TRUE(p.IsOpen());
    // Another connection cannot get in while it is held exclusively.
    EXPECT_THROW(dao::DBEngine::OpenDatabase(path, false, false), dao::DaoError);
    exclusive.reset();
    p.CloseProject();
    EXPECT_FALSE(p.IsOpen());
    // After release, another connection can open the file exclusively.
    EXPECT_NO_THROW(dao::DBEngine::OpenDatabase(path, true, false)->Close());
    EXPECT_TRUE(boxes.calls.empty());
}

// --- the linked data table ------------------------------------------------------

TEST_F(ProjectTest, AttachDataSourceLinksTheUsersTable) {
    const std::string data = MakeData();
    CProject p;
    p.Create(dir.File("link.txp"));
    p.AttachDataSource(data, "People");
    // The data path and table name are saved as settings as well as being linked.
    EXPECT_EQ(p.GetConfig("DataSourceName"), data);
    EXPECT_EQ(p.GetConfig("TableName"), "People");
    auto db = p.OpenProject(false);
    ASSERT_TRUE(db);
    dao::TableDef link = db->TableDefs()["LinkDataSource"];
    // A file source is linked with ";DATABASE=" followed by its path.
    EXPECT_EQ(link.Connect(), ";DATABASE=" + data);
    EXPECT_EQ(link.SourceTableName(), "People");
    auto rs = db->OpenRecordset("SELECT Name FROM LinkDataSource WHERE Age = 47;");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields(0).AsString(), "O'Hara");
    rs->Close();
    db.reset();
    p.CloseProject();

    // A second attach replaces the link.
    p.AttachDataSource(data, "Towns");
    // The link was replaced after every connection had been closed.
    db = p.OpenProject(false);
    EXPECT_EQ(db->TableDefs()["LinkDataSource"].SourceTableName(), "Towns");
    auto towns = db->OpenRecordset("SELECT Town FROM LinkDataSource;");
    EXPECT_EQ(towns->Fields(0).AsString(), "Arden");
    EXPECT_EQ(p.GetConfig("TableName"), "Towns");
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, OdbcConnectStringIsStoredUnchanged) {
    CProject p;
    p.Create(dir.File("odbc.txp"));
    const std::string connect = "ODBC;DSN=Sales;UID=ann";
    p.AttachDataSource(connect, "Orders");
    auto db = p.OpenProject(false);
    ASSERT_TRUE(db);
    // The ODBC string is kept unchanged, both as the link's Connect and as DataSourceName.
    EXPECT_EQ(db->TableDefs()["LinkDataSource"].Connect(), connect);
    EXPECT_EQ(p.GetConfig("DataSourceName"), connect);
}

TEST_F(ProjectTest, AttachReportsFailuresWithItsOwnTitle) {
    CProject p;
    p.Create(dir.File("bad.txp"));
    // A missing data file shows a box titled after the method, whose text starts with the error
    // number. TableName is not saved.
    p.AttachDataSource(dir.File("missing.db"), "People");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "CProject::AttachDataSource");
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_TRUE(box.text.startsWith("Error: 3024. \n")) << box.text.toStdString();
    EXPECT_EQ(p.GetConfig("TableName", "unset"), "unset");
    // Nothing happens without all three names.
    boxes.Clear();
    // An empty data name, and a project with no file name, both return without a box.
    p.AttachDataSource("", "People");
    CProject unnamed;
    unnamed.AttachDataSource("x.db", "People");
    EXPECT_TRUE(boxes.calls.empty());
}

// --- replacing files -------------------------------------------------------------

TEST_F(ProjectTest, CreateReplacesAnExistingFile) {
    const std::string path = dir.File("again.txp");
    {
        CProject p;
        p.Create(path);
        p.SaveConfig("LastState", "5");
    }
    // A stale journal beside the project file must be removed by Create.
    std::ofstream(path + "-journal") << "stale";
    CProject p;
    p.Create(path);
    // The old LastState is gone: Create replaced the file rather than reusing it.
    EXPECT_EQ(p.GetConfig("LastState", "none"), "none");
    EXPECT_EQ(p.GetConfig("ProjectType"), "Tessary");
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(ProjectTest, CreateWhileAnotherProjectIsOpenWritesToTheNewFile) {
    CProject p;
    const std::string first = dir.File("first.txp");
    p.Create(first);
    ASSERT_TRUE(p.OpenProject(false));
    // The open connection belongs to first.txp; Create closes it and writes the pending TableName
    // to the new file only.
    p.SetFileName(dir.File("second.txp"));
    p.SaveConfig("TableName", "Second");
    p.Create();
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.GetConfig("TableName"), "Second");
    CProject old;
    old.SetFileName(first);
    // The first file never received TableName.
    EXPECT_EQ(old.GetConfig("TableName", "none"), "none");
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, CreateNeverDeletesItsOwnDataSource) {
    // The data file is given a project-like name and saved as its own DatabaseName. Create refuses
    // to replace it, and People still holds its 3 rows.
    const std::string data = MakeData("people.txp");
    CProject p;
    p.SetFileName(data);
    p.SaveConfig("DatabaseName", data);
    p.Create();
    const auto& box = OnlyBox();
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_TRUE(box.text.contains("cannot be replaced")) << box.text.toStdString();
    auto db = dao::DBEngine::OpenDatabase(data, false, true);
    auto rs = db->OpenRecordset("SELECT Count(*) FROM People;");
    EXPECT_EQ(rs->Fields(0).AsLong(), 3);
}

// --- schema helpers ----------------------------------------------------------------

TEST_F(ProjectTest, TableExistsIgnoresCaseAndBlanks) {
    const std::string path = NewProject();
    auto db = dao::DBEngine::OpenDatabase(path);
    // Case and surrounding spaces are ignored; a prefix does not match, and a null database gives
    // false.
    EXPECT_TRUE(MdbUtils::TableExists(db, "config"));
    EXPECT_TRUE(MdbUtils::TableExists(db, " config "));
    EXPECT_FALSE(MdbUtils::TableExists(db, "conf"));
    EXPECT_FALSE(MdbUtils::TableExists(nullptr, "Config"));
    db->Execute("CREATE TABLE Extra (A LONG);");
    EXPECT_TRUE(MdbUtils::TableExists(db, "EXTRA"));
}

TEST_F(ProjectTest, OpenDataSourceReportsBadFiles) {
    const std::string text = dir.File("notes.mdb");
    std::ofstream(text) << "just text";
    // The title carries the error number in parentheses; the text names the file.
    EXPECT_EQ(MdbUtils::OpenDataSource(text, true), nullptr);
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Open Database (3343)");
    EXPECT_EQ(box.icon, ui::Icon::Critical);
    EXPECT_EQ(box.text.toStdString(), "Unrecognized database format '" + text + "'.");

    boxes.Clear();
    EXPECT_EQ(MdbUtils::OpenDataSource(dir.File("none.mdb"), true), nullptr);
    EXPECT_EQ(OnlyBox().title, "Open Database (3024)");

    boxes.Clear();
    auto db = MdbUtils::OpenDataSource(MakeData(), true);
    ASSERT_TRUE(db);
    // Opened with true, the database comes back not updatable.
    EXPECT_FALSE(db->Updatable());
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProjectTest, OdbcSourceThatCannotConnectIsReported) {
    EXPECT_EQ(MdbUtils::OpenDataSource("ODBC;DSN=Nowhere", false), nullptr);
    const auto& box = OnlyBox();
    // Only the start of the title is checked here.
    EXPECT_TRUE(box.title.startsWith("Open Database (")) << box.title.toStdString();
    EXPECT_EQ(box.icon, ui::Icon::Critical);
}

TEST_F(ProjectTest, ProjectErrorsAfterCreateGoToTheBox) {
    CProject p;
    // The folder does not exist, so Create fails with an operation error whose number starts with
    // 30.
    p.Create(dir.File("nofolder/x.txp"));
    const auto& box = OnlyBox();
    EXPECT_EQ(box.title, "Project Operation Failed");
    EXPECT_TRUE(box.text.startsWith("Project file operation error #30")) << box.text.toStdString();
}

}  // namespace
