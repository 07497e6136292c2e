#include "ui/printing.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace ui {

namespace {

// What the printer set-up chose, like the forms runtime's one printer object:
// it lasts as long as the program. The orientation is each print's own.
struct Choice {
    QString file;     // a PDF file; "" for a device
    QString printer;  // the device; "" for the system's default
    QPageSize paper;  // invalid: the printer's own
};
Choice gChoice;

}  // namespace

std::unique_ptr<QPrinter> ApplicationPrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!gChoice.file.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(gChoice.file);
    } else {
        // A device that has gone since it was chosen gives the default again.
        QPrinterInfo info = QPrinterInfo::printerInfo(gChoice.printer);
        if (info.isNull()) info = QPrinterInfo::defaultPrinter();
        if (!info.isNull()) printer->setPrinterName(info.printerName());
    }
    if (gChoice.paper.isValid()) printer->setPageSize(gChoice.paper);
    return printer;
}

void SetApplicationPrinter(const QPrinter& printer) {
    const bool file = printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty();
    gChoice.file = file ? printer.outputFileName() : QString();
    gChoice.printer = file ? QString() : printer.printerName();
    gChoice.paper = printer.pageLayout().pageSize();
}

void SetPrintToFile(const QString& pdfPath) { gChoice = Choice{pdfPath, QString(), QPageSize()}; }

bool CanPrint(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::NativeFormat || !printer.outputFileName().isEmpty();
}

bool PdfComplete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64) return false;
    if (!file.seek(file.size() - std::min<qint64>(file.size(), 1024))) return false;
    const QByteArray tail = file.readAll();
    const qsizetype mark = tail.lastIndexOf("startxref");
    if (mark < 0 || !tail.trimmed().endsWith("%%EOF")) return false;
    const QByteArray after = tail.mid(mark + 9);
    bool ok = false;
    const qint64 at = after.left(after.indexOf("%%EOF")).trimmed().toLongLong(&ok);
    if (!ok || at <= 0 || at >= file.size() - 4 || !file.seek(at)) return false;
    return file.read(4) == "xref";
}

bool DrawImageFitted(QPainter& painter, const QRect& page, const QImage& image) {
    if (image.isNull() || page.isEmpty()) return false;
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    const QRect target(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                       size.width(), size.height());
    painter.drawImage(target, image);
    return true;
}

}  // namespace ui
