// Start-up in order, the command line, the single instance, the fault
// handler and shutdown.
#include "ShellFixture.h"

#include "HeldLock.h"

#include "AppGlobals.h"
#include "AppServicesTesting.h"
#include "CHourglass.h"
#include "CMRUList.h"
#include "CProject.h"
#include "CTRX.h"
#include "IShell.h"
#include "MException.h"
#include "MUtilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

namespace {

// Returns the ids of the enabled toolbar actions as decimal strings, sorted so that a comparison
// does not depend on toolbar order.
QStringList EnabledTools(FMain& main) {
    QStringList names;
    for (QAction* tool : main.Bar()->Tools())
        if (tool->isEnabled()) names << QString::number(CCommandTable::ToolId(tool));
    names.sort();
    return names;
}

}  // namespace

TEST_F(ShellTest, StartUpRunsItsStepsInOrderAndLeavesTheStartSet) {
    ASSERT_TRUE(Start({}, true));
    // The trace lists each start step once, in the order it ran, from installing the fault filter
    // to opening a project.
    EXPECT_EQ(app->trace, (QStringList{"filter", "lock", "splash", "settings", "load", "recent", "hook", "toolbar",
                                       "show", "welcome", "project"}));
    EXPECT_TRUE(MException::FilterInstalled());
    EXPECT_TRUE(Main().isVisible());
    EXPECT_EQ(Main().windowTitle(), "Tessary");
    EXPECT_EQ(StatusMain(), " Welcome to Tessary. ");
    auto settings = app::Globals().gRegSettings;
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Company(), "Tavrel");
    EXPECT_EQ(settings->AppName(), "Tessary");
    EXPECT_EQ(app::Globals().gTreeMode, -1);
    // The five menus, the two mark sub-menus, New, Open, Close, Import, Exit,
    // Preferences, User Manual and About.
    QStringList start{"1000", "2000", "3000", "4000", "4100", "4200", "5000", "1001",
                      "1002", "1003", "1004", "1006", "2005", "5001", "5003"};
    // The list is sorted the same way EnabledTools sorts, so it can be compared whole.
    start.sort();
    EXPECT_EQ(EnabledTools(Main()), start);
    // The splash counts 8000 ms from the shown window and stays above it.
    ASSERT_TRUE(app->splash);
    // Timer1 holds the 8000 ms count, and making the main window the splash's parent keeps the
    // splash above it.
    EXPECT_EQ(app->splash->findChild<QTimer*>("Timer1")->interval(), 8000);
    EXPECT_TRUE(app->splash->Timer()->isActive());
    EXPECT_EQ(app->splash->parentWidget(), &Main());
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, WithoutTheGraphControlTheStartSaysWhyAndShowsNoWindow) {
    // The program's own panels are used, so the start needs the graph control from the class
    // store.
    factory = PanelSet::Program;
    // The old TESSARY_CLASSES value is kept and put back right after Start, so later tests see it;
    // if it was unset it comes back as an empty string.
    const std::string store = std::getenv("TESSARY_CLASSES") ? std::getenv("TESSARY_CLASSES") : "";
    ::setenv("TESSARY_CLASSES", dir.File("no-classes.reg").c_str(), 1);
    const bool up = Start();
    ::setenv("TESSARY_CLASSES", store.c_str(), 1);
    // The failed start creates no main window and raises a single box titled MTessary::Main.
    EXPECT_FALSE(up);
    EXPECT_FALSE(app->main);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title, "MTessary::Main");
    EXPECT_TRUE(dialogs.Messages()[0].text.startsWith("Error: ")) << dialogs.Messages()[0].text.toStdString();
    // With the control registered the same start shows the program's own panels.
    dialogs.Clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_TRUE(Main().findChild<QWidget*>("pnlTreeGraph")->findChild<QWidget*>("treeMain"));
}

TEST_F(ShellTest, TheFirstUseOfTheMenuOrAClickClosesTheSplashAKeyDoesNot) {
    ASSERT_TRUE(Start({}, true));
    QPointer<FSplash> splash = app->splash;
    ASSERT_TRUE(splash);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // A key press leaves the splash open; the QPointer would turn null had the splash been
    // deleted.
    QApplication::sendEvent(splash, &key);
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash);
    // A press on the main window is consumed and only closes the splash.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Main().Frame(), &press);
    QCoreApplication::processEvents();
    // processEvents alone does not run deferred deletions, so they are flushed here before the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(splash);
    EXPECT_TRUE(Main().isVisible());
}

