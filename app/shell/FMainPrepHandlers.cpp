// The main window's handlers of the first three steps (table, fields, row
// ranges) and of the field statistics view: what each stores in Config and
// what stands between a panel's Next and the move of the state machine.
#include "FMain.h"
#include "MConfigValues.h"
#include "ErrorGuard.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "CDataDef.h"
#include "CHourglass.h"
#include "CKeyField.h"
#include "CProject.h"
#include "CTRX.h"
#include "IClassViewPanel.h"
#include "IFieldSelectPanel.h"
#include "IFieldViewPanel.h"
#include "ISetLimitsPanel.h"
#include "ITableSelectPanel.h"
#include "MMenu.h"
#include "MTessary.h"
#include "MTessaryGlobals.h"
#include "MdbUtils.h"
#include "UAppFrame.h"

#include "ui/dialogs.h"

#include <QApplication>

using app::Globals;
using MTessary::Project;

// Each handler is connected only when its panel exists. All but FieldSelect go through
// base::ShowingErrors under the handler's name, while pnlFieldSel_FieldSelect wraps its own body
// in base::RecordErrors. TableSelect answers through hasKey and refusal, so the lambda passes them
// on by reference.
void FMain::ConnectPrepPanels() {
    if (auto* p = mPanels.tableSel) {
        connect(p, &base::ITableSelectPanel::NavNext, this,
                base::ShowingErrors("FMain::pnlTableSel_NavNext", [this] { pnlTableSel_NavNext(); }));
        connect(p, &base::ITableSelectPanel::TableSelect, this,
                base::ShowingErrors("FMain::pnlTableSel_TableSelect",
                               [this](const QString& db, const QString& table, bool& hasKey, QString& refusal) {
                                   pnlTableSel_TableSelect(db, table, hasKey, refusal);
                               }));
    }
    if (auto* p = mPanels.fieldSel) {
        connect(p, &base::IFieldSelectPanel::FieldSelect, this, [this](int16_t n) { pnlFieldSel_FieldSelect(n); });
        connect(p, &base::IFieldSelectPanel::VerifyModification, this,
                base::ShowingErrors("FMain::pnlFieldSel_VerifyModification",
                               [this](bool& cancel) { pnlFieldSel_VerifyModification(cancel); }));
        connect(p, &base::IFieldSelectPanel::NavNext, this,
                base::ShowingErrors("FMain::pnlFieldSel_NavNext", [this] { pnlFieldSel_NavNext(); }));
    }
    if (auto* p = mPanels.setLimits)
        connect(p, &base::ISetLimitsPanel::NavNext, this,
                base::ShowingErrors("FMain::pnlSetLimits_NavNext", [this] { pnlSetLimits_NavNext(); }));
    if (auto* p = mPanels.fieldView)
        connect(p, &base::IFieldViewPanel::ItemSelect, this,
                base::ShowingErrors("FMain::pnlFieldView_ItemSelect",
                               [this](const QString& name) { pnlFieldView_ItemSelect(name); }));
}

// The database and table names are written to Config first, so they stay stored even when
// MTessary::StatCollect returns false and the step does not move.
void FMain::pnlTableSel_NavNext() {
    CProject& project = Project();
    project.SaveConfig("DatabaseName", mPanels.tableSel->DatabaseName().toStdString());
    project.SaveConfig("TableName", mPanels.tableSel->TableName().toStdString());
    if (MTessary::StatCollect()) mState->Move(+1);
}

