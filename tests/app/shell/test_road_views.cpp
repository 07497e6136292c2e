// Zoom, marks and live prediction in the real window on the sample project.
#include "ResultRoadFixture.h"

#include "CClassNames.h"
#include "CDataDef.h"
#include "MdbUtils.h"
#include "UTextSpin.h"
#include "CBrowseGrid.h"
#include "FFind.h"
#include "StockShell.h"

#include <QComboBox>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace shelltest;

namespace {

// Every test opens the sample project in SetUp, before any step or view is reached.
class RoadViews : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        Open();
    }
    // Counts marked rows (Mark = -1) over the whole Test table, not only the rows the grid shows.
    long long Marked() { return Count("SELECT COUNT(*) FROM Test WHERE Mark = -1"); }
};

}  // namespace

// ZoomValue gives the next step in or out, or -1 when there is none: zooming out goes from 130 to
// 125, from 300 to 200 and from 47 to 40, while out from 1 or 0 stays put and in from 0 gives 10.
TEST(Zoom, StepsAndFittingValues) {
    struct Step {
        int16_t from;
        bool out;
        int16_t to;  // -1: unchanged
    };
    const Step steps[] = {{130, true, 125}, {125, true, 100}, {250, true, 200}, {300, true, 200},
                          {47, true, 40},   {50, true, 40},   {5, true, 4},     {1, true, -1},
                          {0, true, -1},    {0, false, 10},   {800, false, 900}, {900, false, 800},
                          {900, true, 800}, {9, false, 10},   {99, false, 100}, {100, false, 125},
                          {175, false, 200}, {200, false, 300}, {10, true, 9},   {-3, false, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(MTessary::ZoomValue(s.from, s.out), s.to) << s.from << (s.out ? " out" : " in");
    // The whole zoom-in road from 1.
    QList<int> road;
    // The loop follows each zoom-in step from 1 until the value leaves 0..800; 800 zooms in to
    // 900, which ends the walk.
    for (int16_t z = 1; z >= 0 && z <= 800; z = MTessary::ZoomValue(z, false)) road << z;
    // The 29 values are 1 to 9, 10 to 90 in tens, 100 to 175 in quarters, and 200 to 800 in
    // hundreds.
    EXPECT_EQ(road.size(), 9 + 9 + 4 + 7);
    // Index 17 is 90, the last of the tens, followed by the quarter steps and then 200.
    EXPECT_EQ(road.mid(17, 6), (QList<int>{90, 100, 125, 150, 175, 200}));

    // Fitting values: the chart's width over its span, in steps of ten.
    EXPECT_EQ(MTessary::FitValue(76, 1000), 8);     // 7.6
    EXPECT_EQ(MTessary::FitValue(65, 1000), 6);     // 6.5, a half to even
    // The value is the width times 100 over the span; 94 comes out in tens, as 90.
    EXPECT_EQ(MTessary::FitValue(940, 1000), 90);   // 94
    EXPECT_EQ(MTessary::FitValue(946, 1000), 100);  // 94.6
    // 2500 over 1000 gives 250, which is held at 100.
    EXPECT_EQ(MTessary::FitValue(2500, 1000), 100);
    // 47 goes to the nearer ten, 50.
    EXPECT_EQ(MTessary::FitValue(470, 1000), 50);
    // One node, or no chart at all: no division by a span of nothing.
    EXPECT_EQ(MTessary::FitValue(500, 0), 100);
    // A negative span gives 100 too, not a negative or an outsized zoom.
    EXPECT_EQ(MTessary::FitValue(500, -9999880), 100);
    // The minimum items of a training range, held in 32 bits.
    EXPECT_EQ(MTessary::DefaultMinItems(1, 100), 1);
    // 49 rows give 0.49, yet the result is 1, so it does not fall below one.
    EXPECT_EQ(MTessary::DefaultMinItems(1, 49), 1);
    EXPECT_EQ(MTessary::DefaultMinItems(1, 250), 2);  // 2.5 to even
    EXPECT_EQ(MTessary::DefaultMinItems(1, 350), 4);  // 3.5 to even
    EXPECT_EQ(MTessary::DefaultMinItems(1, 5000000), 50000);
    // 2,000,000,000 rows still fit in a signed 32-bit count, and 1 % of them is 20,000,000.
    EXPECT_EQ(MTessary::DefaultMinItems(1, 2000000000), 20000000);
}

TEST_F(RoadViews, ZoomCommandsOnTheChartAndTheRuleTree) {
    ToState(4);
    ASSERT_EQ(TreeGraph().TreeType(), 1);
    // Starts from 100 so the steps are known: in to 125 and 150, then out through 125 and 100 to
    // 90.
    TreeGraph().SetZoom(100);
    MTessary::MenuCommand("mnuZoomIn");
    EXPECT_EQ(TreeGraph().Zoom(), 125);
    MTessary::MenuCommand("mnuZoomIn");
    EXPECT_EQ(TreeGraph().Zoom(), 150);
    MTessary::MenuCommand("mnuZoomOut");
    MTessary::MenuCommand("mnuZoomOut");
    MTessary::MenuCommand("mnuZoomOut");
    EXPECT_EQ(TreeGraph().Zoom(), 90);
    // From 800, zoom in reaches 900 and zoom out comes back to 800.
    TreeGraph().SetZoom(800);
    MTessary::MenuCommand("mnuZoomIn");
    EXPECT_EQ(TreeGraph().Zoom(), 900);
    MTessary::MenuCommand("mnuZoomOut");
    EXPECT_EQ(TreeGraph().Zoom(), 800);
    // Normal zoom lays the chart out afresh with the legend's colours.
    Prune().SetColorItems(1);
    MTessary::MenuCommand("mnuNormalZoom");
    double lo = 0, hi = 0;
    EXPECT_GT(TreeGraph().GetXExtremes(lo, hi), 0);

    // The rule tree: zoom in opens every node, zoom out folds them, and the
    // empty chart behind it divides by nothing.
    MTessary::MenuCommand("mnuViewTree");
    ASSERT_EQ(TreeGraph().TreeType(), 0);
    QTreeWidget* view = TreeGraph().TreeView();
    MTessary::MenuCommand("mnuZoomIn");
    int open = 0, all = 0;
    // A node counts as open when it has no children or is expanded, so after zooming in every item
    // must count.
    for (QTreeWidgetItemIterator it(view); *it; ++it, ++all) open += (*it)->childCount() == 0 || (*it)->isExpanded();
    EXPECT_EQ(open, all);
    MTessary::MenuCommand("mnuZoomOut");
    int folded = 0;
    // After zooming out, at least one node with children is folded.
    for (QTreeWidgetItemIterator it(view); *it; ++it) folded += (*it)->childCount() > 0 && !(*it)->isExpanded();
    EXPECT_GT(folded, 0);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
}

TEST_F(RoadViews, MarksOfTheViewAndOfTheWholeTable) {
    // In the sample's Test table rows 1 to 100 are training rows and 101 to 150 the 50 test rows
    // the view shows.
    ToTested();
    MTessary::MenuCommand("mnuViewBrowseTest");
    ASSERT_EQ(GridView().RecordCount(), 50);
    ASSERT_TRUE(Tool("mnuCurrentMark")->isEnabled());
    // Marks only the 50 rows in view, which is why no row with a key up to 100 is marked.
    Tool("mnuCurrentMark")->trigger();
    EXPECT_EQ(Marked(), 50);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Mark = -1 AND MainPrimaryKey <= 100"), 0)
        << "rows outside the view keep their marks";
    // Toggle All flips all 150 rows: the 50 marked ones clear and the 100 others are marked,
    // giving 100; a second toggle brings it back to 50.
    Tool("mnuEntireToggle")->trigger();
    EXPECT_EQ(Marked(), 100);
    Tool("mnuEntireToggle")->trigger();
    EXPECT_EQ(Marked(), 50);
    // Toggling the view flips its 50 rows, which were all marked, leaving none.
    Tool("mnuCurrentToggle")->trigger();
    EXPECT_EQ(Marked(), 0);
    Tool("mnuEntireMark")->trigger();
    EXPECT_EQ(Marked(), 150);
    // After marking all 150, clearing the view unmarks its 50 and leaves the 100 training rows
    // marked.
    Tool("mnuCurrentClear")->trigger();
    EXPECT_EQ(Marked(), 100);
    // The marked-rows filter shows what was marked.
    emit ReportPanel().Filter(1);
    EXPECT_EQ(GridView().RecordCount(), 0);
    emit ReportPanel().Filter(2);
    EXPECT_EQ(GridView().RecordCount(), 50);
    Tool("mnuEntireClear")->trigger();
    EXPECT_EQ(Marked(), 0);
    // Whole-table marking with an empty view still marks every row.
    emit ReportPanel().Filter(1);
    ASSERT_EQ(GridView().RecordCount(), 0);
    // The view is empty, yet marking the whole table still reaches all 150 rows.
    Tool("mnuEntireMark")->trigger();
    EXPECT_EQ(Marked(), 150);
    // The refreshed view of marked rows now holds the 50 test rows.
    EXPECT_EQ(GridView().RecordCount(), 50);
    // Clearing the view unmarks its 50 rows, and since the filter shows only marked rows the view
    // empties again.
    Tool("mnuCurrentClear")->trigger();
    EXPECT_EQ(Marked(), 100);
    EXPECT_EQ(GridView().RecordCount(), 0);
    Tool("mnuCurrentMark")->trigger();  // an empty view: nothing
    EXPECT_EQ(Marked(), 100);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
}

TEST_F(RoadViews, FindNextIncorrectWrapsOnceAndSaysWhenThereIsNone) {
    ToTested();
    // The SQL goes through the project's own connection, not the test's.
    const auto exec = [&](const char* sql) { Globals().gProject->OpenProject(false)->Execute(sql); };
    exec("UPDATE Test SET Predicted = Actual;");
    // (Actual Mod 3) + 1 differs from Actual for each class 1 to 3 (1 gives 2, 2 gives 3, 3 gives
    // 1), so exactly rows 110 and 130 become wrong.
    exec("UPDATE Test SET Predicted = (Actual Mod 3) + 1 WHERE MainPrimaryKey IN (110, 130);");
    MTessary::MenuCommand("mnuViewBrowseTest");
    ASSERT_TRUE(Tool("mnuEditFindNextBad")->isEnabled());
    RecordsetPtr rs = GridView().RecordSet();
    ASSERT_TRUE(rs);
    rs->MoveFirst();
    const auto key = [&] { return rs->Fields("IndexCounter1").Value().ToI4(); };
    QList<int> found;
    // Three presses: the two wrong rows in grid order, then a wrap round from the top to the first
    // one again.
    for (int i = 0; i < 3; ++i) {
        Tool("mnuEditFindNextBad")->trigger();
        found << key();
    }
    // Both wrong rows, then once round from the top to the first again.
    EXPECT_EQ(QSet<int>(found.begin(), found.begin() + 2), (QSet<int>{110, 130}));
    EXPECT_EQ(found[2], found[0]);
    EXPECT_NE(StatusMain(), " There are no incorect predictions in this test data. ");

    // The correct predictions only: nothing to find.
    emit ReportPanel().Filter(3);
    rs = GridView().RecordSet();
    // 48 rows, the 50 test rows without the two made wrong.
    ASSERT_EQ(GridView().RecordCount(), 48);
    rs->MoveFirst();
    // Puts the cursor on the fifth row so it can be checked that an unsuccessful search leaves it
    // where it was.
    rs->Move(4);
    const int here = key();
    Tool("mnuEditFindNextBad")->trigger();
    EXPECT_EQ(StatusMain(), " There are no incorect predictions in this test data. ");
    EXPECT_EQ(key(), here);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
}

TEST_F(RoadViews, TypedValuesShowTheClassOfTheTree) {
    ToState(4);
    MTessary::MenuCommand("mnuLivePredict");
    ASSERT_EQ(Right(), "IMode");
    ::UInteractive& live = Live();
    // One spin input for each of the four measurement fields.
    auto spins = live.findChildren<UTextSpin*>("utsValue");
    ASSERT_EQ(spins.size(), 4);
    auto* timer = live.findChild<QTimer*>("tmrFirePredict");
    auto* prediction = live.findChild<QLabel*>("lblPrediction");
    CTRX& trx = *Globals().gTRX;
    CClassNames* names = trx.ClassNames();
    ASSERT_TRUE(names);
    const double cases[][4] = {{5.0, 3.4, 1.4, 0.2}, {6.3, 2.8, 5.0, 1.7}, {5.9, 3.0, 4.2, 1.3}};
    QSet<QString> seen;
    for (const auto& c : cases) {
        // Each value is typed over the whole text and committed with Return.
        for (int i = 0; i < 4; ++i) {
            QLineEdit* text = spins[i]->findChild<QLineEdit*>("txtValue");
            text->setFocus();
            text->selectAll();
            QTest::keyClicks(text, QString::number(c[i]));
            QTest::keyClick(text, Qt::Key_Return);
        }
        // The prediction runs from a timer after input; waiting up to five seconds for it to stop
        // lets the label be updated.
        ASSERT_TRUE(QTest::qWaitFor([timer] { return !timer->isActive(); }, 5000));
        // The same four values go straight to the engine with a fifth, empty value after them, so
        // the label can be checked against PredictRow.
        std::vector<com::Variant> row;
        for (double v : c) row.push_back(com::Variant::R8(v));
        row.push_back(com::Variant());
        const int16_t cls = trx.PredictRow(row);
        ASSERT_GE(cls, 0);
        // Expected text is the output field's name, " is ", and the name of the predicted class.
        const QString expected = QString::fromStdString(Globals().gDataDef->FieldName(names->OutputClass()) + " is " +
                                                        names->Class(names->OutputClass(), cls));
        EXPECT_EQ(prediction->text(), expected);
        seen << prediction->text();
    }
    EXPECT_GE(seen.size(), 2) << "different flowers, different classes";
}

TEST_F(RoadViews, TheGridRowOpensLivePredictionAndNoRowDoesNothing) {
    ToState(4);
    MTessary::MenuCommand("mnuViewBrowseAll");
    ASSERT_EQ(Right(), "DataGrid");
    RecordsetPtr rs = GridView().RecordSet();
    ASSERT_TRUE(rs);
    rs->MoveFirst();
    // Move(119) from the first row lands on the 120th.
    rs->Move(119);
    // The grid is moved to the recordset's row before SelectSpecial, which acts on the grid's
    // current row.
    GridView().SyncToRecordset();
    emit GridView().SelectSpecial();
    EXPECT_EQ(Right(), "IMode");
    auto spins = Live().findChildren<UTextSpin*>("utsValue");
    ASSERT_EQ(spins.size(), 4);
    // The inputs hold the values of the row the grid stood on.
    const long long key = rs->Fields("IndexCounter1").Value().ToI4();
    // The source data is opened read-only and compared by key; the first and fourth inputs are
    // SepalLength and PetalWidth.
    const std::string data = dir.File("data/iris.mdb");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(data.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT SepalLength, PetalWidth FROM iris WHERE IndexCounter1 = " +
                                      std::to_string(key)).c_str(), -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_NEAR(spins[0]->Value(), sqlite3_column_double(st, 0), 1e-6);
    EXPECT_NEAR(spins[3]->Value(), sqlite3_column_double(st, 1), 1e-6);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // A grid with no current row: nothing happens.
    MTessary::MenuCommand("mnuViewBrowseAll");
    // With no marked rows the grid has no current row, so SelectSpecial must leave the right-hand
    // view unchanged.
    emit ReportPanel().Filter(1);  // no marked rows
    ASSERT_EQ(GridView().RecordCount(), 0);
    emit GridView().SelectSpecial();
    EXPECT_EQ(Right(), "DataGrid");
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
}

TEST_F(RoadViews, TreeAndMarkedRowsExportFromTheWindow) {
    ToTested();
    const std::string csv = dir.File("tree.csv");
    // The path is queued as the answer to the file dialog the export command opens.
    dialogs.files.push_back(QString::fromStdString(csv));
    Tool("mnuExportTree")->trigger();
    EXPECT_EQ(StatusMain(), " Export Complete. ");
    ASSERT_TRUE(std::filesystem::exists(csv));
    EXPECT_GT(std::filesystem::file_size(csv), 0u);

    // The marked rows of the test view, as comma-delimited text.
    MTessary::MenuCommand("mnuViewBrowseTest");
    Tool("mnuCurrentMark")->trigger();
    ASSERT_EQ(Marked(), 50);
    const std::string text = dir.File("marked.txt");
    dialogs.files.push_back(QString::fromStdString(text));
    Tool("mnuCurrentExport")->trigger();
    ASSERT_TRUE(std::filesystem::exists(text)) << (dialogs.Messages().empty() ? std::string()
                                                   : dialogs.Messages().back().text.toStdString());
    std::ifstream in(text);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    // 51 lines: a header line and the 50 marked test rows.
    EXPECT_EQ(lines, 51) << "a header and one line per marked row";
}

// Another program (a backup tool) reads the open project between two edits of
// its marks: the export of the marked rows that follows still writes them all.
TEST_F(RoadViews, AnotherProgramReadingTheOpenProjectBreaksNoLaterExport) {
    // The test needs a separate sqlite3 shell process to read the project file, so it is skipped
    // when that shell is absent.
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
    ToTested();
    MTessary::MenuCommand("mnuViewBrowseTest");
    // Key events go to the right-hand pane of the split grid.
    QTableView* right = GridView().Grid()->SplitView(1);
    // A row marked with Space, as a person marks it.
    auto mark = [&](int row) {
        GridView().Grid()->SetRow(row);
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(right, &space);
    };
    mark(0);
    ASSERT_EQ(Marked(), 1);
    // The external read happens between the two marks, with the project still open in the window.
    EXPECT_EQ(testsupport::StockShell::Run(path, "select count(*) from Test"), "150\n");
    mark(1);
    EXPECT_EQ(Marked(), 2);
    const std::string text = dir.File("marked.txt");
    dialogs.files.push_back(QString::fromStdString(text));
    Tool("mnuEntireExport")->trigger();
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().title.toStdString() << ": "
                                            << dialogs.Messages().front().text.toStdString();
    std::ifstream in(text);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    // A header line and the two rows marked with Space.
    EXPECT_EQ(lines, 3) << "a header and one line per marked row";
}

// Every write the window makes goes in after another program committed a
// change to the open project: a mark with Space, the Marks menu, Toggle All,
// new pruning settings with the rebuilt tree, and the test step's
// classification.
TEST_F(RoadViews, EveryWriteOfTheWindowWorksAfterAnotherProgramsCommit) {
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
    ToTested();
    MTessary::MenuCommand("mnuViewBrowseTest");
    QApplication::processEvents();
    // Counts only marked test rows, those with keys above 100, which are the rows the view's
    // toggle can change.
    const auto inView = [&] { return Count("SELECT COUNT(*) FROM Test WHERE Mark = -1 AND MainPrimaryKey > 100"); };
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"Space",
         [&] {
             const long long before = Marked();
             GridView().Grid()->SetRow(3);
             QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
             QApplication::sendEvent(GridView().Grid()->SplitView(1), &space);
             EXPECT_EQ(Marked(), before + 1);
         }},
        {"the view's toggle",
         [&] {
             const long long before = inView();
             Tool("mnuCurrentToggle")->trigger();
             // The toggle flips the view's 50 rows, so the marked ones among them become 50 minus
             // the earlier count.
             EXPECT_EQ(inView(), 50 - before);
         }},
        {"Toggle All",
         [&] {
             const long long before = Marked();
             Tool("mnuEntireToggle")->trigger();
             // Toggle All flips all 150 rows, so the marked count becomes 150 minus the earlier
             // one.
             EXPECT_EQ(Marked(), 150 - before);
         }},
        {"pruning settings",
         [&] {
             ToState(4);
             Prune().SetMinItems(3);
             emit Prune().ReBuild();
             EXPECT_EQ(Config("MinItems"), "3");
         }},
        {"classification",
         [&] {
             MTessary::MenuCommand("mnuViewBrowseTest");
             // Every prediction is cleared first, so 50 rows predicted afterwards can only come
             // from the step's own classification.
             Globals().gProject->OpenProject(false)->Execute("UPDATE Test SET Predicted = -1;");
             ToState(4);
             emit Prune().NavNext();
             EXPECT_EQ(Config("LastState"), "5");
             EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Predicted >= 1"), 50);
         }},
    };
    int n = 0;
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        MTessary::MenuCommand("mnuViewBrowseTest");
        QApplication::processEvents();  // the grid shows its rows
        // Each round the external shell commits one more row into Other before the window writes;
        // no output means the statement succeeded.
        ASSERT_EQ(testsupport::StockShell::Run(path, "create table if not exists Other (N); insert into Other values (" +
                                                         std::to_string(++n) + ");"),
                  "");
        write();
        EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
        EXPECT_NE(StatusMain(), " Opperation canceled by user. ");
    }
    // One row per round, five rounds.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Other"), 5);
}

