// File > Print Current Window in the real window on the sample project, on a
// machine without printers: one message that says where a printer is chosen,
// then the window printed on what "Printer Setup..." of the flow-chart print
// chose, a PDF file worked in Qt's own print dialog. Once more under a real X
// server, chosen with clicks from the menu and from the toolbar.
#include "ShellOutput.h"
#include "ResultRoadFixture.h"
#include "UnderX.h"

#include "CCommandTable.h"
#include "CScreenPrint.h"
#include "FPrint.h"
#include "MMenu.h"

#include "ui/printing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>
#include <QToolBar>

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

namespace {

// The sample's flow chart and report links in the window on an X server,
// printed on a PDF file with clicks as a person's hand makes them.
class PrintUnderX : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        if (const std::string why = NotUnderX({"xdotool", "xprop"}); !why.empty()) GTEST_SKIP() << why;
        underX = true;
        Open();
        ToTested();
        MTessary::MenuCommand(QStringLiteral("mnuViewFlow"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    }
    void TearDown() override {
        if (underX) RunTool("xprop", {"-root", "-remove", "_NET_SUPPORTED"});
        ui::SetPrintToFile(QString());
        RoadTest::TearDown();
    }
    // The title a window manager puts above the window: 20 pixels that the
    // manager announces and draws itself, here nobody (as where a compositing
    // manager draws it aside from the screen).
    void FrameAbove() {
        RunTool("xprop", {"-root", "-f", "_NET_SUPPORTED", "32a", "-set", "_NET_SUPPORTED", "_NET_FRAME_EXTENTS"});
        RunTool("xprop", {"-id", QString::number(Main().winId()), "-f", "_NET_FRAME_EXTENTS", "32c", "-set",
                      "_NET_FRAME_EXTENTS", "0, 0, 20, 0"});
        // Taken up at the window's next move.
        int step = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            Main().move(0, ++step % 2);
            QTest::qWait(20);
            return Main().geometry().top() - Main().frameGeometry().top() == 20;
        }, 5000)) << "the frame is not taken up";
    }
    // Page 1 of a print made by click(), as pdftoppm draws it at kDpi.
    QImage PrintedBy(const std::function<void()>& click, const std::string& name) {
        const std::string pdf = dir.File(name + ".pdf");
        ui::SetPrintToFile(QString::fromStdString(pdf));
        MMenu::StatusText(QString());
        FocusWindow(Main());
        click();
        if (!QTest::qWaitFor([&] { return StatusMain().trimmed() == "Screen Printed."; }, 10000)) return QImage();
        EXPECT_TRUE(dialogs.Messages().empty());
        EXPECT_EQ(PdfPages(pdf), 1);
        Shell("pdftoppm -r " + std::to_string(kDpi) + " -png -singlefile '" + pdf + "' '" + dir.File(name) + "'");
        return QImage(QString::fromStdString(dir.File(name + ".png")));
    }
    // Where a picture of this size stands on the page: at the printable area's
    // top left, as wide (or as high) as it.
    QRect PlaceOnPage(const QSize& picture) {
        auto printer = ui::ApplicationPrinter();
        printer->setPageOrientation(QPageLayout::Landscape);
        const QRectF area = printer->pageLayout().paintRect(QPageLayout::Point);
        const double k = kDpi / 72.0;
        const QRectF fit = CScreenPrint::FitRect(picture, area.size());
        return QRectF(area.left() * k, area.top() * k, fit.width() * k, fit.height() * k).toRect();
    }
    // The share of pixels in `part` (picture coordinates) whose grey differs
    // by more than a quarter between the page and the window's own picture,
    // at the best of the placings a pixel or two around the expected one.
    double Differing(const QImage& page, const QImage& window, const QRect& part) {
        const QRect at = PlaceOnPage(window.size());
        const QImage drawn = window.scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double kx = double(at.width()) / window.width(), ky = double(at.height()) / window.height();
        const QRect on = QRectF(part.x() * kx, part.y() * ky, part.width() * kx, part.height() * ky).toRect() &
                         drawn.rect().adjusted(3, 3, -3, -3);
        double best = 1;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                long off = 0;
                for (int y = on.top(); y <= on.bottom(); ++y)
                    for (int x = on.left(); x <= on.right(); ++x)
                        off += std::abs(qGray(drawn.pixel(x, y)) - qGray(page.pixel(at.x() + x + dx, at.y() + y + dy))) > 64;
                best = std::min(best, double(off) / (on.width() * on.height()));
            }
        return best;
    }
    static constexpr int kDpi = 100;
    bool underX = false;
};

}  // namespace

// The page shows the window as it stands once the menu has closed and the
// command is over: no menu over it, no band above it, its bars not greyed,
// the same from the menu (by clicks and by keys) as from the toolbar button.
TEST_F(PrintUnderX, FromTheMenuAndTheToolbarThePageIsTheWindowAlone) {
    FrameAbove();
    QMenuBar* bar = Main().Bar()->BandMain();
    QMenu* file = Main().Bar()->Band(QStringLiteral("popFile"));
    QAction* print = Tool(QStringLiteral("mnuFilePrint"));
    QToolBar* tools = Main().Bar()->MainToolbar();
    QRect menuArea;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"menu",
         [&] {
             ClickAt(bar, bar->actionGeometry(file->menuAction()).center());
             ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 5000));
             menuArea = QRect(Main().mapFromGlobal(file->mapToGlobal(QPoint(0, 0))), file->size());
             ClickAt(file, file->actionGeometry(print).center());
         }},
        {"keys", [&] { RunTool("xdotool", {"key", "--delay", "100", "alt+f", "p"}); }},
        {"button",
         [&] {
             QWidget* button = tools->widgetForAction(print);
             ClickAt(button, button->rect().center());
         }},
    };
    std::vector<std::pair<const char*, QImage>> pages;
    for (const auto& [way, act] : ways) {
        pages.emplace_back(way, PrintedBy(act, way));
        ASSERT_FALSE(pages.back().second.isNull()) << "nothing printed from the " << way;
    }

    // The window as the person sees it, with the status text the command cleared.
    RunTool("xdotool", {"mousemove", "1270", "790"});
    MMenu::StatusText(QString());
    QTest::qWait(100);
    const QImage window = Main().grab().toImage();
    // Shares of differing pixels: a greyed bar differs in its captions only.
    const struct {
        const char* what;
        QRect part;
        double most;
    } parts[] = {{"the whole window", window.rect(), 0.02},
                 {"the menu bar and toolbar", QRect(0, 0, window.width(), tools->geometry().bottom() + 1), 0.005},
                 {"where the menu stood", menuArea, 0.02}};
    const QRect at = PlaceOnPage(window.size());
    for (const auto& [way, page] : pages) {
        SCOPED_TRACE(way);
        for (const auto& [what, part, most] : parts) EXPECT_LT(Differing(page, window, part), most) << what;
        // No band: the picture's first rows are the light menu bar.
        long dark = 0;
        for (int x = at.left() + 5; x < at.right() - 5; ++x) dark += qGray(page.pixel(x, at.top() + 2)) < 64;
        EXPECT_LT(dark, at.width() / 4) << "a dark band above the menu bar";
    }
    if (const char* bin = std::getenv("TESSARY_BINARY_DIR")) {
        const std::string shots = std::string(bin) + "/screenshots";
        std::filesystem::create_directories(shots);
        pages.front().second.save(QString::fromStdString(shots + "/window-print-from-menu.png"));
    }
}
