// The field whose values name the rows of a user's table: its primary key's
// only field, or the last of several. Its checks refuse the keys that could
// not find their rows again, each naming the user's table and the field and
// saying what to do; these are the program's one wording of every such refusal.
#pragma once

#include "MdbUtils.h"

#include <cstdint>
#include <string>
#include <vector>

class CProject;
class CDataDef;

class CKeyField {
public:
    CKeyField() = default;

    // The fields of a table's key in the key's order: those of its first
    // primary index, or with anyUnique of its first unique one (what an ODBC
    // source reports as its key); none for a table without one.
    static std::vector<std::string> Fields(dao::TableDef& table, bool anyUnique = false);
    // The key of a data source's table, read there under the table's own name.
    static CKeyField OfTable(dao::TableDef& table, bool anyUnique = false);
    // The project's key, read through its link and named by the user's table.
    static CKeyField OfProject(CProject& project, const CDataDef& dataDef);

    const std::string& Name() const { return mName; }  // "" for a table without a key
    const std::string& Table() const { return mTable; }

    // Refuses (app::RuntimeError) a key that cannot name each row: none (5);
    // key fields of types that hold no texts or numbers to find rows by (13);
    // numbers in a text field, texts in a number field, binary values (13);
    // texts longer than the 255 characters the ends of the row ranges are
    // stored in (3163); a Null (94); whole numbers beyond 2^53, which have no
    // exact double to travel as (6); and with `grouped` values that compare
    // as one (3022), which a key checked where a unique index will hold it
    // leaves to that index.
    void Refuse(dao::Database& db, bool grouped) const;
    // Refuses a Null, a binary value or a number beyond 2^53 in `column` of
    // `from`: the key field itself, or the keys copied into table Test.
    void RefuseUnfound(dao::Database& db, const std::string& from, const std::string& column) const;
    // Raises 3022 naming two values that compare as one; nothing when no two do.
    void RefuseEqual(dao::Database& db) const;

    std::string NoKeyText() const;
    std::string EqualText(const std::string& first, const std::string& second) const;
    std::string BeyondText(const std::string& value) const;

private:
    // "The key field F of table T", saying for the last of several fields
    // that it alone names the rows.
    std::string Subject() const;
    [[noreturn]] void RaiseBinary(const VARIANT& v) const;
    void RefuseUnfitType() const;
    void RefuseUnfitText(dao::Database& db) const;
    void RefuseUnfitNumbers(dao::Database& db) const;

    std::string mTable;  // the user's table, as the messages name it
    std::string mFrom;   // the table the checks read, as SQL names it
    std::string mName;
    int16_t mType = 0;   // its type code; negative for an auto-increment field
    bool mLastOfSeveral = false;
};
