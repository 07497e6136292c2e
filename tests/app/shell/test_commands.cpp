// The dispatcher: each command reaches its action, the view steps in order,
// the busy cursor, recent files, keys, and a failing command that the
// program survives.
#include "ShellFixture.h"

#include "AppGlobals.h"
#include "AppServicesTesting.h"
#include "CMRUList.h"
#include "CProject.h"
#include "MUtilities.h"
#include "PlaceholderClassView.h"
#include "PlaceholderFieldSelect.h"
#include "PlaceholderFieldView.h"
#include "PlaceholderTreeGraph.h"

#include <QMenu>

using namespace shelltest;

namespace {

// One view step and what it should leave behind: the tool to click, the index passed to
// SetNavigate, whether the Project panel must be showing, the caption, the main status text and
// the key of the right-hand panel.
struct ViewCase {
    const char* tool;
    int link;
    // True when the Project panel must be visible after the step. Browse Test is false because it
    // is the view that gives its count.
    bool rowCountBefore;
    const char* caption;  // "" when the step sets none
    const char* status;
    const char* rightKey;
};

const ViewCase kViews[] = {
    {"mnuViewBrowseAll", 0, true, "Browse All Data", "Browsing all the rows in the table.", "DataGrid"},
    {"mnuViewBrowseTest", 1, false, "Browse Test Data", "Browsing the rows in the test set.", "DataGrid"},
    {"mnuViewFieldStats", 3, true, "", "Field Statistics - Double click field name to view class details.",
     "FieldView"},
    {"mnuViewClassList", 4, true, "", "Class List.", "ClassView"},
    {"mnuLivePredict", 7, true, "", "Live Prediction.", "IMode"},
};

}  // namespace

TEST_F(ShellTest, EachViewStepLinksTheReportTicksOneToolAndSaysWhatItShows) {
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    UStatusBar* bar = Main().StatusBar();
    for (const ViewCase& v : kViews) {
        SCOPED_TRACE(v.tool);
        // Twice: a second click runs the whole step again.
        for (int round = 0; round < 2; ++round) {
            // The count is reset with -1 each round, so the panel checked below reflects only this
            // step.
            bar->MsgRecordCount(-1);
            // The recorded calls are cleared, so value(0) is the first call this step makes.
            Report().calls.clear();
            // The tool is enabled by hand so the click goes through whatever state left it in.
            Tool(v.tool)->setEnabled(true);
            Tool(v.tool)->trigger();
            EXPECT_EQ(Report().calls.value(0), QStringLiteral("SetNavigate(%1)").arg(v.link));
            int ticked = 0;
            // Tools 3001 to 3008 are checked together: exactly one of them may be ticked.
            for (int id = 3001; id <= 3008; ++id) ticked += Tool(QString::number(id))->isChecked() ? 1 : 0;
            EXPECT_EQ(ticked, 1);
            EXPECT_TRUE(Tool(v.tool)->isChecked());
            // The status text is padded with one space on each side.
            EXPECT_EQ(StatusMain(), QStringLiteral(" %1 ").arg(v.status));
            EXPECT_EQ(Main().Frame()->GetActiveKeyRight(), v.rightKey);
            // An empty caption means the step sets none, so nothing is checked.
            if (*v.caption) {
                EXPECT_TRUE(ShowsCaption(*Main().Frame(), true, v.caption));
            }
        }
        // The row count: from Config before the step, or from the view itself (the test rows).
        if (v.rowCountBefore) {
            EXPECT_TRUE(bar->Panel(QStringLiteral("Project"))->isVisible());
        }
    }
    // No message box may come up in any round of any step.
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, BrowseTestShowsNoConfigRowCountBeforeItsView) {
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    // A grid with no database: the view's own count cannot come, so only a count before would show.
    Main().StatusBar()->MsgRecordCount(-1);
    // The grid is disconnected and pointed at a file that does not exist, while the config keeps
    // the test key range 1 to 150.
    Grid().Disconnect();
    app::Globals().gProject->SaveConfig("TestKeyMin", "1");
    app::Globals().gProject->SaveConfig("TestKeyMax", "150");
    Grid().SetDatabaseName(QStringLiteral("/nonexistent/x.txp"));
    Tool("mnuViewBrowseTest")->setEnabled(true);
    Tool("mnuViewBrowseTest")->trigger();
    // The Project panel must stay hidden, so browsing the test rows puts up no count taken from
    // the config.
    EXPECT_FALSE(Main().StatusBar()->Panel(QStringLiteral("Project"))->isVisible());
}

