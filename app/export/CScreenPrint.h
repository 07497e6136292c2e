// The window-printing command's capture and printing: a picture of a window,
// and a picture printed on one page, as large as the page allows with its
// proportions kept. The main window installs it in the program's globals.
#pragma once

#include "AppServices.h"

#include "CSafeFile.h"

#include <QImage>
#include <QRectF>

#include <functional>

class CProject;
class QPrinter;
class QWidget;

class CScreenPrint : public app::IScreenPrint {
public:
    // project gives the open project, whose files a print to a file must not
    // replace; none: no project to keep.
    explicit CScreenPrint(std::function<CProject*()> project = nullptr) : mProject(std::move(project)) {}

    // The active window as its own drawing shows it, whatever lies over it on
    // the screen; the window manager's frame and caption are not part of it.
    QImage CaptureActiveWindow() override;
    static QImage CaptureWindow(QWidget* window, bool client);
    // On the application printer, a device or a file; ends the job. Without a
    // printer it says so and where one is chosen. False when nothing was
    // printed, after the box that says why.
    bool PrintPictureToFitPage(const QImage& picture) override;
    // Portrait for a picture at least as high as wide, else landscape; the
    // picture at (0, 0) on the printer; false after the error box. A file
    // takes its name only when whole, and check (when set) agrees (MPrint::PrintAside).
    static bool PrintPictureToFitPage(QPrinter& printer, const QImage& picture, const CSafeFile::Check& check = nullptr);
    // The picture's place on a page: at the top left, filling the width when
    // it is relatively wider than the page, else the height. Raises error 11
    // for a picture without height.
    static QRectF FitRect(const QSizeF& picture, const QSizeF& page);

private:
    std::function<CProject*()> mProject;
};
