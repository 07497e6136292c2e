#include "CHourglass.h"

#include "AppGlobals.h"
#include "AppServices.h"
#include "ErrorGuard.h"

namespace {
// Process-wide: it counts every live hourglass, with the program's globals or without.
int32_t gBusyCount = 0;

app::IMainWindow* MainWindow(bool create) {
    app::IForms* forms = app::Globals().Find<app::IForms>();
    return forms ? forms->MainWindow(create) : nullptr;
}
}  // namespace

CHourglass::CHourglass() { ++gBusyCount; }

CHourglass::~CHourglass() {
    if (--gBusyCount > 0) return;
    gBusyCount = 0;
    // A destructor raises nothing: without the program's globals there is no window to give back.
    base::RecordErrors("CHourglass::Class_Terminate", [] {
        app::IForms* forms = app::Globals().Find<app::IForms>();
        if (forms && forms->IsFormLoaded(QStringLiteral("FMain")))
            if (app::IMainWindow* main = forms->MainWindow(false)) main->SetEnabled(true);
        app::Globals().Get<app::IScreen>().SetMousePointer(app::vbDefault);
    });
}

void CHourglass::SetValue(bool value) {
    mValue = value;
    if (app::IMainWindow* main = MainWindow(true)) main->SetEnabled(!value);
    app::Globals().Get<app::IScreen>().SetMousePointer(value ? mPointerType : app::vbDefault);
}

void CHourglass::SetPointerType(int16_t pointer) {
    mPointerType = pointer;
    if (mValue) app::Globals().Get<app::IScreen>().SetMousePointer(pointer);
}

int32_t CHourglass::BusyCount() { return gBusyCount; }