TEST_F(ShellTest, GridAndTreeCommandsReachTheirPanels) {
    ASSERT_TRUE(Start());
    for (const char* t : {"mnuEditCopyField", "mnuEditCopyRow", "mnuEditFind"}) Tool(t)->setEnabled(true);
    Tool("mnuEditCopyField")->trigger();
    Tool("mnuEditCopyRow")->trigger();
    Tool("mnuEditFind")->trigger();
    // Each edit command reaches the grid once, in the order it was clicked.
    EXPECT_EQ(Grid().calls, (QStringList{"CopyCell()", "CopyRecord()", "ShowFind()"}));
    auto& tree = *static_cast<PlaceholderTreeGraph*>(Main().Panels().treeGraph);
    MTessary::MenuCommand(QStringLiteral("mnuExpandAll"));
    MTessary::MenuCommand(QStringLiteral("mnuCollapseAll"));
    EXPECT_EQ(tree.calls, (QStringList{"Expand()", "Collapse()"}));
    // Sub-menu names and unknown names do nothing.
    MTessary::MenuCommand(QStringLiteral("mnuFile"));
    // Names are matched exactly: a sub-menu name and a name differing only in case call nothing.
    MTessary::MenuCommand(QStringLiteral("mnuviewbrowseall"));
    EXPECT_EQ(Report().calls, QStringList());
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(ShellTest, ReConfigMovesToFieldSelectionWhateverTheState) {
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    // Forcing state 5 shows that re-configuring drops back to state 2 from a later state.
    Main().State().SetStateValue(5);
    Tool("mnuReConfig")->trigger();
    EXPECT_EQ(Main().State().State(), 2);
    auto& fields = *static_cast<PlaceholderFieldSelect*>(Main().Panels().fieldSel);
    EXPECT_TRUE(fields.calls.contains("Initialize()"));
    EXPECT_EQ(Main().Frame()->GetActiveKeyLeft(), "Configure");
    EXPECT_EQ(Main().Frame()->GetActiveKeyRight(), "FieldView");
    EXPECT_TRUE(Tool("mnuViewFieldStats")->isChecked());
    EXPECT_EQ(StatusMain(), " Select the fields to use for this project. ");
    // Panel 4 shows the row count of the sample as " 150 Rows ".
    EXPECT_EQ(Main().StatusBar()->Panel(4)->text(), " 150 Rows ");
}

TEST_F(ShellTest, ACommandHoldsTheBusyCursorForItsLength) {
    ASSERT_TRUE(Start());
    app::FakeScreen screen;
    // Install hands back the screen it replaces, which is put back right after the command.
    app::IScreen* previous = app::Globals().Install<app::IScreen>(&screen);
    MTessary::MenuCommand(QStringLiteral("mnuExpandAll"));
    app::Globals().Install<app::IScreen>(previous);
    // The cursor history must begin with the hourglass and end with the default cursor, so at
    // least two entries are needed.
    ASSERT_GE(screen.history.size(), 2u);
    EXPECT_EQ(screen.history.front(), app::vbHourglass);
    EXPECT_EQ(screen.history.back(), app::vbDefault);
    EXPECT_TRUE(Main().Enabled());
}

TEST_F(ShellTest, AFailingCommandShowsItsBoxAndTheProgramGoesOn) {
    ASSERT_TRUE(Start());
    // The matrix needs a project: without one the command fails inside the dispatcher.
    Tool("mnuViewMatrix")->setEnabled(true);
    Tool("mnuViewMatrix")->trigger();
    auto boxes = dialogs.Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "MTessary::MenuCommand");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Critical);
    // The box text begins with the error number followed by a line break.
    EXPECT_TRUE(boxes[0].text.startsWith("Error: 91. \n"));
    // The window is usable again: not busy, and the next command runs.
    EXPECT_TRUE(Main().Enabled());
    EXPECT_TRUE(Main().isVisible());
    Tool("mnuEditCopyField")->setEnabled(true);
    Tool("mnuEditCopyField")->trigger();
    EXPECT_EQ(Grid().calls.value(0), "CopyCell()");
}