TEST_F(ShellTest, AFirstStartPlacesTheWindowOnTheWholeScreenWithTheDesignSplit) {
    ASSERT_TRUE(Start());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(Main().pos(), QPoint(0, 0));
    EXPECT_EQ(Main().width(), screen.width());
    // With no stored place the window takes the whole screen width and the screen height less 28
    // pixels, and the split is 224 pixels, 3360 units.
    EXPECT_EQ(Main().height(), screen.height() - 28);  // 420 twips
    EXPECT_EQ(Main().Frame()->SplitPosition(), 224 * 15);
    EXPECT_TRUE(Main().Bar()->MainToolbar()->isVisible());
}

TEST_F(ShellTest, AStoredHiddenToolbarStaysHidden) {
    // The setting is stored as the text "False".
    SetReg("Config", "ShowToolbar", "False");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Main().Bar()->MainToolbar()->isVisible());
}

TEST_F(ShellTest, ABareNameOpensFromTheCurrentFolderThenFromProjects) {
    CopySample("cwd");
    // A bare name gets ".txp" and is looked up in the current folder first.
    ASSERT_TRUE(Start({"iris"}));
    EXPECT_EQ(Main().windowTitle(), "Tessary - [iris.txp]");
    EXPECT_EQ(QString::fromStdString(app::Globals().gProject->FileName()),
              QString::fromStdString(dir.File("cwd/iris.txp")));
    app.reset();

    // With the copy in the current folder removed, the second start must find the name in
    // Projects; the spaces around it are dropped.
    std::filesystem::remove(dir.File("cwd/iris.txp"));
    CopySample("Projects");
    ASSERT_TRUE(Start({"  iris  "}));
    ASSERT_TRUE(app::Globals().gProject);
    EXPECT_EQ(QString::fromStdString(app::Globals().gProject->FileName()),
              QString::fromStdString(dir.File("Projects/iris.txp")));
}

TEST_F(ShellTest, AnArgumentHoldingTheExtensionAnywhereGetsNoSecondOne) {
    // A name that holds ".txp" anywhere, in any case, opens as given: SALES.TXP and old.txp.bak
    // are not extended.
    CopySample("cwd", "SALES.TXP");
    ASSERT_TRUE(Start({"SALES.TXP"}));
    EXPECT_EQ(Main().windowTitle(), "Tessary - [SALES.TXP]");
    app.reset();
    CopySample("cwd", "old.txp.bak");
    ASSERT_TRUE(Start({"old.txp.bak"}));
    EXPECT_EQ(Main().windowTitle(), "Tessary - [old.txp.bak]");
}

