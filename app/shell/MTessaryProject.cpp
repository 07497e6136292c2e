// Project commands, the step handlers and the views of the right pane.
#include "MTessary.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "CCommandTable.h"
#include "CDataDef.h"
#include "CHourglass.h"
#include "CMRUList.h"
#include "CProject.h"
#include "CProjectUpgrade.h"
#include "CSqlMachine.h"
#include "CTRX.h"
#include "ErrorGuard.h"
#include "FMain.h"
#include "IBrowseCommands.h"
#include "IClassViewPanel.h"
#include "IFieldSelectPanel.h"
#include "IFieldViewPanel.h"
#include "IGridPanel.h"
#include "IInteractivePanel.h"
#include "IMatrixPanel.h"
#include "IPrunePanel.h"
#include "IReportPanel.h"
#include "ISetLimitsPanel.h"
#include "ITableSelectPanel.h"
#include "ITreeGraphPanel.h"
#include "MFileUtils.h"
#include "MMenu.h"
#include "MTessaryGlobals.h"
#include "MUtilities.h"
#include "UAppFrame.h"

#include <QFileInfo>
#include <QMenuBar>

#include <cmath>

namespace MTessary {

namespace {

// A Config text as a 32-bit whole number (halves to even); error 13 for no number.
int32_t ToLong(const std::string& text) {
    // Reads the whole trimmed text as a double first, so "12.5" or "1e3" are accepted before
    // rounding; empty or non-numeric text raises 13.
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok) app::RaiseError(13);
    // Written as a negated range test so that a NaN, for which both comparisons are false, also
    // raises 6 instead of reaching the conversion.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) app::RaiseError(6);
    // nearbyint follows the current rounding mode; with the default mode "2.5" gives 2 and "3.5"
    // gives 4.
    return int32_t(std::nearbyint(v));
}

// Falls back to the program's folder when no path has been saved yet.
QString LastProjectPath() {
    return QString::fromStdString(
        MUtilities::GetRegSetting("Config", "LastProjectPath", ProgramDir().toStdString()));
}

// Only the folder of the file is kept, so the next new or open dialog starts there and not on the
// file itself.
void SaveLastProjectPath(const std::string& file) {
    MUtilities::SaveRegSetting("Config", "LastProjectPath", MFileUtils::GetFileDir(file));
}

// Only the file name goes into the caption, e.g. a project at some folder named "a.tsy" shows as
// the program title followed by " - [a.tsy]".
void SetProjectCaption(const std::string& file) {
    Main().setWindowTitle(ProgramTitle() + QStringLiteral(" - [") +
                          QString::fromStdString(MFileUtils::GetFileName(file)) + QLatin1Char(']'));
}

// The count query reuses the SQL machine's FROM and WHERE parts, so it counts the same rows the
// grid was given as its record source.
void ShowRowCountOf(CSqlMachine& sql, base::IGridPanel& grid) {
    // The count is a courtesy: the view stands without it.
    base::RecordErrors("MTessary::ShowRowCountOf", [&] {
        DatabasePtr db = grid.Database();
        if (!db) return;
        // Built as "SELECT COUNT(*) <from> <where>;", relying on GetFrom and GetWhere to carry
        // their own keywords.
        auto rs = db->OpenRecordset("SELECT COUNT(*) " + sql.GetFrom() + " " + sql.GetWhere() + ";",
                                    dao::RecordsetType::Snapshot);
        MMenu::StatusRecordCount(int32_t(rs->Fields(0).Value().ToI4()));
        rs->Close();
    });
}

// The project's own connection is closed first so the grid works against the file alone; on return
// gSqlMachine is always set.
void PrepareBrowse(base::IGridPanel& grid) {
    Project().CloseProject();
    // A grid with no database yet is pointed at the project file, and any old SQL machine is
    // dropped so one is built for this file below.
    if (grid.DatabaseName().isEmpty()) {
        grid.SetDatabaseName(QString::fromStdString(Project().FileName()));
        Globals().gSqlMachine.reset();
    }
    // Built lazily from whatever data definition and project are current at this moment.
    if (!Globals().gSqlMachine) {
        auto sql = std::make_shared<CSqlMachine>();
        sql->Initialize(Globals().gDataDef, Globals().gProject);
        Globals().gSqlMachine = sql;
    }
}

// Gives a null view when there is no main window or it has no browse commands.
std::shared_ptr<base::IDataBrowse> NewBrowseView(int16_t type) {
    FMain* main = MainWindow();
    shell::IBrowseCommands* commands = main ? main->Panels().browseCommands.get() : nullptr;
    return commands ? commands->NewBrowseView(type) : nullptr;
}

}  // namespace

