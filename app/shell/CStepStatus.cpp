#include "CStepStatus.h"

#include "MMenu.h"

CStepStatus::CStepStatus(const QString& running) : mBefore(MMenu::StatusText()), mRunning(running) {
    MMenu::StatusText(running);
}

CStepStatus::~CStepStatus() {
    // A text set since is the step's own word on how it ended.
    if (MMenu::StatusText() == mRunning) MMenu::StatusText(mBefore);
}
