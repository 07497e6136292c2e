/*
 * Prints the flow chart across a chosen number of pages. PrintTiled shows FPrint, checks a file
 * target with MExport::MayWrite, sets the chart's DrawScale from TiledZoom, and has PrintAside run
 * PrintChart, which hands the graph control a printer handle. When the printer writes a file,
 * PrintAside points it at a CSafeFile side path and commits it only if it is a complete PDF. The
 * chart's scale is read before the change and put back after printing or in the catch.
 */
#include "MPrint.h"

#include "AppErrors.h"
#include "ErrorGuard.h"
#include "CHourglass.h"
#include "CSafeFile.h"
#include "FPrint.h"
#include "MExport.h"

#include "ui/dialogs.h"

#include "com/dispatch.h"
#include "nodars/Nodars32.h"

#include "nodars/HandleTable.h"
#include "nodars/PrinterTarget.h"
#include "ui/printing.h"

#include <QPageLayout>
#include <QPrinter>

#include <cmath>

namespace MPrint {

namespace {

// Both helpers raise 438 when the control rejects the property call. PutI4 passes whatever Variant
// it is given, I2 included.
int16_t GetI2(IDispatch* chart, DISPID id) {
    com::Variant v;
    if (FAILED(com::PropertyGet(chart, id, &v))) app::RaiseError(438);
    return v.ToI2();
}

void PutI4(IDispatch* chart, DISPID id, const com::Variant& value) {
    if (FAILED(com::PropertyPut(chart, id, value))) app::RaiseError(438);
}

}  // namespace

// E.g. a 4800-pixel paint width at 600 dpi gives 8 - 1.2 = 6.8 inches. Then 2 pages over 10 leaves
// gives 6.8 × 2 / (10 × 1.46875) × 100 ≈ 92.6, rounded to 93.
int16_t TiledZoom(int32_t horzRes, int32_t dpiX, int16_t pages, int16_t leaves) {
    if (dpiX == 0 || leaves == 0) app::RaiseError(11);
    const float inches = float(double(horzRes) / double(dpiX) - 1.2);
    const float zoom = inches * float(pages) / (float(leaves) * 1.46875f) * 100.0f;
    if (!std::isfinite(zoom)) app::RaiseError(6);
    const double rounded = std::nearbyint(double(zoom));  // half to even
    // 0 would mean "fit to the control" and a negative scale draws nothing.
    if (rounded < 1 || rounded > 32767) app::RaiseError(6);
    return int16_t(rounded);
}

int PrintChart(IDispatch* chart, QPrinter& printer) {
    // PrintToDC is reset to 0 before the target exists. PrintGraph then receives the handle number
    // registered for the target for this scope.
    PutI4(chart, nodars::dispidPrintToDC, com::Variant::I4(0));
    nodars::PrinterTarget target(printer);
    nodars::ScopedTargetHandle handle(&target);
    // The control's own document joins this one: one job, named by the program.
    if (!target.StartDoc(QStringLiteral("Tessary Flow Chart"))) throw app::RuntimeError(482, "Printer error");
    PutI4(chart, nodars::dispidPrintGraph, com::Variant::I4(int32_t(handle.Handle())));
    // Pages are counted before EndDoc closes the job.
    const int pages = target.Pages();
    target.EndDoc();
    return pages;
}

// Without an output file name the printer prints directly, and the result is true.
bool PrintAside(QPrinter& printer, const CSafeFile::Check& check, const std::function<void()>& print) {
    const QString file = printer.outputFileName();
    if (file.isEmpty()) {
        print();
        return true;
    }
    CSafeFile pdf(file.toStdString(), check);
    printer.setOutputFileName(QString::fromStdString(pdf.TempPath()));
    // Restore puts the chosen name back on every exit, thrown ones included, so the dialog's
    // printer never keeps the side path.
    struct Restore {
        QPrinter& printer;
        QString file;
        ~Restore() { printer.setOutputFileName(file); }
    } restore{printer, file};
    print();
    // An incomplete PDF is marked Unfinished so Commit does not give it the chosen name.
    if (!ui::PdfComplete(QString::fromStdString(pdf.TempPath()))) pdf.Unfinished();
    return pdf.Commit();
}

bool PrintTiled(IDispatch* chart, int16_t leaves, QWidget* owner, CProject* project) {
    int16_t saved = 0;
    bool scaled = false;
    try {
        CHourglass busy;
        busy.SetValue(false);  // the normal pointer while the dialog is open
        FPrint dialog(owner);
        dialog.exec();
        busy.SetValue(true);
        if (dialog.Canceled() || !dialog.Printer()) return false;
        QPrinter& printer = *dialog.Printer();
        const QString file = printer.outputFileName();
        const QString title = QStringLiteral("Print Flow Chart");
        // A file is printed aside and checked again before it takes its place.
        if (!file.isEmpty() && !MExport::MayWrite(project, file.toStdString(), title)) return false;
        // TiledPages -1 (fit to page) is printed as one page across.
        const int16_t pages = std::max<int16_t>(dialog.TiledPages(), 1);
        // The page width is the paint rectangle in device pixels at the printer's resolution, the
        // horzRes that TiledZoom divides by dpiX.
        const int32_t horzRes = printer.pageLayout().paintRectPixels(printer.resolution()).width();
        const int16_t zoom = TiledZoom(horzRes, printer.logicalDpiX(), pages, leaves);
        if (!chart) app::RaiseError(91);
        saved = GetI2(chart, nodars::dispidDrawScale);
        PutI4(chart, nodars::dispidDrawScale, com::Variant::I2(zoom));
        // scaled tells the catch that saved holds a scale to put back; an error before this point
        // leaves DrawScale untouched.
        scaled = true;
        const bool printed =
            PrintAside(printer, MExport::WriteCheck(project, title), [&] { PrintChart(chart, printer); });
        PutI4(chart, nodars::dispidDrawScale, com::Variant::I2(saved));
        return printed;
    } catch (...) {
        // The chart gets its scale back before the box.
        if (scaled) com::PropertyPut(chart, nodars::dispidDrawScale, com::Variant::I2(saved));
        base::ShowCaught("MTessary::PrintTiled");
        return false;
    }
}

}  // namespace MPrint
