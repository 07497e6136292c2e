/*
 * Tests CDataDef's field definitions apart from statistics. Initialize reads the fields, their
 * types, the default match settings and the primary key from a linked table, and field indexes
 * outside the range are rejected. Save writes the definitions to the project's FieldConfig table,
 * and Load reads them back. DataDefTest::Link writes a data file, links the named table into a new
 * project and returns the open, non-exclusive project database. LinkMixed gives eleven fields of
 * different types, with ID as the counter key. The boxes recorder catches any message box a call
 * raises.
 */
#include "AppErrors.h"
#include "CDataDef.h"
#include "CProject.h"
#include "ProjectTestSupport.h"

#include "RecordingHandler.h"

namespace {

class DataDefTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ui::ScopedRecorder boxes;
    CProject project;
    std::string data;

    DatabasePtr Link(const std::vector<std::string>& statements, const std::string& table) {
        data = dir.File("data.db");
        auto src = dao::DBEngine::CreateDatabase(data, dao::dbLangGeneral);
        for (const auto& s : statements) src->Execute(s);
        src->Close();
        project.Create(dir.File("d.txp"));
        project.AttachDataSource(data, table);
        return project.OpenProject(false);
    }

    DatabasePtr LinkMixed() {
        return Link({"CREATE TABLE Mixed (ID COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, Name TEXT(40), Notes MEMO, "
                     "Tag GUID, Pic LONGBINARY, Born DATETIME, Flag BIT, Score DOUBLE, Qty SHORT, Raw VARBINARY(8), "
                     "Price CURRENCY);",
                     "INSERT INTO Mixed (Name, Score) VALUES ('a', 1.5);"},
                    "Mixed");
    }
};

