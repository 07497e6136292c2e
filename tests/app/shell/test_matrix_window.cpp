// The confusion matrix of a project with more classes than fit, in the real
// main window: its scroll bars right after Finish, after a switch to another
// view and back, and after resizes of the window. Under an X server, the bars
// of nineteen classes clicked in their troughs and read from the screen.
#include "RoadFixture.h"
#include "UnderX.h"

#include "AppGlobals.h"
#include "CProject.h"
#include "IFieldSelectPanel.h"
#include "IPrunePanel.h"
#include "ISetLimitsPanel.h"
#include "ITableSelectPanel.h"

#include "UMatrix.h"

#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace shelltest;

namespace {

class MatrixWindow : public RoadTest {
protected:
    void UsePanels() override { factory = PanelSet::Program; }
    template <class T>
    T* Control(QWidget* panel, const char* name) {
        return panel->findChild<T*>(QString::fromUtf8(name));
    }
    void Select(QWidget* panel, const char* list, const std::function<bool(const QString&)>& which) {
        auto* w = Control<QListWidget>(panel, list);
        w->clearSelection();
        for (int i = 0; i < w->count(); ++i) w->item(i)->setSelected(which(w->item(i)->text()));
    }
    // A new project over a table, made through the table, field and row-range
    // steps and Finish as a person does it: rows up to trainHigh train.
    void ThroughTheSteps(const std::string& data, const char* tableName, const QStringList& inputs,
                         const QString& output, int rows, int trainHigh) {
        dialogs.files.push_back(QString::fromStdString(dir.File("matrix.txp")));
        MTessary::MenuCommand(QStringLiteral("mnuFileNew"));
        QWidget* table = Main().Panels().tableSel;
        dialogs.files.push_back(QString::fromStdString(data));
        Control<QPushButton>(table, "cmdOpenFile")->click();
        auto* tables = Control<QListWidget>(table, "lstTables");
        const auto found = tables->findItems(QString::fromUtf8(tableName), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        tables->setCurrentItem(found.front());
        Control<QPushButton>(table, "cmdTableOK")->click();
        ASSERT_EQ(Main().State().State(), 2);

        QWidget* fields = Main().Panels().fieldSel;
        Control<QToolButton>(fields, "cmdMvFd3")->click();
        Select(fields, "lstFieldsTo", [&](const QString& name) { return !inputs.contains(name); });
        Control<QToolButton>(fields, "cmdMvFd4")->click();
        Select(fields, "lstFieldsFrom", [&](const QString& name) { return name == output; });
        Control<QToolButton>(fields, "cmdMvFd0")->click();
        Control<QPushButton>(fields, "lnkNext")->click();
        ASSERT_EQ(Main().State().State(), 3);
        Main().Panels().setLimits->Initialize(rows, 1, trainHigh, trainHigh + 1, rows);
        Control<QPushButton>(Main().Panels().setLimits, "lnkNext")->click();
        ASSERT_EQ(Main().State().State(), 4);
        Control<QPushButton>(Main().Panels().prune, "lnkOK")->click();
        ASSERT_EQ(app::Globals().gProject->GetConfig("LastState", ""), "5");
        ASSERT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
    }
    void Resize(int width, int height) {
        Main().resize(width, height);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Each bar is on show exactly when its classes do not all fit; the columns
    // never fit here, and the rows do not when rowsFit is false.
    void ExpectBars(const char* when, bool rowsFit) {
        SCOPED_TRACE(when);
        auto& matrix = *static_cast<UMatrix*>(Main().Panels().matrix);
        ASSERT_TRUE(matrix.isVisible());
        const UMatrix::Layout l = matrix.CurrentLayout();
        ASSERT_EQ(l.n, 21);
        ASSERT_LT(l.cols, l.n);
        ASSERT_EQ(l.rows >= l.n, rowsFit) << l.rows << " rows in " << matrix.height() << " pixels";
        auto* h = matrix.findChild<QScrollBar*>(QStringLiteral("hscMain"));
        auto* v = matrix.findChild<QScrollBar*>(QStringLiteral("vscMain"));
        EXPECT_TRUE(h->isVisible());
        EXPECT_EQ(h->maximum(), l.n - l.cols + 1);
        EXPECT_EQ(v->isVisible(), !rowsFit);
        // The bar pages through the classes: its end shows the last one.
        h->setValue(h->maximum());
        EXPECT_EQ(matrix.CurrentLayout().fc + l.cols - 1, l.n);
        h->setValue(1);
    }
};

TEST_F(MatrixWindow, ScrollBarsWheneverTheClassesDoNotFit) {
    // Orders by ship country (21 classes), set up as a person does it.
    const char* src = std::getenv("TESSARY_SOURCE_DIR");
    const std::string nwind = dir.File("nwind.mdb");
    std::filesystem::copy_file(std::string(src ? src : ".") + "/tests/data/access/nwind.mdb", nwind);
    std::filesystem::permissions(nwind, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ASSERT_NO_FATAL_FAILURE(ThroughTheSteps(nwind, "Orders", {"EmployeeID", "OrderDate", "ShipVia", "Freight",
                                                              "ShipRegion"}, "ShipCountry", 830, 600));
    MTessary::MenuCommand(QStringLiteral("mnuViewMatrix"));
    ExpectBars("shown after Finish", true);
    MTessary::MenuCommand(QStringLiteral("mnuViewClassList"));
    ASSERT_FALSE(Main().Panels().matrix->isVisible());
    MTessary::MenuCommand(QStringLiteral("mnuViewMatrix"));
    ExpectBars("shown again", true);
    Resize(900, 520);
    ExpectBars("made smaller", false);
    MTessary::MenuCommand(QStringLiteral("mnuViewFieldStats"));
    MTessary::MenuCommand(QStringLiteral("mnuViewMatrix"));
    ExpectBars("small, shown again", false);
    Resize(1000, 700);
    ExpectBars("made larger", true);
}

// Nineteen classes with names as long as a soybean table's: their columns do
// not fit, and at some window sizes their rows do not either.
const char* const kDiseases[19] = {
    "diaporthe-stem-canker", "charcoal-rot", "rhizoctonia-root-rot", "phytophthora-rot", "brown-stem-rot",
    "powdery-mildew", "downy-mildew", "brown-spot", "bacterial-blight", "bacterial-pustule", "purple-seed-stain",
    "anthracnose", "phyllosticta-leaf-spot", "alternarialeaf-spot", "frog-eye-leaf-spot",
    "diaporthe-pod-&-stem-blight", "cyst-nematode", "2-4-d-injury", "herbicide-injury"};

// The matrix in the window on an X server, its bars clicked as a person's
// hand does and read from the screen as a person's eye does.
class MatrixUnderX : public MatrixWindow {
protected:
    void SetUp() override {
        MatrixWindow::SetUp();
        if (const std::string why = NotUnderX({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
        const std::string data = dir.File("soybean.db");
        std::string rows;
        for (int r = 0; r < 570; ++r) {
            const int c = r % 19;
            rows += (r ? ",(" : "(") + std::to_string(r + 1) + ",'l" + std::to_string(c % 4) + "','s" +
                    std::to_string(c / 4) + "','r" + std::to_string(c % 3) + "','" + kDiseases[c] + "')";
        }
        Sql(data, "CREATE TABLE soybean (Id INTEGER PRIMARY KEY, leaves TEXT, stem TEXT, roots TEXT, class TEXT);"
                  "INSERT INTO soybean VALUES " + rows);
        ASSERT_NO_FATAL_FAILURE(ThroughTheSteps(data, "soybean", {"leaves", "stem", "roots"}, "class", 570, 380));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    }
    UMatrix& Matrix() { return *static_cast<UMatrix*>(Main().Panels().matrix); }
    static QStyleOptionSlider Option(QScrollBar* bar) {
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.orientation = bar->orientation();
        o.minimum = bar->minimum();
        o.maximum = bar->maximum();
        o.sliderPosition = o.sliderValue = bar->value();
        o.pageStep = bar->pageStep();
        o.singleStep = bar->singleStep();
        return o;
    }
    static QRect Part(QScrollBar* bar, QStyle::SubControl part) {
        const QStyleOptionSlider o = Option(bar);
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
    }
    // Where the thumb is seen on the screen along the bar, in the bar's
    // pixels: the run that stands out darker than the rest of the trough;
    // empty when nothing does.
    static std::pair<int, int> ThumbSeen(QScrollBar* bar) {
        const bool across = bar->orientation() == Qt::Horizontal;
        const QRect groove = Part(bar, QStyle::SC_ScrollBarGroove);
        const QPoint at = bar->mapToGlobal(QPoint(0, 0));
        const QImage shot = bar->screen()->grabWindow(0, at.x(), at.y(), bar->width(), bar->height()).toImage();
        const double k = double(shot.width()) / bar->width();
        std::vector<int> grey;
        for (int i = across ? groove.left() : groove.top(); i <= (across ? groove.right() : groove.bottom()); ++i) {
            const QPoint p = across ? QPoint(i, bar->height() / 2) : QPoint(bar->width() / 2, i);
            grey.push_back(qGray(shot.pixel(int(p.x() * k), int(p.y() * k))));
        }
        const int light = *std::max_element(grey.begin(), grey.end());
        // The longest such run: the trough's edge lines are dark too.
        int first = 0, last = -1;
        for (int i = 0, from = -1; i <= int(grey.size()); ++i) {
            if (i < int(grey.size()) && grey[i] < light - 24) {
                if (from < 0) from = i;
            } else if (from >= 0) {
                if (i - 1 - from > last - first) first = from, last = i - 1;
                from = -1;
            }
        }
        const int origin = across ? groove.left() : groove.top();
        return {origin + first, origin + last};
    }
    // Clicks in the trough past the thumb (forward) or before it, and checks
    // what a person sees: one page more or less, the classes shown follow the
    // bar, and the thumb on the screen where the bar says, at the far end
    // exactly when the last class is shown.
    void Page(QScrollBar* bar, bool forward) {
        const bool across = bar->orientation() == Qt::Horizontal;
        const QRect groove = Part(bar, QStyle::SC_ScrollBarGroove);
        const QRect thumb = Part(bar, QStyle::SC_ScrollBarSlider);
        const int before = bar->value();
        const int trough = forward ? (across ? groove.right() : groove.bottom()) - 2
                                   : (across ? groove.left() : groove.top()) + 2;
        ASSERT_FALSE(across ? (trough >= thumb.left() && trough <= thumb.right())
                            : (trough >= thumb.top() && trough <= thumb.bottom()))
            << "no trough left to click";
        ClickAt(bar, across ? QPoint(trough, bar->height() / 2) : QPoint(bar->width() / 2, trough));
        const int wanted = std::clamp(before + (forward ? 1 : -1) * bar->pageStep(), bar->minimum(), bar->maximum());
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == wanted; }, 5000))
            << "a click in the trough moved from " << before << " to " << bar->value() << ", not by a page";
        QTest::qWait(150);
        const UMatrix::Layout l = Matrix().CurrentLayout();
        const int first = across ? l.fc : l.fr, shown = across ? l.cols : l.rows;
        EXPECT_EQ(first, wanted);
        const auto seen = ThumbSeen(bar);
        const QRect now = Part(bar, QStyle::SC_ScrollBarSlider);
        ASSERT_LE(seen.first, seen.second) << "no thumb to be seen on the bar";
        EXPECT_NEAR(seen.first, across ? now.left() : now.top(), 2);
        EXPECT_NEAR(seen.second, across ? now.right() : now.bottom(), 2);
        const int end = across ? groove.right() : groove.bottom();
        EXPECT_EQ(std::abs(seen.second - end) <= 2, first + shown - 1 == l.n)
            << "classes " << first << " to " << first + shown - 1 << " of " << l.n << ", thumb seen at " << seen.first
            << ".." << seen.second << " of a trough ending at " << end;
    }
};

}  // namespace

// At window sizes that show some of the columns, and of the rows: each bar's
// range and page are the classes and those shown, a click in its trough moves
// a page, and its thumb, as seen, reaches the far end with the last class.
TEST_F(MatrixUnderX, TroughClicksPageThroughTheClassesAndTheThumbShowsWhere) {
    const struct {
        QSize window;
        bool rowsFit;
    } sizes[] = {{{1000, 700}, true}, {{1200, 500}, false}, {{820, 420}, false}};
    for (const auto& [window, rowsFit] : sizes) {
        SCOPED_TRACE(QString("%1 x %2").arg(window.width()).arg(window.height()).toStdString());
        Resize(window.width(), window.height());
        MTessary::MenuCommand(QStringLiteral("mnuViewMatrix"));
        FocusWindow(Main());
        const UMatrix::Layout l = Matrix().CurrentLayout();
        ASSERT_EQ(l.n, 19);
        ASSERT_EQ(l.rows >= l.n, rowsFit);
        for (const char* name : {"hscMain", "vscMain"}) {
            SCOPED_TRACE(name);
            auto* bar = Matrix().findChild<QScrollBar*>(QString::fromUtf8(name));
            const int shown = bar->orientation() == Qt::Horizontal ? l.cols : l.rows;
            if (shown >= l.n) {
                EXPECT_FALSE(bar->isVisible());
                continue;
            }
            ASSERT_TRUE(bar->isVisible());
            // The range and the page: all the classes, and those shown.
            EXPECT_EQ(bar->value(), 1);
            EXPECT_EQ(bar->maximum() - bar->minimum() + bar->pageStep(), l.n);
            EXPECT_EQ(bar->pageStep(), shown);
            int clicks = 0;
            while (bar->value() < bar->maximum() && clicks++ < l.n) ASSERT_NO_FATAL_FAILURE(Page(bar, true));
            EXPECT_EQ(clicks, (l.n - 1) / shown) << "pages to the last class";  // ceil((n - shown) / shown)
            ASSERT_NO_FATAL_FAILURE(Page(bar, false));
        }
    }
}
