// The grid over a linked SQLite file and over the same file reached through
// ODBC, whose rows the grid's connection copied when it first read them:
// Refresh shows the source as it is now after another program (the stock
// sqlite3 shell) deleted rows and changed one; Ctrl+End then Ctrl+Home come
// back to the columns the view showed first.
#include "CBrowseGrid.h"
#include "CDataControl.h"
#include "CSqlMachine.h"
#include "MBrowseViews.h"
#include "ProjectTestSupport.h"
#include "StockShell.h"
#include "UGrid.h"
#include "model_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <fstream>

namespace {

constexpr const char* kOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class SourceGrid : public ModelFixture, public ::testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<CSqlMachine> sql = std::make_shared<CSqlMachine>();
    std::unique_ptr<UGrid> grid;

    bool Odbc() const { return GetParam(); }

    void SetUp() override {
        testsupport::App();
        if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
        if (Odbc() && !std::filesystem::exists(kOdbcDriver)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        const std::string folder = dir.path().toStdString();
        dataPath = folder + "/rows.db";
        ASSERT_EQ(testsupport::StockShell::Run(
                      dataPath, "CREATE TABLE Rows (Id INTEGER PRIMARY KEY, A DOUBLE, T VARCHAR(20), Cls VARCHAR(10));"
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000) "
                                "INSERT INTO Rows SELECT i, i % 17, 'was ' || i, CASE i % 2 WHEN 0 THEN 'even' ELSE 'odd' END "
                                "FROM r;"),
                  "");
        std::string source = dataPath;
        if (Odbc()) {
            std::ofstream(folder + "/odbcinst.ini") << "[Lite]\nDriver=" << kOdbcDriver << "\n";
            std::ofstream(folder + "/odbc.ini") << "[rows]\nDriver=Lite\nDatabase=" << dataPath << "\n";
            ::setenv("ODBCSYSINI", folder.c_str(), 1);
            ::setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
            ::setenv("TESSARY_CACHE", (folder + "/cache").c_str(), 1);
            source = "ODBC;DSN=rows";
        }
        projectPath = folder + "/rows.txp";
        project = std::make_shared<CProject>();
        project->Create(projectPath);
        ASSERT_TRUE(project->AttachDataSource(source, "Rows"));
        DatabasePtr db = project->OpenProject(false);
        def = std::make_shared<CDataDef>();
        def->Initialize(db, "LinkDataSource");
        def->CollectStats(db);
        MdbUtils::CreateTestTable(*project, *def);
        for (int16_t i = 0; i < def->FieldCount(); ++i)
            if (def->FieldName(i) == "Cls") def->SetUserMatchType(i, MatchType::Output);
            else if (def->FieldName(i) == "A") def->SetUserMatchType(i, MatchType::Numeric);
        def->Save(db);
        MdbUtils::AddMissingTestRows(*project, *def);
        sql->Initialize(def, project);
        sql->SetBrowseType(0);
        grid = std::make_unique<UGrid>();
        grid->resize(900, 500);
        grid->SetDatabaseName(QString::fromStdString(project->FileName()));
        grid->show();
        grid->SetRecordSource(QString::fromStdString(sql->GetSql()));
        grid->SetDataBrowse(MBrowseViews::NewBrowseView(sql->BrowseType(), def, project));
    }

    void TearDown() override {
        grid.reset();
        if (project) project->CloseProject();
        ::unsetenv("ODBCSYSINI");
        ::unsetenv("ODBCINI");
        ::unsetenv("TESSARY_CACHE");
    }

    CBrowseModel* Model() const { return grid->Grid()->Model(); }

    long Id(int row) const {
        const auto& cols = Model()->Columns();
        for (int i = 0; i < int(cols.size()); ++i)
            if (cols[size_t(i)].dataField == "Id") return long(Model()->Value(row, i).toDouble());
        return -1;
    }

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
    EXPECT_FALSE(Found("[Id] = 50"));
    EXPECT_TRUE(Found("[T] = 'changed'"));
    EXPECT_EQ(grid->RecordSet()->Fields("Id").AsLong(), 500);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
}

// The columns each split shows, by name.
std::vector<std::string> Shown(CBrowseGrid& g) {
    std::vector<std::string> names;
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
    const int left = grid->Grid()->LeftCol(1);
    ASSERT_EQ(Model()->Columns()[size_t(left)].dataField, "A") << "the first column used is shown first";
    QTableView* view = grid->Grid()->SplitView(1);
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(view, &press);
        QApplication::processEvents();
    }
    grid->grab();
    EXPECT_EQ(Shown(*grid->Grid()), before);
    EXPECT_EQ(grid->Grid()->LeftCol(1), left) << Model()->Columns()[size_t(grid->Grid()->LeftCol(1))].caption.toStdString()
                                              << " shown first";
    EXPECT_EQ(grid->Grid()->Row(), 0);
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceGrid, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Odbc" : "SqliteLink"; });

}  // namespace
