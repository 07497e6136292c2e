/*
 * Helpers over the project's database engine: opening a data source and showing its error boxes,
 * finding a table by name, making and filling the Test table keyed by the project's key field,
 * sorting the engine's field type codes into classes, and formatting values and names for SQL and
 * for messages. CreateTestTable and AddMissingTestRows both take the key from CKeyField::OfProject
 * and open the project for writing. The columns that CreateTestTable gives Test are the ones the
 * insert in AddMissingTestRows fills. BracketName and SqlText build the pieces that the SQL here
 * is put together from.
 */
#include "MdbUtils.h"

#include "AppErrors.h"
#include "CDataDef.h"
#include "CKeyField.h"
#include "CProject.h"

#include "ui/dialogs.h"

#include <QString>

namespace MdbUtils {

namespace {

// Blanks only, as the names are compared after Trim.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

// A source containing "ODBC;" is passed as the connect string with an empty file name; any other
// source is opened as a file. A failure is not raised: the error number chooses a message box and
// nullptr is returned, with no box for 3059.
DatabasePtr OpenDataSource(const std::string& source, bool readOnly) {
    const bool odbc = source.find("ODBC;") != std::string::npos;
    app::ErrInfo err;
    try {
        return odbc ? dao::DBEngine::OpenDatabase("", false, readOnly, source)
                    : dao::DBEngine::OpenDatabase(source, false, readOnly);
    } catch (...) {
        // Kept to choose the next try or the box below.
        err = app::CurrentError();
    }
    if (err.number == 3050) {
        // The file cannot be locked for sharing: one more try, exclusively.
        try {
            return dao::DBEngine::OpenDatabase(source, true, readOnly);
        } catch (...) {
            // Kept to choose the box below.
            err = app::CurrentError();
        }
    }
    if (err.number == 3059) return nullptr;  // the user cancelled the driver's prompt
    if (err.number == 3343)
        ui::MsgBox(QStringLiteral("Unrecognized database format '") + QString::fromStdString(source) +
                       QStringLiteral("'."),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Open Database (3343)"));
    else if (err.number == 3035)
        ui::MsgBox(QString::fromStdString(err.description) + QStringLiteral("  '") + QString::fromStdString(source) +
                       QStringLiteral("' cannot be opened; it is not changed."),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Open Database (3035)"));
    else
        ui::MsgBox(QString::fromStdString(err.description), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Open Database (") + QString::number(err.number) + QLatin1Char(')'));
    return nullptr;
}

// Refreshes the table list, then compares names with leading and trailing blanks removed on both
// sides, so a name given with trailing blanks still finds its table.
bool TableExists(const DatabasePtr& db, const std::string& name) {
    if (!db) return false;
    dao::TableDefs& defs = db->TableDefs();
    defs.Refresh();  // tables made by SQL on this connection show up only after a refresh
    // Names compare as the database compares them.
    const std::string_view wanted = TrimBlanks(name);
    for (int i = 0; i < defs.Count(); ++i)
        if (dao::CompareText(TrimBlanks(defs[i].Name()), wanted) == 0) return true;
    return false;
}

// Needs a key field name, or RuntimeError 5 is raised with the key's own text, and a project that
// opens for writing, or error 91 is raised. When keysChecked is false, the key's values are
// checked before anything is made.
void CreateTestTable(CProject& project, CDataDef& dataDef, bool keysChecked) {
    const CKeyField key = CKeyField::OfProject(project, dataDef);
    if (key.Name().empty()) throw app::RuntimeError(5, key.NoKeyText());
    DatabasePtr db = project.OpenProject(false);
    if (!db) app::RaiseError(91);
    if (!keysChecked) key.Refuse(*db, false);
    // The table and its key index come together or not at all: a Test without
    // its unique index would let one key name several rows.
    dao::Transaction made(*db);
    try {
        db->Execute("SELECT " + BracketName(key.Name()) +
                    " As MainPrimaryKey, CInt(-1) As Predicted, CInt(-1) As Actual, CInt(0) As Mark INTO Test FROM "
                    "LinkDataSource;");
        db->Execute("CREATE INDEX PrimaryKey ON Test(MainPrimaryKey)WITH PRIMARY;");
        // Keys the source changed since they were checked.
        key.RefuseUnfound(*db, "Test", "MainPrimaryKey");
        made.Commit();
    } catch (const dao::DaoError& e) {
        if (e.Number() != 3022) throw;
        made.Rollback();
        key.RefuseEqual(*db);
        throw;
    }
}

// Inserts a Test row with the same -1, -1, 0 starting values as CreateTestTable for each source
// key not yet in Test, and returns the number of rows added. It returns 0 and does nothing when
// the project has no key field.
int32_t AddMissingTestRows(CProject& project, CDataDef& dataDef) {
    const CKeyField key = CKeyField::OfProject(project, dataDef);
    if (key.Name().empty()) return 0;
    const std::string k = BracketName(key.Name());
    DatabasePtr db = project.OpenProject(false);
    if (!db) app::RaiseError(91);
    try {
        db->Execute("INSERT INTO Test (MainPrimaryKey, Predicted, Actual, Mark) SELECT " + k +
                    ", -1, -1, 0 FROM LinkDataSource WHERE " + k + " Not In (SELECT MainPrimaryKey FROM Test);");
    } catch (const dao::DaoError& e) {
        if (e.Number() != 3022) throw;
        // A Test made before its keys were checked: say what really stands in the way.
        key.Refuse(*db, true);
        throw;
    }
    return int32_t(db->RecordsAffected());
}

// AutoNumberLong is named like code 4. Codes not listed, 13 and 14 among them, give "Unknown".
std::string FieldTypeName(int16_t code) {
    switch (code) {
        case 1: return "Boolean";
        case 2: return "Byte";
        case 3: return "Integer";
        case 4:
        case AutoNumberLong: return "Long";
        case 5: return "Currency";
        case 6: return "Single";
        case 7: return "Double";
        case 8: return "Date/Time";
        case 9: return "Binary";
        case 10: return "Text";
        case 11: return "Long Binary";
        case 12: return "Memo";
        case 15: return "GUID";
        case 16: return "Big Integer";
        case 17: return "VarBinary";
        case 18: return "Char";
        case 19: return "Numeric";
        case 20: return "Decimal";
        case 21: return "Float";
        case 22: return "Time";
        case 23: return "Time Stamp";
        default: return "Unknown";
    }
}

// Blob codes are unusable, number and date codes are ordered, and text, char and Boolean are
// categorical. Code 9 is ordered here, though IsNumericType leaves it out.
int16_t FieldTypeClass(int16_t code) {
    switch (code) {
        case 15:
        case 11:
        case 17:
        case 12: return TypeClassUnusable;
        case 9:
        case 16:
        case 2:
        case 5:
        case 20:
        case 7:
        case 21:
        case 3:
        case 4:
        case 19:
        case 6:
        case AutoNumberLong:
        case 8:
        case 22:
        case 23: return TypeClassOrdered;
        case 10:
        case 18:
        case 1: return TypeClassCategorical;
        default: return TypeClassOther;
    }
}

bool IsNumericType(int16_t code) {
    switch (code) {
        case 16: case 2: case 5: case 20: case 7: case 21: case 3: case 4: case 19: case 6: case AutoNumberLong:
            return true;
        default: return false;
    }
}

bool IsIntegerType(int16_t code) {
    return code == 16 || code == 2 || code == 3 || code == 4 || code == AutoNumberLong;
}

bool IsTextType(int16_t code) { return code == 10 || code == 18; }
bool IsDateType(int16_t code) { return code == 8 || code == 22 || code == 23; }
bool IsBlobType(int16_t code) { return code == 15 || code == 11 || code == 17 || code == 12; }

// Doubles each single quote and wraps the text in quotes: it's becomes 'it''s'.
std::string SqlText(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

bool IsBinary(const VARIANT& v) { return (v.vt & VT_ARRAY) != 0; }

// Length is counted in UTF-16 units. A text over 40 units keeps its first 20 plus an ellipsis, so
// a 41-unit text is shown as 21.
std::string Quoted(const std::string& text) {
    const QString t = QString::fromStdString(text);
    return "\"" + (t.size() > 40 ? (t.left(20) + QChar(0x2026)).toStdString() : text) + "\"";
}

// Shows at most the first eight bytes in hex, then an ellipsis and the full size: a 10-byte value
// gives eight hex pairs, then "…" and " (10 bytes)". When the bounds cannot be read, lo 0 and hi
// -1 make the size 0, and the text is " (0 bytes)".
std::string BinaryText(const VARIANT& v) {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    const long size = hi - lo + 1;
    std::string text;
    void* p = nullptr;
    if (size > 0 && SUCCEEDED(SafeArrayAccessData(v.parray, &p))) {
        static const char kHex[] = "0123456789ABCDEF";
        for (long i = 0; i < size && i < 8; ++i) {
            const auto b = static_cast<const unsigned char*>(p)[i];
            if (i) text += ' ';
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        SafeArrayUnaccessData(v.parray);
        if (size > 8) text += "\u2026";
    }
    return text + " (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
}

// A name that holds ']' cannot be put in brackets and raises DaoError 3125. Any other name is
// wrapped as it is, so "Sales Q1" gives "[Sales Q1]".
std::string BracketName(const std::string& name) {
    if (name.find(']') != std::string::npos)
        throw dao::DaoError(3125, "'" + name + "' is not a valid name. Make sure that it does not include invalid "
                                               "characters or punctuation and that it is not too long.");
    return "[" + name + "]";
}

}  // namespace MdbUtils
