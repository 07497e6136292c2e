/*
 * Implements the program's screen on Qt. A forms-runtime pointer code becomes Qt's application
 * override cursor. That cursor stays a single entry on Qt's override stack: pushed when leaving
 * the default, changed in place between other codes, and popped on the return to the default.
 */
#include "AppServices.h"

#include <QCursor>
#include <QGuiApplication>

namespace app {

namespace {

// Any code without a case here, the default included, gives the arrow.
Qt::CursorShape ShapeOf(int16_t pointer) {
    switch (pointer) {
        case 2: return Qt::CrossCursor;
        case 3: return Qt::IBeamCursor;
        case 5:
        case 15: return Qt::SizeAllCursor;
        case 6: return Qt::SizeBDiagCursor;
        case 7: return Qt::SizeVerCursor;
        case 8: return Qt::SizeFDiagCursor;
        case 9: return Qt::SizeHorCursor;
        case 10: return Qt::UpArrowCursor;
        case 11: return Qt::WaitCursor;
        case 12: return Qt::ForbiddenCursor;
        case 13: return Qt::BusyCursor;
        default: return Qt::ArrowCursor;
    }
}

}  // namespace

void QtScreen::SetMousePointer(int16_t pointer) {
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui) {
        if (pointer == vbDefault) {
            if (mPointer != vbDefault) QGuiApplication::restoreOverrideCursor();
        } else if (mPointer == vbDefault) {
            // For example, setting 11, then 13, then 0 pushes Wait, changes it to Busy, then pops
            // it.
            QGuiApplication::setOverrideCursor(QCursor(ShapeOf(pointer)));
        } else {
            QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(pointer)));
        }
    }
    // Recorded even when there is no GUI application, so MousePointer still reports the last code
    // set.
    mPointer = pointer;
}

}  // namespace app
