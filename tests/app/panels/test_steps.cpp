// The table-selection and row-range step panels.
#include "IShell.h"
#include "PanelTestSupport.h"
#include "RangeBarHandle.h"
#include "ScopedService.h"
#include "TempDir.h"
#include "TreeFixture.h"
#include "URecordSelect.h"
#include "USetLimits.h"
#include "UTableSelect.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <deque>

using namespace paneltest;

namespace {

// ---------------------------------------------------------------- row ranges

struct Limits : AppFirst {
    // 3000 / 15 by 6000 / 15 is 200 by 400 pixels, the same proportions as the first layout
    // computed in NarrowAndWideLayouts.
    Limits() {
        panel.resize(3000 / 15, 6000 / 15);
        train = panel.findChild<URecordSelect*>("URSTrain");
        test = panel.findChild<URecordSelect*>("URSTest");
        trainTotal = panel.findChild<QLabel*>("lblTrainTotal");
        testTotal = panel.findChild<QLabel*>("lblTestTotal");
    }
    USetLimits panel;
    URecordSelect* train;
    URecordSelect* test;
    QLabel* trainTotal;
    QLabel* testTotal;
};

TEST(RowRanges, InitializeClampsIntoTheRowCount) {
    Limits l;
    // 1000 rows: training 1 to 700 gives 700 rows, and test 701 to 1000 gives 1000 - 701 + 1 =
    // 300.
    l.panel.Initialize(1000, 1, 700, 701, 1000);
    EXPECT_EQ(l.trainTotal->text(), "700 Rows");
    EXPECT_EQ(l.testTotal->text(), "300 Rows");
    EXPECT_EQ(l.train->FillColor(), QColor(255, 0, 0));
    // Initialize alone does not count as a change.
    EXPECT_FALSE(l.panel.Changed());
    l.panel.Initialize(1000, 1, 1000, 1, 1000);  // overlapping ranges are fine
    EXPECT_EQ(l.trainTotal->text(), "1000 Rows");
    EXPECT_EQ(l.testTotal->text(), "1000 Rows");
    // A training range of 150 to 200 lies past the 100 rows and is clamped to 100 to 100, one row.
    // The test range of 1 to 50 fits as given.
    l.panel.Initialize(100, 150, 200, 1, 50);
    EXPECT_EQ(l.panel.TrainLow(), 100);
    EXPECT_EQ(l.panel.TrainHigh(), 100);
    EXPECT_EQ(l.trainTotal->text(), "1 Rows");
    EXPECT_EQ(l.panel.TestHigh(), 50);
    EXPECT_EQ(l.panel.RecordCount(), 100);
    // With no rows, every bound becomes 1 and the bar's maximum is 1.
    l.panel.Initialize(0, 1, 0, 1, 0);
    EXPECT_EQ(l.panel.TrainLow(), 1);
    EXPECT_EQ(l.panel.TrainHigh(), 1);
    EXPECT_EQ(l.panel.TestHigh(), 1);
    EXPECT_EQ(l.train->Max(), 1);
}

TEST(RowRanges, OnlyTheUsersChangesCount) {
    Limits l;
    l.panel.show();
    l.panel.Initialize(1000, 1, 700, 701, 1000);
    // A low set by code, giving 700 - 50 + 1 = 651 rows, still does not mark the panel changed.
    l.panel.SetTrainLow(50);
    EXPECT_EQ(l.trainTotal->text(), "651 Rows");
    EXPECT_FALSE(l.panel.Changed());
    // A drag of the test bar's low handle.
    const QPointF p = testsupport::RangeBarHandle(*l.test, true, 701);
    Press(l.test, p);
    Move(l.test, {p.x(), l.test->PositionOf(801)});
    Release(l.test, p);
    // Dragging from 701 to 801 leaves 1000 - 801 + 1 = 200 test rows and marks the panel changed.
    EXPECT_EQ(l.panel.TestLow(), 801);
    EXPECT_EQ(l.testTotal->text(), "200 Rows");
    EXPECT_TRUE(l.panel.Changed());
    // Initializing again clears Changed.
    l.panel.Initialize(1000, 1, 700, 701, 1000);
    EXPECT_FALSE(l.panel.Changed());
    QSignalSpy next(&l.panel, &USetLimits::NavNext), back(&l.panel, &USetLimits::NavBack);
    // lnkNext emits NavNext and lnkCancel emits NavBack, one each.
    l.panel.findChild<QPushButton*>("lnkNext")->click();
    l.panel.findChild<QPushButton*>("lnkCancel")->click();
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(back.count(), 1);
}

TEST(RowRanges, NarrowAndWideLayouts) {
    // At width 3000 the bars are stacked at full width. Each is (6000 - 720 - 580 - 240) / 2 =
    // 2230 high, so the test bar starts at 720 + 2230 + 580 = 3530, and Next sits at 3000 - 1125 -
    // 120 = 1755.
    auto l = USetLimits::ComputeLayout(3000, 6000, 195, 195, 1000, 900, 1125, 1125);
    EXPECT_EQ(l.train.left(), 0);
    EXPECT_EQ(l.train.width(), 3000);
    EXPECT_EQ(l.test.top(), 720 + l.train.height() + 580);  // stacked
    EXPECT_EQ(l.train.height(), (6000 - 720 - 580 - 240) / 2);
    EXPECT_EQ(l.label1.bottom() + 1, 720);
    EXPECT_EQ(l.nextLeft, 3000 - 1125 - 120);
    // At width 5000 the bars sit side by side, 2500 each, both at 720. The second label is centred
    // in the right half at 2500 + (2500 - 900) / 2 = 3300, and the test total at 720 + 6000 - 720
    // - 240 = 5760.
    l = USetLimits::ComputeLayout(5000, 6000, 195, 195, 1000, 900, 1125, 1125);
    EXPECT_EQ(l.train.width(), 2500);
    EXPECT_EQ(l.test.left(), 2500);
    EXPECT_EQ(l.test.top(), 720);
    EXPECT_EQ(l.label2.left(), 2500 + (2500 - 900) / 2);
    EXPECT_EQ(l.testTotal.top(), 720 + 6000 - 720 - 240);
    l = USetLimits::ComputeLayout(3000, 2000, 195, 195, 1000, 900, 1125, 1125);
    // The stacked formula would give (2000 - 720 - 580 - 240) / 2 = 230, yet each bar is held at
    // 375.
    EXPECT_EQ(l.train.height(), 375);
    EXPECT_EQ(l.test.height(), 375);
    l = USetLimits::ComputeLayout(2000, 6000, 195, 195, 1000, 900, 1125, 1125);
    EXPECT_EQ(l.backLeft, 0);  // no room beside each other at the edges
    // Next is pushed right of Back, to 1125 + 120 = 1245.
    EXPECT_EQ(l.nextLeft, 1125 + 120);
}

// ---------------------------------------------------------------- table selection

struct FakeShell : base::IShell {
    // Paths handed out in order by SelectDataSource; when the queue is empty it returns an empty
    // string, as a cancelled dialog does.
    std::deque<QString> sources;
    QWidget* AppPanel(const QString&) override { return nullptr; }
    base::IGridPanel* GridPanel() override { return nullptr; }
    QWidget* MainWidget() override { return nullptr; }
    void StatusText(const QString&) override {}
    void StatusRecordCount(int32_t) override {}
    void MenuCommand(const QString&) override {}
    QString SelectDataSource() override {
        if (sources.empty()) return {};
        QString s = sources.front();
        sources.pop_front();
        return s;
    }
    void ShowFieldStats() override {}
};

struct Tables : AppFirst {
    // The members are built in declaration order, so scope registers shell before panel exists and
    // unregisters it only after panel is destroyed.
    Tables() : scope(&shell) {
        panel.resize(260, 300);
        list = panel.findChild<QListWidget*>("lstTables");
        ok = panel.findChild<QPushButton*>("cmdTableOK");
        noKey = panel.findChild<QLabel*>("lblNoKey");
        rowCount = panel.findChild<QLabel*>("lblRowCount");
        fileName = panel.findChild<QLabel*>("lblDBFileName");
        // The main window's answer: tables whose name starts with "K" have a key.
        QObject::connect(&panel, &UTableSelect::TableSelect, [this](const QString&, const QString& table, bool& valid) {
            seen << table;
            valid = table.startsWith('K');
        });
    }
    // Creates a SQLite file in the fixture's temporary directory, runs each statement in turn and
    // returns its path.
    std::string MakeSource(const std::string& name, const std::vector<std::string>& sql) {
        const std::string path = dir.File(name);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        for (const auto& s : sql) treetest::Sql(db, s);
        sqlite3_close(db);
        return path;
    }
    // Queues the path first, so the panel's SelectDataSource call during the click receives it.
    void Open(const std::string& path) {
        shell.sources.push_back(QString::fromStdString(path));
        panel.findChild<QPushButton*>("cmdOpenFile")->click();
    }
    void Choose(const QString& name) { list->setCurrentItem(list->findItems(name, Qt::MatchExactly).first()); }