// The old project is closed before the dialog, so a cancelled dialog (null project) leaves no
// project open at all.
void StartNewProject() {
    if (Globals().gProject) CloseCurrentProject();
    Globals().gProject = MMenu::NewProject(LastProjectPath());
    if (!Globals().gProject) return;
    const std::string file = Globals().gProject->FileName();
    SetProjectCaption(file);
    if (auto* table = Main().Panels().tableSel) table->Clear();
    ShowPanel(QString());
    ShowPanel(QStringLiteral("TableSelect"));
    SaveLastProjectPath(file);
    // State 1 is the table-selection step shown just above.
    Main().State().SetStateValue(1);
    MMenu::StatusText(QStringLiteral("Select the database and table to use for this project."));
    Globals().gTreeMode = -1;
    EnableTool(QStringLiteral("mnuFileClose"));
}

// As with a new project, a cancelled or refused open returns with no project open.
void LoadProject(const QString& path) {
    if (Globals().gProject) CloseCurrentProject();
    Globals().gProject = MMenu::OpenProjectFile(LastProjectPath(), path);
    if (!Globals().gProject) return;
    CProject& project = Project();
    const std::string file = project.FileName();
    SaveLastProjectPath(file);
    SetProjectCaption(file);
    // Opened for writing once, before anything reads or writes it: an open
    // that fails (a full disk for an older file's upgrade, a holder that came
    // since the checks) says so once and nothing goes on without it.
    const DatabasePtr db = project.OpenProject(false);
    // The upgrade runs only on a project that opened for writing; either failing closes the
    // project before any data definition exists.
    if (!db || !UpgradeProject()) {
        CloseCurrentProject();
        return;
    }
    // gDataDef is set only after the open and upgrade succeeded, and before EnableByState and the
    // views below read it.
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Load(db);
    Globals().gDataDef = dataDef;
    EnableByState();
    if (auto* report = Main().Panels().report) report->SetNavigate(0);
    ShowPanel(QStringLiteral("Report"));
    // Browse type 0 with -1 for actual and predicted: all rows, with no key limits.
    SetupBrowse(0, -1, -1);
    ShowPanel(QStringLiteral("DataGrid"));
    Main().Frame()->SetCaptionRight(QStringLiteral("Browse All Data"));
    CheckViewTool(QStringLiteral("mnuViewBrowseAll"));
    if (Globals().gMRUList) Globals().gMRUList->Add(QString::fromStdString(file));
    EnableTool(QStringLiteral("1005"));
    EnableTool(QStringLiteral("1003"));
    DisableTool(QStringLiteral("1004"));
    Globals().gTreeMode = -1;
}

// Each legend panel is cast to its own interface, so a missing panel fails both casts and is
// skipped; the report's totals take two values where the prune panel's take three.
void CloseCurrentProject() {
    FMain& main = Main();
    for (auto* legend : {static_cast<QObject*>(main.Panels().prune), static_cast<QObject*>(main.Panels().report)}) {
        if (auto* prune = qobject_cast<base::IPrunePanel*>(legend)) {
            prune->SetColorItems(2);
            prune->SetContrast(50);
            prune->SetTotalValues(0, 0, 0);
            prune->SetLocalValues(-1, -1);
        } else if (auto* report = qobject_cast<base::IReportPanel*>(legend)) {
            report->SetColorItems(2);
            report->SetContrast(50);
            report->SetTotalValues(0, 0);
            report->SetLocalValues(-1, -1);
        }
    }
    // Nothing of the closed project's data stays on show.
    if (auto* view = main.Panels().fieldView) view->Initialize(nullptr, nullptr);
    // Shared objects are released before the project itself, the tree first and the data
    // definition last.
    Globals().gTRX.reset();
    Globals().gSqlMachine.reset();
    Globals().gDataDef.reset();
    if (Globals().gProject) {
        // The grid is disconnected only when a project was open.
        Globals().gProject->CloseProject();
        if (base::IGridPanel* grid = GridPanel()) grid->Disconnect();
    }
    Globals().gProject.reset();
    ShowPanel(QString());
    main.setWindowTitle(ProgramTitle());
    EnableTool(QStringLiteral("mnuFileImport"));
    Globals().gTreeMode = -1;
    // Every command that needs an open project is disabled here; new names must be added to this
    // list to be turned off on close.
    for (const char* name : {"mnuViewBrowseTest", "mnuViewMatrix", "mnuViewTree", "mnuViewFlow", "mnuViewBrowseAll",
                             "mnuViewFieldStats", "mnuViewClassList", "mnuPrintTiled", "mnuReConfig", "mnuLivePredict",
                             "mnuFileClose", "mnuExportTree"})
        DisableTool(QString::fromUtf8(name));
    MMenu::StatusText(QStringLiteral("Welcome to Tessary."));
    // -1 is the same value StateConfig passes when no RecordCount is stored.
    MMenu::StatusRecordCount(-1);
}

