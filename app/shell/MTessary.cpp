// Start-up, shutdown, the program's folders and the progress protocol.
#include "MTessary.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "CCommandTable.h"
#include "CDataDef.h"
#include "CMRUList.h"
#include "CProject.h"
#include "CRegSettings.h"
#include "CSqlMachine.h"
#include "CTRX.h"
#include "CTessaryApp.h"
#include "ErrorGuard.h"
#include "FMain.h"
#include "FSplash.h"
#include "FStatus.h"
#include "IShell.h"
#include "MException.h"
#include "MFileUtils.h"
#include "MMenu.h"
#include "MUtilities.h"
#include "UAppFrame.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace MTessary {

namespace {

// Used where the application object must already exist; MainWindow instead uses Find, so it can
// answer null before the object is installed.
CTessaryApp& App() {
    return app::Globals().Get<CTessaryApp>();
}

// A variable that is unset and one set to the empty text both give an empty QString, so callers
// treat isEmpty as "not given".
QString EnvPath(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? QString::fromLocal8Bit(v) : QString();
}

// The steps run in a fixed order. The settings object is installed before NumRecents is read. The
// main window is made and installed as the shell and the status-text sink before it loads. The
// recent list is built on the bar's popFile band only after main->Load(). gTreeMode -1 means no
// tree view has been chosen yet, and ShowBuiltTree picks one on the first tree.
void InitSettings(CTessaryApp& app) {
    auto settings = std::make_shared<CRegSettings>();
    settings->SetCompany("Tavrel");
    settings->SetAppName(ProgramTitle().toStdString());
    app.globals.gRegSettings = settings;
    app.trace << QStringLiteral("settings");
    // Reaching the File band makes the main window.
    auto* main = new FMain(app.factory);
    app.main = main;
    app.globals.Install<base::IShell>(main);
    app.globals.Install<app::IStatusText>(main);
    main->Load();
    app.trace << QStringLiteral("load");
    auto mru = std::make_shared<CMRUList>();
    mru->Initialize(main->Bar(), main->Bar()->Band(QStringLiteral("popFile")));
    // The size chosen in the preferences holds from one start to the next.
    bool stored = false;
    // A stored "7.6" rounds to 8, and "40" clamps to 16. nearbyint uses the current rounding mode,
    // so under the default mode "2.5" gives 2. Empty or non-numeric text leaves stored false, and
    // NaN or infinity fails isfinite. In both cases the list keeps its own size.
    const double numRecents =
        QString::fromStdString(MUtilities::GetRegSetting("Config", "NumRecents", "")).trimmed().toDouble(&stored);
    if (stored && std::isfinite(numRecents))
        mru->SetMaxItems(int16_t(std::clamp<double>(std::nearbyint(numRecents), 0, 16)));
    app.globals.gMRUList = mru;
    app.trace << QStringLiteral("recent");
    app.globals.gTreeMode = -1;
}

// The arguments are joined with spaces, so a path the shell split at its spaces comes back whole.
// For example, "demo" becomes "demo.txp" under the current folder; if that file is missing,
// Projects/demo.txp under ProgramDir is tried. A path that resolves to no file reports the
// original line and skips AutoLoad. An empty long name falls through to AutoLoad.
void OpenStartupProject(const QStringList& args) {
    const QString line = args.join(QLatin1Char(' ')).trimmed();
    if (!line.isEmpty()) {
        QString path = line;
        if (!path.contains(QStringLiteral(".txp"), Qt::CaseInsensitive)) path += QStringLiteral(".txp");
        if (!path.contains(QLatin1Char('/'))) path = QDir::currentPath() + QLatin1Char('/') + path;
        if (!MFileUtils::FileExists(path.toStdString()))
            path = ProgramDir() + QStringLiteral("/Projects/") +
                   QString::fromStdString(MFileUtils::GetFileName(path.toStdString()));
        if (!MFileUtils::FileExists(path.toStdString())) {
            MMenu::StatusText(QStringLiteral("Could not load command line project: ") + line);
            return;
        }
        const QString longPath = QString::fromStdString(MFileUtils::GetLongFileName(path.toStdString()));
        if (!longPath.isEmpty()) {
            LoadProject(longPath);
            return;
        }
    }
    // Unexpected AutoLoad text raises error 13 inside Main's ShowErrors. Item(1) is taken as the
    // newest entry, and a recent file that no longer exists is skipped without a message.
    if (!TextToBool(MUtilities::GetRegSetting("Config", "AutoLoad", "False"))) return;
    const QString newest = App().globals.gMRUList ? App().globals.gMRUList->Item(1) : QString();
    if (newest.isEmpty()) return;
    if (MFileUtils::FileExists(newest.toStdString())) LoadProject(newest);
}

}  // namespace

