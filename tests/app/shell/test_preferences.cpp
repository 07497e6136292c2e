// The preferences window and what its settings change.
#include "ShellFixture.h"

#include "CMRUList.h"
#include "FPref.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>

using namespace shelltest;

// The combo index equals the stored count: index 4 stores "4" here, index 9 stores "9" below, and
// index 0 empties the list.
TEST_F(ShellTest, PreferencesShowTheDefaultsAndOkStoresThem) {
    ASSERT_TRUE(Start());
    FPref pref(&Main());
    // The title is checked as the dialog shows it.
    EXPECT_EQ(pref.windowTitle(), "Program Prefrences");
    EXPECT_EQ(pref.findChild<QComboBox*>("cmbNumRec")->count(), 17);
    EXPECT_EQ(pref.findChild<QComboBox*>("cmbNumRec")->currentIndex(), 4);
    EXPECT_FALSE(pref.findChild<QCheckBox*>("chkAutoload")->isChecked());
    EXPECT_TRUE(pref.findChild<QCheckBox*>("chkToolbar")->isChecked());
    EXPECT_TRUE(pref.findChild<QRadioButton*>("optDelim0")->isChecked());
    pref.cmdOK_Click();
    EXPECT_EQ(Reg("Config", "NumRecents"), "4");
    EXPECT_EQ(Reg("Config", "AutoLoad"), "False");
    EXPECT_EQ(Reg("Config", "ShowToolbar"), "True");
    EXPECT_EQ(Reg("Config", "TextDelim"), "0");
}

TEST_F(ShellTest, PreferencesRoundTripAndCancelStoresNothing) {
    ASSERT_TRUE(Start());
    {
        FPref pref(&Main());
        pref.findChild<QComboBox*>("cmbNumRec")->setCurrentIndex(9);
        pref.findChild<QCheckBox*>("chkAutoload")->setChecked(true);
        pref.findChild<QCheckBox*>("chkToolbar")->setChecked(false);
        pref.findChild<QRadioButton*>("optDelim1")->click();
        pref.cmdOK_Click();
    }
    EXPECT_EQ(Reg("Config", "NumRecents"), "9");
    EXPECT_EQ(Reg("Config", "AutoLoad"), "True");
    EXPECT_EQ(Reg("Config", "ShowToolbar"), "False");
    EXPECT_EQ(Reg("Config", "TextDelim"), "1");
    {
        FPref pref(&Main());  // each showing starts from the store
        EXPECT_EQ(pref.findChild<QComboBox*>("cmbNumRec")->currentIndex(), 9);
        EXPECT_TRUE(pref.findChild<QCheckBox*>("chkAutoload")->isChecked());
        EXPECT_FALSE(pref.findChild<QCheckBox*>("chkToolbar")->isChecked());
        EXPECT_TRUE(pref.findChild<QRadioButton*>("optDelim1")->isChecked());
        pref.findChild<QComboBox*>("cmbNumRec")->setCurrentIndex(2);
        pref.findChild<QCheckBox*>("chkAutoload")->setChecked(false);
        // Defaults puts the count back to 4 and turns the toolbar on, but only in the dialog;
        // Cancel below leaves the store at 9, True and 1.
        pref.cmdDefaults_Click();
        EXPECT_EQ(pref.NumRecents(), 4);
        EXPECT_TRUE(pref.findChild<QCheckBox*>("chkToolbar")->isChecked());
        pref.cmdCancel_Click();
    }
    EXPECT_EQ(Reg("Config", "NumRecents"), "9");
    EXPECT_EQ(Reg("Config", "AutoLoad"), "True");
    EXPECT_EQ(Reg("Config", "TextDelim"), "1");
}

