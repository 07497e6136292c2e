// Keys and clicks typed into a real X server by another program, xdotool, as
// a person's hand would; for tests run under Xvfb by CTest entries of their own.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>

namespace testsupport {

struct RealInput {
    // Why real input cannot be typed here; "" when it can.
    static std::string Missing() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return "needs an X server (run under Xvfb)";
        if (Tool().isEmpty()) return "xdotool is not installed";
        return {};
    }
    // Runs xdotool with args; what it said on failing, "" when it did not fail.
    static std::string Run(const QStringList& args) {
        QProcess p;
        p.start(Tool(), args);
        if (!p.waitForFinished(10000)) return "xdotool did not finish";
        return p.exitCode() == 0 ? std::string() : "xdotool: " + p.readAllStandardError().toStdString();
    }

private:
    static QString Tool() { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }
};

}  // namespace testsupport
