// A user's own SQLite table as File > New meets it in the program's window,
// with what SQLite lets such a table hold: texts longer than a Text field,
// values a field's declared type cannot hold, no rows at all; and the grid of
// every row before the output field is chosen.
#include "ResultRoadFixture.h"

#include "CBrowseGrid.h"
#include "CBrowseModel.h"
#include "ProjectFiles.h"
#include "StockShell.h"

#include <QLabel>
#include <QTreeWidget>

using namespace shelltest;

namespace {

class UserTables : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        StartWithoutProject();
    }
    // A data file "<name>.db" of one table T made by the statements.
    std::string Data(const std::string& name, const std::string& sql) {
        const std::string data = dir.File(name + ".db");
        Sql(data, sql);
        return data;
    }
    int16_t Field(const char* name) {
        const CDataDef& d = *Globals().gDataDef;
        for (int16_t i = 0; i < d.FieldCount(); ++i)
            if (d.FieldName(i) == name) return i;
        return -1;
    }
    CBrowseModel& GridModel() { return *GridView().Grid()->Model(); }
    QStringList Captions() {
        QStringList captions;
        for (const GridColumn& c : GridModel().Columns()) captions << c.caption;
        return captions;
    }
    // The grid's fixed split holds the mark and then `fixed` columns, and
    // every cell is the value of the field its column is captioned with.
    void ShowsEveryRowAsStored(int rows, int fixed, const std::function<QString(const QString&, int)>& value) {
        ASSERT_EQ(GridView().RecordCount(), rows);
        const auto& columns = GridModel().Columns();
        const int id = int(Captions().indexOf("Id"));
        ASSERT_GT(id, 0);
        for (int c = 0; c < int(columns.size()); ++c)
            EXPECT_EQ(columns[size_t(c)].visible[0], c <= fixed) << columns[size_t(c)].caption.toStdString();
        for (int r = 0; r < rows; ++r)
            for (int c = 1; c < int(columns.size()); ++c)
                EXPECT_EQ(GridModel().Value(r, c).toString(), value(columns[size_t(c)].caption, GridModel().Value(r, id).toInt()))
                    << "row " << r << ", column " << columns[size_t(c)].caption.toStdString();
    }
    void NoMessages() {
        for (const auto& m : dialogs.Messages()) ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
        dialogs.Clear();
    }
};

}  // namespace