TEST_F(ShellTest, AMissingCommandLineProjectIsReportedAndAutoLoadIsNotConsulted) {
    const std::string sample = CopySample();
    SetReg("Config", "AutoLoad", "True");
    SetReg("RecentFileList", "1", sample);
    // A command-line project that cannot be found is told on the status line, with no box, and
    // AutoLoad is skipped even though the recent list names a sample that exists.
    ASSERT_TRUE(Start({"nosuch"}));
    EXPECT_EQ(StatusMain(), " Could not load command line project: nosuch ");
    EXPECT_FALSE(app::Globals().gProject);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, AutoLoadOpensTheNewestRecentProjectWhenItExists) {
    SetReg("Config", "AutoLoad", "True");
    // With AutoLoad on, three starts are checked: an empty recent list, an entry whose file is
    // gone, and an entry that exists.
    ASSERT_TRUE(Start());  // an empty list: no project, no message
    EXPECT_FALSE(app::Globals().gProject);
    app.reset();

    // A recent entry naming a missing file loads nothing and raises no box.
    SetReg("RecentFileList", "1", dir.File("gone.txp"));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(app::Globals().gProject);
    app.reset();

    const std::string sample = CopySample();
    SetReg("RecentFileList", "1", sample);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(app::Globals().gProject);
    EXPECT_EQ(app::Globals().gProject->FileName(), sample);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, OpeningTheSampleShowsStateThreeTools) {
    const std::string sample = CopySample();
    ASSERT_TRUE(Start({QString::fromStdString(sample)}));
    EXPECT_EQ(Main().windowTitle(), "Tessary - [iris.txp]");
    EXPECT_EQ(StatusMain(), " Welcome to Tessary. ");
    // The Project status panel shows the row count of the loaded sample.
    EXPECT_EQ(Main().StatusBar()->Panel(QStringLiteral("Project"))->text(), " 150 Rows ");
    for (const char* on : {"3001", "3004", "3005", "1010", "1005", "1003"})
        EXPECT_TRUE(Tool(on)->isEnabled()) << on;
    for (const char* off : {"3002", "3003", "3006", "3007", "3008", "1009", "1004"})
        EXPECT_FALSE(Tool(off)->isEnabled()) << off;
    EXPECT_TRUE(Tool("mnuViewBrowseAll")->isChecked());
    EXPECT_EQ(Main().Frame()->GetActiveKeyLeft(), "Report");
    EXPECT_EQ(Main().Frame()->GetActiveKeyRight(), "DataGrid");
    EXPECT_TRUE(ShowsCaption(*Main().Frame(), true, "Browse All Data"));
    // Opening a project puts it first in the recent list.
    EXPECT_EQ(Reg("RecentFileList", "1"), sample);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, ClosingSavesThePlaceAndReleasesEverythingInOrder) {
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    Main().move(10, 20);
    // The split is set to 300 pixels, which is 4500 units.
    Main().Frame()->SetSplitPosition(300 * 15);
    QPointer<FMain> main = &Main();
    ASSERT_TRUE(main->close());
    EXPECT_FALSE(MException::FilterInstalled());
    QEvent deactivated(QEvent::WindowDeactivate);  // the hook is gone: it reaches nothing
    QApplication::sendEvent(main, &deactivated);
    EXPECT_TRUE(ShowsFocusMark(*main->Frame()));
    const auto& g = app::Globals();
    // Closing releases every global service and removes the fault filter.
    EXPECT_FALSE(g.gTRX || g.gSqlMachine || g.gDataDef || g.gProject || g.gMRUList || g.gRegSettings);
    EXPECT_FALSE(app->IsFormLoaded("FMain"));
    // A busy cursor released after the close finds no window and makes none.
    { CHourglass late; late.SetValue(true); }
    // The place is stored in units of 15 per pixel: x 10 becomes 150 and y 20 becomes 300.
    EXPECT_EQ(Reg("Window", "FMainLeft"), "150");
    EXPECT_EQ(Reg("Window", "FMainTop"), "300");
    EXPECT_EQ(Reg("Window", "SplitPosition"), "4500");
}

// The program's services and settings go with it; what was installed before
// it, as panels alone install theirs, is back once it has gone.
TEST_F(ShellTest, TheProgramsServicesEndWithIt) {
    // A fake shell is installed before the program starts, so the test can see that its services
    // come back once the program ends.
    app::ScopedFakeShell before;
    ASSERT_TRUE(Start());
    app::AppGlobals& own = app::Globals();
    EXPECT_EQ(own.Find<CTessaryApp>(), app.get());
    EXPECT_EQ(own.Find<base::IShell>(), &Main());
    EXPECT_EQ(own.Find<app::IForms>(), app.get());
    EXPECT_TRUE(own.gRegSettings);
    app.reset();
    // Ending the program replaces the globals object, so own must not be used after the reset.
    EXPECT_NE(&app::Globals(), &own);
    EXPECT_EQ(app::Globals().Find<CTessaryApp>(), nullptr);
    EXPECT_EQ(app::Globals().Find<base::IShell>(), nullptr);
    EXPECT_EQ(app::Globals().Find<app::IForms>(), &before.forms);
    EXPECT_FALSE(app::Globals().gRegSettings);
    // Status text now reaches the fake installed before the start.
    app::Globals().Get<app::IStatusText>().StatusText("after");
    EXPECT_EQ(before.status.texts, QStringList{"after"});
}

