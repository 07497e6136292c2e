#include "ui/printing.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

TEST(PrintHelpers, ImageIsFittedWithAspectKeptAndCentred) {
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        EXPECT_TRUE(ui::DrawImageFitted(p, page.rect(), wide));
    }
    // 200x100 into 100x100 gives 100x50 centred: white bands above and below.
    EXPECT_EQ(page.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(50, 90), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(1, 50), QColor(Qt::red));
    QPainter p(&page);
    EXPECT_FALSE(ui::DrawImageFitted(p, page.rect(), QImage()));
}

// The application printer: a PDF file or the system's default, then what the
// set-up chose, its paper included, on every printer made after it.
TEST(PrintHelpers, ApplicationPrinterKeepsTheChoiceOfTheSetUp) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    ui::SetPrintToFile(pdf);
    {
        auto printer = ui::ApplicationPrinter();
        EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
        EXPECT_TRUE(ui::CanPrint(*printer));
        QPainter painter(printer.get());
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(Qt::blue);
        EXPECT_TRUE(ui::DrawImageFitted(painter, painter.viewport(), img));
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(4) == "%PDF");

    // A set-up that chose another file and paper, on a printer turned to landscape.
    const QString other = dir.filePath("other.pdf");
    {
        QPrinter chosen(QPrinter::HighResolution);
        chosen.setOutputFormat(QPrinter::PdfFormat);
        chosen.setOutputFileName(other);
        chosen.setPageSize(QPageSize(QPageSize::A5));
        chosen.setPageOrientation(QPageLayout::Landscape);
        ui::SetApplicationPrinter(chosen);
    }
    for (int i = 0; i < 2; ++i) {
        auto printer = ui::ApplicationPrinter();
        EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
        EXPECT_EQ(printer->outputFileName(), other);
        EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A5);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait) << "each print turns its own";
        printer->setOutputFileName(pdf);  // a print's own changes stay its own
    }

    // Back to the system's default: on a machine without printers nothing can print.
    ui::SetPrintToFile(QString());
    auto printer = ui::ApplicationPrinter();
    EXPECT_TRUE(printer->outputFileName().isEmpty());
    EXPECT_EQ(ui::CanPrint(*printer), !QPrinterInfo::availablePrinters().isEmpty());
}

}  // namespace