namespace {

// A project whose every table carries triggers on every kind of write; one that ran
// would leave its name in Fired and empty Test.
class TrappedProject : public RoadTest {
protected:
    // Each table is recorded before Fired exists, so Fired itself gets no triggers and only logs
    // the others.
    void SetUp() override {
        RoadTest::SetUp();
        path = CopySample();
        std::vector<std::string> tables;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        EXPECT_TRUE(std::find(tables.begin(), tables.end(), "Config") != tables.end());
        std::string sql = "CREATE TABLE Fired (Name TEXT);";
        // Three AFTER triggers per table, one for each kind of write; each logs "<table> <kind>"
        // into Fired and deletes every Test row.
        for (const std::string& t : tables)
            for (const char* when : {"INSERT", "UPDATE", "DELETE"})
                sql += "CREATE TRIGGER [" + t + " " + when + "] AFTER " + when + " ON [" + t +
                       "] BEGIN INSERT INTO Fired VALUES ('" + t + " " + when + "'); DELETE FROM Test; END;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Open();
    }
};

}  // namespace

TEST_F(TrappedProject, NoStoredTriggerRunsOnAnyRoadOfTheWorkflow) {
    ToTested();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Predicted >= 1"), 50);
    MTessary::MenuCommand("mnuViewBrowseTest");
    Tool("mnuCurrentMark")->trigger();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Mark = -1"), 50);
    const std::string csv = dir.File("tree.csv"), text = dir.File("marked.txt");
    dialogs.files.push_back(QString::fromStdString(csv));
    Tool("mnuExportTree")->trigger();
    EXPECT_EQ(StatusMain(), " Export Complete. ");
    dialogs.files.push_back(QString::fromStdString(text));
    Tool("mnuCurrentExport")->trigger();
    EXPECT_TRUE(std::filesystem::exists(csv) && std::filesystem::exists(text));
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
    // Closed and opened again: the stored tree comes back without reading a row.
    const int32_t nodes = Globals().gTRX->Nodes();
    MTessary::MenuCommand("mnuFileClose");
    Open();
    ToState(4);
    ASSERT_TRUE(Globals().gTRX && Globals().gTRX->HasTree());
    // A load count of 0 means the tree came from the stored nodes.
    EXPECT_EQ(Globals().gTRX->LoadCount(), 0);
    EXPECT_EQ(Globals().gTRX->Nodes(), nodes);
    // Test still holds its 150 rows and Fired is empty, so none of the triggers ran.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Test"), 150);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fired"), 0);
}

