// From File > New to the row ranges in the real main window: the data-source
// dialog, the table choice, the statistics run (finished, cancelled, failed),
// the field choice and the row ranges, with what each step stores; the same
// road over an Access file and over an ODBC data source.
#include "RangeBarHandle.h"
#include "RoadFixture.h"

#include "AppGlobals.h"
#include "CDataDef.h"
#include "CMRUList.h"
#include "FStatus.h"
#include "ISetLimitsPanel.h"
#include "ITableSelectPanel.h"
#include "URecordSelect.h"
#include "StockShell.h"

#include <QLabel>

#include <fstream>
#include <functional>

using namespace shelltest;

namespace {

// NewRoad gives each test a work folder inside the fixture's temporary folder, a project path
// there that is not yet created, and the path of the iris sample copy that CopyData returns.
class NewRoad : public RoadTest {
protected:
    // The project path handed to NewProject; the first test checks that no file exists there until
    // the statistics have run.
    std::string project;
    // The data file path that ChooseSource picks. For a file source both DatabaseName and
    // DataSourceName are expected to store it unchanged.
    std::string data;
    void SetUp() override {
        RoadTest::SetUp();
        // The folder must exist before NewProject points the project into it. The first test
        // expects LastProjectPath to be this folder with a trailing slash.
        std::filesystem::create_directories(dir.Path() / "work");
        project = dir.File("work/new.txp");
        data = CopyData(SamplesDir() + "/iris.mdb", "iris-data.mdb");
    }
    // New project, iris's table chosen: ready for Next.
    void ToTableChosen() {
        NewProject(project);
        ChooseSource(data);
        // An ASSERT inside a void helper returns only from the helper. The calling test keeps
        // running, though gtest has already marked it failed.
        ASSERT_TRUE(ChooseTable("iris"));
        ASSERT_TRUE(TableOK()->isEnabled());
    }
    // Presses the left button on one handle of a range bar (low picks the lower handle, otherwise
    // the upper) at row `from`, moves to the vertical position of row `to` with the button held,
    // then releases. The x coordinate never changes, so only the row moves; for example,
    // Drag(train, false, 150, 100) pulls the training bar's upper end from 150 to 100.
    void Drag(URecordSelect* bar, bool low, int32_t from, int32_t to) {
        const QPointF p = testsupport::RangeBarHandle(*bar, low, from);
        // The three events carry the button states of a real drag: the press reports LeftButton as
        // both the button and the held buttons, the move holds LeftButton with no button of its
        // own, and the release reports LeftButton with nothing held.
        Mouse(bar, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        Mouse(bar, QEvent::MouseMove, {p.x(), bar->PositionOf(to)}, Qt::NoButton, Qt::LeftButton);
        Mouse(bar, QEvent::MouseButtonRelease, {p.x(), bar->PositionOf(to)}, Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(NewRoad, FromFileNewToTheRowRangesWithEveryStoredValue) {
    NewProject(project);
    EXPECT_EQ(Main().windowTitle(), "Tessary - [new.txp]");
    EXPECT_EQ(Left(), "TableSelect");
    // State 1 is the table step; states 2 and 3 are checked below for the field and row steps.
    EXPECT_EQ(Main().State().State(), 1);
    EXPECT_EQ(StatusMain(), " Select the database and table to use for this project. ");
    EXPECT_TRUE(Tool("mnuFileClose")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(project)) << "nothing is written before the statistics";
    // The folder comes from the path given to NewProject, stored with a trailing slash.
    EXPECT_EQ(Reg("Config", "LastProjectPath"), dir.File("work") + "/");

    // The data-source dialog: four file types, both kinds of data file listed first.
    ChooseSource(data);
    // The latest file request is the one ChooseSource just raised.
    const ui::FileRequest& request = dialogs.fileRequests.back();
    EXPECT_EQ(request.title, "Select Data Source");
    // Labels and patterns alternate, separated by "|". The fourth type, ODBC, has an empty
    // pattern; the ODBC test selects it with filterChoices 4.
    EXPECT_EQ(request.filter, "MS Access Database (*.mdb)|*.mdb|Cortexa Pro Sample (*.cxs)|*.cxs|Any (*.*)|*.*|ODBC () |");
    EXPECT_EQ(request.defaultName, "*.mdb;*.cxs");
    // The stored folder is the fixture folder itself, not work, because that is where the copy of
    // the data file lies.
    EXPECT_EQ(Reg("Config", "LastDatabasePath"), dir.Path().string() + "/");
    ASSERT_TRUE(ChooseTable("iris"));
    EXPECT_EQ(Right(), "FieldView") << "the raw table's fields are shown at once";
    ASSERT_TRUE(TableOK()->isEnabled()) << "iris has a primary key";

    // Next on the table step runs the statistics. Only after it does the project file hold the
    // configuration read below.
    TableOK()->click();
    EXPECT_EQ(Main().State().State(), 2);
    EXPECT_EQ(ConfigOf(project, "DatabaseName"), data);
    EXPECT_EQ(ConfigOf(project, "TableName"), "iris");
    EXPECT_EQ(ConfigOf(project, "DataSourceName"), data);
    EXPECT_EQ(ConfigOf(project, "RecordCount"), "150");
    EXPECT_EQ(ConfigOf(project, "ProjectType"), "Tessary");
    // There is one FieldConfig row per field: the five fields stored with type 1 later, plus
    // Species.
    EXPECT_EQ(Count(project, "SELECT COUNT(*) FROM FieldConfig"), 6);
    // Test holds one row per record, matching RecordCount.
    EXPECT_EQ(Count(project, "SELECT COUNT(*) FROM Test"), 150);
    EXPECT_FALSE(MTessary::Status()->isVisible());
    // Item(1) is the first place in the recent list as this code indexes it.
    EXPECT_EQ(app::Globals().gMRUList->Item(1), QString::fromStdString(project));
    // State 2: the field panel and the field statistics.
    EXPECT_EQ(Left(), "Configure");
    EXPECT_EQ(Right(), "FieldView");
    EXPECT_TRUE(Tool("mnuViewFieldStats")->isChecked());
    EXPECT_EQ(StatusMain(), " Select the fields to use for this project. ");
    EXPECT_EQ(ConfigOf(project, "LastState"), "2");

    // Inputs: every field; output: Species.
    auto* from = Control<QListWidget>("pnlFieldSel", "lstFieldsFrom");
    auto* to = Control<QListWidget>("pnlFieldSel", "lstFieldsTo");
    Control<QToolButton>("pnlFieldSel", "cmdMvFd3")->click();
    to->clearSelection();
    for (auto* item : to->findItems(QStringLiteral("Species"), Qt::MatchStartsWith)) item->setSelected(true);
    Control<QToolButton>("pnlFieldSel", "cmdMvFd4")->click();
    from->clearSelection();
    for (auto* item : from->findItems(QStringLiteral("Species"), Qt::MatchStartsWith)) item->setSelected(true);
    Control<QToolButton>("pnlFieldSel", "cmdMvFd0")->click();
    EXPECT_EQ(Control<QLabel>("pnlFieldSel", "lblOutput")->text(), "Species");
    Control<QPushButton>("pnlFieldSel", "lnkNext")->click();
    EXPECT_EQ(Main().State().State(), 3);
    EXPECT_EQ(ConfigOf(project, "LastState"), "3");
    // Species is stored with type 15 and each remaining field with type 1.
    EXPECT_EQ(Count(project, "SELECT COUNT(*) FROM FieldConfig WHERE FieldName='Species' AND UserMatchType=15"), 1);
    EXPECT_EQ(Count(project, "SELECT COUNT(*) FROM FieldConfig WHERE UserMatchType=1"), 5) << "the four measures and the key";

    // State 3: both ranges proposed over the whole table; the grid browses all rows.
    EXPECT_EQ(Left(), "SetLimits");
    EXPECT_EQ(Right(), "DataGrid");
    EXPECT_TRUE(ShowsCaption(*Main().Frame(), true, "Browse All Data"));
    EXPECT_TRUE(Tool("mnuViewBrowseAll")->isChecked());
    EXPECT_EQ(StatusMain(), " Select the rows to use for this project. ");
    auto* limits = Main().Panels().setLimits;
    // Both proposed ranges span rows 1 to 150, so training and testing overlap completely until
    // they are dragged apart.
    EXPECT_EQ(limits->RecordCount(), 150);
    EXPECT_EQ(limits->TrainHigh(), 150);
    EXPECT_EQ(limits->TestLow(), 1);
    auto* train = Control<URecordSelect>("pnlSetLimits", "URSTrain");
    auto* test = Control<URecordSelect>("pnlSetLimits", "URSTest");
    // After the two drags, training covers rows 1 to 100 and testing covers 101 to 150, which is
    // the split stored below.
    Drag(train, false, 150, 100);
    Drag(test, true, 1, 101);
    EXPECT_TRUE(limits->Changed());
    // The streamed message, which dereferences front(), is evaluated only when the expectation
    // fails, and that happens only when the list is not empty.
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
    // Next stores the ranges before the extraction step starts.
    Control<QPushButton>("pnlSetLimits", "lnkNext")->click();
    EXPECT_EQ(ConfigOf(project, "TrainLow"), "1");
    EXPECT_EQ(ConfigOf(project, "TrainHigh"), "100");
    EXPECT_EQ(ConfigOf(project, "TestLow"), "101");
    EXPECT_EQ(ConfigOf(project, "TestHigh"), "150");
    // GE rather than EQ because the step after the row ranges may move the state past 4 by itself.
    EXPECT_GE(Main().State().State(), 4);
}

TEST_F(NewRoad, CancelledStatisticsWriteNothingAndCancelWorksOnTheNextRun) {
    ToTableChosen();
    // Two runs check that a cancel leaves nothing behind that would stop the next run from being
    // cancelled the same way.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CancelAtFirstEvent();
        TableOK()->click();
        EXPECT_EQ(Main().State().State(), 1);
        EXPECT_EQ(Left(), "TableSelect");
        EXPECT_EQ(StatusMain(), " Operation canceled by user. ");
        // The field definitions built during the run are dropped, so the global is null.
        EXPECT_FALSE(app::Globals().gDataDef) << "no field definitions remain";
        EXPECT_FALSE(MTessary::Status()->isVisible());
        EXPECT_FALSE(HasTable(project, "Test"));
        EXPECT_FALSE(HasTable(project, "FieldConfig"));
        // RecordCount and LastState are gone, yet DatabaseName, written when the file was made,
        // survives.
        EXPECT_EQ(ConfigOf(project, "RecordCount"), "<none>");
        EXPECT_EQ(ConfigOf(project, "LastState"), "<none>");
        EXPECT_EQ(ConfigOf(project, "DatabaseName"), data) << "kept when the file is made again";
    }
    // A third run without a cancel reaches state 2 with all 150 records, so the two cancels
    // spoiled nothing.
    TableOK()->click();
    EXPECT_EQ(Main().State().State(), 2);
    EXPECT_EQ(ConfigOf(project, "RecordCount"), "150");
    EXPECT_TRUE(dialogs.Messages().empty());
}

// Keys that the program could not tell apart or could not hold: the table is
// refused when it is chosen, naming them, the key field and the table.
TEST_F(NewRoad, KeysThatCannotBeToldApartRefuseTheTableWhenItIsChosen) {
    // named holds parts the refusal text must contain, in any order. If it is empty, the table is
    // expected to be accepted.
    struct Case {
        const char* name;
        const char* create;
        const char* rows;
        std::vector<std::string> named;  // none: the project is made
    };
    // A key of no declared type, as another program may write it.
    const char* const untyped = "CREATE TABLE Keys (Id PRIMARY KEY, Size REAL, Class TEXT)";
    const std::vector<Case> cases = {
        {"case-sensitive key", "CREATE TABLE Keys (Id TEXT PRIMARY KEY, Size REAL, Class TEXT)",
         "('a1', 1, 'x'), ('b1', 2, 'y'), ('B1', 3, 'x'), ('c1', 4, 'y')", {"\"b1\"", "\"B1\"", "key field Id of table Keys"}},
        {"whole number beyond 2^53", "CREATE TABLE Keys (Id INTEGER PRIMARY KEY, Size REAL, Class TEXT)",
         "(1, 1, 'x'), (9007199254740993, 2, 'y'), (3, 3, 'x')", {"9007199254740993", "key field Id of table Keys"}},
        {"empty key", "CREATE TABLE Keys (Id TEXT PRIMARY KEY, Size REAL, Class TEXT)",
         "('a1', 1, 'x'), (NULL, 2, 'y'), ('c1', 3, 'x')", {"key field Id of table Keys is empty (Null)"}},
        {"numbers and texts", untyped,
         "(1, 1, 'x'), (2, 2, 'y'), (3, 3, 'x'), (10, 4, 'y'), (20, 5, 'x'), ('a', 1, 'y'), ('b', 2, 'x'), "
         "('c', 3, 'y'), ('d', 4, 'x'), ('e', 5, 'y')",
         {"key field Id of table Keys holds the number 1 and the text \"a\"."}},
        {"reals and whole numbers", untyped,
         "(1, 1, 'x'), (2, 2, 'y'), (3, 3, 'x'), (1.5, 4, 'y'), (2.5, 5, 'x'), (3.5, 1, 'y'), (10, 2, 'x'), "
         "(20, 3, 'y'), (0.25, 4, 'x'), (-1, 5, 'y')",
         {"key field Id of table Keys holds the number -1."}},
        {"one as a number and as a text", untyped, "(1, 1, 'x'), ('1', 2, 'y'), (3, 3, 'x')",
         {"key field Id of table Keys holds the number 1 and the text \"1\"."}},
        {"a text in a number field", "CREATE TABLE Keys (Id INT PRIMARY KEY, Size REAL, Class TEXT)",
         "(1, 1, 'x'), ('a', 2, 'y'), (3, 3, 'x')", {"key field Id of table Keys is a number field but holds the text \"a\""}},
        {"100 KB text", untyped, "('k1', 1, 'x'), (printf('%.*c', 100000, 'x'), 2, 'y'), ('k3', 3, 'x')",
         {"key field Id of table Keys holds a text of 100000 characters", "at most 255"}},
        {"binary values", untyped, "(x'01', 1, 'x'), (x'02', 2, 'y'), (x'0A0B', 3, 'x')",
         {"key field Id of table Keys holds the binary value 0A 0B (2 bytes)"}},
        {"memo key", "CREATE TABLE Keys (Id LONGTEXT PRIMARY KEY, Size REAL, Class TEXT)",
         "('k1', 1, 'x'), ('k2', 2, 'y')", {"key field Id of table Keys is a Memo field"}},
        {"texts of no declared type", untyped, "('a', 1, 'x'), ('b', 2, 'y'), ('c', 3, 'x')", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first five letters of each case name are distinct across all eleven cases, so each
        // case gets its own source and project file.
        const std::string tag = std::string(c.name).substr(0, 5);
        const std::string source = dir.File("work/" + tag + ".db");
        const std::string file = dir.File("work/" + tag + ".txp");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &raw), SQLITE_OK);
        // Creation and inserts run in one sqlite3_exec call. A SQL error fails the case before the
        // program sees the file.
        ASSERT_EQ(sqlite3_exec(raw, (std::string(c.create) + "; INSERT INTO Keys VALUES " + c.rows).c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
        // Cleared so that Messages holds only this case's dialogs.
        dialogs.calls.clear();
        NewProject(file);
        ChooseSource(source);
        ASSERT_TRUE(ChooseTable("Keys"));
        auto* refusal = Control<QLabel>("pnlTableSel", "lblRefusal");
        // Only the case with texts of no declared type is accepted; it must then run through to a
        // Test table of its three rows.
        if (c.named.empty()) {
            EXPECT_TRUE(refusal->isHidden());
            TableOK()->click();
            EXPECT_TRUE(dialogs.Messages().empty());
            EXPECT_EQ(Main().State().State(), 2);
            EXPECT_EQ(Count(file, "SELECT COUNT(*) FROM Test"), 3);
            continue;
        }
        EXPECT_FALSE(TableOK()->isEnabled());
        // A refused table is not kept as the panel's choice.
        EXPECT_EQ(Main().Panels().tableSel->TableName(), "");
        EXPECT_EQ(Control<QLabel>("pnlTableSel", "lblNoKey")->text(), "Key cannot name each row");
        EXPECT_FALSE(refusal->isHidden());
        const std::string text = refusal->text().toStdString();
        for (const std::string& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written for a refused table";
    }
}

// A table whose keys another program spoils after it was chosen: Next says
// so in the statistics step's box, naming the table, and makes nothing; the
// status bar does not stay on the step that ended.
TEST_F(NewRoad, KeysSpoiledAfterTheChoiceAreRefusedAtNext) {
    // The damage has to come from a separate sqlite3 process, so the case cannot run without that
    // shell.
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
    struct Case {
        const char* name;
        const char* create;
        const char* spoil;
        const char* named;
    };
    const char* const votes = "CREATE TABLE Votes (Region TEXT, Id INT, Party TEXT, PRIMARY KEY (Region, Id)); "
                              "INSERT INTO Votes VALUES ('n', 1, 'a'), ('n', 2, 'b')";
    const Case cases[] = {
        {"a key of several fields", votes, "INSERT INTO Votes VALUES ('s', 1, 'b')",
         "The key field Id of table Votes (the last field of its primary key, by which alone Tessary finds each row) "
         "holds the value \"1\" in more than one row."},
        {"a Null in it", votes, "INSERT INTO Votes VALUES ('s', NULL, 'b')",
         "The key field Id of table Votes (the last field"},
        {"one field", "CREATE TABLE Votes (Code TEXT PRIMARY KEY, Party TEXT); INSERT INTO Votes VALUES ('k1', 'a')",
         "INSERT INTO Votes VALUES ('K1', 'b')", "The key field Code of table Votes holds the values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three tags are distinct, so each case has its own files.
        const std::string tag = std::string(c.name).substr(0, 5);
        const std::string source = dir.File("work/" + tag + ".db");
        const std::string file = dir.File("work/" + tag + ".txp");
        // The shell is expected to print nothing, that is, no error.
        ASSERT_EQ(testsupport::StockShell::Run(source, c.create), "");
        dialogs.calls.clear();
        NewProject(file);
        ChooseSource(source);
        ASSERT_TRUE(ChooseTable("Votes"));
        ASSERT_TRUE(TableOK()->isEnabled());
        // The data is spoiled only after the choice passed its check and Next was enabled, so the
        // refusal must come from the statistics step. For the first case, ('s', 1) repeats Id 1 of
        // ('n', 1): the composite key stays unique but its last field does not. The third adds
        // 'K1' beside 'k1', which differ only in case.
        ASSERT_EQ(testsupport::StockShell::Run(source, c.spoil), "");
        TableOK()->click();
        // Exactly one box, titled with the statistics step.
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].title, "MTessary::StatCollect");
        EXPECT_NE(dialogs.Messages()[0].text.toStdString().find(c.named), std::string::npos)
            << dialogs.Messages()[0].text.toStdString();
        // The status bar returns to the table step's prompt.
        EXPECT_EQ(StatusMain(), " Select the database and table to use for this project. ");
        EXPECT_EQ(Main().State().State(), 1);
        EXPECT_FALSE(app::Globals().gDataDef);
        EXPECT_FALSE(HasTable(file, "Test")) << "no Test without its unique index";
        EXPECT_EQ(ConfigOf(file, "LastState"), "<none>");
    }
}

// Answers as the recorder does, then runs an action at each message box.
struct ActingRecorder : ui::RecordingHandler {
    // Run after each box is recorded. An empty function is skipped.
    std::function<void()> onMessage;
    ui::Answer Message(const ui::MessageRequest& r) override {
        // Recording comes first, so the action sees the message already in the list and runs
        // before the failed run continues.
        const ui::Answer a = RecordingHandler::Message(r);
        if (onMessage) onMessage();
        return a;
    }
};

TEST_F(NewRoad, AFailedStatisticsRunIsNoSuccess) {
    ToTableChosen();
    // Another program holds the project file locked after the first field's
    // statistics, and lets go once the error has been shown: everything after
    // the statistics would work again.
    ActingRecorder recorder;
    ui::ScopedHandler scope(&recorder);
    // A second connection to the project file. The timer opens it and onMessage releases it.
    sqlite3* other = nullptr;
    // The lock is released at the first box, so whatever runs after the failure finds the file
    // free. The run must still count as failed.
    recorder.onMessage = [&] {
        if (!other) return;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    };
    // The timer is parented to the main window, which owns and deletes it. A zero interval fires
    // on each pass of the event loop while the statistics run.
    auto* timer = new QTimer(&Main());
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        FStatus* status = app_status();
        // Waits until the status window shows progress above zero, that is, until after the first
        // field, then takes an exclusive lock on the project file. Stopping the timer keeps the
        // lock from being taken twice.
        if (!status || !status->isVisible() || status->Progress() == 0) return;
        sqlite3_open(project.c_str(), &other);
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        timer->stop();
    });
    timer->start();
    TableOK()->click();
    // Asserted so that Messages()[0] below exists.
    ASSERT_FALSE(recorder.Messages().empty()) << "the statistics failed";
    EXPECT_EQ(recorder.Messages()[0].title, "CDataDef::GatherStats") << recorder.Messages()[0].text.toStdString();
    EXPECT_EQ(Main().State().State(), 1);
    EXPECT_FALSE(app::Globals().gDataDef);
    EXPECT_FALSE(MTessary::Status()->isVisible());
    // Only requires that the success text is not shown; the exact status is left open.
    EXPECT_NE(StatusMain(), " Stats Collected. ");
    EXPECT_FALSE(HasTable(project, "Test"));
    EXPECT_FALSE(HasTable(project, "FieldConfig"));
    EXPECT_EQ(ConfigOf(project, "LastState"), "<none>");
    EXPECT_EQ(ConfigOf(project, "RecordCount"), "<none>");
}

TEST_F(NewRoad, AccessOrdersTable) {
    // Without the variable, the path is taken relative to the current folder.
    const char* src = std::getenv("TESSARY_SOURCE_DIR");
    const std::string nwind =
        CopyData(std::string(src ? src : ".") + "/tests/data/access/nwind.mdb", "nwind.mdb");
    NewProject(project);
    ChooseSource(nwind);
    ASSERT_TRUE(ChooseTable("Orders"));
    ASSERT_TRUE(TableOK()->isEnabled()) << "Orders has a primary key";
    TableOK()->click();
    EXPECT_EQ(Main().State().State(), 2);
    EXPECT_EQ(ConfigOf(project, "RecordCount"), "830");
    EXPECT_EQ(ConfigOf(project, "DataSourceName"), nwind);
    EXPECT_EQ(Count(project, "SELECT COUNT(*) FROM Test"), 830);
    EXPECT_TRUE(dialogs.Messages().empty());
    // The project opens again over the Access file.
    MTessary::MenuCommand(QStringLiteral("mnuFileClose"));
    MTessary::LoadProject(QString::fromStdString(project));
    ASSERT_TRUE(app::Globals().gProject);
    // The reopened project finds all 14 fields of Orders.
    EXPECT_EQ(app::Globals().gDataDef->FieldCount(), 14);
    EXPECT_TRUE(dialogs.Messages().empty());
    // Moved into the program's data folder: relinked there.
    MTessary::MenuCommand(QStringLiteral("mnuFileClose"));
    std::filesystem::create_directories(dir.Path() / "data");
    // After the file is moved, loading must rewrite DataSourceName to the new place without any
    // box.
    std::filesystem::rename(nwind, dir.File("data/nwind.mdb"));
    MTessary::LoadProject(QString::fromStdString(project));
    ASSERT_TRUE(app::Globals().gProject);
    EXPECT_EQ(ConfigOf(project, "DataSourceName"), dir.File("data/nwind.mdb"));
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(NewRoad, OdbcSourcePickedThroughTheFourthFileType) {
    const std::string source = dir.File("flowers.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
    // All inserts for Flowers run inside BEGIN and the COMMIT appended below, in a single exec.
    // Pairs repeats Id 1 under two Bed values, and Petals is a view.
    std::string sql = "CREATE TABLE Flowers (Id INTEGER PRIMARY KEY, Petal DOUBLE, Kind VARCHAR(10));"
                      "CREATE TABLE Loose (A INTEGER, B TEXT);"
                      "CREATE TABLE Pairs (Bed TEXT, Id INTEGER, PRIMARY KEY (Bed, Id));"
                      "INSERT INTO Pairs VALUES ('a', 1), ('b', 1);"
                      "CREATE VIEW Petals AS SELECT Id, Petal FROM Flowers;BEGIN;";
    // There are 60 rows: Petal cycles through 0 to 3 and Kind is 'a' for odd Id, 'b' for even.
    for (int i = 1; i <= 60; ++i)
        sql += "INSERT INTO Flowers VALUES (" + std::to_string(i) + "," + std::to_string(i % 4) + ",'" +
               (i % 2 ? "a" : "b") + "');";
    ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // unixODBC reads odbcinst.ini from the folder in ODBCSYSINI and data sources from the file in
    // ODBCINI. The DSN "other" points at none.db, which is never created.
    std::ofstream(dir.File("odbcinst.ini")) << "[Lite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
    std::ofstream(dir.File("odbc.ini")) << "[flowers]\nDriver=Lite\nDatabase=" << source << "\n"
                                        << "[other]\nDriver=Lite\nDatabase=" << dir.File("none.db") << "\n";
    ::setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    ::setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);

    NewProject(project);
    // The fourth file type closes the file dialog; a cancelled chooser gives nothing.
    dialogs.filterChoices.push_back(4);
    Control<QPushButton>("pnlTableSel", "cmdOpenFile")->click();
    // The item chooser lists the data sources in file order. With no queued answer it is cancelled
    // and no database is set.
    ASSERT_EQ(dialogs.itemRequests.size(), 1u);
    EXPECT_EQ(dialogs.itemRequests[0].items, (QStringList{"flowers", "other"}));
    EXPECT_TRUE(Main().Panels().tableSel->DatabaseName().isEmpty());
    // Another file type leaves the dialog open (and cancelled here, no prompt follows).
    dialogs.filterChoices.push_back(3);
    Control<QPushButton>("pnlTableSel", "cmdOpenFile")->click();
    // The third type, Any, does not raise the chooser.
    EXPECT_EQ(dialogs.itemRequests.size(), 1u);
    dialogs.filterChoices.push_back(4);
    dialogs.items.push_back(QStringLiteral("flowers"));
    Control<QPushButton>("pnlTableSel", "cmdOpenFile")->click();
    EXPECT_EQ(dialogs.itemRequests.size(), 2u);
    // An ODBC choice is stored as "ODBC;DSN=" followed by the source name.
    EXPECT_EQ(Main().Panels().tableSel->DatabaseName(), "ODBC;DSN=flowers");
    // A table without a unique index is refused, and so are a view and a key
    // of several fields whose last one repeats, each named.
    const struct {
        const char* table;
        const char* why;
    } refused[] = {{"Loose", "Table Loose has no primary key."},
                   {"Petals", "Table Petals has no primary key."},
                   {"Pairs", "The key field Id of table Pairs (the last field of its primary key"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.table);
        ASSERT_TRUE(ChooseTable(r.table));
        EXPECT_FALSE(TableOK()->isEnabled());
        // The refusal is matched by its start only.
        EXPECT_TRUE(Control<QLabel>("pnlTableSel", "lblRefusal")->text().startsWith(r.why))
            << Control<QLabel>("pnlTableSel", "lblRefusal")->text().toStdString();
    }
    ASSERT_TRUE(ChooseTable("Flowers"));
    ASSERT_TRUE(TableOK()->isEnabled());
    TableOK()->click();
    EXPECT_EQ(Main().State().State(), 2);
    EXPECT_EQ(ConfigOf(project, "RecordCount"), "60");
    EXPECT_EQ(ConfigOf(project, "DataSourceName"), "ODBC;DSN=flowers");
    EXPECT_TRUE(dialogs.Messages().empty());
    // Open again: the project check compares data-source names, the relink counts through the link.
    MTessary::MenuCommand(QStringLiteral("mnuFileClose"));
    MTessary::LoadProject(QString::fromStdString(project));
    EXPECT_TRUE(app::Globals().gProject);
    EXPECT_TRUE(dialogs.Messages().empty());
    // The data source gone from the driver manager: refused, and nothing stays open.
    MTessary::MenuCommand(QStringLiteral("mnuFileClose"));
    // Rewriting odbc.ini without the flowers section removes the source the project names.
    std::ofstream(dir.File("odbc.ini")) << "[other]\nDriver=Lite\nDatabase=" << dir.File("none.db") << "\n";
    MTessary::LoadProject(QString::fromStdString(project));
    EXPECT_FALSE(app::Globals().gProject);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title, "Unable to Open Project");
    // The missing source is reported with the general text for a bad project file.
    EXPECT_EQ(dialogs.Messages()[0].text, "Invalid or corrupt project file.");
    ::unsetenv("ODBCSYSINI");
    ::unsetenv("ODBCINI");
}

}  // namespace