// Another process holding the settings lock for long: the program starts on the
// settings as they stand, no save hangs, one box says that changes are not
// saved, and the other's file stays as it was.
TEST_F(ShellTest, ASettingsLockHeldElsewhereNeverHangsAndIsToldOnce) {
    const std::string sample = CopySample();
    SetReg("Config", "ShowToolbar", "False");
    SetReg("RecentFileList", "1", dir.File("older.txp"));
    const QString store = QString::fromStdString(dir.File("user.reg"));
    const auto contents = [&] {
        QFile f(store);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    // Another holder takes the settings lock; when it cannot be held, the test is skipped with
    // Why() as the reason.
    testsupport::HeldLock other(store.toStdString() + ".lock", 30);
    if (!other.Held()) GTEST_SKIP() << other.Why();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(Start());
    // The start does not wait for the lock, and it reads the settings as stored: toolbar hidden
    // and older.txp first in the recent list.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(Main().Bar()->MainToolbar()->isVisible());
    EXPECT_EQ(app::Globals().gMRUList->Item(1), QString::fromStdString(dir.File("older.txp")));
    // Opening saves the folder and the recent list, closing the window's place.
    t.restart();
    // Loading a project and closing the window both save settings, yet together they finish within
    // 5000 ms and raise only one box.
    MTessary::LoadProject(QString::fromStdString(sample));
    EXPECT_TRUE(app::Globals().gProject);
    ASSERT_TRUE(Main().close());
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title, "Tessary");
    EXPECT_EQ(dialogs.Messages()[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(dialogs.Messages()[0].text, "Another program holds the lock on the settings file " + store +
                                              ". Settings were read as they stand; changes to them are not saved "
                                              "while it holds the lock.");
    // The file the other process locked keeps its bytes.
    EXPECT_EQ(contents(), before);
}

TEST_F(ShellTest, ActivationReachesTheFrameOncePerChange) {
    ASSERT_TRUE(Start());
    UAppFrame* frame = Main().Frame();
    EXPECT_TRUE(ShowsFocusMark(*frame));
    // MainWindowProc passes activation changes on; the frame is told only when the active state
    // changes.
    MTessary::MainWindowProc(false);
    EXPECT_FALSE(ShowsFocusMark(*frame));
    frame->SetFocusX();  // a change made elsewhere: a second deactivation does not reach the frame
    MTessary::MainWindowProc(false);
    EXPECT_TRUE(ShowsFocusMark(*frame));
    MTessary::MainWindowProc(true);
    EXPECT_TRUE(ShowsFocusMark(*frame));
    frame->UnSetFocusX();
    MTessary::MainWindowProc(true);  // already active: nothing reaches the frame
    EXPECT_FALSE(ShowsFocusMark(*frame));
}

TEST(ExceptionFilter, NamesEveryCodeAndTheUnknownOnes) {
    // ExceptionName prefixes "Exception Error: " to the code's name, and a code without one is
    // printed in upper-case hex after "0x".
    EXPECT_EQ(MException::ExceptionName(0xC0000005u), "Exception Error: ACCESS_VIOLATION");
    EXPECT_EQ(MException::ExceptionName(0xC00000FDu), "Exception Error: STACK_OVERFLOW");
    EXPECT_EQ(MException::ExceptionName(0x80000004u), "Exception Error: SINGLE_STEP");
    EXPECT_EQ(MException::ExceptionName(0x40000005u), "Exception Error: SEGMENT_NOTIFICATION");
    EXPECT_EQ(MException::ExceptionName(0xE06D7363u), "Exception Error: Unknown Exception (0xE06D7363)");
    EXPECT_EQ(MException::ExceptionName(0x1Au), "Exception Error: Unknown Exception (0x1A)");
    // CodeOfSignal maps a signal and its si_code to an exception code; true with SIGSEGV marks a
    // stack overflow and gives the code named STACK_OVERFLOW above.
    EXPECT_EQ(MException::CodeOfSignal(SIGFPE, FPE_INTDIV, false), 0xC0000094u);
    EXPECT_EQ(MException::CodeOfSignal(SIGBUS, BUS_ADRALN, false), 0x80000002u);
    EXPECT_EQ(MException::CodeOfSignal(SIGBUS, BUS_ADRERR, false), 0xC0000006u);
    EXPECT_EQ(MException::CodeOfSignal(SIGILL, ILL_PRVOPC, false), 0xC0000096u);
    EXPECT_EQ(MException::CodeOfSignal(SIGSEGV, SEGV_MAPERR, true), 0xC00000FDu);
}

namespace {

// Runs body in a child with the filter installed; its standard error and how it ended.
std::pair<std::string, int> InChild(void (*body)()) {
    // If the pipe cannot be made, the result is empty text and 0.
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {"", 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], STDERR_FILENO);
        ::close(pipefd[0]);
        MException::InstallFilter();
        body();
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The signal number comes back only when the child was killed by a signal; a normal exit gives
    // 0.
    return {out, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// volatile keeps the compiler from folding away the null write and the division by zero.
volatile int* gNull = nullptr;
volatile int gZero = 0;

// Deep enough to pass any stack; the frame is used after the call, so that
// the recursion cannot become a loop.
int Recurse(int depth) {
    // Each call takes a 512-byte volatile array, so every level uses real stack.
    volatile char frame[512];
    frame[0] = char(depth);
    // The stack runs out long before depth reaches INT32_MAX.
    if (depth == INT32_MAX) return 0;
    return Recurse(depth + 1) + frame[0];
}

}  // namespace

TEST(ExceptionFilter, AFaultIsNamedOnStandardErrorAndEndsTheProcessWithItsSignal) {
    auto [text, sig] = InChild([] { *gNull = 1; });
    // The filter writes the error to standard error, and the process then dies by the same signal
    // it got.
    EXPECT_EQ(text, "Error: 10000. \nException Error: ACCESS_VIOLATION\n");
    EXPECT_EQ(sig, SIGSEGV);
    std::tie(text, sig) = InChild([] { gZero = 10 / gZero; });
    EXPECT_EQ(text, "Error: 10000. \nException Error: INTEGER_DIVIDE_BY_ZERO\n");
    EXPECT_EQ(sig, SIGFPE);
}

// On the main thread and on a worker alike: a stack overflow is named too.
TEST(ExceptionFilter, AStackOverflowIsNamedOnAnyThread) {
    auto [text, sig] = InChild([] { gZero = Recurse(0); });
    EXPECT_EQ(text, "Error: 10000. \nException Error: STACK_OVERFLOW\n");
    EXPECT_EQ(sig, SIGSEGV);
    // The same overflow on a worker thread is named the same way.
    std::tie(text, sig) = InChild([] { std::thread([] { gZero = Recurse(0); }).join(); });
    EXPECT_EQ(text, "Error: 10000. \nException Error: STACK_OVERFLOW\n");
    EXPECT_EQ(sig, SIGSEGV);
}

TEST_F(ShellTest, ASecondInstanceEndsAtOnceWithoutAWindow) {
    const QString program = QString::fromLocal8Bit(std::getenv("TESSARY_BINARY_DIR")) + "/bin/tessary";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = MTessary::LockPath();
    // The test waits up to 100 tries of 50 ms, 5 seconds, for the first instance to create its
    // lock file.
    for (int i = 0; i < 100 && !QFileInfo::exists(lock); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(lock));
    QProcess second;
    // With TESSARY_SHOWN_EXIT set, "shown after" on standard output marks a start that reached its
    // window.
    env.insert("TESSARY_SHOWN_EXIT", "1");
    second.setProcessEnvironment(env);
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAllStandardOutput().contains("shown after"));
    // Killing the first instance leaves its lock file in place for the third start to meet.
    first.kill();
    first.waitForFinished();
    // The lock of a process that is gone does not stop the next start.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(program, {});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_TRUE(third.readAllStandardOutput().contains("shown after"))
        << "exit " << third.exitCode() << ": " << third.readAllStandardError().toStdString();
}

namespace {

// Whether a process holds a flock on the file at path (as /proc/locks lists them).
bool FlockHeld(const QString& path) {
    struct stat st {};
    // Without the file, or without /proc/locks, the answer is false.
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) return false;
    // Lines in /proc/locks give the file as device numbers and inode joined by colons, so ":inode
    // " matches the end of that field.
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains(" FLOCK ") && line.contains(inode)) return true;
    return false;
}

}  // namespace