QString ProgramTitle() { return QStringLiteral("Tessary"); }

// An override is path-cleaned. ClassStore, by contrast, returns its variable exactly as given.
QString ProgramDir() {
    const QString dir = EnvPath("TESSARY_PROGRAM_DIR");
    if (!dir.isEmpty()) return QDir::cleanPath(dir);
    return QCoreApplication::applicationDirPath();
}

// The executable's own folder is checked before its parent, and the first existing file wins. The
// result is empty when neither exists.
QString ClassStore() {
    const QString env = EnvPath("TESSARY_CLASSES");
    if (!env.isEmpty()) return env;
    const QString exeDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {exeDir + QStringLiteral("/classes.reg"), QDir::cleanPath(exeDir + QStringLiteral("/../classes.reg"))})
        if (QFileInfo::exists(candidate)) return candidate;
    return QString();
}

// The config folder is created so that the lock file can be made there. The result of mkpath is
// not checked, and the folder of a TESSARY_REGISTRY store is not created.
QString LockPath() {
    // Beside the user store in use, so that each test's scratch store has its own.
    const QString store = EnvPath("TESSARY_REGISTRY");
    if (!store.isEmpty()) return QFileInfo(store).absolutePath() + QStringLiteral("/tessary.lock");
    QString dir = EnvPath("XDG_CONFIG_HOME");
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
    QDir().mkpath(dir + QStringLiteral("/tessary"));
    return dir + QStringLiteral("/tessary/tessary.lock");
}

// up turns true only after main->show(). A failure while opening the startup project therefore
// still returns true, while an error raised earlier, or the other-instance return, leaves it
// false.
bool Main(const QStringList& args) {
    CTessaryApp& app = App();
    bool up = false;
    base::ShowErrors("MTessary::Main", [&] {
        MException::InstallFilter();
        app.trace << QStringLiteral("filter");
        // The program's modules are found without any setting by the user.
        const QString store = ClassStore();
        // The variable is set only when the user has not set it, so later
        // EnvPath("TESSARY_CLASSES") calls and started processes see the found store.
        if (!store.isEmpty() && EnvPath("TESSARY_CLASSES").isEmpty())
            ::setenv("TESSARY_CLASSES", store.toLocal8Bit().constData(), 1);
        // Another instance runs while it holds the lock. A lock that cannot be
        // had at all (a folder that cannot be written) says nothing of one.
        int err = 0;
        // The lock object is kept in app.lock, so the lock is held while the application object
        // keeps it. Any error other than EWOULDBLOCK leaves it null, and start-up goes on.
        app.lock = file::LockFile::Take(LockPath().toStdString(), &err);
        if (!app.lock && err == EWOULDBLOCK) {
            app.trace << QStringLiteral("other instance");
            return;
        }
        app.trace << QStringLiteral("lock");
        auto* splash = new FSplash;
        app.splash = splash;
        splash->Load();
        app.trace << QStringLiteral("splash");
        InitSettings(app);
        FMain* main = app.main;
        // The splash stays above the main window.
        splash->setParent(main, splash->windowFlags());
        splash->show();
        main->SetActivationHook(true);
        app.trace << QStringLiteral("hook");
        InitToolbar();
        app.trace << QStringLiteral("toolbar");
        main->show();
        app.trace << QStringLiteral("show");
        up = true;
        // The splash timer is restarted here, so the splash's wait is counted from the moment the
        // main window is shown.
        splash->Timer()->stop();
        splash->SetWaitTime(8000);
        splash->Timer()->start();
        MMenu::StatusText(QStringLiteral("Welcome to Tessary."));
        app.trace << QStringLiteral("welcome");
        OpenStartupProject(args);
        app.trace << QStringLiteral("project");
    });
    return up;
}

