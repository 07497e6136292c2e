/*
 * Checks MdbUtils helpers: the names and classes of field type codes, predicates over those codes,
 * quoting of SQL text and names, and building the per-row Test table. The fixture writes a data
 * file from SQL statements, creates a project that links that table, and initializes a CDataDef on
 * the link. CreateTestTable and AddMissingTestRows then read the key field and table from the
 * CDataDef. Failures come back as exceptions, not message boxes.
 */
#include "AppErrors.h"
#include "CDataDef.h"
#include "CProject.h"
#include "MdbUtils.h"
#include "ProjectTestSupport.h"
#include "StockShell.h"

#include "RecordingHandler.h"

using namespace MdbUtils;

namespace {

TEST(FieldTypeCodes, NamesOfEveryCode) {
    // Code -4 is named Long, the same as 4.
    const std::pair<int16_t, const char*> names[] = {
        {1, "Boolean"}, {2, "Byte"},         {3, "Integer"},  {4, "Long"},       {5, "Currency"},
        {6, "Single"},  {7, "Double"},       {8, "Date/Time"}, {9, "Binary"},    {10, "Text"},
        {11, "Long Binary"}, {12, "Memo"},   {15, "GUID"},    {16, "Big Integer"}, {17, "VarBinary"},
        {18, "Char"},   {19, "Numeric"},     {20, "Decimal"}, {21, "Float"},     {22, "Time"},
        {23, "Time Stamp"}, {-4, "Long"}};
    for (auto [code, name] : names) EXPECT_EQ(FieldTypeName(code), name) << code;
    // Gaps such as 13 and 14, negatives other than -4, and codes past 23 all give "Unknown".
    for (int16_t code : {0, 13, 14, -1, -2, -3, -5, 24, 100}) EXPECT_EQ(FieldTypeName(code), "Unknown") << code;
}

TEST(FieldTypeCodes, ClassesInOrderOfTheirTests) {
    // Unusable for the four blob codes, 1 for ordered types, 2 for text, Char and Boolean, and 0
    // for unknown codes.
    for (int16_t c : {15, 11, 17, 12}) EXPECT_EQ(FieldTypeClass(c), TypeClassUnusable) << c;
    for (int16_t c : {9, 16, 2, 5, 20, 7, 21, 3, 4, 19, 6, -4, 8, 22, 23}) EXPECT_EQ(FieldTypeClass(c), 1) << c;
    for (int16_t c : {10, 18, 1}) EXPECT_EQ(FieldTypeClass(c), 2) << c;
    for (int16_t c : {0, 13, 14, -1, -2, 24}) EXPECT_EQ(FieldTypeClass(c), 0) << c;
}

TEST(FieldTypeCodes, Predicates) {
    // The range -6 to 25 covers every known code plus unknown ones on both sides. Each expected
    // set is written out here, independently of the code under test.
    for (int c = -6; c <= 25; ++c) {
        const int16_t code = int16_t(c);
        const bool numeric = code == 16 || code == 2 || code == 5 || code == 20 || code == 7 || code == 21 ||
                             code == 3 || code == 4 || code == 19 || code == 6 || code == -4;
        EXPECT_EQ(IsNumericType(code), numeric) << c;
        EXPECT_EQ(IsIntegerType(code), code == 16 || code == 2 || code == 3 || code == 4 || code == -4) << c;
        EXPECT_EQ(IsTextType(code), code == 10 || code == 18) << c;
        EXPECT_EQ(IsDateType(code), code == 8 || code == 22 || code == 23) << c;
        EXPECT_EQ(IsBlobType(code), code == 15 || code == 11 || code == 17 || code == 12) << c;
    }
    // Binary orders but is not a number; Boolean is categorical.
    EXPECT_EQ(FieldTypeClass(9), 1);
    EXPECT_FALSE(IsNumericType(9));
    EXPECT_EQ(FieldTypeClass(1), 2);
}

TEST(SqlQuoting, TextAndNames) {
    EXPECT_EQ(SqlText("O'Hara"), "'O''Hara'");
    EXPECT_EQ(SqlText(""), "''");
    // Each quote is doubled and the whole is wrapped: two quotes become four inside, six in all.
    EXPECT_EQ(SqlText("''"), "''''''");
    EXPECT_EQ(BracketName("Order Date"), "[Order Date]");
    EXPECT_EQ(BracketName("it's"), "[it's]");
    // A closing bracket inside a name is refused with DaoError; spaces and quotes pass unchanged.
    EXPECT_THROW(BracketName("a]b"), dao::DaoError);
}

// --- the per-row result table ------------------------------------------------

class TestTableTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Records message boxes, so a test can assert that none were shown.
    ui::ScopedRecorder boxes;
    CProject project;
    CDataDef def;