void FMain::pnlTableSel_TableSelect(const QString& databaseName, const QString& tableName, bool& hasKey,
                                    QString& refusal) {
    CHourglass busy;
    busy.SetValue(true);
    // hasKey is cleared first, so each early return below (an empty name, a data source that does
    // not open, a table that is gone) reports no key and leaves refusal as the caller passed it.
    hasKey = false;
    if (databaseName.isEmpty() || tableName.isEmpty()) {
        mFrame->SetActivePanel(QString());
        mFrame->SetActivePanel(QStringLiteral("TableSelect"));
        return;
    }
    // The field view is set to the chosen table and made the active panel before the data source
    // is opened, so it stays shown even when a later step returns early.
    if (mPanels.fieldView) mPanels.fieldView->AltInitialize(databaseName, tableName);
    mFrame->SetActivePanel(QStringLiteral("FieldView"));
    DatabasePtr db = MdbUtils::OpenDataSource(databaseName.toStdString(), true);
    if (!db) return;
    // An ODBC source counts any unique index as the key; a file needs its primary index.
    const bool odbc = QString::fromStdString(db->Connect()).contains(QLatin1String("ODBC;"), Qt::CaseInsensitive);
    dao::TableDef table;
    try {
        table = db->TableDefs()[tableName.toStdString()];
    } catch (const dao::DaoError&) {
        // A table that is gone has no key.
        return;
    }
    const CKeyField key = CKeyField::OfTable(table, odbc);
    // hasKey is set from the key's name before the check below, so a table can come back with
    // hasKey true and a refusal both.
    hasKey = !key.Name().empty();
    // A key that cannot name each row would fail the project after Next: the
    // table is refused now, saying why.
    try {
        key.Refuse(*db, true);
    } catch (const app::RuntimeError& e) {
        refusal = QString::fromStdString(e.what());
    } catch (...) {
        // Not known to name each row, so not taken; the box says why.
        refusal = QString::fromStdString(app::CurrentError().description);
        throw;
    }
    db->Close();
}

void FMain::pnlFieldSel_FieldSelect(int16_t fieldNum) {
    // Only a courtesy to the user: a field that cannot be shown is passed over.
    base::RecordErrors("FMain::pnlFieldSel_FieldSelect", [&] {
        auto dataDef = Globals().gDataDef;
        if (!dataDef) return;
        const QString name = QString::fromStdString(dataDef->FieldName(fieldNum));
        if (mPanels.fieldView) {
            mPanels.fieldView->SelectField(name);
            // A person choosing in the field lists goes on there with the keys.
            const QWidget* focus = QApplication::focusWidget();
            const bool choosing = focus && mPanels.fieldSel && mPanels.fieldSel->isAncestorOf(focus);
            if (mPanels.fieldView->isVisible() && !choosing) mPanels.fieldView->setFocus();
        }
        QString text = name;
        // The suffix is added only for a field of the ordered type class with a MaxClass of 1 or
        // more. It follows MatchAsText, so a field Age with MatchAsText false shows "Age  ( As
        // Number )".
        if (MdbUtils::FieldTypeClass(dataDef->FieldType(fieldNum)) == MdbUtils::TypeClassOrdered &&
            dataDef->MaxClass(fieldNum) >= 1)
            text += mPanels.fieldSel->MatchAsText(fieldNum) ? QStringLiteral("  ( As Text )")
                                                            : QStringLiteral("  ( As Number )");
        MMenu::StatusText(text);
    });
}

void FMain::pnlFieldSel_VerifyModification(bool& cancel) {
    // The warning comes only when the stored LastState is 4 or more; an unset value reads as 1 and
    // skips it. cancel is set only on Cancel and otherwise keeps the value passed in.
    if (MConfigValues::ConfigNumber("LastState", "1") < 4) return;
    if (ui::MsgBox(QStringLiteral("Changes to field selection will overwrite the previous rule extraction and "
                                  "classification.  Continue?"),
                   ui::Buttons::OKCancel, ui::Icon::Exclamation,
                   QStringLiteral("Modify Field Selection?")) == ui::Answer::Cancel)
        cancel = true;
}

void FMain::pnlFieldSel_NavNext() {
    if (mPanels.fieldSel->Changed()) {
        CProject& project = Project();
        // The global data definition is preferred over the panel's current one; with neither,
        // error 91 is raised.
        std::shared_ptr<CDataDef> dataDef = Globals().gDataDef ? Globals().gDataDef : mPanels.fieldSel->CurrentDDO();
        if (!dataDef) app::RaiseError(91);
        // The project shows why it cannot be opened; the step stays where it is.
        DatabasePtr db = project.OpenProject(false);
        if (!db) return;
        // A failed write has said why; the step stays where it is.
        if (!dataDef->Save(db) || !project.SaveConfig("LastState", int32_t(mState->State() + 1))) return;
        MTessary::EnableByState();
        Globals().gTRX.reset();
    }
    mState->Move(+1);
}