// The activation hook is switched off first, so deactivation during teardown no longer reaches the
// frame. The engine, SQL machine and data definition are released before the project is closed.
// The settings are released last.
void AppCleanup() {
    base::ShowErrors("MTessary::AppCleanup", [] {
        CTessaryApp& app = App();
        if (app.main) app.main->SetActivationHook(false);
        MException::RemoveFilter();
        app.globals.gTRX.reset();
        app.globals.gSqlMachine.reset();
        app.globals.gDataDef.reset();
        if (app.globals.gProject) app.globals.gProject->CloseProject();
        app.globals.gProject.reset();
        app.globals.gMRUList.reset();
        app.globals.gRegSettings.reset();
    });
}

// frameInactive passes on only transitions. Two activations in a row call SetFocusX at most once,
// and two deactivations call UnSetFocusX at most once.
void MainWindowProc(bool activated) {
    CTessaryApp& app = App();
    if (!app.main) return;
    if (activated) {
        if (app.frameInactive) app.main->Frame()->SetFocusX();
        app.frameInactive = false;
    } else {
        if (!app.frameInactive) app.main->Frame()->UnSetFocusX();
        app.frameInactive = true;
    }
}

FMain* MainWindow() {
    CTessaryApp* app = app::Globals().Find<CTessaryApp>();
    return app ? app->main.data() : nullptr;
}

// The window is made lazily with the main window as parent. Because the pointer is cleared when
// the window goes, the next call after ReleaseStatus makes a fresh one.
FStatus* Status() {
    CTessaryApp& app = App();
    if (!app.status) app.status = new FStatus(app.main);
    return app.status;
}

// deleteLater lets a window that is still handling events finish them. Clearing the pointer at
// once makes the next Status() build a new window.
void ReleaseStatus() {
    CTessaryApp& app = App();
    if (app.status) app.status->deleteLater();
    app.status.clear();
}

// app.operations counts nested runs. The Done guard runs on normal return and on an exception
// alike: it hides the window, then, when the outermost run ends with a close pending, queues the
// close with a zero-delay timer so that it happens after the stack has unwound. Done keeps a
// QPointer so that a window deleted during the operation is not touched.
bool RunWithProgress(const QString& caption, std::shared_ptr<CDataDef> dataDef, std::shared_ptr<CTRX> trx,
                     const std::function<void()>& operation) {
    CTessaryApp& app = App();
    FStatus* status = Status();
    status->Initialize(caption, std::move(dataDef), std::move(trx), app.main);
    status->show();
    status->repaint();
    ++app.operations;
    struct Done {
        CTessaryApp& app;
        QPointer<FStatus> status;
        ~Done() {
            --app.operations;
            // Hidden on every way out, errors included.
            if (status) status->hide();
            if (app.operations == 0 && app.closePending && app.main) {
                app.closePending = false;
                QTimer::singleShot(0, app.main, [main = app.main] {
                    if (main) main->close();
                });
            }
        }
    } done{app, status};
    operation();
    const bool canceled = status->Canceled();
    if (canceled) MMenu::StatusText(QStringLiteral("Operation canceled by user."));
    return canceled;
}

bool TextToBool(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) app::RaiseError(13);
    return v != 0;
}

}  // namespace MTessary