    // Writes and closes a data file named after the table, creates table.txp and links the table.
    // def is then initialized from LinkDataSource. A second Build in one test replaces all three.
    void Build(const std::vector<std::string>& statements, const std::string& table) {
        const std::string data = dir.File(table + ".db");
        auto src = dao::DBEngine::CreateDatabase(data, dao::dbLangGeneral);
        for (const auto& s : statements) src->Execute(s);
        src->Close();
        project.Create(dir.File(table + ".txp"));
        project.AttachDataSource(data, table);
        auto db = project.OpenProject(false);
        ASSERT_TRUE(db);
        def.Initialize(db, "LinkDataSource");
    }
};

TEST_F(TestTableTest, OneRowPerDataRowWithTheKeysOwnType) {
    Build({"CREATE TABLE Fruit (Code TEXT(10) CONSTRAINT PrimaryKey PRIMARY KEY, Weight DOUBLE);",
           "INSERT INTO Fruit VALUES ('pear', 1.5);", "INSERT INTO Fruit VALUES ('apple', 2);",
           "INSERT INTO Fruit VALUES ('fig', Null);"},
          "Fruit");
    // Index 0 is Code, the single key field.
    ASSERT_EQ(def.PrimaryKeyField(), 0);
    MdbUtils::CreateTestTable(project, def);
    auto db = project.OpenProject(false);
    dao::TableDef test = db->TableDefs()["Test"];
    // The key keeps its name-independent text type under MainPrimaryKey, followed by three integer
    // columns.
    ASSERT_EQ(test.Fields().Count(), 4);
    EXPECT_EQ(test.Fields()[0].Name(), "MainPrimaryKey");
    EXPECT_EQ(test.Fields()[0].Type(), dao::dbText);
    EXPECT_EQ(test.Fields()[1].Name(), "Predicted");
    EXPECT_EQ(test.Fields()[1].Type(), dao::dbInteger);
    EXPECT_EQ(test.Fields()[2].Name(), "Actual");
    EXPECT_EQ(test.Fields()[3].Name(), "Mark");
    bool primary = false;
    for (dao::Index i : test.Indexes())
        if (i.Name() == "PrimaryKey" && i.Primary()) primary = i.Fields()[0].Name() == "MainPrimaryKey";
    EXPECT_TRUE(primary);
    auto rs = db->OpenRecordset("SELECT Count(*), Min(Predicted), Max(Actual), Sum(Mark) FROM Test;");
    // Each of the 3 rows starts with Predicted and Actual at -1 and Mark at 0, so the minimum and
    // maximum are -1 and the sum is 0.
    EXPECT_EQ(rs->Fields(0).AsLong(), 3);
    EXPECT_EQ(rs->Fields(1).AsLong(), -1);
    EXPECT_EQ(rs->Fields(2).AsLong(), -1);
    EXPECT_EQ(rs->Fields(3).AsLong(), 0);
    // The fig row, with a Null weight, still gets its Test row.
    rs = db->OpenRecordset("SELECT Count(*) FROM Test WHERE MainPrimaryKey = 'fig';");
    EXPECT_EQ(rs->Fields(0).AsLong(), 1);
    // A second build fails while Test exists; the caller drops it first.
    EXPECT_THROW(MdbUtils::CreateTestTable(project, def), dao::DaoError);
    // No box is shown, even for the error.
    EXPECT_TRUE(boxes.calls.empty());
}