bool UpgradeProject() { return CProjectUpgrade::Run(Project()); }

// Any error, including a RecordCount that is no number, is shown by ShowErrors instead of reaching
// the caller.
void StateConfig() {
    base::ShowErrors("MTessary::StateConfig", [] {
        const PanelSet& p = Main().Panels();
        if (p.fieldSel) p.fieldSel->Initialize(Globals().gDataDef);
        if (p.fieldView) p.fieldView->Initialize(Globals().gProject, Globals().gDataDef);
        if (p.classView) p.classView->Initialize(Globals().gProject);
        Main().Frame()->SetActivePanel(QStringLiteral("Configure"));
        Main().Frame()->SetActivePanel(QStringLiteral("FieldView"));
        CheckViewTool(QStringLiteral("mnuViewFieldStats"));
        MMenu::StatusText(QStringLiteral("Select the fields to use for this project."));
        MMenu::StatusRecordCount(ToLong(Project().GetConfig("RecordCount", "-1")));
    });
}

void StateLimits() {
    CProject& project = Project();
    // Missing limits default to the whole table: with a count of 500, both training and test run
    // from 1 to 500.
    const int32_t count = ToLong(project.GetConfig("RecordCount", "0"));
    const std::string all = std::to_string(count);
    // Not wrapped like StateConfig: a stored limit that is no number raises out of this function
    // to its caller.
    const int32_t trainLow = ToLong(project.GetConfig("TrainLow", "1"));
    const int32_t trainHigh = ToLong(project.GetConfig("TrainHigh", all));
    const int32_t testLow = ToLong(project.GetConfig("TestLow", "1"));
    const int32_t testHigh = ToLong(project.GetConfig("TestHigh", all));
    if (auto* limits = Main().Panels().setLimits) limits->Initialize(count, trainLow, trainHigh, testLow, testHigh);
    SetupBrowse(0, -1, -1);
    Main().Frame()->SetActivePanel(QStringLiteral("SetLimits"));
    Main().Frame()->SetActivePanel(QStringLiteral("DataGrid"));
    CheckViewTool(QStringLiteral("mnuViewBrowseAll"));
    Main().Frame()->SetCaptionRight(QStringLiteral("Browse All Data"));
    if (base::IGridPanel* grid = GridPanel()) MMenu::StatusRecordCount(grid->RecordCount());
    MMenu::StatusText(QStringLiteral("Select the rows to use for this project."));
}

// Browse type 0 drops the key limits; any other type takes the test key range from Config.
void SetupBrowse(int32_t browseType, int16_t actual, int16_t predicted) {
    base::ShowErrors("MTessary::SetupBrowse", [&] {
        base::IGridPanel* grid = GridPanel();
        if (!grid) return;
        PrepareBrowse(*grid);
        CSqlMachine& sql = *Globals().gSqlMachine;
        if (grid->DataBrowse() && sql.BrowseType() != browseType) grid->SetDataBrowse(nullptr);
        sql.SetBrowseType(int16_t(browseType));
        sql.SetMarkView(0);
        sql.SetPredictType(0);
        sql.SetActual(actual);
        sql.SetPredicted(predicted);
        sql.SetReplaceWhere("");
        if (browseType == 0) {
            sql.SetKeyMin("");
            sql.SetKeyMax("");
        } else {
            sql.SetKeyMin(Project().GetConfig("TestKeyMin"));
            sql.SetKeyMax(Project().GetConfig("TestKeyMax"));
        }
        grid->SetRecordSource(QString::fromStdString(sql.GetSql()));
        if (grid->DataBrowse()) grid->Refresh();
        else grid->SetDataBrowse(NewBrowseView(int16_t(browseType)));
        ShowRowCountOf(sql, *grid);
    });
}

