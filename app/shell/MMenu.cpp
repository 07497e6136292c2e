/*
 * Menu-level helpers of the shell. They put status-bar text and record counts on the main window's
 * status bar when there is one. They also run the dialogs that create or open a .txp project and
 * choose a data source file or an ODBC source, open and probe databases without showing errors,
 * and write name/value pairs to a "Config" table. Most entry points run inside ShowErrors or
 * RecordErrors and return an empty result (a null pointer or an empty string) on cancel or
 * failure.
 */
#include "MMenu.h"

#include "AppGlobals.h"
#include "CCommonDialog.h"
#include "CProject.h"
#include "ErrorGuard.h"
#include "FMain.h"
#include "MFileUtils.h"
#include "MTessary.h"
#include "MUtilities.h"
#include "UStatusBar.h"

#include "dao/odbc.h"
#include "file/Error.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

namespace MMenu {

namespace {

const QString kExt = QStringLiteral(".txp");

// Sets the filter as "description|pattern" and falls back to the program folder when initialDir is
// empty. It ORs 4 into the existing flags and parents the dialog to the active window.
void PrepareProjectDialog(base::CCommonDialog& cd, const QString& initialDir, const QString& title) {
    cd.Filter = QStringLiteral("Project (*") + kExt + QStringLiteral(")|*") + kExt;
    cd.DefaultExt = QStringLiteral("*") + kExt;
    cd.InitDir = initialDir.isEmpty() ? MTessary::ProgramDir() : initialDir;
    cd.DialogTitle = title;
    cd.flags = cd.flags | 4;
    cd.hWnd = QApplication::activeWindow();
}

// This is a case-insensitive containment test, not a suffix test: "notes.TXP.old" passes.
bool HasProjectExtension(const QString& path) { return path.toUpper().contains(kExt.toUpper()); }

void ExtensionRequired(const QString& title) {
    ui::MsgBox(QStringLiteral("Unreconized file type.  A ") + kExt + QStringLiteral(" file extention is required."),
               ui::Buttons::OK, ui::Icon::Exclamation, title);
}

bool Exists(const QString& path) { return MFileUtils::FileExists(path.toStdString()); }

}  // namespace

// Does nothing when there is no main window yet.
void StatusText(const QString& text) {
    if (FMain* main = MTessary::MainWindow()) main->StatusBar()->SetMainText(text);
}

QString StatusText() {
    const FMain* main = MTessary::MainWindow();
    return main ? main->StatusBar()->MainText() : QString();
}

// Errors are recorded, not shown to the user.
void StatusRecordCount(int32_t count) {
    base::RecordErrors("MMenu::StatusRecordCount", [&] {
        if (FMain* main = MTessary::MainWindow()) main->StatusBar()->MsgRecordCount(count);
    });
}


std::shared_ptr<CProject> NewProject(const QString& initialDir) {
    std::shared_ptr<CProject> result;
    base::ShowErrors("MMenu::NewProject", [&] {
        for (;;) {
            base::CCommonDialog cd;
            PrepareProjectDialog(cd, initialDir, QStringLiteral("Create New Project"));
            // Proposes the first free name in InitDir: if Project1.txp and Project2.txp exist, it
            // proposes Project3.txp.
            for (int n = 1;; ++n) {
                const QString name = QStringLiteral("Project") + QString::number(n) + kExt;
                if (!Exists(cd.InitDir + QLatin1Char('/') + name)) {
                    cd.FileName = name;
                    break;
                }
            }
            cd.ShowOpen();
            if (cd.UserCancel()) return;
            const QString path = cd.FileName;
            // The extension is looked for in the file's own name: a folder called
            // "x.txp" must not make any file acceptable (and deletable below).
            if (!HasProjectExtension(QFileInfo(path).fileName())) {
                ExtensionRequired(QStringLiteral("Create New Project"));
                // The dialog opens again with a fresh proposed name.
                continue;
            }
            if (Exists(path)) {
                if (ui::MsgBox(path + QStringLiteral(" exists.  Overwrite?"), ui::Buttons::YesNo,
                               ui::Icon::Exclamation, QStringLiteral("New Project")) != ui::Answer::Yes)
                    continue;
                // The open project is closed before the old file is deleted.
                MTessary::CloseCurrentProject();
                QFile::remove(path);
            }
            // Only the file name is set here; nothing is written to disk.
            result = std::make_shared<CProject>();
            result->SetFileName(path.toStdString());
            return;
        }
    });
    return result;
}

std::shared_ptr<CProject> OpenProjectFile(const QString& initialDir, const QString& pathIn) {
    std::shared_ptr<CProject> result;
    base::ShowErrors("MMenu::OpenProjectFile", [&] {
        QString path = pathIn;
        for (;;) {
            if (path.isEmpty()) {
                base::CCommonDialog cd;
                PrepareProjectDialog(cd, initialDir, QStringLiteral("Open Project"));
                cd.ShowOpen();
                if (cd.UserCancel()) return;
                path = cd.FileName;
                // Lets pending events, such as repainting under the closed dialog, run before the
                // open steps that follow.
                QCoreApplication::processEvents();
            } else if (!Exists(path)) {
                // A given path that is missing is tried again under the program's Projects folder:
                // "/old/Sales.txp" becomes ProgramDir + "/Projects/Sales.txp" if that file exists;
                // otherwise the path is kept and reported below.
                const QString other = MTessary::ProgramDir() + QStringLiteral("/Projects/") +
                                      QString::fromStdString(MFileUtils::GetFileName(path.toStdString()));
                if (Exists(other)) path = other;
            }
            // Here the whole path is tested; clearing it makes the next round show the dialog.
            if (!HasProjectExtension(path)) {
                ExtensionRequired(QStringLiteral("Open Project"));
                path.clear();
                continue;
            }
            break;
        }
        if (!Exists(path)) {
            ui::MsgBox(QStringLiteral("File: ") + path + QStringLiteral(" could not be found."), ui::Buttons::OK,
                       ui::Icon::Exclamation, QStringLiteral("File Open"));
            return;
        }
        const MTessary::ProjectFileCheck check = MTessary::IsProjectFile(path);
        if (!check) {
            MTessary::HideSplash();
            // A file that could not be read says why (in use, read-only, the disk
            // full); one that was read, or is damaged, is no project.
            const long number = check.error.number;
            // Numbers 3049 and 3343 always get the generic message. Any other error goes to
            // ReportError first, and the generic message appears only when ReportError returns
            // false.
            if (number == 3049 || number == 3343 || !CProject::ReportError(path.toStdString(), check.error))
                ui::MsgBox(QStringLiteral("Invalid or corrupt project file. '") + path + QStringLiteral("'."),
                           ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Open Project Failed"));
            return;
        }
        // Before the relink, which writes to the file.
        if (!CProject::CheckTables(path.toStdString(), MTessary::HideSplash)) return;
        if (!MTessary::RelinkDataSource(path)) return;
        auto project = std::make_shared<CProject>();
        project->Initialize(path.toStdString());
        // An empty file name after Initialize counts as failure, and no project is returned.
        if (project->FileName().empty()) return;
        result = project;
    });
    return result;
}

QString SelectDataSource() {
    QString result;
    base::ShowErrors("MMenu::SelectDataSource", [&] {
        base::CCommonDialog cd;
        cd.Filter = QStringLiteral("MS Access Database (*.mdb)|*.mdb") +
                    QStringLiteral("|Cortexa Pro Sample (*.cxs)|*.cxs") + QStringLiteral("|Any (*.*)|*.*") +
                    QStringLiteral("|ODBC () |");
        cd.DefaultExt = QStringLiteral("*.mdb;*.cxs");
        cd.FileName = QStringLiteral("*.mdb;*.cxs");
        cd.InitDir = QString::fromStdString(
            MUtilities::GetRegSetting("Config", "LastDatabasePath", MTessary::ProgramDir().toStdString()));
        if (cd.InitDir.isEmpty()) cd.InitDir = MTessary::ProgramDir();
        cd.DialogTitle = QStringLiteral("Select Data Source");
        cd.flags = cd.flags | 4;
        cd.hWnd = QApplication::activeWindow();
        cd.SetUserHook(MTessary::OpenDialogHook);
        // The flag is cleared before the dialog so that a value left from an earlier dialog cannot
        // divert this one.
        app::Globals().gOdbcChosen = false;
        cd.ShowOpen();
        // This is checked before UserCancel, so an ODBC choice is followed even when the dialog
        // also reports a cancel.
        if (app::Globals().gOdbcChosen) {
            result = SelectOdbcSource();
            return;
        }
        if (cd.UserCancel()) return;
        const QString path = cd.FileName;
        if (!Exists(path)) {
            ui::MsgBox(path + QStringLiteral(" does not exist."), ui::Buttons::OK, ui::Icon::Exclamation,
                       QStringLiteral("Select Data Source"));
            return;
        }
        // The folder is remembered only once the chosen file is known to exist.
        MUtilities::SaveRegSetting("Config", "LastDatabasePath", MFileUtils::GetFileDir(path.toStdString()));
        result = path;
    });
    return result;
}

QString SelectOdbcSource() {
    // The driver manager here has no prompt of its own: the user picks one of
    // its data sources, which is then opened as the prompt's choice would be.
    ui::ItemRequest request;
    request.title = QStringLiteral("Select Data Source");
    request.label = QStringLiteral("Machine Data Source:");
    for (const dao::OdbcDataSource& dsn : dao::OdbcDataSources())
        request.items << QString::fromStdString(dsn.name);
    const std::optional<QString> chosen = ui::ChooseItem(request);
    if (!chosen || chosen->isEmpty()) return QString();
    // The connect string of the opened database is returned, not the DSN name; the database is
    // closed at once because only that string is needed.
    DatabasePtr db = MdbUtils::OpenDataSource("ODBC;DSN=" + chosen->toStdString(), true);
    if (!db) return QString();
    const QString connect = QString::fromStdString(db->Connect());
    db->Close();
    return connect;
}

DatabasePtr OpenQuietly(const std::string& source, bool readOnly) {
    try {
        // A source containing "ODBC;" anywhere is passed as a connect string with an empty name;
        // anything else is opened as a file path.
        if (source.find("ODBC;") != std::string::npos) return dao::DBEngine::OpenDatabase("", false, readOnly, source);
        return dao::DBEngine::OpenDatabase(source, false, readOnly);
    } catch (...) {
        // Not openable: the caller goes on without it.
        base::RecordCaught("MMenu::OpenQuietly");
        return nullptr;
    }
}

// Returns true only when a full-disk error was found and shown to the user. A successful open, or
// any other error, returns false and leaves reporting to the callers.
bool ReportFullDisk(const QString& path) {
    try {
        dao::DBEngine::OpenDatabase(path.toStdString(), false, true)->Close();
    } catch (const dao::DaoError& e) {
        if (e.Number() != file::kDiskFull) return false;  // the checks that follow report it
        MTessary::HideSplash();
        // The disk may be the temporary folder's, where a copy of the file is read.
        ui::MsgBox(path + (file::DiskFullUnder(path.toStdString(), e.Description())
                               ? QStringLiteral(" cannot be opened: the disk is full (no space left on the device).  "
                                                "The file is not changed; it opens once space is freed.")
                               : QStringLiteral(" cannot be opened.  ") + QString::fromStdString(e.Description()) +
                                     QStringLiteral("  The file is not changed.")),
                   ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Open Project Failed"));
        return true;
    } catch (...) {
        // Not a full disk: the checks that follow report it.
        base::RecordCaught("MMenu::ReportFullDisk");
    }
    return false;
}

QString OdbcDatabaseName(const QString& connect) {
    // A full ODBC connect string is returned unchanged.
    if (connect.contains(QLatin1String("ODBC;"))) return connect;
    const qsizetype at = connect.indexOf(QLatin1String("DATABASE="), 0, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // 9 is the length of "DATABASE=". For "DRIVER=x;DATABASE=Sales;UID=u" the value runs up to the
    // next ';' and gives "Sales"; with no ';' after it, mid(from, -1) takes the rest of the
    // string.
    const qsizetype from = at + 9;
    const qsizetype end = connect.indexOf(QLatin1Char(';'), from);
    return connect.mid(from, end < 0 ? -1 : end - from);
}

// Returns whether the table can be counted; the count itself is read and discarded. A source that
// cannot be opened gives false.
bool TableRecordCount(const QString& source, const QString& tableName) {
    return base::RecordErrors("MMenu::TableRecordCount", [&] {
        DatabasePtr db = OpenQuietly(source.toStdString(), true);
        if (!db) return false;
        auto rs = db->OpenRecordset("SELECT COUNT(*) FROM " + MdbUtils::BracketName(tableName.toStdString()) + ";",
                                    dao::RecordsetType::ForwardOnly);
        (void)rs->Fields(0).AsLong();
        rs->Close();
        db->Close();
        return true;
    });
}

// Finds the Config row whose Property equals name, or adds one, then writes value to sValue. A
// null database or an empty name changes nothing.
void PutProperty(const DatabasePtr& db, const QString& name, const QString& value) {
    base::ShowErrors("MMenu::PutProperty", [&] {
        if (!db || name.isEmpty()) return;
        // A dynaset is opened because FindFirst, AddNew and Edit need an updatable recordset.
        auto rs = db->OpenRecordset("Config", dao::RecordsetType::Dynaset);
        rs->FindFirst("Property = " + MdbUtils::SqlText(name.toStdString()));
        if (rs->NoMatch()) {
            rs->AddNew();
            rs->Fields("Property").SetValue(com::Variant::Str(name.toStdString()));
        } else {
            rs->Edit();
        }
        rs->Fields("sValue").SetValue(com::Variant::Str(value.toStdString()));
        rs->Update();
        rs->Close();
    });
}

}  // namespace MMenu
