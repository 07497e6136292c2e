/*
 * Keeps one definition per field of the user's table and moves it between three places. Initialize
 * builds it from the table's schema, Load and Save read and write it as rows of FieldConfig, and
 * CollectStats fills statistics and value tables from a FieldScanner's reads. The static Columns
 * list drives FieldConfig's layout, Load and Save alike, so a column added there is carried
 * through all of them. Per-field accessors go through At. mScanner is set only while CollectStats
 * runs, and the field helpers it calls read from it.
 */
#include "CDataDef.h"

#include "AppErrors.h"
#include "CKeyField.h"
#include "ErrorGuard.h"
#include "FieldScan.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <optional>
#include <variant>

using MdbUtils::SqlText;

namespace {

// The most characters of a Text field's values. SQLite's TEXT has no limit;
// a field holding a longer text is a Memo field, whose values are no classes
// (the value tables keep their texts in a Text(255) column).
constexpr int32_t kLongestText = 255;

}  // namespace

// For a Number column, the variant's alternative picks the conversion (R8, I2 or I4 on save;
// AsDouble, AsShort or AsLong on load). Other kinds hold monostate.
struct CDataDef::Column {
    enum class Holds { Order, Name, TypeCode, Key, Number };
    COwnTable::Column layout;
    Holds holds;
    std::variant<std::monostate, double FieldDef::*, int16_t FieldDef::*, int32_t FieldDef::*> number{};
    // The statistic that collection puts in a number of a number or date field.
    std::optional<double> FieldScan::*scanned = nullptr;
};

const std::vector<CDataDef::Column>& CDataDef::Columns() {
    using H = Column::Holds;
    // Order matters: Table() takes the layout in this order, so Table()[0] is FieldOrder and
    // Table()[1] is FieldName, as Load and Save assume. Every row with a scanned member also holds
    // a double member, which SetFieldStats relies on.
    static const std::vector<Column> columns = {
        {{"FieldOrder", "SHORT", "pKey"}, H::Order},
        {{"FieldName", "TEXT(255)"}, H::Name},
        // The type code as text; an auto-number field's is negative.
        {{"FieldType", "TEXT(255)"}, H::TypeCode},
        {{"FieldMax", "DOUBLE"}, H::Number, &FieldDef::max, &FieldScan::max},
        {{"FieldMin", "DOUBLE"}, H::Number, &FieldDef::min, &FieldScan::min},
        {{"FieldAvg", "DOUBLE"}, H::Number, &FieldDef::avg, &FieldScan::avg},
        {{"FieldStdDev", "DOUBLE"}, H::Number, &FieldDef::stdDev, &FieldScan::stdDev},
        {{"UserImportance", "SHORT"}, H::Number, &FieldDef::userImportance},
        {{"UserMatchType", "SHORT"}, H::Number, &FieldDef::userMatchType},
        {{"UserMax", "DOUBLE"}, H::Number, &FieldDef::userMax, &FieldScan::max},
        {{"UserMin", "DOUBLE"}, H::Number, &FieldDef::userMin, &FieldScan::min},
        {{"UserOutOfRange", "SHORT"}, H::Number, &FieldDef::userOutOfRange},
        // -1 on the key field's row.
        {{"PrimaryKeyField", "SHORT"}, H::Key},
        {{"MaxClass", "SHORT"}, H::Number, &FieldDef::maxClass},
        {{"Missing", "LONG"}, H::Number, &FieldDef::missing},
    };
    return columns;
}

const COwnTable& CDataDef::Table() {
    // Built once, on first use, from the layout parts of Columns.
    static const COwnTable table("FieldConfig", [] {
        std::vector<COwnTable::Column> layout;
        for (const Column& c : Columns()) layout.push_back(c.layout);
        return layout;
    }());
    return table;
}

CDataDef::FieldDef& CDataDef::At(int16_t i) {
    if (i < 0 || i >= mFieldCount || size_t(i) >= mFields.size()) app::RaiseError(9);
    return mFields[size_t(i)];
}