// Needs a loaded tree; without a grid or gTRX nothing changes.
void SetupBrowseNode(int32_t node, bool training) {
    base::ShowErrors("MTessary::SetupBrowse", [&] {
        base::IGridPanel* grid = GridPanel();
        if (!grid || !Globals().gTRX) return;
        PrepareBrowse(*grid);
        CSqlMachine& sql = *Globals().gSqlMachine;
        if (grid->DataBrowse() && sql.BrowseType() != 0) grid->SetDataBrowse(nullptr);
        // Training rows browse as type 0 inside the training key range, test rows as type 1 inside
        // the test key range; the node's SQL logic replaces the WHERE.
        const int16_t type = training ? 0 : 1;
        sql.SetBrowseType(type);
        sql.SetMarkView(0);
        sql.SetPredictType(0);
        sql.SetReplaceWhere(Globals().gTRX->GetSQLLogic(node));
        sql.SetKeyMin(Project().GetConfig(training ? "TrainKeyMin" : "TestKeyMin"));
        sql.SetKeyMax(Project().GetConfig(training ? "TrainKeyMax" : "TestKeyMax"));
        grid->SetRecordSource(QString::fromStdString(sql.GetSql()));
        // Unlike SetupBrowse, a new view is made on every call.
        grid->SetDataBrowse(NewBrowseView(type));
        ShowRowCountOf(sql, *grid);
    });
}

// Not wrapped in ShowErrors: a stored test limit that is no number raises 13 to the caller.
void ShowMatrix() {
    const int32_t low = ToLong(Project().GetConfig("LastTestLow"));
    const int32_t high = ToLong(Project().GetConfig("LastTestHigh"));
    auto* matrix = Main().Panels().matrix;
    if (matrix) matrix->Intitalize(Globals().gProject, Globals().gDataDef, low, high);
    ShowPanel(QStringLiteral("Matrix"));
    if (matrix) MMenu::StatusRecordCount(matrix->RecordCount());
    CheckViewTool(QStringLiteral("mnuViewMatrix"));
}

void ShowFieldStats() {
    if (auto* view = Main().Panels().fieldView) view->Initialize(Globals().gProject, Globals().gDataDef);
    ShowPanel(QStringLiteral("FieldView"));
    CheckViewTool(QStringLiteral("mnuViewFieldStats"));
}

void ShowClassList() {
    // The panel is initialized before SetField so the field is set against the current project.
    if (auto* view = Main().Panels().classView) {
        view->Initialize(Globals().gProject);
        view->SetField();
    }
    ShowPanel(QStringLiteral("ClassView"));
    CheckViewTool(QStringLiteral("mnuViewClassList"));
}

// A null key, as ShowInteract passes, opens the view without picking a row.
void ShowInteractRow(const QVariant& key) {
    // A driver that cannot be made has shown its box: no view without it.
    if (!LoadCurrentTree()) return;
    if (auto* view = Main().Panels().interact) {
        view->Initialize(Globals().gProject, Globals().gDataDef, Globals().gTRX);
        view->SetRow(key);
    }
    ShowPanel(QStringLiteral("IMode"));
    // Asks the main band to lay itself out again after the panel change.
    Main().Bar()->BandMain()->updateGeometry();
}

void ShowInteract() {
    base::ShowErrors("MTessary::ShowInteract", [] { ShowInteractRow(QVariant()); });
}

// Searches forward from the current row, then from the top, for a row whose second field is above
// 0 and differs from Predicted.
void MENU_SFFindError() {
    base::ShowErrors("modMenu::MENU_SFFindError", [] {
        base::IGridPanel* grid = GridPanel();
        RecordsetPtr rs = grid ? grid->RecordSet() : nullptr;
        // A recordset with no rows is both at BOF and at EOF; nothing is searched then.
        if (!rs || (rs->Bof() && rs->Eof())) return;
        const int64_t mark = rs->Bookmark();
        const std::string n = rs->Fields(1).Name();
        // For a field named n the criterion reads "[n]>0 AND [n]<>[Predicted]".
        const std::string criterion = "[" + n + "]>0 AND [" + n + "]<>[Predicted]";
        rs->FindNext(criterion);
        if (rs->NoMatch()) rs->FindFirst(criterion);
        if (rs->NoMatch()) {
            MMenu::StatusText(QStringLiteral("There are no incorect predictions in this test data."));
            // A failed DAO find leaves the current record undefined, so the saved bookmark puts
            // the grid back on the row it was on.
            rs->SetBookmark(mark);
        }
    });
}

}  // namespace MTessary
