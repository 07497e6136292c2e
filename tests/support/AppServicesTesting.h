// Test doubles of the shell services, header only.
#pragma once

#include "AppServices.h"
#include "ScopedService.h"

#include <QStringList>

#include <set>
#include <utility>
#include <vector>

namespace app {

// Keeps every status text in order of arrival, repeats included, so a test can check the whole
// sequence.
class FakeStatusBar : public IStatusText {
public:
    QStringList texts;
    void StatusText(const QString& text) override { texts << text; }
};

// A menu bar that uses the keys in its shortcut list.
class FakeMenuBar : public IMenuBar {
public:
    // Each key is recorded before it is answered. Only the exact (keyCode, shift) pair in
    // shortcuts is taken: the same key code with another shift is not.
    std::set<std::pair<int16_t, int16_t>> shortcuts;  // (keyCode, shift)
    std::vector<std::pair<int16_t, int16_t>> downs, ups;
    bool KeyDown(int16_t& keyCode, int16_t& shift) override {
        downs.emplace_back(keyCode, shift);
        return shortcuts.count({keyCode, shift}) > 0;
    }
    bool KeyUp(int16_t& keyCode, int16_t& shift) override {
        ups.emplace_back(keyCode, shift);
        return shortcuts.count({keyCode, shift}) > 0;
    }
};

class FakeMainWindow : public IMainWindow {
public:
    bool enabled = true;
    // Counts every SetEnabled call, including those that leave enabled as it was.
    int enableCalls = 0;
    FakeMenuBar bar;
    QString Name() const override { return QStringLiteral("FMain"); }
    bool Enabled() const override { return enabled; }
    void SetEnabled(bool e) override {
        enabled = e;
        ++enableCalls;
    }
    IMenuBar* MenuBar() override { return &bar; }
};

// Forms with a main window that is "loaded" once created.
class FakeForms : public IForms {
public:
    FakeMainWindow main;
    bool mainLoaded = false;
    int creations = 0;
    // Only the first call with create true loads the window and counts a creation. Later calls
    // return the same window without counting, and create false before that gives nullptr.
    IMainWindow* MainWindow(bool create) override {
        if (!mainLoaded && create) {
            mainLoaded = true;
            ++creations;
        }
        return mainLoaded ? &main : nullptr;
    }
    // True only for "FMain", and only once MainWindow(true) has loaded it.
    bool IsFormLoaded(const QString& name) const override { return mainLoaded && name == QStringLiteral("FMain"); }
};

class FakeScreen : public IScreen {
public:
    std::vector<int16_t> history;
    void SetMousePointer(int16_t p) override { history.push_back(p); }
    // Reports the last pointer set, or vbDefault when none was set; history keeps every value
    // passed.
    int16_t MousePointer() const override { return history.empty() ? vbDefault : history.back(); }
};

// Installs the doubles for the life of the object.
class ScopedFakeShell {
public:
    FakeStatusBar status;
    FakeForms forms;
    FakeScreen screen;
    // The fakes are declared before the ScopedService members, so they exist before they are
    // installed. Members are destroyed in reverse order, so the previous services are restored
    // before the fakes go.
    ScopedFakeShell() : mStatus(&status), mForms(&forms), mScreen(&screen) {}

private:
    testsupport::ScopedService<IStatusText> mStatus;
    testsupport::ScopedService<IForms> mForms;
    testsupport::ScopedService<IScreen> mScreen;
};

}  // namespace app
