/*
 * Finds a table's key field and checks its values with read-only, forward-only queries against the
 * key's source, throwing app::RuntimeError with a message that names the user's table and field.
 * OfTable and OfProject fill the same members by two routes: a TableDef read under its own name,
 * or the project's data definition read through the LinkDataSource link. Refuse runs its checks in
 * a fixed order: presence of a key, field type, values unfit for that type, then Nulls, binary and
 * out-of-range values, and with grouping, duplicates. Every message starts from Subject, so each
 * refusal names the table and field the same way.
 */
#include "CKeyField.h"

#include "AppErrors.h"
#include "CDataDef.h"
#include "CProject.h"

#include <QString>

using MdbUtils::BinaryText;
using MdbUtils::BracketName;
using MdbUtils::IsBinary;
using MdbUtils::Quoted;

namespace {

// The first value of a query, Empty when it has no row.
com::Variant FirstValue(dao::Database& db, const std::string& sql) {
    // Only the first column of the first row is read, so a read-only forward-only recordset is
    // enough; it is closed before the value is returned.
    RecordsetPtr rs = db.OpenRecordset(sql, dao::RecordsetType::ForwardOnly, dao::dbReadOnly);
    // A query with no row yields an Empty Variant, which callers test with IsEmpty; Fields(0) is
    // read only when a row exists.
    com::Variant v = rs->Eof() ? com::Variant() : rs->Fields(0).Value();
    rs->Close();
    return v;
}

// The first value of a one-column query, as text; "" when it has no row.
std::string FirstText(dao::Database& db, const std::string& sql) {
    const com::Variant v = FirstValue(db, sql);
    // Empty becomes "", so callers test for a hit with empty().
    return v.IsEmpty() ? std::string() : dao::VarToString(v);
}

// The most characters of a text key: the ends of the row ranges are kept in
// Config, whose values are Text(255).
constexpr long kLongestKey = 255;

}  // namespace

std::vector<std::string> CKeyField::Fields(dao::TableDef& table, bool anyUnique) {
    std::vector<std::string> names;
    // Only the first index that qualifies is used: the break after its fields stops the loop, so a
    // table with several unique indexes yields the fields of the first one alone.
    for (dao::Index index : table.Indexes()) {
        // Without anyUnique only a primary index counts; with it, any unique index does, primary
        // or not.
        if (!(anyUnique ? index.Unique() : index.Primary())) continue;
        for (dao::Field f : index.Fields()) names.push_back(f.Name());
        break;
    }
    return names;
}

CKeyField CKeyField::OfTable(dao::TableDef& table, bool anyUnique) {
    CKeyField key;
    key.mTable = table.Name();
    key.mFrom = BracketName(key.mTable);
    const std::vector<std::string> fields = Fields(table, anyUnique);
    // Without a key the result keeps its table names but an empty mName, which Refuse turns into
    // error 5.
    if (fields.empty()) return key;
    // The last of the key's fields is the key field: for a key on (A, B), B is read and
    // mLastOfSeveral is set.
    const dao::Field f = table.Fields()[fields.back()];
    key.mName = f.Name();
    // An auto-increment field's type code t is stored as -t, so it stays distinct from a plain
    // field of the same type.
    key.mType = (f.Attributes() & dao::dbAutoIncrField) ? int16_t(-f.Type()) : f.Type();
    key.mLastOfSeveral = fields.size() > 1;
    return key;
}

CKeyField CKeyField::OfProject(CProject& project, const CDataDef& dataDef) {
    CKeyField key;
    key.mTable = project.GetConfig("TableName");
    // The configured TableName comes first; the data definition's name is used when that setting
    // is empty.
    if (key.mTable.empty()) key.mTable = dataDef.TableName();
    // The checks read the link, so they reach whatever table it points to while the messages still
    // name the user's table.
    key.mFrom = "LinkDataSource";
    const int16_t field = dataDef.PrimaryKeyField();
    // A negative or out-of-range key index leaves mName empty, as for a table without a key.
    if (field < 0 || field >= dataDef.FieldCount()) return key;
    key.mName = dataDef.FieldName(field);
    key.mType = dataDef.FieldType(field);
    key.mLastOfSeveral = dataDef.CompositeKey();
    return key;
}