void FMain::pnlSetLimits_NavNext() {
    CProject& project = Project();
    base::ISetLimitsPanel& limits = *mPanels.setLimits;
    // stored is false until a TrainLow has been written, so the first pass through this step
    // always saves the four limits. A stored, unchanged set moves on without writing.
    const bool stored = !project.GetConfig("TrainLow", "").empty();
    if (!stored || limits.Changed()) {
        // Only when the stored LastState lies beyond the current state are the panel values
        // compared with the stored ones and a warning given. An unset stored limit reads as 0, and
        // equal values move on without saving.
        if (MConfigValues::ConfigNumber("LastState", "1") > mState->State()) {
            const bool trainChanged = MConfigValues::ConfigNumber("TrainLow", "0") != limits.TrainLow() ||
                                      MConfigValues::ConfigNumber("TrainHigh", "0") != limits.TrainHigh();
            const bool testChanged = MConfigValues::ConfigNumber("TestLow", "0") != limits.TestLow() ||
                                     MConfigValues::ConfigNumber("TestHigh", "0") != limits.TestHigh();
            if (!trainChanged && !testChanged) {
                mState->Move(+1);
                return;
            }
            // The question names what is overwritten: changed train limits overwrite the rule
            // extraction, changed test limits the classification. For example, LastState 5 at
            // state 3 with TrainHigh stored as 500 and set to 400 asks only about the rule
            // extraction.
            QString question;
            if (trainChanged && testChanged)
                question = QStringLiteral("This will overwrite the previous rule extraction and classification.  "
                                          "Continue?");
            else if (trainChanged)
                question = QStringLiteral("This will overwrite the previous rule extraction.  Continue?");
            else
                question = QStringLiteral("This will overwrite the previous classification.  Continue?");
            if (ui::MsgBox(question, ui::Buttons::OKCancel, ui::Icon::Exclamation, QStringLiteral("Set Limits")) ==
                ui::Answer::Cancel) {
                // Cancel puts the stored values back into the panel and keeps the step. Unset
                // values come back as RecordCount 0, TrainLow and TestLow 1, and TrainHigh and
                // TestHigh 500.
                limits.Initialize(MConfigValues::ConfigLong("RecordCount", "0"), MConfigValues::ConfigLong("TrainLow", "1"),
                                  MConfigValues::ConfigLong("TrainHigh", "500"), MConfigValues::ConfigLong("TestLow", "1"),
                                  MConfigValues::ConfigLong("TestHigh", "500"));
                return;
            }
        }
        // The saves run in order and stop at the first failure, leaving the later limits unwritten
        // and the step unmoved.
        if (!project.SaveConfig("TrainLow", int32_t(limits.TrainLow())) ||
            !project.SaveConfig("TrainHigh", int32_t(limits.TrainHigh())) ||
            !project.SaveConfig("TestLow", int32_t(limits.TestLow())) ||
            !project.SaveConfig("TestHigh", int32_t(limits.TestHigh())))
            return;
    }
    mState->Move(+1);
}

void FMain::pnlFieldView_ItemSelect(const QString& fieldName) {
    // Nothing happens without a project or before LastState reaches 2; an unset LastState reads as
    // -1 and returns too.
    if (!Globals().gProject || MConfigValues::ConfigNumber("LastState", "-1") < 2) return;
    if (auto dataDef = Globals().gDataDef) {
        // A field whose MaxClass is 0 is not opened in the class view. A name not found in the
        // data definition, or no data definition at all, still goes on.
        for (int16_t i = 0; i < dataDef->FieldCount(); ++i) {
            if (QString::fromStdString(dataDef->FieldName(i)) != fieldName) continue;
            if (dataDef->MaxClass(i) == 0) return;
            break;
        }
    }
    if (mPanels.classView) {
        mPanels.classView->Initialize(Globals().gProject);
        mPanels.classView->SetField(fieldName);
    }
    mFrame->SetActivePanel(QStringLiteral("ClassView"));
    MTessary::CheckViewTool(QStringLiteral("mnuViewClassList"));
}