// A text of more than 255 characters in a field that is not the key makes
// that field a Memo field: the project is made, the field is no class field,
// and the road goes on to the grid and the export, the texts whole.
TEST_F(UserTables, LongTextsMakeAMemoFieldAndTheRoadGoesOn) {
    // Note: three values, one of 256 characters; Label: two, one of exactly
    // 255; Remark, of no declared type: one of 100 000.
    std::string sql = "CREATE TABLE T (Id INTEGER PRIMARY KEY, Size REAL, Note TEXT, Label VARCHAR(20), Remark, "
                      "Class TEXT); BEGIN;";
    for (int i = 1; i <= 60; ++i)
        sql += "INSERT INTO T VALUES (" + std::to_string(i) + "," + std::to_string(i % 7) + "," +
               (i % 3 ? "'short'" : "printf('%.*c', 256, 'n')") + "," + (i % 2 ? "printf('%.*c', 255, 'l')" : "'a'") +
               "," + (i == 7 ? "printf('%.*c', 100000, 'r')" : "'r'") + ",'" + (i % 7 > 3 ? "big" : "small") + "');";
    NewProjectOn(Data("notes", sql + "COMMIT;"));
    TableNext()->click();
    ASSERT_EQ(Main().State().State(), 2);
    NoMessages();
    const CDataDef& d = *Globals().gDataDef;
    for (const char* memo : {"Note", "Remark"}) {
        SCOPED_TRACE(memo);
        EXPECT_EQ(d.FieldType(Field(memo)), dao::dbMemo);
        EXPECT_EQ(d.UserMatchType(Field(memo)), MatchType::Unusable);
        EXPECT_FALSE(HasTable(path, "DValues_" + std::to_string(Field(memo))));
        const auto rows = Control<QTreeWidget>("pnlFieldView", "lvwFields")->findItems(memo, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front()->text(1), "Memo");
    }
    EXPECT_EQ(d.FieldType(Field("Label")), dao::dbText) << "255 characters a Text field holds";
    EXPECT_EQ(d.MaxClass(Field("Label")), 2);
    EXPECT_EQ(Count("SELECT Max(length(DValues)) FROM DValues_" + std::to_string(Field("Label"))), 255);

    ChooseFields({}, "Class");
    ASSERT_EQ(Main().State().State(), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FieldConfig WHERE FieldName IN ('Note', 'Remark') AND UserMatchType < 0"), 2)
        << "no input";
    Control<QPushButton>("pnlSetLimits", "lnkNext")->click();
    ASSERT_TRUE(Globals().gTRX && Globals().gTRX->HasTree());
    emit Prune().NavNext();
    ASSERT_EQ(Config("LastState"), "5");
    MTessary::MenuCommand("mnuViewBrowseAll");
    ShowsEveryRowAsStored(60, 1, [](const QString& field, int id) {
        if (field == "Remark") return QString(id == 7 ? 100000 : 1, 'r');
        if (field == "Note") return id % 3 ? QStringLiteral("short") : QString(256, 'n');
        if (field == "Label") return id % 2 ? QString(255, 'l') : QStringLiteral("a");
        if (field == "Size") return QString::number(id % 7);
        if (field == "Class") return QString::fromUtf8(id % 7 > 3 ? "big" : "small");
        return QString::number(id);
    });
    // Every row marked and exported into a database of the program's own.
    Tool("mnuEntireMark")->trigger();
    const std::string exported = dir.File("exported.mdb");
    dialogs.files.push_back(QString::fromStdString(exported));
    dialogs.filterChoices.push_back(2);
    Tool("mnuCurrentExport")->trigger();
    EXPECT_EQ(shelltest::Count(exported, "SELECT length(Remark) FROM Tessary_Import WHERE Id = 7"), 100000);
    EXPECT_EQ(shelltest::Count(exported, "SELECT COUNT(*) FROM Tessary_Import WHERE length(Note) = 256"), 20);
    NoMessages();

    // Opened again, the project keeps the field a Memo field.
    MTessary::MenuCommand("mnuFileClose");
    MTessary::LoadProject(QString::fromStdString(path));
    ASSERT_TRUE(Globals().gDataDef);
    EXPECT_EQ(Globals().gDataDef->FieldType(Field("Note")), dao::dbMemo);
    NoMessages();
}

// A value that a number or date field's type cannot hold, as SQLite lets a
// table keep it: Next refuses the table, naming it, the field and the value,
// and makes nothing; such fields that hold only what they can are taken.
TEST_F(UserTables, ValuesAFieldsTypeCannotHoldRefuseTheTableAtNext) {
    struct Case {
        const char* name;
        const char* field;    // the declaration of field Size
        const char* fitting;  // an SQL expression of i, the row's number
        const char* unfit;    // the value of row 5; none: the table is taken
        const char* named;
    };
    const char* const number = "The field Size of table T is a number field but holds ";
    const Case cases[] = {
        {"a word in an INT field", "Size INT", "i % 4", "'abc'", "the text \"abc\", which is not a number."},
        {"an empty text", "Size REAL", "i * 1.5", "''", "an empty text, which is not a number."},
        {"the mark of an unknown", "Size INT", "i % 4", "'?'", "the text \"?\", which is not a number."},
        {"a binary value", "Size DOUBLE", "i", "x'0102'", "the binary value 01 02 (2 bytes), which is not a number."},
        {"a long text", "Size INT", "i", "printf('%.*c', 300, 'x')", "the text \"xxxxxxxxxxxxxxxxxxxx\u2026\""},
        {"a word among dates", "Size DATE", "'2021-03-1' || (i % 9)", "'soon'",
         "The field Size of table T is a date field but holds the text \"soon\", which is not a date. Every value of "
         "a date field must be a date or Null (no value)"},
        {"dates as texts", "Size DATE", "'2021-03-1' || (i % 9)", nullptr, nullptr},
        {"numbers and Nulls", "Size INT", "i % 4", "NULL", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sql = std::string("CREATE TABLE T (Id INTEGER PRIMARY KEY, ") + c.field +
                          ", Class TEXT); WITH R(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM R WHERE i < 12) "
                          "INSERT INTO T SELECT i, " + c.fitting + ", CASE WHEN i % 2 THEN 'odd' ELSE 'even' END FROM R;";
        if (c.unfit) sql += std::string("UPDATE T SET Size = ") + c.unfit + " WHERE Id = 5;";
        NewProjectOn(Data(std::string(c.name).substr(0, 8), sql));
        TableNext()->click();
        if (!c.named) {
            EXPECT_EQ(Main().State().State(), 2);
            NoMessages();
            MTessary::MenuCommand("mnuFileClose");
            continue;
        }
        ASSERT_EQ(dialogs.Messages().size(), 1u) << "one box, not one of the statistics' own";
        EXPECT_EQ(dialogs.Messages()[0].title, "CDataDef::GatherStats");
        const std::string text = dialogs.Messages()[0].text.toStdString();
        EXPECT_NE(text.find(std::string(c.field).ends_with("DATE") ? c.named : number + std::string(c.named)),
                  std::string::npos)
            << text;
        EXPECT_EQ(Main().State().State(), 1);
        EXPECT_FALSE(Globals().gDataDef);
        EXPECT_FALSE(HasTable(path, "FieldConfig"));
        EXPECT_FALSE(HasTable(path, "Test"));
        EXPECT_EQ(ConfigOf(path, "LastState"), "<none>");
        dialogs.Clear();
        MTessary::MenuCommand("mnuFileClose");
    }
}

// Browse All Data before the output field is chosen shows every field of
// every row; the grid follows the output field once it is chosen, and again
// when another one is.
TEST_F(UserTables, TheGridOfEveryRowFollowsTheOutputField) {
    NewProjectOn(Data("shades", "CREATE TABLE T (Id INTEGER PRIMARY KEY, Size REAL, Shade TEXT, Class TEXT);"
                                "WITH R(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM R WHERE i < 30) INSERT INTO T "
                                "SELECT i, i * 10, 's' || (i % 3), CASE WHEN i % 2 THEN 'odd' ELSE 'even' END FROM R;"));
    TableNext()->click();
    ASSERT_EQ(Main().State().State(), 2);
    const auto stored = [](const QString& field, int id) {
        if (field == "Size") return QString::number(id * 10);
        if (field == "Shade") return "s" + QString::number(id % 3);
        if (field == "Class") return QString::fromUtf8(id % 2 ? "odd" : "even");
        return QString::number(id);
    };
    MTessary::MenuCommand("mnuViewBrowseAll");
    EXPECT_EQ(Right(), "DataGrid");
    EXPECT_EQ(Captions(), (QStringList{"*", "Id", "Size", "Shade", "Class"}));
    ShowsEveryRowAsStored(30, 0, stored);
    NoMessages();

    ChooseFields({}, "Class");
    ASSERT_EQ(Main().State().State(), 3);
    EXPECT_EQ(Captions(), (QStringList{"*", "Class", "Id", "Size", "Shade"}));
    ShowsEveryRowAsStored(30, 1, stored);

    // Back to the fields: Shade the output instead.
    MTessary::MenuCommand("mnuReConfig");
    ASSERT_EQ(Main().State().State(), 2);
    Control<QToolButton>("pnlFieldSel", "cmdMvFd1")->click();
    Select(Control<QListWidget>("pnlFieldSel", "lstFieldsTo"), {"Shade"});
    Control<QToolButton>("pnlFieldSel", "cmdMvFd4")->click();
    Select(Control<QListWidget>("pnlFieldSel", "lstFieldsFrom"), {"Shade"});
    Control<QToolButton>("pnlFieldSel", "cmdMvFd0")->click();
    Control<QPushButton>("pnlFieldSel", "lnkNext")->click();
    ASSERT_EQ(Main().State().State(), 3);
    EXPECT_EQ(Captions(), (QStringList{"*", "Shade", "Id", "Size", "Class"}));
    ShowsEveryRowAsStored(30, 1, stored);
    NoMessages();
}

// A table without rows is refused when it is chosen; one that another
// program empties after it was chosen is refused at Next, saying why.
TEST_F(UserTables, ATableWithoutRowsIsRefused) {
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
    const std::string data = Data("empty", "CREATE TABLE T (Id INTEGER PRIMARY KEY, Size REAL, Class TEXT);");
    NewProjectOn(data);
    EXPECT_FALSE(TableNext()->isEnabled());
    EXPECT_EQ(Control<QLabel>("pnlTableSel", "lblNoKey")->text(), "No Data");
    ASSERT_EQ(testsupport::StockShell::Run(data, "INSERT INTO T VALUES (1, 2.5, 'a'), (2, 3.5, 'b')"), "");
    dialogs.files.push_back(QString::fromStdString(data));
    Control<QPushButton>("pnlTableSel", "cmdOpenFile")->click();
    ASSERT_TRUE(TableNext()->isEnabled());
    ASSERT_EQ(testsupport::StockShell::Run(data, "DELETE FROM T"), "");
    TableNext()->click();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title, "MTessary::StatCollect");
    EXPECT_NE(dialogs.Messages()[0].text.indexOf("Table T has no rows. Tessary finds its rules in the rows of a table: "
                                                  "choose a table that has some."),
              -1)
        << dialogs.Messages()[0].text.toStdString();
    EXPECT_EQ(Main().State().State(), 1);
    EXPECT_FALSE(Globals().gDataDef);
    EXPECT_FALSE(HasTable(path, "Test"));
    EXPECT_EQ(ConfigOf(path, "LastState"), "<none>");
}