std::string CKeyField::Subject() const {
    return "The key field " + mName + " of table " + mTable +
           (mLastOfSeveral ? " (the last field of its primary key, by which alone Tessary finds each row)" : "");
}

std::string CKeyField::NoKeyText() const {
    return "Table " + mTable + " has no primary key. Tessary finds each row of a table by its primary key: choose a "
           "table that has one.";
}

std::string CKeyField::EqualText(const std::string& first, const std::string& second) const {
    // Equal texts mean the same value repeats exactly; different texts mean two values the
    // comparison treats as one, such as keys differing only in letter case.
    const std::string values =
        first == second ? " holds the value \"" + first + "\" in more than one row."
                        : " holds the values \"" + first + "\" and \"" + second +
                              "\", which Tessary takes for one key (it compares the letters A to Z without regard to "
                              "case).";
    return Subject() + values +
           " Every row needs a key of its own: change one of them, or choose a table whose key tells every row apart.";
}

std::string CKeyField::BeyondText(const std::string& value) const {
    return Subject() + " holds the value " + value +
           ", beyond what Tessary can match exactly (keys from -9007199254740992 to 9007199254740992). Choose a "
           "table whose keys stay within that range.";
}

void CKeyField::Refuse(dao::Database& db, bool grouped) const {
    // Every later check needs a column name, so a missing key is refused before any query runs.
    if (mName.empty()) throw app::RuntimeError(5, NoKeyText());
    RefuseUnfitType();
    // Types that are neither text nor numeric skip both value checks and go straight on to
    // RefuseUnfound.
    if (MdbUtils::IsTextType(mType)) RefuseUnfitText(db);
    else if (MdbUtils::IsNumericType(mType)) RefuseUnfitNumbers(db);
    RefuseUnfound(db, mFrom, BracketName(mName));
    // The source keeps a key of one field unique, and numbers up to 2^53 are
    // told apart as it tells them: only texts, whose letter case Tessary does
    // not tell apart, and the last of several fields may repeat for Tessary.
    if (grouped && (mLastOfSeveral || !MdbUtils::IsNumericType(mType))) RefuseEqual(db);
}

void CKeyField::RefuseUnfound(dao::Database& db, const std::string& from, const std::string& column) const {
    // The query selects the literal 'Null' from at most one row, so the text is non-empty exactly
    // when some key is Null.
    if (!FirstText(db, "SELECT TOP 1 'Null' FROM " + from + " WHERE " + column + " Is Null;").empty())
        throw app::RuntimeError(94, Subject() + " is empty (Null) in a row. Every row needs a key of its own: give "
                                                "that row one, or choose a table whose key is never empty.");
    // A binary value sorts after every other: it would be the greatest key.
    const com::Variant last = FirstValue(db, "SELECT Max(" + column + ") FROM " + from + ";");
    if (IsBinary(last)) RaiseBinary(last);
    // The range check applies to numeric keys only.
    if (!MdbUtils::IsNumericType(mType)) return;
    // CStr turns the offending key into text for the message: a key of 9007199254740993 is
    // returned as that text and raises error 6.
    const std::string beyond = FirstText(db, "SELECT TOP 1 CStr(" + column + ") FROM " + from + " WHERE " + column +
                                                 " > 9007199254740992 OR " + column + " < -9007199254740992;");
    if (!beyond.empty()) throw app::RuntimeError(6, BeyondText(beyond));
}

void CKeyField::RefuseEqual(dao::Database& db) const {
    const std::string k = BracketName(mName);
    // The inner query picks one value that occurs more than once; the outer one fetches up to two
    // rows holding it, so their texts can be quoted.
    RecordsetPtr rs = db.OpenRecordset("SELECT TOP 2 CStr(" + k + ") FROM " + mFrom + " WHERE " + k +
                                           " IN (SELECT TOP 1 " + k + " FROM " + mFrom + " GROUP BY " + k +
                                           " HAVING Count(*) > 1);",
                                       dao::RecordsetType::ForwardOnly, dao::dbReadOnly);
    // No row means no value repeats.
    if (rs->Eof()) return;
    const std::string first = dao::VarToString(rs->Fields(0).Value());
    rs->MoveNext();
    // When no second row follows, the first text is used again and EqualText words it as one value
    // in several rows.
    const std::string second = rs->Eof() ? first : dao::VarToString(rs->Fields(0).Value());
    rs->Close();
    throw app::RuntimeError(3022, EqualText(first, second));
}

