// The one home of the single instances and the services: with none installed
// every way in is error 91, and a service not installed is error 91 too,
// never a stand-in; what an installed set replaced is back after it.
#include "AppErrorOf.h"
#include "AppGlobals.h"
#include "AppServicesTesting.h"
#include "CRegSettings.h"
#include "MUtilities.h"
#include "ScopedService.h"

#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class NoPrint : public app::IScreenPrint {
public:
    QImage CaptureActiveWindow() override { return {}; }
    bool PrintPictureToFitPage(const QImage&) override { return false; }
};

TEST(AppGlobals, NoneInstalledIsError91) {
    app::AppGlobals* installed = app::SetGlobals(nullptr);
    EXPECT_EQ(ErrorOf([] { app::Globals(); }), 91);
    EXPECT_EQ(ErrorOf([] { MUtilities::GetRegSetting("Config", "AutoLoad", "False"); }), 91);
    EXPECT_EQ(app::SetGlobals(installed), nullptr);
}

TEST(AppGlobals, AServiceNotInstalledIsError91) {
    app::AppGlobals globals;
    app::AppGlobals* installed = app::SetGlobals(&globals);
    EXPECT_EQ(ErrorOf([] { app::Globals().Get<app::IScreen>(); }), 91);
    EXPECT_EQ(ErrorOf([] { app::Globals().Get<app::IStatusText>().StatusText("to nobody"); }), 91);
    EXPECT_EQ(ErrorOf([] { app::Globals().Get<app::IScreenPrint>(); }), 91);
    EXPECT_EQ(globals.Find<app::IForms>(), nullptr);
    // The print command says so in its box rather than printing with something else.
    ui::ScopedRecorder boxes;
    MUtilities::MENU_PrintForm();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, ui::ErrorText(91, "Object variable or With block variable not set"));
    EXPECT_EQ(app::SetGlobals(installed), &globals);
}

TEST(AppGlobals, AnInstalledOneHasItsOwnServicesAndSettingsUntilItGoes) {
    app::ScopedFakeShell alone;
    NoPrint alonePrint;
    testsupport::ScopedService<app::IScreenPrint> print(&alonePrint);
    auto aloneSettings = std::make_shared<CRegSettings>();
    app::Globals().gRegSettings = aloneSettings;
    app::AppGlobals& outer = app::Globals();
    {
        app::AppGlobals globals;
        EXPECT_EQ(app::SetGlobals(&globals), &outer);
        EXPECT_EQ(&app::Globals(), &globals);
        // A fresh one starts with none.
        EXPECT_EQ(globals.Find<app::IForms>(), nullptr);
        EXPECT_EQ(globals.Find<app::IScreen>(), nullptr);
        EXPECT_EQ(globals.Find<app::IScreenPrint>(), nullptr);
        EXPECT_EQ(globals.gRegSettings, nullptr);
        // What is installed now is its own, each by its interface.
        app::FakeForms forms;
        EXPECT_EQ(globals.Install<app::IForms>(&forms), nullptr);
        EXPECT_EQ(&app::Globals().Get<app::IForms>(), &forms);
        EXPECT_EQ(globals.Find<app::IScreen>(), nullptr);
        EXPECT_EQ(globals.Install<app::IForms>(nullptr), &forms);
        EXPECT_EQ(ErrorOf([] { app::Globals().Get<app::IForms>(); }), 91);
        auto own = std::make_shared<CRegSettings>();
        globals.gRegSettings = own;
        EXPECT_EQ(app::SetGlobals(&outer), &globals);
    }
    EXPECT_EQ(&app::Globals(), &outer);
    EXPECT_EQ(&app::Globals().Get<app::IForms>(), &alone.forms);
    EXPECT_EQ(&app::Globals().Get<app::IScreen>(), &alone.screen);
    EXPECT_EQ(&app::Globals().Get<app::IScreenPrint>(), &alonePrint);
    EXPECT_EQ(app::Globals().gRegSettings, aloneSettings);
    EXPECT_TRUE(alone.status.texts.isEmpty());
}

}  // namespace
