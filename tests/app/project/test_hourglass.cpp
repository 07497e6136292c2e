/*
 * Checks the busy cursor that CHourglass drives. Each shown CHourglass raises a static busy count,
 * sets the screen pointer and disables the main form. The pointer and the form come back only when
 * that count returns to where it started. The first three tests record screen and form changes on
 * a fake shell, and the last one uses the Qt screen and its override cursor.
 */
#include "AppGlobals.h"
#include "AppServicesTesting.h"
#include "CHourglass.h"
#include "ProjectTestSupport.h"

#include <memory>

namespace {

TEST(BusyCursor, NestedHoldsRestoreOnlyWhenTheLastEnds) {
    app::ScopedFakeShell shell;
    // The count is static and shared by every CHourglass, so each check is made relative to this
    // starting value and not to zero.
    const int32_t before = CHourglass::BusyCount();
    auto outer = std::make_unique<CHourglass>();
    EXPECT_EQ(outer->PointerType(), app::vbHourglass);
    // A new CHourglass is not shown until SetValue(true), so nothing on screen has changed yet.
    EXPECT_FALSE(outer->Value());
    outer->SetValue(true);
    EXPECT_EQ(shell.screen.MousePointer(), app::vbHourglass);
    EXPECT_FALSE(shell.forms.main.enabled);
    {
        CHourglass inner;
        inner.SetValue(true);
        EXPECT_EQ(CHourglass::BusyCount(), before + 2);
    }
    // Ending the inner one leaves the hourglass and the window disabled.
    EXPECT_EQ(shell.screen.MousePointer(), app::vbHourglass);
    EXPECT_FALSE(shell.forms.main.enabled);
    EXPECT_EQ(CHourglass::BusyCount(), before + 1);
    outer.reset();
    EXPECT_EQ(shell.screen.MousePointer(), app::vbDefault);
    EXPECT_TRUE(shell.forms.main.enabled);
    EXPECT_EQ(CHourglass::BusyCount(), before);
}

TEST(BusyCursor, PointerTypeAppliesAtOnceOnlyWhileShown) {
    app::ScopedFakeShell shell;
    CHourglass h;
    // Setting the type before showing changes nothing, which the empty screen history proves. The
    // type takes effect at the next SetValue(true).
    h.SetPointerType(13);
    EXPECT_TRUE(shell.screen.history.empty());
    h.SetValue(true);
    EXPECT_EQ(shell.screen.MousePointer(), 13);
    h.SetPointerType(11);
    EXPECT_EQ(shell.screen.MousePointer(), 11);
    h.SetValue(false);
    EXPECT_EQ(shell.screen.MousePointer(), app::vbDefault);
    EXPECT_TRUE(shell.forms.main.enabled);
}

TEST(BusyCursor, ReleaseDoesNotCreateTheMainWindow) {
    app::ScopedFakeShell shell;
    { CHourglass h; }
    EXPECT_EQ(shell.forms.creations, 0);
    EXPECT_EQ(shell.screen.MousePointer(), app::vbDefault);
    {
        CHourglass h;
        h.SetValue(true);  // showing it does reach the main window
    }
    EXPECT_EQ(shell.forms.creations, 1);
    EXPECT_TRUE(shell.forms.main.enabled);
}

TEST(BusyCursor, QtScreenSetsAndRestoresTheOverrideCursor) {
    testsupport::App();
    app::QtScreen qt;
    // Install returns the screen it replaced, and that screen is put back at the end for later
    // tests.
    app::IScreen* saved = app::Globals().Install<app::IScreen>(&qt);
    {
        CHourglass h;
        h.SetValue(true);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Declared after h, so it is destroyed first; once both are gone no override cursor may
        // remain.
        CHourglass inner;
        inner.SetValue(true);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    app::Globals().Install<app::IScreen>(saved);
}

}  // namespace