void CKeyField::RaiseBinary(const VARIANT& v) const {
    throw app::RuntimeError(13, Subject() + " holds the binary value " + BinaryText(v) +
                                    ", which Tessary cannot use as a key. Choose a table whose key holds texts or "
                                    "numbers.");
}

void CKeyField::RefuseUnfitType() const {
    // Such keys would be read as nothing that finds its row again.
    const int16_t type = mType;
    // Blob and binary fields are refused from their type alone, before any query.
    if (MdbUtils::IsBlobType(type) || type == dao::dbBinary)
        throw app::RuntimeError(13, Subject() + " is a " + MdbUtils::FieldTypeName(type) +
                                        " field, which Tessary cannot use as a key. Choose a table whose key field "
                                        "is a Text or a number field.");
}

// A text field's keys are all texts of at most kLongestKey characters. Numbers
// sort before every text whatever the comparison, so that one pass finds both.
void CKeyField::RefuseUnfitText(dao::Database& db) const {
    const std::string k = BracketName(mName);
    // One query finds either kind of unfit value: k < '' catches values sorting before every text,
    // and Len(k) > 255 catches long texts; TOP 1 stops at the first.
    RecordsetPtr rs = db.OpenRecordset("SELECT TOP 1 " + k + ", Len(" + k + ") FROM " + mFrom + " WHERE " + k +
                                           " < '' OR Len(" + k + ") > " + std::to_string(kLongestKey) + ";",
                                       dao::RecordsetType::ForwardOnly, dao::dbReadOnly);
    if (rs->Eof()) return;
    const com::Variant unfit = rs->Fields(0).Value();
    const int32_t length = rs->Fields(1).AsLong();
    rs->Close();
    // A binary value is reported before its length is looked at.
    if (IsBinary(unfit)) RaiseBinary(unfit);
    // For example, a 300-character text raises 3163 quoting that text.
    if (length > kLongestKey)
        throw app::RuntimeError(3163, Subject() + " holds a text of " + std::to_string(length) + " characters, " +
                                          Quoted(dao::VarToString(unfit)) + "; Tessary keeps keys of at most " +
                                          std::to_string(kLongestKey) +
                                          " characters. Choose a table whose keys are shorter.");
    // Otherwise the hit sorted before the texts: the smallest such value and the smallest text are
    // fetched so that the message can quote both.
    const std::string number = dao::VarToString(
        FirstValue(db, "SELECT TOP 1 " + k + " FROM " + mFrom + " WHERE " + k + " < '' ORDER BY " + k + ";"));
    const com::Variant text =
        FirstValue(db, "SELECT TOP 1 " + k + " FROM " + mFrom + " WHERE " + k + " >= '' ORDER BY " + k + ";");
    // The text is quoted only when the column holds one, that is, when the second query returned a
    // string.
    throw app::RuntimeError(
        13, Subject() + " holds the number " + number +
                (text.vt == VT_BSTR ? " and the text " + Quoted(dao::VarToString(text)) : std::string()) +
                ". Tessary reads this field as text, as it does a field of no declared type, and a number among its "
                "keys would not find its row. Every key must be a text: change the numbers, or choose a table whose "
                "key holds only numbers in a field declared as a number.");
}

// A number field's keys are all numbers: texts and binary values sort after them.
void CKeyField::RefuseUnfitNumbers(dao::Database& db) const {
    const std::string k = BracketName(mName);
    // Values sorting at or after '' are texts or binaries; in ascending order a text comes before
    // any binary.
    const com::Variant unfit =
        FirstValue(db, "SELECT TOP 1 " + k + " FROM " + mFrom + " WHERE " + k + " >= '' ORDER BY " + k + ";");
    // Empty means the field holds numbers only.
    if (unfit.IsEmpty()) return;
    if (IsBinary(unfit)) RaiseBinary(unfit);
    throw app::RuntimeError(13, Subject() + " is a number field but holds the text " +
                                    Quoted(dao::VarToString(unfit)) +
                                    ", which would not find its row. Every key must be a number: change that key, or "
                                    "choose a table whose key holds numbers only.");
}