namespace {

// A project over a generated table whose tree has far more than 128 leaves.
class BigTree : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        const std::string data = dir.File("noise.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE Noise (Id INTEGER PRIMARY KEY, K TEXT, B REAL, Class TEXT); BEGIN;";
        // Two hundred values of K, each with its own class pattern: one split, two hundred leaves.
        for (int r = 1; r <= 3000; ++r) {
            const int k = r % 200;
            sql += "INSERT INTO Noise VALUES (" + std::to_string(r) + ",'k" + std::to_string(k) + "'," +
                   std::to_string(r % 7) + ",'c" + std::to_string(k % 4) + "');";
        }
        sql += "COMMIT;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        path = dir.File("noise.txp");
        // The column-to-type mapping makes Class the output, ignores Id, treats K as text and B as
        // numeric; pruning rate 0 and a minimum of 2 keep the many leaves.
        MakeProject(data, "Noise",
                    [](const std::string& name) {
                        return name == "Class" ? MatchType::Output
                               : name == "Id"  ? MatchType::NotUsed
                               : name == "K"   ? MatchType::Text
                                               : MatchType::Numeric;
                    },
                    {{"RecordCount", "3000"}, {"TrainLow", "1"}, {"TrainHigh", "2000"}, {"TestLow", "2001"},
                     {"TestHigh", "3000"}, {"LastState", "3"}, {"PruneRate", "0"}, {"MinItems", "2"}});
        Open();
    }
};

}  // namespace