const CDataDef::FieldDef& CDataDef::At(int16_t i) const {
    if (i < 0 || i >= mFieldCount || size_t(i) >= mFields.size()) app::RaiseError(9);
    return mFields[size_t(i)];
}

// A negative count is kept as the field count but leaves the vector empty; every FieldDef starts
// from its defaults.
void CDataDef::Resize(int16_t count) {
    mFieldCount = count;
    mFields.assign(size_t(std::max<int16_t>(count, 0)), FieldDef{});
}

int32_t CDataDef::MissingValues(int16_t i) const { return At(i).missing; }
int16_t CDataDef::MaxClass(int16_t i) const { return At(i).maxClass; }
int16_t CDataDef::UserOutOfRange(int16_t i) const { return At(i).userOutOfRange; }
double CDataDef::UserMin(int16_t i) const { return At(i).userMin; }
void CDataDef::SetUserMin(int16_t i, double v) { At(i).userMin = v; }
double CDataDef::UserMax(int16_t i) const { return At(i).userMax; }
void CDataDef::SetUserMax(int16_t i, double v) { At(i).userMax = v; }
int16_t CDataDef::UserMatchType(int16_t i) const { return At(i).userMatchType; }
void CDataDef::SetUserMatchType(int16_t i, int16_t v) { At(i).userMatchType = v; }
int16_t CDataDef::UserImportance(int16_t i) const { return At(i).userImportance; }
void CDataDef::SetUserImportance(int16_t i, int16_t v) { At(i).userImportance = v; }
double CDataDef::FieldStdDev(int16_t i) const { return At(i).stdDev; }
double CDataDef::FieldAvg(int16_t i) const { return At(i).avg; }
double CDataDef::FieldMin(int16_t i) const { return At(i).min; }
double CDataDef::FieldMax(int16_t i) const { return At(i).max; }
int16_t CDataDef::FieldType(int16_t i) const { return At(i).type; }
const std::string& CDataDef::FieldName(int16_t i) const { return At(i).name; }

// Does nothing without a database or a table name, or when no table definition has exactly that
// name; mTableName and the fields then keep their earlier values.
void CDataDef::Initialize(const DatabasePtr& db, const std::string& tableName) {
    if (!db || tableName.empty()) return;
    base::ShowErrors("CDataDef::Initialize", [&] {
        dao::TableDefs& defs = db->TableDefs();
        dao::TableDef table;
        for (int t = 0; t < defs.Count(); ++t) {
            dao::TableDef candidate = defs[t];
            if (candidate.Name() == tableName) {
                table = candidate;
                break;
            }
        }
        if (table.IsNothing()) return;
        mTableName = tableName;
        dao::Fields& fields = table.Fields();
        Resize(int16_t(fields.Count()));
        for (int16_t i = 0; i < mFieldCount; ++i) {
            dao::Field f = fields[i];
            FieldDef& d = mFields[size_t(i)];
            const int16_t type = f.Type();
            const int16_t cls = MdbUtils::FieldTypeClass(type);
            d.name = f.Name();
            // An auto-number field keeps its type code negated, so a type 4 field with the
            // auto-increment attribute is stored as -4; readers take the absolute value.
            d.type = (f.Attributes() & dao::dbAutoIncrField) ? int16_t(-type) : type;
            d.userImportance = -1;
            // Ordered fields start with UserOutOfRange 1 and others with 0; unusable fields are
            // marked Unusable at once, every other field NotUsed.
            d.userOutOfRange = cls == MdbUtils::TypeClassOrdered ? 1 : 0;
            d.userMatchType = cls == MdbUtils::TypeClassUnusable ? MatchType::Unusable : MatchType::NotUsed;
        }
        // With a key of several fields the last one names the rows.
        const std::vector<std::string> key = CKeyField::Fields(table);
        // A later match overwrites an earlier one, so for a key (A, B) the index of B is kept; a
        // key name with no matching field changes nothing.
        for (const std::string& k : key)
            for (int16_t i = 0; i < mFieldCount; ++i)
                if (mFields[size_t(i)].name == k) mPrimaryKeyField = i;
        mCompositeKey = key.size() > 1;
        mRecordCount = int32_t(table.RecordCount());
    });
}