TEST_F(ShellTest, ARecentFileEntryOpensItsProjectAndIsReleasedOnlyAfterItsClick) {
    const std::string older = CopySample("a");
    const std::string newer = CopySample("b");
    // Slot 1 holds the newer file and slot 2 the older, so the older file is the second menu
    // entry.
    SetReg("RecentFileList", "1", newer);
    SetReg("RecentFileList", "2", older);
    ASSERT_TRUE(Start());
    QMenu* file = Main().Bar()->Band("popFile");
    QList<QAction*> entries;
    for (QAction* a : file->actions())
        if (a->objectName() == "mnuRecent") entries << a;
    ASSERT_EQ(entries.size(), 2);
    // The label starts with "&2 ", a shortcut mark and the slot number, followed by the full path.
    EXPECT_EQ(entries[1]->text(), "&2 " + QString::fromStdString(older));
    // A QPointer turns null when the action it tracks is deleted, which shows when the rebuilt
    // menu frees the clicked entry.
    QPointer<QAction> clicked = entries[1];
    clicked->trigger();
    EXPECT_EQ(Main().RecentIndex, 2);
    ASSERT_TRUE(app::Globals().gProject);
    EXPECT_EQ(app::Globals().gProject->FileName(), older);
    // The open moved it to the top and rebuilt the entries; the clicked one lived through its click.
    EXPECT_EQ(app::Globals().gMRUList->Item(1).toStdString(), older);
    // Right after the click the entry still exists; it goes away only when deferred deletes are
    // processed.
    EXPECT_TRUE(clicked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clicked);
    // Another tool leaves the index alone.
    Tool("mnuEditCopyField")->setEnabled(true);
    Tool("mnuEditCopyField")->trigger();
    // RecentIndex keeps its value when a tool that is not a recent-file entry runs.
    EXPECT_EQ(Main().RecentIndex, 2);
}

TEST_F(ShellTest, KeysOfOtherWindowsRunTheToolOfTheirShortcut) {
    ASSERT_TRUE(Start());
    int16_t code = 112, shift = 0;  // F1
    MUtilities::MenuKeyDown(code, shift);
    // A key taken by a tool comes back as zero in both code and shift.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shift, 0);
    code = 113;  // F2: no tool
    MUtilities::MenuKeyDown(code, shift);
    // A key with no tool is left as it was.
    EXPECT_EQ(code, 113);
    // A disabled tool does not take its key.
    Tool("mnuHelpManual")->setEnabled(false);
    code = 112;
    MUtilities::MenuKeyDown(code, shift);
    // Once its tool is disabled, F1 comes back unchanged too.
    EXPECT_EQ(code, 112);
}

TEST_F(ShellTest, CloseAndOpenSwitchImportPrintAndClose) {
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    // With a project open, tool 1004 is disabled and 1005 is enabled; closing the project turns
    // 1004 on.
    EXPECT_FALSE(Tool("1004")->isEnabled());
    EXPECT_TRUE(Tool("1005")->isEnabled());
    Tool("mnuFileClose")->trigger();
    EXPECT_FALSE(app::Globals().gProject);
    EXPECT_TRUE(Tool("1004")->isEnabled());
    EXPECT_FALSE(Tool("1003")->isEnabled());
    // After closing, tools 3001 to 3008 and 1008 to 1010 are all off.
    for (const char* off : {"3001", "3002", "3003", "3004", "3005", "3006", "3007", "3008", "1008", "1009", "1010"})
        EXPECT_FALSE(Tool(off)->isEnabled()) << off;
    EXPECT_EQ(Main().windowTitle(), "Tessary");
    EXPECT_EQ(StatusMain(), " Welcome to Tessary. ");
    EXPECT_FALSE(Main().StatusBar()->Panel(4)->isVisible());
    EXPECT_EQ(Main().Frame()->GetActiveKeyLeft(), "");
    EXPECT_TRUE(Grid().calls.contains("Disconnect()"));
    // Cancelling the open dialog leaves no project.
    ASSERT_TRUE(Start({QString::fromStdString(CopySample())}));
    Tool("mnuFileOpen")->trigger();
    // After the cancelled open there is no project, and the view tools stay disabled.
    EXPECT_FALSE(app::Globals().gProject);
    EXPECT_FALSE(Tool("3001")->isEnabled());
}