TEST_F(BigTree, OverAHundredAndTwentyEightLeavesTheRuleTreeIsShown) {
    // The flow chart was the view chosen before: the tree is too big for it.
    Globals().gTreeMode = 1;
    ToState(4);
    ASSERT_TRUE(Globals().gTRX && Globals().gTRX->HasTree());
    ASSERT_GT(Globals().gTRX->LeafCount(), 128);
    // With more than 128 leaves the stored mode is switched back to the rule tree, and the
    // flow-chart tool is disabled.
    EXPECT_EQ(Globals().gTreeMode, 0);
    EXPECT_EQ(TreeGraph().TreeType(), 0);
    EXPECT_EQ(Checked(), "mnuViewTree");
    EXPECT_EQ(Config("LeafNodeCount"), std::to_string(Globals().gTRX->LeafCount()));
    EXPECT_FALSE(Tool("mnuViewFlow")->isEnabled());
    EXPECT_TRUE(Tool("mnuViewTree")->isEnabled());
    EXPECT_GT(TreeGraph().TreeView()->topLevelItemCount(), 0);
    // Zooming the rule tree reads the empty chart behind it: no division by nothing.
    EXPECT_EQ(MTessary::FitZoom(), 100);
    TreeGraph().SetZoom(130);
    MTessary::MenuCommand("mnuZoomOut");
    // From 130 one step out is 125, the same value ZoomValue gives.
    EXPECT_EQ(TreeGraph().Zoom(), 125);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
}

// Find, from the menu or the tool bar, takes the keyboard, also when it is
// already open behind the window: typed text goes to the search text, not to
// the grid.
TEST_F(RoadViews, FindTakesTheKeyboardEachTimeItIsOpened) {
    ToState(4);
    MTessary::MenuCommand("mnuViewBrowseAll");
    ASSERT_EQ(Right(), "DataGrid");
    // The second round opens Find when it already exists, which is the case the test is about.
    for (int round = 0; round < 2; ++round) {
        // The main window is made active and the grid focused before each opening, so Find must
        // take both away.
        Main().activateWindow();
        GridView().Grid()->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &Main()) << round;
        Tool("mnuEditFind")->trigger();
        QApplication::processEvents();
        FFind* find = GridView().findChild<FFind*>();
        ASSERT_TRUE(find);
        EXPECT_EQ(QApplication::activeWindow(), static_cast<QWidget*>(find)) << round;
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(find->cmbFind)) << round;
    }
    // The grid's own bar opens Find through a different path, which must also activate it.
    GridView().ABar_Click("mnuFind");
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), static_cast<QWidget*>(GridView().findChild<FFind*>()));
}