    // Captures the messages the panel would show, read back through Messages().
    ui::ScopedRecorder dialogs;
    FakeShell shell;
    testsupport::ScopedService<base::IShell> scope;
    testsupport::TempDir dir;  // removed with the fixture
    UTableSelect panel;
    QListWidget* list;
    QPushButton* ok;
    QLabel* noKey;
    QLabel* rowCount;
    QLabel* fileName;
    QStringList seen;
};

// A recursive query yielding i from 1 to 1234; prefixed to an INSERT it fills 1234 rows.
const char* kRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) ";

// With a single table in the file, that table is offered and taken without any choice in the list.
TEST(TableSelect, OneTableIsChosenAtOnce) {
    Tables t;
    const auto path = t.MakeSource("one.db", {"CREATE TABLE Keyed (Id INTEGER PRIMARY KEY, V REAL)",
                                              std::string(kRows) + "INSERT INTO Keyed SELECT i, i FROM n"});
    t.Open(path);
    // The file's name is shown with a space on either side.
    EXPECT_EQ(t.fileName->text(), " one.db ");
    EXPECT_EQ(t.seen, QStringList{"Keyed"});
    EXPECT_EQ(t.panel.TableName(), "Keyed");
    // The row count is shown with a thousands separator.
    EXPECT_EQ(t.rowCount->text(), "1,234 rows");
    EXPECT_TRUE(t.ok->isEnabled());
    EXPECT_TRUE(t.noKey->isHidden());
    EXPECT_FALSE(t.panel.Changed());
    QSignalSpy next(&t.panel, &UTableSelect::NavNext);
    t.ok->click();
    EXPECT_EQ(next.count(), 1);
}

