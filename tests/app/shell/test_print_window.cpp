// File > Print Current Window in the real window on the sample project, on a
// machine without printers: one message that says where a printer is chosen,
// then the window printed on what "Printer Setup..." of the flow-chart print
// chose, a PDF file worked in Qt's own print dialog.
#include "ShellOutput.h"
#include "ResultRoadFixture.h"

#include "FPrint.h"

#include "ui/printing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace shelltest;

namespace {

using testsupport::PdfPages;
using testsupport::Shell;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Messages recorded as the fixture's recorder does; the printer set-up is Qt's own dialog.
class RealPrintSetup : public ui::RecordingHandler {
public:
    bool PrintSetup(QPrinter& printer, const QString& title) override {
        ++printSetups;
        return ui::QtDialogHandler().PrintSetup(printer, title);
    }
    int printSetups = 0;
};

// Once the next modal window of type T is up, calls work with it (polling, as a
// person waits for a window to appear); *seen tells whether it came.
template <class T>
void WhenShown(std::function<void(T&)> work, bool* seen) {
    auto* poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, work, seen] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window) {
            if (++*waited > 1000) poll->deleteLater();  // ten seconds: the caller's checks fail
            return;
        }
        poll->stop();
        poll->deleteLater();
        *seen = true;
        work(*window);
    });
    poll->start();
}

class PrintWindow : public RoadTest {
protected:
    void SetUp() override {
        if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has a printer";
        ui::SetPrintToFile(QString());
        RoadTest::SetUp();
        Open();
        ToState(4);  // the flow chart, which offers its print
        ActivateMain();
    }
    void TearDown() override {
        ui::SetPrintToFile(QString());
        RoadTest::TearDown();
    }
    // The window the command captures is the active one, as the menu's window is.
    void ActivateMain() {
        QApplication::setActiveWindow(&Main());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    }
    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(PrintWindow, WithoutAPrinterOneMessageSaysWhereToChooseOneThenTheChosenFileIsPrinted) {
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);

    // No printer and none chosen: one message, nothing printed, no success.
    Tool("mnuFilePrint")->trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const auto said = dialogs.Messages()[0];
    EXPECT_EQ(said.title, "Print Error");
    EXPECT_EQ(said.icon, ui::Icon::Exclamation);
    EXPECT_EQ(said.text, "No printer is installed and no file is chosen to print to. Choose a printer or a PDF file "
                         "with \"Printer Setup...\" in File > Print Flow Chart... (offered while the flow chart is "
                         "shown).");
    EXPECT_NE(StatusMain().trimmed(), "Screen Printed.");
    EXPECT_TRUE(FilesIn(out).empty());

    // Where the message says: File > Print Flow Chart..., "Printer Setup...",
    // Qt's print dialog set to a PDF file; then the flow-chart print cancelled.
    ASSERT_TRUE(Tool("mnuPrintTiled")->isEnabled());
    RealPrintSetup setup;
    const QString pdf = QString::fromStdString(out + "/window.pdf");
    bool printDialog = false, flowDialog = false;
    QString offered;
    WhenShown<FPrint>(
        [&](FPrint& print) {
            WhenShown<QPrintDialog>(
                [&](QPrintDialog& dialog) {
                    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
                    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
                    if (!printers || !file) {
                        dialog.reject();
                        return;
                    }
                    for (int i = 0; i < printers->count(); ++i) offered += printers->itemText(i) + QLatin1Char('|');
                    printers->setCurrentIndex(printers->count() - 1);  // the file entry comes last
                    file->setText(pdf);
                    dialog.accept();
                },
                &printDialog);
            print.findChild<QPushButton*>(QStringLiteral("cmdProperties"))->click();
            print.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        },
        &flowDialog);
    {
        ui::ScopedHandler real(&setup);
        Tool("mnuPrintTiled")->trigger();
    }
    ASSERT_TRUE(flowDialog);
    ASSERT_TRUE(printDialog);
    EXPECT_EQ(setup.printSetups, 1);
    EXPECT_TRUE(setup.Messages().empty());
    EXPECT_TRUE(offered.contains(QStringLiteral("PDF"))) << offered.toStdString();
    EXPECT_TRUE(FilesIn(out).empty()) << "the flow chart was cancelled";

    // The window now prints on that file: one page, the window across it.
    dialogs.Clear();
    ActivateMain();
    Tool("mnuFilePrint")->trigger();
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
    EXPECT_EQ(StatusMain().trimmed(), "Screen Printed.");
    ASSERT_EQ(FilesIn(out), std::vector<std::string>{"window.pdf"});
    EXPECT_EQ(PdfPages(pdf.toStdString()), 1);
    Shell("pdftoppm -r 30 -png -singlefile '" + pdf.toStdString() + "' '" + out + "/page'");
    const QImage page(QString::fromStdString(out + "/page.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "a window wider than high prints in landscape";
    // The window spreads over the page from its top left: something of it in every quarter.
    int quarters[2][2] = {{0, 0}, {0, 0}};
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) ++quarters[2 * y / page.height()][2 * x / page.width()];
    for (int q = 0; q < 4; ++q) EXPECT_GT(quarters[q / 2][q % 2], 20) << "quarter " << q;
    if (const char* bin = std::getenv("TESSARY_BINARY_DIR")) {
        const std::string shots = std::string(bin) + "/screenshots";
        std::filesystem::create_directories(shots);
        std::filesystem::copy_file(out + "/page.png", shots + "/window-print-page1.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // The chosen file is the project's own file now: refused, the project kept.
    const std::string before = ReadAll(path);
    ui::SetPrintToFile(QString::fromStdString(path));
    dialogs.Clear();
    Tool("mnuFilePrint")->trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title, "Print Current Window");
    EXPECT_TRUE(ReadAll(path) == before);
}
