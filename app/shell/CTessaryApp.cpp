/*
 * Installs a fresh set of globals for the object's lifetime, registering itself as the form
 * service and its screen as the screen. On destruction it deletes the status, splash and main
 * windows, and then puts back the globals it replaced.
 */
#include "CTessaryApp.h"

#include "FMain.h"
#include "FSplash.h"
#include "FStatus.h"

#include <QApplication>

CTessaryApp::CTessaryApp(PanelSet::Factory f) : factory(std::move(f)) {
    mPrevious = app::SetGlobals(&globals);
    globals.Install<CTessaryApp>(this);
    globals.Install<app::IForms>(this);
    globals.Install<app::IScreen>(&screen);
}

CTessaryApp::~CTessaryApp() {
    delete status.data();
    delete splash.data();
    delete main.data();
    main.clear();
    // The services and the settings go with the globals.
    app::SetGlobals(mPrevious);
}

app::IMainWindow* CTessaryApp::MainWindow(bool) { return main.data(); }

bool CTessaryApp::IsFormLoaded(const QString& name) const {
    if (main && main->objectName() == name) return !main->Unloaded();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w != main) return true;
    return false;
}