// Without FieldConfig, or with it empty, mInitDone becomes false so that CollectStats will collect
// again; a missing or read-only database is left alone.
void CDataDef::Load(const DatabasePtr& db) {
    if (!db || !db->Updatable()) return;
    base::ShowErrors("CDataDef::Load", [&] {
        if (!MdbUtils::TableExists(db, Table().Name())) {
            mInitDone = false;
            return;
        }
        RecordsetPtr rs = db->OpenRecordset(Table().Name(), dao::RecordsetType::Dynaset);
        if (rs->Bof() && rs->Eof()) {
            rs->Close();
            mInitDone = false;
            return;
        }
        // Moving to the last row makes the dynaset's RecordCount count every row before the
        // definitions are sized from it.
        rs->MoveLast();
        Resize(int16_t(rs->RecordCount()));
        const std::string order = Table()[0];
        for (int16_t i = 0; i < mFieldCount; ++i) {
            // Rows are found by FieldOrder 0, 1, 2 and so on; at the first gap the loop stops and
            // the remaining definitions keep their defaults.
            rs->FindFirst(order + " = " + std::to_string(i));
            if (rs->NoMatch()) break;
            FieldDef& d = mFields[size_t(i)];
            for (const Column& c : Columns()) {
                const dao::Field f = rs->Fields(c.layout.name);
                switch (c.holds) {
                    case Column::Holds::Order: break;
                    case Column::Holds::Name: d.name = f.AsString(); break;
                    case Column::Holds::TypeCode: d.type = dao::VarToShort(f.Value()); break;
                    case Column::Holds::Key:
                        // The key row is saved as -1, which reads as true; the last such row wins.
                        if (f.AsBool()) mPrimaryKeyField = i;
                        break;
                    case Column::Holds::Number:
                        if (auto real = std::get_if<double FieldDef::*>(&c.number)) d.**real = f.AsDouble();
                        else if (auto small = std::get_if<int16_t FieldDef::*>(&c.number)) d.**small = f.AsShort();
                        else if (auto whole = std::get_if<int32_t FieldDef::*>(&c.number)) d.**whole = f.AsLong();
                        break;
                }
            }
        }
        rs->Close();
        mInitDone = true;
    });
}

bool CDataDef::MakeSupportTable(const DatabasePtr& db) {
    if (!db || !db->Updatable()) return false;
    return base::ShowErrors("CDataDef::MakeSupportTable", [&] {
        db->Execute(Table().CreateSql());
        return true;
    });
}

bool CDataDef::Save(const DatabasePtr& db) {
    if (!db || !db->Updatable()) return false;
    return base::ShowErrors("CDataDef::Save", [&] {
        // Each field's row is found by its name, quoted by SqlText, and edited, or added when
        // absent. FieldOrder is rewritten from the current index, so existing rows are renumbered
        // to the current order.
        if (!MdbUtils::TableExists(db, Table().Name()) && !MakeSupportTable(db)) return false;
        RecordsetPtr rs = db->OpenRecordset(Table().Name(), dao::RecordsetType::Dynaset);
        const std::string name = Table()[1];
        for (int16_t i = 0; i < mFieldCount; ++i) {
            const FieldDef& d = mFields[size_t(i)];
            rs->FindFirst(name + " = " + SqlText(d.name));
            if (rs->NoMatch()) rs->AddNew();
            else rs->Edit();
            for (const Column& c : Columns()) {
                com::Variant value;
                switch (c.holds) {
                    case Column::Holds::Order: value = com::Variant::I2(i); break;
                    case Column::Holds::Name: value = com::Variant::Str(d.name); break;
                    case Column::Holds::TypeCode: value = com::Variant::Str(std::to_string(d.type)); break;
                    case Column::Holds::Key: value = com::Variant::I2(i == mPrimaryKeyField ? -1 : 0); break;
                    case Column::Holds::Number:
                        if (auto real = std::get_if<double FieldDef::*>(&c.number)) value = com::Variant::R8(d.**real);
                        else if (auto small = std::get_if<int16_t FieldDef::*>(&c.number)) value = com::Variant::I2(d.**small);
                        else if (auto whole = std::get_if<int32_t FieldDef::*>(&c.number)) value = com::Variant::I4(d.**whole);
                        break;
                }
                rs->Fields(c.layout.name).SetValue(value);
            }
            rs->Update();
        }
        rs->Close();
        return true;
    });
}

