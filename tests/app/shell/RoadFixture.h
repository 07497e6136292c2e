// The program with the real table, field and row-range panels and statistics
// views, driven through their controls as a person would.
#pragma once

#include "AppGlobals.h"
#include "ProjectFiles.h"
#include "ShellFixture.h"

#include "CProject.h"
#include "FStatus.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

namespace shelltest {

// Each test gets a program started in SetUp with the real preparation panels, a cache folder under
// the scratch folder set through TESSARY_CACHE, and a 1000 x 700 shown main window.
class RoadTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Must come before Start, which hands `factory` to the new CTessaryApp; after it the
        // panels are already built.
        UsePanels();
        ::setenv("TESSARY_CACHE", dir.File("cache").c_str(), 1);
        // A failed start stops the test here, so no case runs against a missing main window.
        ASSERT_TRUE(Start());
        Main().resize(1000, 700);
        Main().show();
    }
    void TearDown() override {
        // The base TearDown resets the program and flushes deferred deletes first, so nothing
        // still runs with the cache variable when it is removed.
        ShellTest::TearDown();
        ::unsetenv("TESSARY_CACHE");
    }
    // The real preparation panels, stand-ins for the rest.
    virtual void UsePanels() {
        // Real preparation panels are made first; StandInPanels::Fill then supplies the others.
        factory = [](QWidget* parent) {
            PanelSet p;
            PanelSet::MakePreparationPanels(p, parent);
            StandInPanels::Fill(p, parent);
            return p;
        };
    }

    // Looks up the panel by object name under the main window; a missing panel gives null, which
    // Control then dereferences.
    QWidget* Panel(const char* name) { return Main().findChild<QWidget*>(QString::fromUtf8(name)); }
    template <class T>
    T* Control(const char* panel, const char* name) {
        return Panel(panel)->findChild<T*>(QString::fromUtf8(name));
    }
    QString Left() { return Main().Frame()->GetActiveKeyLeft(); }
    QString Right() { return Main().Frame()->GetActiveKeyRight(); }

    // File > New with the given project path.
    void NewProject(const std::string& path) {
        dialogs.files.push_back(QString::fromStdString(path));
        MTessary::MenuCommand(QStringLiteral("mnuFileNew"));
    }
    // The table panel's "..." with the given answer of the data-source dialog.
    void ChooseSource(const std::string& path) {
        dialogs.files.push_back(QString::fromStdString(path));
        Control<QPushButton>("pnlTableSel", "cmdOpenFile")->click();
    }
    // Only an exact, whole-name match counts; with none the current item is left unchanged and
    // false is returned.
    bool ChooseTable(const QString& name) {
        auto* list = Control<QListWidget>("pnlTableSel", "lstTables");
        const auto found = list->findItems(name, Qt::MatchExactly);
        if (found.isEmpty()) return false;
        list->setCurrentItem(found.front());
        return true;
    }
    QPushButton* TableOK() { return Control<QPushButton>("pnlTableSel", "cmdTableOK"); }
    // Clicks Cancel of the progress window at the first event of the next run.
    void CancelAtFirstEvent() {
        auto* timer = new QTimer(&Main());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            FStatus* status = app_status();
            if (!status || !status->isVisible() || !status->Watching()) return;
            status->findChild<QPushButton*>("cmdCancel")->click();
            // Stopping first keeps a second timeout from clicking again before the deferred delete
            // takes effect.
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
    }
    // Null when no CTessaryApp is registered in the globals, so the timer check above tolerates a
    // test without a running program.
    static FStatus* app_status() {
        CTessaryApp* a = app::Globals().Find<CTessaryApp>();
        return a ? a->status.data() : nullptr;
    }

    std::string CopyData(const std::string& from, const std::string& name) {
        const std::string to = dir.File(name);
        // Overwrites any earlier copy and adds owner write, so a read-only source still gives a
        // file the program can change.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        return to;
    }
    static void Mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The event is sent synchronously and carries the widget point mapped to global
        // coordinates, as a real press would.
        QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

}  // namespace shelltest