// An instance on another machine sharing the settings folder, as over a
// network file system (a host name, a machine id and a pid namespace of its
// own): a start here ends at once while it runs, and goes on once it was
// killed with kill -9, whatever number and host its lock file may name.
TEST_F(ShellTest, AnInstanceElsewhereIsKnownByItsLockAlone) {
    // A host name, a machine id and a pid namespace of its own need root and the unshare tool;
    // otherwise the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "a host name, machine id and pid namespace of its own need root";
    if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare tool";
    const QString program = QString::fromLocal8Bit(std::getenv("TESSARY_BINARY_DIR")) + "/bin/tessary";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString id = QString::fromStdString(dir.File("machine-id"));
    {
        QFile f(id);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("00112233445566778899aabbccddeeff\n");
    }
    QProcess elsewhere;
    elsewhere.setProcessEnvironment(env);
    // unshare gives the child its own mount, host-name and pid namespaces with a fresh /proc; the
    // script gets the program as $0 and the id file as $1, binds the id file over the system ones,
    // sets the host name, then execs the program.
    elsewhere.start("/usr/bin/unshare",
                    {"-m", "-u", "-p", "-f", "--mount-proc", "--kill-child", "/bin/sh", "-c",
                     "for f in /etc/machine-id /var/lib/dbus/machine-id; do [ -e $f ] && mount --bind \"$1\" $f; "
                     "done; hostname elsewhere && exec \"$0\"",
                     program, id});
    ASSERT_TRUE(elsewhere.waitForStarted());
    const QString lock = MTessary::LockPath();
    // The test waits up to 10 seconds for the other instance to hold a flock on the lock file.
    for (int i = 0; i < 200 && !FlockHeld(lock); ++i) QThread::msleep(50);
    ASSERT_TRUE(FlockHeld(lock)) << elsewhere.readAllStandardError().toStdString();
    env.insert("TESSARY_SHOWN_EXIT", "1");
    const auto startHere = [&] {
        QProcess here;
        here.setProcessEnvironment(env);
        here.start(program, {});
        EXPECT_TRUE(here.waitForFinished(20000));
        return here.readAllStandardOutput().contains("shown after");
    };
    EXPECT_FALSE(startHere()) << "started beside a running instance";
    ::kill(pid_t(elsewhere.processId()), SIGKILL);
    elsewhere.waitForFinished();
    // The test waits up to 5 seconds for the flock to go.
    for (int i = 0; i < 100 && FlockHeld(lock); ++i) QThread::msleep(50);
    EXPECT_TRUE(startHere()) << "kept from starting by a killed instance";
}