void CDataDef::RaiseProgress(int16_t percent) {
    if (OnProgress) OnProgress(percent);
}

void CDataDef::SetFieldStats(int16_t i) {
    base::ShowErrors("CDataDef::SetFieldStats", [&] {
        FieldDef& d = At(i);
        const FieldScan& scan = mScanner->Get(size_t(i));
        if (scan.statsError) std::rethrow_exception(scan.statsError);
        // A text field with a value longer than 255 characters, say 300, becomes a Memo field that
        // is unusable for matching; the Memo code is stored positive.
        if (MdbUtils::IsTextType(d.type) && scan.longest > kLongestText) {
            d.type = dao::dbMemo;
            d.userMatchType = MatchType::Unusable;
        }
        const int16_t type = d.type < 0 ? int16_t(-d.type) : d.type;
        const bool numeric = MdbUtils::IsNumericType(type);
        // Dates are day serials, so that they compare and average as numbers; a
        // missing date statistic is 0, a missing numeric one the marker value.
        // Another field has no statistics: 0.
        const bool ordered = numeric || MdbUtils::IsDateType(type);
        const double none = numeric ? NoStatistic : 0.0;
        for (const Column& c : Columns()) {
            if (!c.scanned) continue;
            const std::optional<double>& v = scan.*c.scanned;
            // UserMax and UserMin are overwritten with the scanned max and min as well, because
            // their rows carry scanned members.
            d.*std::get<double FieldDef::*>(c.number) = !ordered ? 0.0 : v ? *v : none;
        }
        // Missing values are the rows minus the non-null ones: 100 rows with 93 values give 7.
        d.missing = scan.rows - scan.nonNull;
    });
}

void CDataDef::RefuseUnfit(int16_t i, const std::string& table) {
    const FieldDef& d = At(i);
    const com::Variant& unfit = mScanner->Get(size_t(i)).unfit;
    // An empty variant means the scan found nothing unfit. Otherwise error 13 is raised, which
    // inside CollectStats ends the pass over the fields.
    if (unfit.IsEmpty()) return;
    const bool date = MdbUtils::IsDateType(d.type);
    const std::string kind = date ? "date" : "number";
    std::string value;
    if (MdbUtils::IsBinary(unfit)) value = "the binary value " + MdbUtils::BinaryText(unfit);
    else if (const std::string text = dao::VarToString(unfit); text.empty()) value = "an empty text";
    else value = "the text " + MdbUtils::Quoted(text);
    throw app::RuntimeError(13, "The field " + d.name + " of table " + table + " is a " + kind + " field but holds " +
                                    value + ", which is not a " + kind + ". Every value of a " + kind +
                                    " field must be a " + kind + " or Null (no value): change that value, or choose "
                                    "a table whose field " + d.name + " holds " + kind + "s only.");
}

