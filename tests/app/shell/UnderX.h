// What the cases under a real X server share: whether they can run here, and
// the hand of another program (xdotool, xprop) that types and clicks.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

namespace shelltest {

// Why a case cannot run here, "" when it can: it needs the X platform and the tools named.
inline std::string NotUnderX(const QStringList& tools) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return "needs an X server (run under Xvfb)";
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool.toStdString() + " is not installed";
    return {};
}

inline void RunTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A click of the left button at a point of a widget, in the screen's own pixels.
inline void ClickAt(const QWidget* w, const QPoint& at) {
    const QPoint p = w->mapToGlobal(at) * w->devicePixelRatioF();
    RunTool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// Gives the window the keys, as a window manager does on a click.
inline void FocusWindow(const QWidget& window) {
    RunTool("xdotool", {"windowfocus", "--sync", QString::number(window.winId())});
}

}  // namespace shelltest