// Of a key of several fields the last names the rows: Test holds its values
// when they tell every row apart, and is not made when they do not.
TEST_F(TestTableTest, AKeyOfSeveralFieldsIsTakenByItsLastField) {
    Build({"CREATE TABLE Visits (Patient LONG, Day DATETIME, Result TEXT(10), "
           "CONSTRAINT PrimaryKey PRIMARY KEY (Patient, Day));",
           "INSERT INTO Visits VALUES (1, #1/2/2000#, 'ok');", "INSERT INTO Visits VALUES (2, #1/3/2000#, 'ok');",
           "INSERT INTO Visits VALUES (1, #1/4/2000#, 'no');"},
          "Visits");
    // The key is Patient then Day, and PrimaryKeyField gives 1: Day, the last field.
    EXPECT_TRUE(def.CompositeKey());
    ASSERT_EQ(def.PrimaryKeyField(), 1);
    MdbUtils::CreateTestTable(project, def);
    // Days 1/2, 1/3 and 1/4 give two keys after 1/2/2000. That shows Test holds the Day values.
    auto rs = project.OpenProject(false)->OpenRecordset("SELECT Count(*) FROM Test WHERE MainPrimaryKey > #1/2/2000#;");
    EXPECT_EQ(rs->Fields(0).AsLong(), 2);
    rs->Close();

    // Here both rows share the day 1/2/2000, so Day cannot tell them apart.
    Build({"CREATE TABLE Repeats (Patient LONG, Day DATETIME, Result TEXT(10), "
           "CONSTRAINT PrimaryKey PRIMARY KEY (Patient, Day));",
           "INSERT INTO Repeats VALUES (1, #1/2/2000#, 'ok');", "INSERT INTO Repeats VALUES (2, #1/2/2000#, 'ok');"},
          "Repeats");
    try {
        MdbUtils::CreateTestTable(project, def);
        FAIL() << "built a Test table over a last key field whose values repeat";
    } catch (const app::RuntimeError& e) {
        // The thrown error carries number 3022, and its message names the field, the table and the
        // key.
        EXPECT_EQ(e.Number(), 3022);
        EXPECT_NE(std::string(e.what()).find("The key field Day of table Repeats (the last field of its primary key"),
                  std::string::npos)
            << e.what();
    }
    // The failed build leaves no Test table behind.
    EXPECT_FALSE(MdbUtils::TableExists(project.OpenProject(false), "Test"));
}

// A Test that an earlier build made over numbers and texts in a key of no
// declared type: adding the rows it seems to lack names the keys in the way.
TEST_F(TestTableTest, AnEarlierTestOverNumbersAndTextsNamesThem) {
    // The sqlite3 shell writes a key column with no declared type, holding the numbers 1 and 2 and
    // the text 'a'.
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "no sqlite3 shell";
    const std::string data = dir.File("data.db");
    ASSERT_EQ(testsupport::StockShell::Run(data, "CREATE TABLE Codes (Code PRIMARY KEY, Size REAL); "
                                                 "INSERT INTO Codes VALUES (1, 1), (2, 2), ('a', 3);"),
              "");
    project.Create(dir.File("t.txp"));
    project.AttachDataSource(data, "Codes");
    auto db = project.OpenProject(false);
    def.Initialize(db, "LinkDataSource");
    // Test is built by hand, as an earlier build would have made it, with its primary index added
    // next.
    db->Execute("SELECT [Code] As MainPrimaryKey, CInt(-1) As Predicted, CInt(-1) As Actual, CInt(0) As Mark "
                "INTO Test FROM LinkDataSource;");
    db->Execute("CREATE INDEX PrimaryKey ON Test(MainPrimaryKey)WITH PRIMARY;");
    try {
        MdbUtils::AddMissingTestRows(project, def);
        FAIL() << "rows added under keys that do not find their rows";
    } catch (const app::RuntimeError& e) {
        // The error names a number and a text found together in the key column.
        EXPECT_NE(std::string(e.what()).find("holds the number 1 and the text \"a\"."), std::string::npos) << e.what();
    }
}

TEST_F(TestTableTest, TableWithoutKeyIsRefused) {
    Build({"CREATE TABLE Loose (A LONG, B TEXT(5));", "INSERT INTO Loose VALUES (1, 'x');"}, "Loose");
    // -1 means the table has no primary key.
    EXPECT_EQ(def.PrimaryKeyField(), -1);
    try {
        MdbUtils::CreateTestTable(project, def);
        FAIL() << "built a Test table over a table without a key";
    } catch (const app::RuntimeError& e) {
        // rfind at position 0 checks that the message starts with this sentence.
        EXPECT_EQ(std::string(e.what()).rfind("Table Loose has no primary key.", 0), 0u) << e.what();
    }
}

}  // namespace