void CDataDef::MakeValuesTable(const DatabasePtr& db, int16_t i) {
    FieldDef& d = At(i);
    const std::string n = COwnTable::Values().Name() + std::to_string(i);
    // The field's old value table is dropped first, so a blob field keeps none from an earlier
    // run; its maxClass is then left as it was.
    if (MdbUtils::TableExists(db, n)) db->TableDefs().Delete(n);
    const int16_t type = d.type < 0 ? int16_t(-d.type) : d.type;
    if (MdbUtils::IsBlobType(type)) return;
    const FieldScan& scan = mScanner->Get(size_t(i));
    if (scan.valuesError) std::rethrow_exception(scan.valuesError);
    // A scan marked many counts as 257 groups, so it falls past the 256 limit without its values
    // being counted.
    const size_t groups = scan.many ? 257 : scan.values.size();
    if (groups < 1 || groups > 256) {
        // No values, or more than 256: no table, and no classes.
        d.maxClass = 0;
        return;
    }
    // Made, filled and numbered as one unit: a failure part-way leaves no
    // value table without its class numbers. A value whose text is "?" (the
    // usual mark of an unknown) is not a class.
    d.maxClass = 0;
    dao::Transaction made(*db);
    const COwnTable& layout = COwnTable::Values();
    db->Execute(layout.CreateSql(n));
    RecordsetPtr rs = db->OpenRecordset(n, dao::RecordsetType::Dynaset);
    int16_t kept = 0;
    // Each distinct value becomes one row with its count, and kept counts those rows; the values
    // a, b and ? give maxClass 2.
    for (const auto& [value, count] : scan.values) {
        if (QString::fromStdString(value).trimmed() == QStringLiteral("?")) continue;
        rs->AddNew();
        rs->Fields(layout[0]).SetValue(com::Variant::Str(value));
        rs->Fields(layout[1]).SetValue(com::Variant::I4(count));
        rs->Update();
        ++kept;
    }
    rs->Close();
    made.Commit();
    d.maxClass = kept;
}

void CDataDef::CollectStats(const DatabasePtr& db) {
    // Returns at once without a database, without fields, or when the definitions are already
    // collected or loaded (mInitDone).
    if (!db || mFieldCount < 1 || mInitDone) return;
    mInitDone = false;
    base::ShowErrors("CDataDef::GatherStats", [&] {
        dao::TableDef table = db->TableDefs()[mTableName];
        const int16_t n = int16_t(table.Fields().Count());
        std::vector<ScanField> fields;
        for (int16_t i = 0; i < n; ++i) fields.push_back({table.Fields()[i].Name(), table.Fields()[i].Type()});
        FieldScanner scanner(db, mTableName, fields);
        mScanner = &scanner;
        // Clears mScanner whenever the lambda is left, by return or by exception, so it does not
        // point at the local scanner after that scanner is destroyed.
        struct Reset {
            FieldScanner*& scanner;
            ~Reset() { scanner = nullptr; }
        } reset{mScanner};
        // The user's table, as the messages name it.
        const std::string source = table.SourceTableName().empty() ? mTableName : table.SourceTableName();
        // The per-field order is needed. The refusal comes first. The statistics may turn the type
        // to Memo. The value table reads that type. The unusable mark reads the MaxClass the value
        // table set.
        for (int16_t i = 0; i < n; ++i) {
            RefuseUnfit(i, source);
            SetFieldStats(i);
            MakeValuesTable(db, i);
            if (MdbUtils::FieldTypeClass(fields[size_t(i)].type) == MdbUtils::TypeClassCategorical &&
                MaxClass(i) == 0)
                SetUserMatchType(i, MatchType::Unusable);
            // Rounded to a whole percent: with 3 fields the reports are 33, 67 and 100.
            RaiseProgress(int16_t(std::nearbyint((i + 1) * 100.0 / n)));
            // Events are handled between fields, so a SetCancel made from one takes effect after
            // the current field. A cancel returns with mInitDone false and without the -1 report.
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            if (mCancel) return;
        }
        int32_t rows = int32_t(table.RecordCount());
        // A count of -1 means the table did not report its size. The first field's scanned row
        // count is used instead, or that scan's statistics error is raised.
        if (rows == -1) {
            const FieldScan& first = scanner.Get(0);
            if (first.statsError) std::rethrow_exception(first.statsError);
            rows = first.rows;
        }
        mRecordCount = rows;
        mInitDone = true;
        // -1 tells the progress listener that collection has finished.
        RaiseProgress(-1);
    });
}