TEST_F(ShellTest, AStoredCountOutsideTheListIsKeptButTheRecentListIsHeldToSixteen) {
    SetReg("Config", "NumRecents", "20");
    for (int i = 1; i <= 18; ++i) SetReg("RecentFileList", std::to_string(i), "/p/" + std::to_string(i) + ".txp");
    ASSERT_TRUE(Start());
    FPref pref(&Main());
    // 20 has no entry in the combo, so nothing is selected, yet the dialog keeps 20 and OK writes
    // it back.
    EXPECT_EQ(pref.findChild<QComboBox*>("cmbNumRec")->currentIndex(), -1);
    EXPECT_EQ(pref.NumRecents(), 20);
    pref.cmdOK_Click();
    EXPECT_EQ(Reg("Config", "NumRecents"), "20");
    // The list is capped at 16, so of the 18 stored files it holds 16.
    EXPECT_EQ(app::Globals().gMRUList->MaxItems(), 16);
    EXPECT_EQ(app::Globals().gMRUList->Count(), 16);
}

TEST_F(ShellTest, ChoosingNoRecentFilesEmptiesTheMenuAndHidingTheToolbarTakesEffectAtOnce) {
    SetReg("RecentFileList", "1", "/p/a.txp");
    ASSERT_TRUE(Start());
    ASSERT_EQ(app::Globals().gMRUList->Count(), 1);
    // The dialog is modal: answer it once it is up.
    QTimer::singleShot(0, [] {
        auto* pref = qobject_cast<FPref*>(QApplication::activeModalWidget());
        ASSERT_TRUE(pref);
        pref->findChild<QComboBox*>("cmbNumRec")->setCurrentIndex(0);
        pref->findChild<QCheckBox*>("chkToolbar")->setChecked(false);
        pref->cmdOK_Click();
    });
    Tool("mnuEditPrefrences")->trigger();
    EXPECT_EQ(app::Globals().gMRUList->Count(), 0);
    // No recent-file entries remain in the File menu.
    for (QAction* a : Main().Bar()->Band("popFile")->actions()) EXPECT_NE(a->objectName(), "mnuRecent");
    EXPECT_FALSE(Main().Bar()->MainToolbar()->isVisible());
    // The emptied list also removes its entries from the store.
    EXPECT_EQ(Reg("RecentFileList", "1"), "<none>");
}

// The number chosen holds at the next start, also over entries stored beyond
// it; a stored text that is no number leaves the list as loaded.
TEST_F(ShellTest, TheStoredNumberOfRecentFilesHoldsAtTheNextStart) {
    for (int i = 1; i <= 6; ++i) SetReg("RecentFileList", std::to_string(i), "/p/" + std::to_string(i) + ".txp");
    ASSERT_TRUE(Start());
    {
        FPref pref(&Main());
        // Index 4 chooses four recent files, trimming the six loaded.
        pref.findChild<QComboBox*>("cmbNumRec")->setCurrentIndex(4);
        pref.cmdOK_Click();
    }
    ASSERT_EQ(app::Globals().gMRUList->Count(), 4);
    // This entry lies beyond the chosen four. The next start must still hold the list to four.
    SetReg("RecentFileList", "5", "/p/stale.txp");  // written by something else meanwhile
    ASSERT_TRUE(Start());
    CMRUList& list = *app::Globals().gMRUList;
    EXPECT_EQ(list.MaxItems(), 4);
    EXPECT_EQ(list.Count(), 4);
    // Adding at the limit keeps the count at four, and the menu shows exactly four entries.
    list.Add("/p/new.txp");
    EXPECT_EQ(list.Count(), 4);
    int entries = 0;
    for (QAction* a : Main().Bar()->Band("popFile")->actions()) entries += a->objectName() == "mnuRecent";
    EXPECT_EQ(entries, 4);

    // A count that does not parse sets no limit, so the list keeps the size it loads with.
    SetReg("Config", "NumRecents", "many");
    ASSERT_TRUE(Start());
    EXPECT_EQ(app::Globals().gMRUList->MaxItems(), 6);
}
