// The program's globals as a test or a bench without the program finds them:
// a fresh set installed for the life of the object, with the Qt screen and a
// status bar that keeps what it is told. What was installed before is back after.
#pragma once

#include "AppGlobals.h"
#include "AppServices.h"
#include "AppServicesTesting.h"

namespace testsupport {

class FreshGlobals {
public:
    FreshGlobals() : mPrevious(app::SetGlobals(&globals)) {
        globals.Install<app::IScreen>(&screen);
        globals.Install<app::IStatusText>(&status);
    }
    ~FreshGlobals() { app::SetGlobals(mPrevious); }
    FreshGlobals(const FreshGlobals&) = delete;
    FreshGlobals& operator=(const FreshGlobals&) = delete;

    app::AppGlobals globals;
    app::QtScreen screen;
    app::FakeStatusBar status;

private:
    app::AppGlobals* mPrevious;
};

}  // namespace testsupport
