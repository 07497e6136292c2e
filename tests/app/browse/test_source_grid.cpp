// The grid over a linked SQLite file and over the same file reached through
// ODBC, whose rows the grid's connection copied when it first read them:
// Refresh shows the source as it is now after another program (the stock
// sqlite3 shell) deleted rows and changed one; Ctrl+End then Ctrl+Home come
// back to the columns the view showed first.
#include "CDataControl.h"
#include "GridOverProject.h"
#include "ProjectTestSupport.h"
#include "StockShell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

namespace {

class SourceGrid : public GridOverProject, public ::testing::WithParamInterface<bool> {
protected:
    bool Odbc() const { return GetParam(); }

    void SetUp() override {
        testsupport::App();
        if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
        if (Odbc() && !std::filesystem::exists(kOdbcDriver)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        dataPath = dir.filePath("rows.db").toStdString();
        // The shell prints nothing for these statements, so an empty result means it succeeded. A
        // = i % 17 gives many ties, and Cls alternates between even and odd.
        ASSERT_EQ(testsupport::StockShell::Run(
                      dataPath, "CREATE TABLE Rows (Id INTEGER PRIMARY KEY, A DOUBLE, T VARCHAR(20), Cls VARCHAR(10));"
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000) "
                                "INSERT INTO Rows SELECT i, i % 17, 'was ' || i, CASE i % 2 WHEN 0 THEN 'even' ELSE 'odd' END "
                                "FROM r;"),
                  "");
        // In the ODBC case the project's source is built over dataPath.
        MakeProject("Rows", "Cls", Odbc() ? OdbcSourceOver(dataPath) : "");
        def->SetUserMatchType(FieldIndex("A"), MatchType::Numeric);
        def->Save(project->OpenProject(false));
        MdbUtils::AddMissingTestRows(*project, *def);
        OpenGrid();
        Show();
    }

    long Id(int row) const { return long(Model()->Value(row, Column("Id")).toDouble()); }

    bool Found(const std::string& criterion) { return grid->Data()->FindFirst(criterion); }
};

TEST_P(SourceGrid, ShowsTheRowsAsTheyAreNow) {
    EXPECT_EQ(Id(0), 1);
    EXPECT_EQ(Model()->Count(), 1000);
    ASSERT_EQ(testsupport::StockShell::Run(dataPath, "PRAGMA busy_timeout = 10000; BEGIN IMMEDIATE;"
                                                     "DELETE FROM Rows WHERE Id < 100;"
                                                     "UPDATE Rows SET T = 'changed' WHERE Id = 500; COMMIT;"),
              "10000\n");
    grid->Refresh();
    EXPECT_EQ(Model()->Count(), 901);
    EXPECT_EQ(Id(0), 100);
    // And again: each Refresh reads the source afresh.
    ASSERT_EQ(testsupport::StockShell::Run(dataPath, "PRAGMA busy_timeout = 10000; DELETE FROM Rows WHERE Id > 900;"),
              "10000\n");
    grid->Refresh();
    EXPECT_EQ(Model()->Count(), 801);
    EXPECT_EQ(Id(800), 900);
    // Id 50 went in the first delete; a successful FindFirst leaves the recordset on Id 500.
    EXPECT_FALSE(Found("[Id] = 50"));
    EXPECT_TRUE(Found("[T] = 'changed'"));
    EXPECT_EQ(grid->RecordSet()->Fields("Id").AsLong(), 500);
    // The streamed message is evaluated only when the check fails, so Messages()[0] is read only
    // when a box exists.
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
}

// The columns each split shows, by name.
std::vector<std::string> Shown(CBrowseGrid& g) {
    std::vector<std::string> names;
    // Both splits are listed, each column prefixed with its split number, so a column that moves
    // to the other split also counts as a change.
    for (int split : {0, 1}) {
        QTableView* v = g.SplitView(split);
        for (int c = 0; c < v->model()->columnCount(); ++c)
            if (!v->isColumnHidden(c))
                names.push_back(std::to_string(split) + ":" + v->model()->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    return names;
}

TEST_P(SourceGrid, CtrlEndThenCtrlHomeKeepTheColumns) {
    grid->grab();
    const auto before = Shown(*grid->Grid());
    // LeftCol(1) is the first column shown in split 1, and it must be A before the keys are sent.
    const int left = grid->Grid()->LeftCol(1);
    ASSERT_EQ(Model()->Columns()[size_t(left)].dataField, "A") << "the first column used is shown first";
    QTableView* view = grid->Grid()->SplitView(1);
    // The events are processed after each key so that Ctrl+End is fully handled before Ctrl+Home
    // arrives.
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(view, &press);
        QApplication::processEvents();
    }
    grid->grab();
    EXPECT_EQ(Shown(*grid->Grid()), before);
    EXPECT_EQ(grid->Grid()->LeftCol(1), left) << Model()->Columns()[size_t(grid->Grid()->LeftCol(1))].caption.toStdString()
                                              << " shown first";
    // Ctrl+Home also brings the current row back to row 0.
    EXPECT_EQ(grid->Grid()->Row(), 0);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceGrid, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Odbc" : "SqliteLink"; });

}  // namespace