// A link planted where the lock file goes is not followed: what it leads to is
// left as it was, and the program starts.
TEST_F(ShellTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    const std::string victim = dir.File("victim");
    {
        std::ofstream out(victim);
        out << "mine";
    }
    // A link to victim stands where the lock file goes before the start.
    std::filesystem::create_symlink(victim, MTessary::LockPath().toStdString());
    EXPECT_TRUE(Start());
    app.reset();
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    // After the start and shutdown, victim still reads "mine" and the link is still a link.
    EXPECT_TRUE(std::filesystem::is_symlink(MTessary::LockPath().toStdString()));
}

TEST_F(ShellTest, TheProgramFindsItsModulesWithoutASetting) {
    const std::string buildStore = std::string(std::getenv("TESSARY_BINARY_DIR")) + "/classes.reg";
    ::unsetenv("TESSARY_CLASSES");
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    const char* store = std::getenv("TESSARY_CLASSES");
    ASSERT_TRUE(store);
    // weakly_canonical lets two spellings of the same path compare equal.
    EXPECT_EQ(std::filesystem::weakly_canonical(store), std::filesystem::weakly_canonical(buildStore));
    // The engine comes up through the class store found beside the program.
    CTRX trx;
    // The engine starts on the data definition and project left by the start.
    EXPECT_TRUE(trx.Initialize(app::Globals().gDataDef, app::Globals().gProject.get()));
    EXPECT_TRUE(dialogs.Messages().empty());
}
