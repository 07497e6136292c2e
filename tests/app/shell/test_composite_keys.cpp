// A table whose primary key has several fields, from File > New to live
// prediction in the program's own window: the key's last field names the
// rows everywhere (the row ranges, Test, the grid, marks, export, the row
// that live prediction reads), in a table with a rowid and in one without.
#include "ResultRoadFixture.h"

#include "ISetLimitsPanel.h"
#include "ProjectFiles.h"
#include "RealInput.h"
#include "UTextSpin.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>

using namespace shelltest;

namespace {

constexpr int kRows = 400;

class CompositeKeys : public RoadTest {
protected:
    // Region, Id, Age, Income, Party; the key (Region, Id), Id unique but in
    // no order of the rows, Party following from Age and Income.
    std::string MakeVotes(const std::string& name, const char* kind) {
        const std::string data = dir.File(name + ".db");
        std::string sql = "CREATE TABLE Votes (Region TEXT, Id INT, Age REAL, Income REAL, Party TEXT, "
                          "PRIMARY KEY (Region, Id))" + std::string(kind) + "; BEGIN;";
        const char* regions[] = {"north", "south", "east", "west"};
        for (int i = 1; i <= kRows; ++i) {
            const int age = 18 + (i * 13) % 60, income = (i * 37) % 100;
            sql += "INSERT INTO Votes VALUES ('" + std::string(regions[i % 4]) + "'," +
                   std::to_string((i * 7919) % 100003) + "," + std::to_string(age) + "," + std::to_string(income) +
                   ",'" + (age > 50 ? "blue" : income > 50 ? "red" : "green") + "');";
        }
        Sql(data, sql + "COMMIT;");
        return data;
    }
    // The table step and the field step through the panels' controls: Age
    // and Income the inputs, Party the output.
    void NewRoadOn(const std::string& data) {
        NewProjectOn(data);
        ASSERT_EQ(Control<QListWidget>("pnlTableSel", "lstTables")->count(), 1) << "chosen at once";
        ASSERT_TRUE(TableNext()->isEnabled()) << Control<QLabel>("pnlTableSel", "lblRefusal")->text().toStdString();
        TableNext()->click();
        ASSERT_EQ(Main().State().State(), 2);
        ChooseFields({"Region", "Id"}, "Party");
        ASSERT_EQ(Main().State().State(), 3);
    }
};

}  // namespace

TEST_F(CompositeKeys, TheLastKeyFieldNamesTheRowsFromNewProjectToLivePrediction) {
    StartWithoutProject();
    for (const char* kind : {" WITHOUT ROWID", ""}) {
        SCOPED_TRACE(*kind ? "WITHOUT ROWID" : "with a rowid");
        const std::string data = MakeVotes(*kind ? "plain" : "rowid", kind);
        NewRoadOn(data);
        if (HasFailure()) return;
        EXPECT_EQ(Globals().gDataDef->FieldName(Globals().gDataDef->PrimaryKeyField()), "Id");
        EXPECT_EQ(Count("SELECT COUNT(DISTINCT MainPrimaryKey) FROM Test"), kRows);

        // Rows 1-300 train, 301-400 are tested: by the order of Id.
        Main().Panels().setLimits->Initialize(kRows, 1, 300, 301, kRows);
        Control<QPushButton>("pnlSetLimits", "lnkNext")->click();
        ASSERT_EQ(Main().State().State(), 4);
        ASSERT_TRUE(Globals().gTRX && Globals().gTRX->HasTree());
        emit Prune().NavNext();
        ASSERT_EQ(Config("LastState"), "5");
        const std::string first =
            std::to_string(shelltest::Count(data, "SELECT Id FROM Votes ORDER BY Id LIMIT 1 OFFSET 300"));
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Predicted <> -1"), 100);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Predicted <> -1 AND MainPrimaryKey >= " + first), 100);
        EXPECT_EQ(Config("TestKeyMin"), first);
        EXPECT_EQ(Config("TestKeyMax"), std::to_string(shelltest::Count(data, "SELECT Max(Id) FROM Votes")));

        // The test rows in the grid, marked and exported.
        MTessary::MenuCommand("mnuViewBrowseTest");
        EXPECT_EQ(GridView().RecordCount(), 100);
        Tool("mnuCurrentMark")->trigger();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Mark = -1 AND MainPrimaryKey >= " + first), 100);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Test WHERE Mark = -1"), 100);
        const std::string text = data + ".txt";
        dialogs.files.push_back(QString::fromStdString(text));
        Tool("mnuCurrentExport")->trigger();
        std::ifstream in(text);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        EXPECT_EQ(lines, 101) << "a header and one line per marked row";

        // A row of the grid read into live prediction by its key.
        MTessary::MenuCommand("mnuViewBrowseAll");
        RecordsetPtr rs = GridView().RecordSet();
        ASSERT_TRUE(rs);
        rs->MoveFirst();
        rs->Move(119);
        GridView().SyncToRecordset();
        const std::string id = dao::VarToString(rs->Fields("Id").Value());
        emit GridView().SelectSpecial();
        EXPECT_EQ(Right(), "IMode");
        const auto spins = Live().findChildren<UTextSpin*>("utsValue");
        ASSERT_EQ(spins.size(), 2);
        EXPECT_EQ(spins[0]->Value(), shelltest::Count(data, "SELECT Age FROM Votes WHERE Id = " + id));
        EXPECT_EQ(spins[1]->Value(), shelltest::Count(data, "SELECT Income FROM Votes WHERE Id = " + id));
        for (const auto& m : dialogs.Messages()) ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
        MTessary::MenuCommand("mnuFileClose");
        dialogs.Clear();
    }
}

