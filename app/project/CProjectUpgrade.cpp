#include "CProjectUpgrade.h"

#include "AppErrors.h"
#include "COwnTable.h"
#include "CProject.h"
#include "ErrorGuard.h"
#include "MUtilities.h"

#include "ui/dialogs.h"

#include <QString>

namespace {

double ToNumber(const std::string& text) {
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// Step 1. Projects before 2.01 lack the settings that later versions keep
// (the state reached, the prune rate, the minimum items) and carry the old
// version number.
bool AddLaterSettings(CProject& project) {
    double minor = 0, revision = 0, major = 0;
    base::RecordErrors("CProjectUpgrade::AddLaterSettings", [&] {
        minor = ToNumber(project.GetConfig("VersionMinor", ""));
        revision = ToNumber(project.GetConfig("VersionRevision", ""));
        major = ToNumber(project.GetConfig("VersionMajor", ""));
    });
    const float v = float(major * 100 + minor + revision / 100);
    if (v >= 201) return true;
    // A write that fails (a full disk) has said why; the next would only say it
    // again, and the project is opened once it can be upgraded.
    return project.SaveConfig("LastState", int16_t(3)) && project.SaveConfig("PruneRate", int16_t(75)) &&
           project.SaveConfig("MinItems", int16_t(2)) && project.SaveConfig("VersionMinor", int16_t(1)) &&
           // Without its major version an old project would be upgraded again at every open.
           (major >= 2 || project.SaveConfig("VersionMajor", int16_t(2)));
}

// Step 2, as run at an open.
bool StoreTreeAsText(CProject& project) {
    try {
        CProjectUpgrade::StoreTreeAsText(project.CurrentDatabase());
        return true;
    } catch (...) {
        // The project's own box for a database error, else the standard one;
        // the open goes no further.
        const app::ErrInfo err = app::CurrentError();
        if (!CProject::ReportError(project.FileName(), err)) base::ShowError("CProjectUpgrade::Run", err);
        return false;
    }
}

struct Step {
    int number;
    bool (*run)(CProject& project);  // false after the box
};

const Step kSteps[] = {
    {1, AddLaterSettings},
    {2, StoreTreeAsText},
};

}  // namespace

bool CProjectUpgrade::Run(CProject& project) {
    base::RecordErrors("CProjectUpgrade::Run", [&] {
        // Said once: the open for writing has brought the file up to date.
        if (CProject::ComparedOtherwiseBefore(project.CurrentDatabase()))
            ui::MsgBox(QString::fromStdString(project.FileName()) +
                           QStringLiteral(" was made by an earlier version of Tessary, which took letters beyond ASCII "
                                          "in either case for one value (\u00E9 and \u00C9) and sorted the signs "
                                          "[ \\ ] ^ _ ` after the letters. This version keeps such values apart and "
                                          "sorts those signs before the letters, as every SQLite tool does. The value "
                                          "tables, tree and results of this project may differ from what this version "
                                          "computes: make the project again from its table (File > New) to be sure."),
                       ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Project Upgrade"));
    });
    for (const Step& step : kSteps)
        if (!step.run(project)) return false;
    return true;
}

// Step 2. Earlier builds stored the tree in a binary column; it is long text
// now (one Windows-1252 character per byte). The table is made again with its
// row kept, Nulls staying Null, in one transaction.
bool CProjectUpgrade::StoreTreeAsText(const DatabasePtr& db) {
    const COwnTable& layout = COwnTable::NodeData();
    if (!db || !MdbUtils::TableExists(db, layout.Name())) return false;
    if (db->TableDefs().Item(layout.Name()).Fields().Item(layout[0]).Type() != dao::dbLongBinary) return false;
    bool had = false;
    com::Variant tree = com::Variant::Null(), rate, items;
    {
        RecordsetPtr rs = db->OpenRecordset(layout.Name(), dao::RecordsetType::Dynaset);
        if (!rs->Eof()) {
            rs->MoveFirst();
            had = true;
            const com::Variant bytes = rs->Fields(layout[0]).Value();
            if (bytes.vt == (VT_ARRAY | VT_UI1) && bytes.parray) {
                LONG lo = 0, hi = -1;
                SafeArrayGetLBound(bytes.parray, 1, &lo);
                SafeArrayGetUBound(bytes.parray, 1, &hi);
                void* p = nullptr;
                std::u16string text;
                if (hi >= lo && SUCCEEDED(SafeArrayAccessData(bytes.parray, &p))) {
                    for (LONG i = 0; i <= hi - lo; ++i)
                        text.push_back(MUtilities::Cp1252ToUnicode(static_cast<const uint8_t*>(p)[i]));
                    SafeArrayUnaccessData(bytes.parray);
                }
                tree = com::Variant::Str(text);
            } else if (bytes.vt == VT_BSTR) {
                tree = bytes;  // text in the binary column already
            } else {
                tree = com::Variant::Str(std::u16string());
            }
            rate = rs->Fields(layout[1]).Value();
            items = rs->Fields(layout[2]).Value();
        }
        rs->Close();
    }
    dao::Transaction upgraded(*db);
    db->Execute("DROP TABLE " + MdbUtils::BracketName(layout.Name()) + ";");
    db->Execute(layout.CreateSql());
    if (had) layout.PutFirstRow(*db, {tree, rate, items});
    upgraded.Commit();
    db->TableDefs().Refresh();
    return true;
}
