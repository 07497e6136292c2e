// A page of the grid whose read fails part-way (a value the layer refuses,
// here a currency past its range that another program wrote): the rows read
// are shown, the error is shown once in the standard box, and the page is not
// kept short: once the value is put right, the next read shows the whole page.
#include "CBrowseModel.h"
#include "ProjectTestSupport.h"
#include "StockShell.h"
#include "RecordingHandler.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PageReads : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ui::ScopedRecorder dialogs;
    std::string file;
    DatabasePtr db;
    CBrowseModel model;

    void SetUp() override {
        testsupport::App();
        if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
        file = dir.filePath("rows.db").toStdString();
        ASSERT_EQ(testsupport::StockShell::Run(
                      file, "CREATE TABLE Rows (Id INTEGER PRIMARY KEY, Price CURRENCY);"
                            "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 300) "
                            "INSERT INTO Rows SELECT i, i FROM r;"
                            "UPDATE Rows SET Price = 9223372036854775807 WHERE Id = 51;"),
                  "");
        db = dao::DBEngine::OpenDatabase(file, false, true);
        model.SetRecordset(db->OpenRecordset("SELECT * FROM Rows", dao::RecordsetType::Dynaset, dao::dbReadOnly), db,
                           "SELECT COUNT(*) FROM Rows", false);
    }

    void TearDown() override {
        model.Release();
        if (db) db->Close();
    }

    long Id(int row) const { return long(model.Value(row, 0).toDouble()); }
};

TEST_F(PageReads, AFailedReadIsShownOnceAndTriedAgain) {
    // SetRecordset read the first page: rows 0..49 read, row 50 failed.
    EXPECT_EQ(Id(49), 50);
    EXPECT_EQ(Id(60), 0);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(dialogs.Messages().size(), 1u) << "the error is shown";
    // Read again while the value is still wrong: tried again, not shown again.
    EXPECT_EQ(Id(60), 0);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(dialogs.Messages().size(), 1u);
    // Put right by the other program: the next read shows the whole page.
    ASSERT_EQ(testsupport::StockShell::Run(file, "PRAGMA busy_timeout = 10000; UPDATE Rows SET Price = 51 WHERE Id = 51;"),
              "10000\n");
    EXPECT_EQ(Id(60), 61);
    EXPECT_EQ(model.Value(50, 1).toDouble(), 51);
    EXPECT_EQ(Id(127), 128);
    EXPECT_EQ(Id(200), 201);
    EXPECT_EQ(dialogs.Messages().size(), 1u);
}

}  // namespace