// New Project on a source with a key of several fields whose last field
// repeats and one whose last field names each row, by keys and clicks that
// another program types into a real X server: the first is refused at the
// table step, Next does nothing for it, the second leads on. Run under Xvfb
// by its own CTest entry.
TEST_F(CompositeKeys, RealKeysAndClicksUnderAnXServer) {
    if (const std::string missing = testsupport::RealInput::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    auto run = [](const QStringList& args) { ASSERT_EQ(testsupport::RealInput::Run(args), "") << args.join(" ").toStdString(); };
    auto click = [&](QWidget* w, QPoint at) {
        const QPoint global = w->mapToGlobal(at);
        // No --sync: it waits for ever when the pointer is already there.
        run({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
    };
    const std::string data = MakeVotes("votes", " WITHOUT ROWID");
    Sql(data, "CREATE TABLE Repeats (Region TEXT, Id INT, Party TEXT, PRIMARY KEY (Region, Id)) WITHOUT ROWID; "
              "INSERT INTO Repeats VALUES ('north', 1, 'a'), ('south', 1, 'b'), ('east', 2, 'a');");
    StartWithoutProject();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    // With no window manager the X server gives the window the keys when asked to.
    run({"windowfocus", "--sync", QString::number(Main().winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Main(); }, 5000));

    // File > New from the keyboard; the file dialogs answer through the seam.
    path = dir.File("votes.txp");
    dialogs.files.push_back(QString::fromStdString(path));
    run({"key", "alt+f"});
    run({"key", "n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Left() == "TableSelect"; }, 5000));
    auto* open = Control<QPushButton>("pnlTableSel", "cmdOpenFile");
    auto* tables = Control<QListWidget>("pnlTableSel", "lstTables");
    auto* next = Control<QPushButton>("pnlTableSel", "cmdTableOK");
    auto* notice = Control<QLabel>("pnlTableSel", "lblNoKey");
    auto* refusal = Control<QLabel>("pnlTableSel", "lblRefusal");
    dialogs.files.push_back(QString::fromStdString(data));
    click(open, open->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tables->count() == 2; }, 5000));

    const auto repeats = tables->findItems(QStringLiteral("Repeats"), Qt::MatchExactly);
    ASSERT_EQ(repeats.size(), 1);
    click(tables->viewport(), tables->visualItemRect(repeats.front()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusal->isVisible(); }, 5000));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Key cannot name each row");
    EXPECT_TRUE(refusal->text().startsWith(
        "The key field Id of table Repeats (the last field of its primary key, by which alone Tessary finds each "
        "row) holds the value \"1\" in more than one row."))
        << refusal->text().toStdString();
    ASSERT_TRUE(tables->hasFocus());
    click(next, next->rect().center());
    QTest::qWait(200);
    EXPECT_EQ(Main().State().State(), 1) << "Next does not lead on from a refused table";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(tables->hasFocus()) << "a click on a disabled button leaves the focus where it was";

    // The arrow key, still the list's, chooses the other table: taken, and
    // Next leads on.
    run({"key", tables->row(repeats.front()) == 0 ? "Down" : "Up"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }, 5000));
    EXPECT_EQ(tables->currentItem()->text(), "Votes");
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_FALSE(notice->isVisible());
    click(next, next->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main().State().State() == 2; }, 10000));
    EXPECT_EQ(Globals().gDataDef->FieldName(Globals().gDataDef->PrimaryKeyField()), "Id");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Test"), kRows);
    EXPECT_EQ(StatusMain(), " Select the fields to use for this project. ");
    for (const auto& m : dialogs.Messages()) ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
}
