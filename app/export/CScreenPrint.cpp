#include "CScreenPrint.h"

#include "AppErrors.h"
#include "MExport.h"
#include "MPrint.h"
#include "ErrorGuard.h"

#include "ui/dialogs.h"
#include "ui/printing.h"

#include <QApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QWidget>

namespace {

const QString kNoPrinter = QStringLiteral(
    "No printer is installed and no file is chosen to print to. Choose a printer or a PDF file with "
    "\"Printer Setup...\" in File > Print Flow Chart... (offered while the flow chart is shown).");
const QString kPrintError = QStringLiteral("Print Error");

}  // namespace

QImage CScreenPrint::CaptureActiveWindow() {
    try {
        QWidget* window = QApplication::activeWindow();
        return window ? CaptureWindow(window, false) : QImage();
    } catch (...) {
        // Nothing to capture: an empty picture.
        base::RecordCaught("CScreenPrint::CaptureActiveWindow");
        return QImage();
    }
}

QImage CScreenPrint::CaptureWindow(QWidget* window, bool /*client*/) {
    try {
        if (!window) app::RaiseError(91);
        // The window's own drawing, not the screen at its place: read from the
        // screen, a menu still on show, the next window over it, and the
        // window manager's frame (black where the manager draws it aside, or
        // off the screen) came along. The frame and caption are the manager's
        // and are not in the picture: whole window and client area are one.
        return window->window()->grab().toImage();
    } catch (...) {
        // Shown; the caller gets an empty picture.
        base::ShowCaught("MScreenPrint::CaptureWindow");
        return QImage();
    }
}

QRectF CScreenPrint::FitRect(const QSizeF& picture, const QSizeF& page) {
    if (picture.height() <= 0 || page.height() <= 0) app::RaiseError(11);
    const double pictureRatio = picture.width() / picture.height();
    const double pageRatio = page.width() / page.height();
    if (pictureRatio >= pageRatio) return QRectF(0, 0, page.width(), page.width() / pictureRatio);
    return QRectF(0, 0, page.height() * pictureRatio, page.height());
}

bool CScreenPrint::PrintPictureToFitPage(QPrinter& printer, const QImage& picture, const CSafeFile::Check& check) {
    return base::ShowErrors("MScreenPrint::PrintPictureToFitPage", [&] {
        if (picture.isNull()) app::RaiseError(11);
        printer.setPageOrientation(picture.height() >= picture.width() ? QPageLayout::Portrait
                                                                       : QPageLayout::Landscape);
        const QRectF target = FitRect(picture.size(), printer.pageLayout().paintRectPixels(printer.resolution()).size());
        return MPrint::PrintAside(printer, check, [&] {
            QPainter painter;
            if (!painter.begin(&printer)) throw app::RuntimeError(482, "Printer error");
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
            if (!painter.end()) throw app::RuntimeError(482, "Printer error");
        });
    });
}

bool CScreenPrint::PrintPictureToFitPage(const QImage& picture) {
    auto printer = ui::ApplicationPrinter();
    if (!ui::CanPrint(*printer)) {
        ui::MsgBox(kNoPrinter, ui::Buttons::OK, ui::Icon::Exclamation, kPrintError);
        return false;
    }
    // The file chosen for the flow chart may since have become the open project's.
    CProject* project = mProject ? mProject() : nullptr;
    const QString file = printer->outputFileName();
    const QString title = QStringLiteral("Print Current Window");
    if (!file.isEmpty() && !MExport::MayWrite(project, file.toStdString(), title)) return false;
    return PrintPictureToFitPage(*printer, picture, MExport::WriteCheck(project, title));
}
