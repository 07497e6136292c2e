/*
 * Provides test helpers for result panels: one process-wide QApplication with a fixed English (US)
 * locale, optional PNG screenshots of widgets, and synthetic mouse input. Each mouse helper builds
 * one QMouseEvent at a widget-local point, maps that point to global coordinates, and delivers the
 * event synchronously.
 */
#include "PanelTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMouseEvent>
#include <QWidget>

namespace paneltest {

// Never destroyed: the graph control's module may be unloaded before it.
QApplication& App() {
    // argc and argv are static because QApplication needs them to stay valid for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "results_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        // A fixed default locale keeps number formatting in tests independent of the machine's
        // settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return a;
    }();
    return *app;
}

void Screenshot(QWidget& widget, const QString& name) {
    // Screenshots are taken only when TESSARY_SCREENSHOTS is set. They go to a screenshots folder
    // under TESSARY_BINARY_DIR, or under the current directory if that variable is unset.
    if (!qEnvironmentVariableIsSet("TESSARY_SCREENSHOTS")) return;
    const QString bin = qEnvironmentVariable("TESSARY_BINARY_DIR", ".");
    const QString folder = bin + "/screenshots";
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + ".png"));
}

namespace {

void Send(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // sendEvent delivers at once and does not take ownership, so an event on the stack is enough.
    QMouseEvent event(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

}  // namespace

void Press(QWidget& w, QPoint pos, Qt::MouseButton button) { Send(w, QEvent::MouseButtonPress, pos, button, button); }
void Release(QWidget& w, QPoint pos, Qt::MouseButton button) {
    // After a release no button is still held, so buttons is NoButton.
    Send(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}
void DoubleClick(QWidget& w, QPoint pos) {
    // Press, release, double-click, release is the order Qt delivers for a real double click, so
    // widgets see the same sequence.
    Press(w, pos);
    Release(w, pos);
    Send(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
    Release(w, pos);
}
void Move(QWidget& w, QPoint pos, Qt::MouseButtons held) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, held); }
void Click(QWidget& w, QPoint pos, Qt::MouseButton button) {
    Press(w, pos, button);
    Release(w, pos, button);
}

}  // namespace paneltest