TEST(TableSelect, SeveralTablesKeysRowsAndNamesNeedingBrackets) {
    Tables t;
    const auto data = t.MakeSource("data.db", {"CREATE TABLE [Src Table] (Id INTEGER PRIMARY KEY, V REAL)",
                                               std::string(kRows) + "INSERT INTO [Src Table] SELECT i, i FROM n"});
    const auto path = t.MakeSource("many.db", {"CREATE TABLE Keyed (Id INTEGER PRIMARY KEY)", "CREATE TABLE Loose (V REAL)",
                                               "CREATE TABLE KEmpty (Id INTEGER PRIMARY KEY)",
                                               "INSERT INTO Loose VALUES (1)"});
    {
        // A linked table, whose count the engine does not keep: it is counted
        // by a query, with its name in brackets.
        DatabasePtr db = dao::DBEngine::OpenDatabase(path);
        // A linked table named "K Linked" pointing at [Src Table] in data.db; it starts with K, so
        // the fixture accepts it.
        dao::TableDef link = db->CreateTableDef("K Linked", 0, "Src Table", ";DATABASE=" + data);
        db->TableDefs().Append(link);
        db->Close();
    }
    t.Open(path);
    // With several tables, TableSelect is asked once with an empty name.
    EXPECT_EQ(t.seen, QStringList{""});  // no table chosen yet
    EXPECT_EQ(t.list->count(), 4);
    EXPECT_FALSE(t.ok->isEnabled());
    t.Choose("Loose");
    EXPECT_EQ(t.panel.TableName(), "");
    EXPECT_FALSE(t.ok->isEnabled());
    EXPECT_FALSE(t.noKey->isHidden());
    EXPECT_EQ(t.noKey->text(), "Table requires a primary key");
    // Loose is refused, yet its single row is still counted.
    EXPECT_EQ(t.rowCount->text(), "1 rows");  // still shown
    t.Choose("KEmpty");
    EXPECT_EQ(t.panel.TableName(), "KEmpty");
    // KEmpty has an accepted name but no rows, so it is chosen and OK stays off.
    EXPECT_EQ(t.noKey->text(), "No Data");
    EXPECT_FALSE(t.ok->isEnabled());
    t.Choose("K Linked");
    // The linked table's 1234 rows are counted through the link.
    EXPECT_EQ(t.rowCount->text(), "1,234 rows");
    EXPECT_TRUE(t.ok->isEnabled());
    // None of these steps showed a message.
    EXPECT_TRUE(t.dialogs.Messages().empty());
    // A second source leaves no table chosen.
    const auto other = t.MakeSource("other.db", {"CREATE TABLE A (Id INTEGER PRIMARY KEY)", "CREATE TABLE B (Id INTEGER PRIMARY KEY)"});
    // other.db has two tables, so opening it chooses none and blanks the row count.
    t.Open(other);
    EXPECT_EQ(t.panel.TableName(), "");
    EXPECT_FALSE(t.ok->isEnabled());
    EXPECT_EQ(t.rowCount->text(), "");
}