TEST_F(DataDefTest, InitializeFromALinkedTable) {
    auto db = LinkMixed();
    ASSERT_TRUE(db);
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    EXPECT_EQ(def.TableName(), "LinkDataSource");
    ASSERT_EQ(def.FieldCount(), 11);
    // The expected type code, default match type and out-of-range flag of each field, in the
    // table's column order.
    const int16_t types[] = {-4, 10, 12, 15, 11, 8, 1, 7, 3, 17, 5};
    const int16_t match[] = {-1, -1, -2, -2, -2, -1, -1, -1, -1, -2, -1};
    const int16_t outOfRange[] = {1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    for (int16_t i = 0; i < def.FieldCount(); ++i) {
        EXPECT_EQ(def.FieldType(i), types[i]) << def.FieldName(i);
        EXPECT_EQ(def.UserMatchType(i), match[i]) << def.FieldName(i);
        EXPECT_EQ(def.UserOutOfRange(i), outOfRange[i]) << def.FieldName(i);
        // Before CollectStats, every field has importance -1 and no statistics or classes.
        EXPECT_EQ(def.UserImportance(i), -1);
        EXPECT_EQ(def.MaxClass(i), 0);
        EXPECT_EQ(def.MissingValues(i), 0);
        EXPECT_EQ(def.FieldMax(i), 0);
        EXPECT_EQ(def.UserMin(i), 0);
    }
    EXPECT_EQ(def.FieldName(0), "ID");
    // The counter key reports as a Long.
    EXPECT_EQ(MdbUtils::FieldTypeName(def.FieldType(0)), "Long");
    EXPECT_EQ(def.PrimaryKeyField(), 0);
    EXPECT_FALSE(def.CompositeKey());
    EXPECT_EQ(def.RecordCount(), -1);  // a linked table's count is not kept
    // Initialize alone does not mark InitDone.
    EXPECT_FALSE(def.InitDone());
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(DataDefTest, InitializeMatchesTheTableNameExactly) {
    auto db = LinkMixed();
    CDataDef def;
    // The table name must match exactly: the lowercase link name finds nothing, which leaves no
    // fields and an empty table name.
    def.Initialize(db, "linkdatasource");
    EXPECT_EQ(def.FieldCount(), 0);
    EXPECT_EQ(def.TableName(), "");
    // A null database or an empty name also leaves the definition empty, with no key.
    def.Initialize(nullptr, "LinkDataSource");
    def.Initialize(db, "");
    EXPECT_EQ(def.FieldCount(), 0);
    EXPECT_EQ(def.PrimaryKeyField(), -1);
}

TEST_F(DataDefTest, NoPrimaryIndexLeavesKeyUnset) {
    auto db = Link({"CREATE TABLE Loose (A LONG, B TEXT(5));"}, "Loose");
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    EXPECT_EQ(def.FieldCount(), 2);
    // Without a primary index the key stays -1.
    EXPECT_EQ(def.PrimaryKeyField(), -1);
}

TEST_F(DataDefTest, IndexOutsideTheFieldsIsSubscriptError) {
    auto db = LinkMixed();
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    // -1, one past the last of the 11 fields, and a far index all raise error 9, for reads and
    // setters alike.
    for (int16_t bad : {int16_t(-1), int16_t(11), int16_t(300)}) {
        try {
            def.FieldName(bad);
            FAIL() << bad;
        } catch (const app::RuntimeError& e) {
            EXPECT_EQ(e.Number(), 9);
        }
        EXPECT_THROW(def.SetUserMatchType(bad, 1), app::RuntimeError);
    }
}

// --- FieldConfig ----------------------------------------------------------------

TEST_F(DataDefTest, SaveWritesExactlyFifteenColumnsAndLoadReadsThemBack) {
    auto db = LinkMixed();
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    // Field 1 (Name) becomes the output, and field 7 (Score) becomes numeric with its own bounds
    // and importance.
    def.SetUserMatchType(1, MatchType::Output);
    def.SetUserMatchType(7, MatchType::Numeric);
    def.SetUserMax(7, 9.75);
    def.SetUserMin(7, -1.25);
    def.SetUserImportance(7, 3);
    def.Save(db);
    ASSERT_TRUE(boxes.calls.empty()) << boxes.calls[0].text.toStdString();

    dao::TableDef table = db->TableDefs()["FieldConfig"];
    const char* columns[] = {"FieldOrder", "FieldName", "FieldType",      "FieldMax",        "FieldMin",
                             "FieldAvg",   "FieldStdDev", "UserImportance", "UserMatchType", "UserMax",
                             "UserMin",    "UserOutOfRange", "PrimaryKeyField", "MaxClass",  "Missing"};
    // The expected DAO type of each column, matched by position.
    const int16_t types[] = {3, 10, 10, 7, 7, 7, 7, 3, 3, 7, 7, 3, 3, 3, 4};
    ASSERT_EQ(table.Fields().Count(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(table.Fields()[i].Name(), columns[i]);
        EXPECT_EQ(table.Fields()[i].Type(), types[i]) << columns[i];
    }
    auto rs = db->OpenRecordset("SELECT FieldType, PrimaryKeyField FROM FieldConfig WHERE FieldOrder = 0;");
    // FieldType is stored as text, here the key's type code.
    EXPECT_EQ(rs->Fields(0).AsString(), "-4");
    // The key's row stores -1 in PrimaryKeyField, and the count below shows it is the only row
    // with a nonzero value there.
    EXPECT_EQ(rs->Fields(1).AsLong(), -1);
    rs = db->OpenRecordset("SELECT Count(*) FROM FieldConfig WHERE PrimaryKeyField <> 0;");
    EXPECT_EQ(rs->Fields(0).AsLong(), 1);

    CDataDef loaded;
    // Load rebuilds the definitions from FieldConfig alone, so a fresh CDataDef gets back the user
    // settings and the key index.
    loaded.Load(db);
    EXPECT_TRUE(loaded.InitDone());
    ASSERT_EQ(loaded.FieldCount(), def.FieldCount());
    for (int16_t i = 0; i < def.FieldCount(); ++i) {
        EXPECT_EQ(loaded.FieldName(i), def.FieldName(i));
        EXPECT_EQ(loaded.FieldType(i), def.FieldType(i));
        EXPECT_EQ(loaded.UserMatchType(i), def.UserMatchType(i));
        EXPECT_EQ(loaded.UserOutOfRange(i), def.UserOutOfRange(i));
        EXPECT_EQ(loaded.UserImportance(i), def.UserImportance(i));
    }
    EXPECT_EQ(loaded.UserMax(7), 9.75);
    EXPECT_EQ(loaded.UserMin(7), -1.25);
    EXPECT_EQ(loaded.PrimaryKeyField(), 0);
    EXPECT_EQ(loaded.RecordCount(), 0);  // the row count lives in Config
    // The table name is not saved, so Load leaves it empty.
    EXPECT_EQ(loaded.TableName(), "");
}

TEST_F(DataDefTest, SaveTwiceUpdatesByNameWithoutDuplicates) {
    auto db = LinkMixed();
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    def.Save(db);
    def.SetUserMatchType(2, MatchType::Text);
    // The second Save finds each row by field name and updates it, so the table keeps 11 rows and
    // gains the new match type.
    def.Save(db);
    auto rs = db->OpenRecordset("SELECT Count(*) FROM FieldConfig;");
    EXPECT_EQ(rs->Fields(0).AsLong(), 11);
    CDataDef loaded;
    loaded.Load(db);
    EXPECT_EQ(loaded.UserMatchType(2), MatchType::Text);
}

TEST_F(DataDefTest, NamesWithQuotesAndBrackets) {
    auto db = Link({"CREATE TABLE Odd ([Key] COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, [O'Hara's] TEXT(10), "
                    "[Size (cm)] DOUBLE, [a[b] LONG);",
                    "INSERT INTO Odd ([O'Hara's], [Size (cm)], [a[b]) VALUES ('x', 2, 3);"},
                   "Odd");
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    ASSERT_EQ(def.FieldCount(), 4);
    EXPECT_EQ(def.FieldName(1), "O'Hara's");
    EXPECT_EQ(def.FieldName(3), "a[b");
    def.SetUserMatchType(1, MatchType::Output);
    def.Save(db);
    // Saving twice checks that the update by name still finds rows whose names hold a quote or
    // brackets, instead of adding new ones.
    def.Save(db);
    ASSERT_TRUE(boxes.calls.empty()) << boxes.calls[0].text.toStdString();
    auto rs = db->OpenRecordset("SELECT Count(*) FROM FieldConfig;");
    EXPECT_EQ(rs->Fields(0).AsLong(), 4);
    CDataDef loaded;
    loaded.Load(db);
    ASSERT_EQ(loaded.FieldCount(), 4);
    EXPECT_EQ(loaded.FieldName(1), "O'Hara's");
    EXPECT_EQ(loaded.UserMatchType(1), MatchType::Output);
    EXPECT_EQ(loaded.FieldName(2), "Size (cm)");
    EXPECT_EQ(loaded.FieldName(3), "a[b");
}

TEST_F(DataDefTest, LoadStopsAtTheFirstMissingOrder) {
    auto db = LinkMixed();
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    def.Save(db);
    // After the two deletes, rows 0, 1 and 3 remain.
    db->Execute("DELETE FROM FieldConfig WHERE FieldOrder > 3;");
    db->Execute("DELETE FROM FieldConfig WHERE FieldOrder = 2;");
    CDataDef loaded;
    loaded.Load(db);
    EXPECT_EQ(loaded.FieldCount(), 3);  // rows 0, 1 and 3
    EXPECT_EQ(loaded.FieldName(0), "ID");
    EXPECT_EQ(loaded.FieldName(1), "Name");
    EXPECT_EQ(loaded.FieldName(2), "");  // slot 2 never filled
    // A load that read any rows counts as done, even with a gap.
    EXPECT_TRUE(loaded.InitDone());
}

TEST_F(DataDefTest, LoadWithoutTableOrRowsIsNotDone) {
    auto db = LinkMixed();
    CDataDef def;
    // Without a FieldConfig table, Load does nothing and shows no message.
    def.Load(db);
    EXPECT_FALSE(def.InitDone());
    db->Execute(
        "CREATE TABLE FieldConfig (FieldOrder SHORT CONSTRAINT pKey PRIMARY KEY, FieldName TEXT(255), FieldType "
        "TEXT(255), FieldMax DOUBLE, FieldMin DOUBLE, FieldAvg DOUBLE, FieldStdDev DOUBLE, UserImportance SHORT, "
        "UserMatchType SHORT, UserMax DOUBLE, UserMin DOUBLE, UserOutOfRange SHORT, PrimaryKeyField SHORT, MaxClass "
        "SHORT, Missing LONG);");
    // An empty FieldConfig does not count as done either.
    def.Load(db);
    EXPECT_FALSE(def.InitDone());
    EXPECT_TRUE(boxes.calls.empty());
    // A Null in a numeric column is an error of Load.
    db->Execute("INSERT INTO FieldConfig (FieldOrder, FieldName, FieldType) VALUES (0, 'A', '4');");
    // The row leaves every numeric column Null. Load reports error 94 in a box titled
    // CDataDef::Load and is still not done.
    def.Load(db);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].title, "CDataDef::Load");
    EXPECT_EQ(boxes.calls[0].text, "Error: 94. \nInvalid use of Null");
    EXPECT_FALSE(def.InitDone());
}

TEST_F(DataDefTest, ReadOnlyDatabaseIsLeftAlone) {
    auto db = LinkMixed();
    CDataDef def;
    def.Initialize(db, "LinkDataSource");
    // The project connection is released and the project closed before its file is reopened
    // read-only.
    db.reset();
    project.CloseProject();
    auto ro = dao::DBEngine::OpenDatabase(project.FileName(), false, true);
    // Save on the read-only database creates no FieldConfig and shows no message, so Load then
    // finds nothing to read.
    def.Save(ro);
    EXPECT_FALSE(MdbUtils::TableExists(ro, "FieldConfig"));
    CDataDef other;
    other.Load(ro);
    EXPECT_FALSE(other.InitDone());
    EXPECT_TRUE(boxes.calls.empty());
}

}  // namespace
