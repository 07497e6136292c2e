/*
 * Holds the layouts of the program's tables as function-local statics, each built on its first
 * call, and derives CREATE statements, first-row writes and name matching from them. All gathers
 * every layout, and Named walks that list in order to map a project table's name to its layout; a
 * stem ending in '_' also matches that stem followed by digits. Column names and types are kept as
 * const char*, so they must outlive the layouts, as the string literals here do.
 */
#include "COwnTable.h"

#include "CDataDef.h"
#include "MdbUtils.h"

#include <algorithm>
#include <string_view>

namespace {

// Names compare as the database compares them.
bool SameName(std::string_view a, std::string_view b) { return dao::CompareText(a, b) == 0; }

}  // namespace

// The column list is moved in, not copied.
COwnTable::COwnTable(const char* name, std::vector<Column> columns) : mName(name), mColumns(std::move(columns)) {}

std::string COwnTable::CreateSql(const std::string& name, const std::vector<Column>& extra) const {
    // An empty name falls back to the table's own, so CreateSql("DValues_3") on Values names a
    // numbered table.
    std::string sql = "CREATE TABLE " + MdbUtils::BracketName(name.empty() ? std::string(mName) : name) + " (";
    bool first = true;
    // Own columns come first, then the extra ones; the first flag spans both lists, so no comma
    // leads.
    for (const std::vector<Column>* list : {&mColumns, &extra})
        for (const Column& c : *list) {
            sql += (first ? "" : ", ") + MdbUtils::BracketName(c.name);
            // A null type writes the column name alone.
            if (c.type) sql += std::string(" ") + c.type;
            // For Config this gives "[Property] TEXT(255) CONSTRAINT PrimaryKey PRIMARY KEY".
            if (c.primaryKey) sql += std::string(" CONSTRAINT ") + c.primaryKey + " PRIMARY KEY";
            first = false;
        }
    return sql + ");";
}

void COwnTable::PutFirstRow(dao::Database& db, const std::vector<com::Variant>& values) const {
    RecordsetPtr rs = db.OpenRecordset(mName, dao::RecordsetType::Dynaset);
    // An existing first row is edited in place; an empty table gets a new row instead.
    if (!rs->Eof()) {
        rs->MoveFirst();
        rs->Edit();
    } else {
        rs->AddNew();
    }
    // Values go to columns by position; more values than columns makes operator[] throw
    // std::out_of_range through vector::at.
    for (size_t i = 0; i < values.size(); ++i) rs->Fields((*this)[i]).SetValue(values[i]);
    rs->Update();
    rs->Close();
}

bool COwnTable::Names(const std::string& table) const {
    const std::string_view own = mName;
    if (SameName(table, own)) return true;
    // For the stem "DValues_", "DValues_12" matches, while "DValues_" alone fails the length test
    // and "DValues_1a" fails the digit test.
    return own.back() == '_' && table.size() > own.size() &&
           SameName(std::string_view(table).substr(0, own.size()), own) &&
           std::all_of(table.begin() + long(own.size()), table.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const COwnTable& COwnTable::Config() {
    static const COwnTable table("Config", {{"Property", "TEXT(255)", "PrimaryKey"}, {"sValue", "TEXT(255)"}});
    return table;
}

// The field-configuration layout is CDataDef's own; it is only listed here.
const COwnTable& COwnTable::FieldConfig() { return CDataDef::Table(); }

const COwnTable& COwnTable::Test() {
    static const COwnTable table(
        "Test", {{"MainPrimaryKey", nullptr}, {"Predicted", "SHORT"}, {"Actual", "SHORT"}, {"Mark", "SHORT"}});
    return table;
}

// The stored tree as long text. Projects of earlier builds hold it as binary
// (an upgrade step rewrites the table).
const COwnTable& COwnTable::NodeData() {
    static const COwnTable table("NodeData", {{"NodeData", "LONGTEXT"}, {"PruneRate", "SINGLE"}, {"MinItems", "LONG"}});
    return table;
}

const COwnTable& COwnTable::TreeNodes() {
    static const COwnTable table("TreeNodes", {{"NodeNum", "LONG", "PrimaryKey"},
                                               {"NodeType", "SHORT"},
                                               {"Forks", "SHORT"},
                                               {"FieldNum", "SHORT"},
                                               {"Cut", "SINGLE"},
                                               {"DisClass", "SHORT"},
                                               {"Class", "SHORT"},
                                               {"Items", "SINGLE"},
                                               {"Errors", "SINGLE"}});
    return table;
}

const COwnTable& COwnTable::TreeLinks() {
    static const COwnTable table("TreeLinks", {{"NodeNum", "LONG", "PrimaryKey"}});
    return table;
}

// Made by the database layer; described here for the check.
const COwnTable& COwnTable::Links() {
    static const COwnTable table(
        "MSysLinks", {{"Name", "TEXT(255)"}, {"Connect", "LONGTEXT"}, {"SourceTableName", "TEXT(255)"}, {"Attributes", "LONG"}});
    return table;
}

const COwnTable& COwnTable::Values() {
    static const COwnTable table(
        "DValues_", {{"DValues", "TEXT(255)"}, {"Count", "LONG"}, {"ValueNum", "COUNTER", "PrimaryKey"}});
    return table;
}

const std::vector<const COwnTable*>& COwnTable::All() {
    // Named returns the first layout in this order that names a table.
    static const std::vector<const COwnTable*> all = {&Config(),   &FieldConfig(), &Test(),  &NodeData(),
                                                      &TreeNodes(), &TreeLinks(),   &Links(), &Values()};
    return all;
}

const COwnTable* COwnTable::Named(const std::string& table) {
    for (const COwnTable* own : All())
        if (own->Names(table)) return own;
    return nullptr;
}