// A table refused for what its key holds, or for having none, says why under
// the list, in full; a table taken says nothing.
TEST(TableSelect, ARefusedTableSaysWhyUnderTheList) {
    // A second handler of the four-argument signal fills the refusal text. KBad is expected to be
    // refused even though the fixture's handler marks it valid, so a refusal text alone is enough
    // to refuse a table.
    Tables t;
    const QString why = QStringLiteral("The key field Id of table KBad holds the value \"1\" in more than one row.");
    QObject::connect(&t.panel, &UTableSelect::TableSelect,
                     [&](const QString&, const QString& table, bool&, QString& refusal) {
                         if (table == "KBad") refusal = why;
                         if (table == "Loose") refusal = QStringLiteral("Table Loose has no primary key.");
                     });
    const auto path = t.MakeSource("why.db", {"CREATE TABLE KBad (Id INTEGER PRIMARY KEY)", "CREATE TABLE Keyed (Id INTEGER PRIMARY KEY)",
                                              "CREATE TABLE Loose (V REAL)", "INSERT INTO KBad VALUES (1)",
                                              "INSERT INTO Keyed VALUES (1)", "INSERT INTO Loose VALUES (1)"});
    t.Open(path);
    auto* refusal = t.panel.findChild<QLabel*>("lblRefusal");
    ASSERT_TRUE(refusal);
    t.panel.show();
    // Each choice with its expected notice and refusal text. KBad comes again after a taken table
    // to show that its refusal returns.
    const struct {
        const char* table;
        const char* notice;  // "": taken
        QString said;
    } steps[] = {{"KBad", "Key cannot name each row", why},
                 {"Keyed", "", QString()},
                 {"Loose", "Table requires a primary key", QStringLiteral("Table Loose has no primary key.")},
                 {"KBad", "Key cannot name each row", why}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.table);
        t.Choose(QString::fromUtf8(s.table));
        // An empty notice marks a table that is taken.
        const bool taken = *s.notice == 0;
        EXPECT_EQ(t.ok->isEnabled(), taken);
        EXPECT_EQ(t.panel.TableName(), taken ? QString::fromUtf8(s.table) : QString());
        EXPECT_EQ(t.noKey->isVisible(), !taken);
        if (!taken) {
            EXPECT_EQ(t.noKey->text(), s.notice);
        }
        EXPECT_EQ(refusal->isVisible(), !s.said.isEmpty());
        EXPECT_EQ(refusal->text(), s.said);
        if (s.said.isEmpty()) continue;
        // Whole, under the row count and within the list's width.
        EXPECT_GE(refusal->y(), t.rowCount->y() + t.rowCount->height());
        EXPECT_LE(refusal->width(), t.list->width());
        EXPECT_GE(refusal->height(), refusal->heightForWidth(refusal->width()));
    }
    // Opening another source leaves no refusal behind.
    t.Open(path);
    EXPECT_FALSE(refusal->isVisible());
}

TEST(TableSelect, CancelBadFilesAndClear) {
    Tables t;
    const auto path = t.MakeSource("one.db", {"CREATE TABLE Keyed (Id INTEGER PRIMARY KEY)", "INSERT INTO Keyed VALUES (1)"});
    t.Open(path);
    ASSERT_EQ(t.panel.TableName(), "Keyed");
    // The shell's queue is empty, so the empty answer changes nothing.
    t.panel.findChild<QPushButton*>("cmdOpenFile")->click();  // the dialog cancelled: nothing changes
    EXPECT_EQ(t.panel.TableName(), "Keyed");
    EXPECT_EQ(t.panel.DatabaseName().toStdString(), path);

    // A file holding plain text rather than a database.
    const std::string junk = t.dir.File("junk.mdb");
    FILE* f = std::fopen(junk.c_str(), "w");
    std::fputs("not a database at all", f);
    std::fclose(f);
    // The failed open blanks the database name, the file label and the list, and disables OK.
    t.Open(junk);
    EXPECT_EQ(t.panel.DatabaseName(), "");
    EXPECT_EQ(t.fileName->text(), "");
    EXPECT_EQ(t.list->count(), 0);
    EXPECT_FALSE(t.ok->isEnabled());
    ASSERT_FALSE(t.dialogs.Messages().empty());  // the open routine told the user

    t.Open(path);
    // Clear empties the database name, the table name and the list.
    t.panel.Clear();
    EXPECT_EQ(t.panel.DatabaseName(), "");
    EXPECT_EQ(t.panel.TableName(), "");
    EXPECT_EQ(t.list->count(), 0);
    EXPECT_FALSE(t.ok->isEnabled());
    // An ODBC string displays as its DSN, and a file path as its base name padded with a space on
    // either side.
    EXPECT_EQ(UTableSelect::DisplayName("ODBC;DSN=Sales;DATABASE=Shop", "ODBC;DSN=Sales;DATABASE=Shop"), "Sales");
    EXPECT_EQ(UTableSelect::DisplayName("/data/Shop.mdb", ""), " Shop.mdb ");
}

}  // namespace
