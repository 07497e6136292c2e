// Printing helpers. A printer is a real device or a PDF file. The program prints
// on one application printer, which the printer set-up chooses.
#pragma once

#include <QImage>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

namespace ui {

// The application printer: the device, or the PDF file, that the printer set-up
// chose last; until a choice, the system's default printer. Each call gives a
// new printer on it, with the paper chosen. Without any printer on the machine
// and none chosen it cannot print (CanPrint).
std::unique_ptr<QPrinter> ApplicationPrinter();
// Keeps printer's device, or its output file, and its paper as the application
// printer's choice, for every print that follows.
void SetApplicationPrinter(const QPrinter& printer);
// Makes the application printer print to a PDF file ("" goes back to the
// system's default printer).
void SetPrintToFile(const QString& pdfPath);
// Whether the printer has a device or a file to print on; a printer made on a
// machine without printers has neither, and nothing can start a page on it.
bool CanPrint(const QPrinter& printer);

// Whether a PDF file was written to its end: its last cross-reference is where
// its trailer says. A printer reports no failed write; a cut file fails this.
bool PdfComplete(const QString& path);

// Draws the image on the painter's current page, scaled to fit the page rectangle
// with its aspect ratio kept, centred. False for a null image.
bool DrawImageFitted(QPainter& painter, const QRect& page, const QImage& image);

}  // namespace ui
