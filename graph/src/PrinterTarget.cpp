/*
 * Drives a QPrinter through the document calls, with one painter open from BeginDocument to
 * EndDocument.
 */
#include "nodars/PrinterTarget.h"

#include <QPrinter>

namespace nodars {

PrinterTarget::~PrinterTarget() {
    if (mPainter.isActive()) mPainter.end();
}

int PrinterTarget::DpiX() const { return mPrinter.logicalDpiX(); }
int PrinterTarget::DpiY() const { return mPrinter.logicalDpiY(); }

QSize PrinterTarget::PageSize() const {
    // The printable area in device pixels at the printer's resolution, margins excluded.
    return mPrinter.pageLayout().paintRectPixels(mPrinter.resolution()).size();
}

bool PrinterTarget::BeginDocument(const QString& name) {
    // A document name already set on the printer is kept.
    if (mPrinter.docName().isEmpty()) mPrinter.setDocName(name);
    return mPainter.begin(&mPrinter);
}

bool PrinterTarget::NextPage() { return mPrinter.newPage(); }

void PrinterTarget::EndDocument() { mPainter.end(); }

}  // namespace nodars
