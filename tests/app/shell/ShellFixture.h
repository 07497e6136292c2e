// The program built in-process through the same start-up main() uses, per
// test: a scratch registry store, program folder and current folder, the
// recording dialog handler and stand-in panels.
#pragma once

#include "CCommandTable.h"
#include "MMenu.h"
#include "CRegSettings.h"
#include "CTessaryApp.h"
#include "FMain.h"
#include "FSplash.h"
#include "MTessary.h"
#include "PaintedFrame.h"
#include "PlaceholderGrid.h"
#include "PlaceholderReport.h"
#include "ProjectTestSupport.h"
#include "StandInPanels.h"
#include "UAppFrame.h"
#include "UStatusBar.h"

#include "RecordingHandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <memory>
#include <string>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest prints QString and QStringList values in failure messages through these overloads instead
// of as raw bytes.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(" | ").toStdString() << '}'; }

namespace shelltest {

inline std::string SamplesDir() {
    const char* src = std::getenv("TESSARY_SOURCE_DIR");
    // Without TESSARY_SOURCE_DIR the samples are looked for under the current folder, which SetUp
    // has just moved to the scratch "cwd" folder.
    return std::string(src ? src : ".") + "/samples";
}

class ShellTest : public ::testing::Test {
protected:
    // The order matters: the application object exists before any settings are read, and the
    // registry, program folder and current folder all point into the per-test scratch folder
    // before a program starts.
    void SetUp() override {
        testsupport::App();
        testsupport::UseScratchRegistry(dir);
        ::setenv("TESSARY_PROGRAM_DIR", dir.Path().c_str(), 1);
        std::filesystem::create_directories(dir.Path() / "cwd");
        // Saved so TearDown can return the process to where it was; the next test's SetUp
        // otherwise starts inside a deleted scratch folder.
        mOldCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.File("cwd")));
    }
    void TearDown() override {
        // The program is destroyed and its deferred deletes flushed before the current folder
        // changes back.
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(mOldCwd);
        ::unsetenv("TESSARY_PROGRAM_DIR");
    }

    // Starts the program; the splash goes at once unless keepSplash.
    bool Start(const QStringList& args = {}, bool keepSplash = false) {
        // A second Start in one test first destroys the running program and flushes its deferred
        // deletes, so the old widgets are gone before the new ones are built.
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app = std::make_unique<CTessaryApp>(factory);
        const bool up = MTessary::Main(args);
        // The splash is closed only when start-up succeeded and a splash exists.
        if (up && !keepSplash && app->splash) {
            app->splash->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return up;
    }

    // A copy of the sample project and its data in folder sub of the scratch folder.
    std::string CopySample(const std::string& sub = "data", const std::string& name = "iris.txp") {
        std::filesystem::create_directories(dir.Path() / sub);
        for (const char* f : {"iris.mdb", "iris.txp"}) {
            const std::string to = (dir.Path() / sub / (std::string(f) == "iris.txp" ? name : f)).string();
            std::filesystem::copy_file(SamplesDir() + "/" + f, to, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        }
        return (dir.Path() / sub / name).string();
    }

    // Valid only after a successful Start; before it `app` is null.
    FMain& Main() { return *app->main; }
    QAction* Tool(const QString& key) { return Main().Bar()->Tool(key); }
    QString StatusMain() { return Main().StatusBar()->Panel(1)->text(); }
    // Report and Grid are unchecked casts that hold only while the default placeholder panels are
    // in use.
    PlaceholderReport& Report() { return *static_cast<PlaceholderReport*>(Main().Panels().report); }
    PlaceholderGrid& Grid() { return *static_cast<PlaceholderGrid*>(Main().Panels().grid); }
    // A stored value of the program's settings ("<none>" when missing), whether the program runs or not.
    static std::string Reg(const char* section, const std::string& key) {
        // Uses the same company and application names the program uses, so it reads the scratch
        // registry store SetUp chose.
        CRegSettings settings;
        settings.SetCompany("Tavrel");
        settings.SetAppName("Tessary");
        return settings.GetSetting(section, key, "<none>");
    }
    static void SetReg(const char* section, const std::string& key, const std::string& value) {
        CRegSettings settings;
        settings.SetCompany("Tavrel");
        settings.SetAppName("Tessary");
        settings.SaveSetting(section, key, value);
    }

    testsupport::TempDir dir;
    ui::ScopedRecorder dialogs;
    // Subclasses replace this before Start to choose which panels the program builds.
    PanelSet::Factory factory = StandInPanels::Make;
    std::unique_ptr<CTessaryApp> app;

private:
    QString mOldCwd;
};

}  // namespace shelltest
