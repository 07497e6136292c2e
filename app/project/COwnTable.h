// The layout of a table the program makes and writes in a project: its name
// and its columns, each with the type its CREATE statement gives it. Making
// the table, reading and writing its rows and the check that a project's
// table is fit to be written all read this one description, so that a column
// is added in one place.
#pragma once

#include <string>
#include <vector>

#include "MdbUtils.h"

class COwnTable {
public:
    struct Column {
        const char* name;
        const char* type;                   // as the CREATE statement writes it: "SHORT", "TEXT(255)";
                                            // nullptr when it is taken from the data
        const char* primaryKey = nullptr;   // the name of the primary-key constraint on this column, if any
    };

    // A numbered table (one per field, DValues_0, DValues_1 ...) is described
    // once under its name's stem, which ends in '_'.
    COwnTable(const char* name, std::vector<Column> columns);

    const char* Name() const { return mName; }
    const std::vector<Column>& Columns() const { return mColumns; }
    // The name of the column at i, in the order of the description.
    const char* operator[](size_t i) const { return mColumns.at(i).name; }

    // The CREATE statement: the table named name (this one's when empty; a
    // numbered table's with its number), then extra columns after its own.
    std::string CreateSql(const std::string& name = {}, const std::vector<Column>& extra = {}) const;
    // Replaces the first row of the table (adds one to an empty table) with
    // values for its columns, in the order of the description.
    void PutFirstRow(dao::Database& db, const std::vector<com::Variant>& values) const;

    // Whether a project's table of that name is this one, as the database
    // compares names; for a numbered table, the stem and digits.
    bool Names(const std::string& table) const;

    // The program's own tables; the links table is the database layer's, and
    // Test is made from the data table (its key takes the data key's type).
    static const COwnTable& Config();
    static const COwnTable& FieldConfig();
    static const COwnTable& Test();
    static const COwnTable& NodeData();
    static const COwnTable& TreeNodes();
    static const COwnTable& TreeLinks();  // and one column L0, L1 ... per branch slot
    static const COwnTable& Links();
    static const COwnTable& Values();  // DValues_<field>
    static const std::vector<const COwnTable*>& All();
    // The own table that a project's table of that name is, or nullptr.
    static const COwnTable* Named(const std::string& table);

private:
    const char* mName;
    std::vector<Column> mColumns;
};
