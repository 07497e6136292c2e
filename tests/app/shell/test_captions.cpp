// Every caption the program shows fits its control in the font it is drawn
// with: the main window through the whole road (the eleven panels), the find,
// print, preferences and about windows, the progress and splash windows.
#include "ResultRoadFixture.h"

#include "CBrowseHeader.h"
#include "FAbout.h"
#include "FFind.h"
#include "FPref.h"
#include "FPrint.h"
#include "FSplash.h"
#include "FStatus.h"
#include "MCaptionFit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>

using namespace shelltest;

namespace {

// The part of w's width that its parents cut away.
int CutByParents(const QWidget* w) {
    // Starts from w's own rectangle and walks up to the window, moving it into each parent's
    // coordinates and clipping it to that parent. For example, a control 100 wide at x = 50 in a
    // parent 120 wide becomes 50..150, is clipped to 50..120 and keeps 70, so 30 is cut.
    QRect r = w->rect();
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        r.translate(p->pos());
        r &= p->parentWidget()->rect();
    }
    // The max with 0 makes a control clipped away entirely count its whole width as cut.
    return w->width() - std::max(r.width(), 0);
}

// The room a caption has and the size it takes, in the font it is drawn with;
// false for controls without a caption.
bool Measure(const QWidget* w, const QString& text, const QFont& font, QRect room, int flags, QSize* need) {
    // A control with no caption is never reported, and no text is measured for it.
    if (text.isEmpty()) return false;
    *need = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(room.width(), 1), 1 << 20), flags, text).size();
    // The text is laid out in the room's width, at least 1, and an almost unbounded height so
    // wrapped lines can grow. It is cut when it is wider than the room less what the parents clip,
    // or taller than the room.
    return need->width() > room.width() - CutByParents(w) || need->height() > room.height();
}

// Every visible caption in root that its control cuts: labels, buttons, group
// box titles, header sections, tabs.
QStringList Cut(const QWidget* root) {
    QStringList cut;
    // findChildren returns only descendants, so root is added by hand to have a window's own
    // caption checked.
    QList<const QWidget*> all{root};
    for (const QWidget* w : root->findChildren<QWidget*>()) all << w;
    // Every check adds TextShowMnemonic, so an '&' that marks a shortcut key is not measured as a
    // character.
    const auto check = [&](const QWidget* w, const QString& text, const QFont& font, QRect room, int flags = 0) {
        QSize need;
        if (Measure(w, text, font, room, flags | Qt::TextShowMnemonic, &need))
            cut << QStringLiteral("%1 %2 '%3': %4x%5 in %6x%7")
                       .arg(w->metaObject()->className(), w->objectName(), text)
                       .arg(need.width())
                       .arg(need.height())
                       .arg(room.width())
                       .arg(room.height());
    };
    for (const QWidget* w : all) {
        // Hidden controls are skipped, so a window must be shown before it is checked.
        if (!w->isVisible()) continue;
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            // Where the style draws the text.
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            // Check boxes and radio buttons get the style's contents rectangle for their kind;
            // every other button falls back to the push-button one.
            const QStyle::SubElement room = qobject_cast<const QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                            : qobject_cast<const QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                                   : QStyle::SE_PushButtonContents;
            QRect r = b->style()->subElementRect(room, &opt, b);
            // An icon shares the contents rectangle with the text, so its width is taken off the
            // room.
            if (!b->icon().isNull()) r.setWidth(r.width() - b->iconSize().width());
            // Buttons that are neither push buttons nor check or radio buttons still get the
            // push-button rectangle above, so this test leaves them out. The room is as tall as
            // the whole button.
            if (qobject_cast<const QPushButton*>(b) || room != QStyle::SE_PushButtonContents)
                check(b, b->text(), b->font(), QRect(0, 0, r.width(), b->height()));
        } else if (auto* l = qobject_cast<const QLabel*>(w)) {
            // Labels showing a pixmap or text that might be rich are skipped, because plain font
            // metrics would not match what they draw.
            if (l->pixmap().isNull() && !Qt::mightBeRichText(l->text()))
                check(l, l->text(), l->font(), l->contentsRect(), l->wordWrap() ? Qt::TextWordWrap : 0);
        } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
            // A group box title may use the box's width less 4 pixels.
            check(g, g->title(), g->font(), QRect(0, 0, g->width() - 4, g->height()));
        } else if (auto* t = qobject_cast<const QTabBar*>(w)) {
            // Each tab is measured against its own rectangle in the bar.
            for (int i = 0; i < t->count(); ++i) check(t, t->tabText(i), t->font(), t->tabRect(i));
        } else if (auto* h = qobject_cast<const QHeaderView*>(w); h && h->model() && h->orientation() == Qt::Horizontal) {
            // The grid's headings wrap over their lines, breaking after underscores too.
            const auto* grid = qobject_cast<const CBrowseHeader*>(h);
            // Only a CBrowseHeader can have more than one heading line; any other horizontal
            // header gets one.
            const int lines = grid ? grid->Lines() : 1;
            // The header margin applies on both sides of a section.
            const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            for (int i = 0; i < h->count(); ++i) {
                // Hidden and zero-width sections show no text, so they are not checked.
                if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
                const QVariant f = h->model()->headerData(i, Qt::Horizontal, Qt::FontRole);
                // A font the model gives for the section wins over the header's own.
                const QFont font = f.isValid() ? f.value<QFont>() : h->font();
                const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
                // For example, 2 lines with a line spacing of 15 give 31, and a header 40 high
                // keeps 31, while one 25 high allows only 25.
                const int high = std::min(h->height(), lines * QFontMetrics(font).lineSpacing() + 1);
                check(h, lines > 1 ? MCaptionFit::Breakable(text) : text, font,
                      QRect(0, 0, h->sectionSize(i) - margin, high), lines > 1 ? Qt::TextWordWrap : 0);
            }
        }
    }
    // Each entry names the class, the object name and the caption, then the size it needs and the
    // size it has.
    return cut;
}

class Captions : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        // Each test starts with the base fixture set up and then Open() called.
        Open();
    }
    void ExpectWhole(const QWidget* root, const char* where) {
        // Pending events are run first so a window that was just shown or switched has its final
        // geometry when it is measured.
        QApplication::processEvents();
        const QStringList cut = Cut(root);
        EXPECT_TRUE(cut.isEmpty()) << where << ":\n  " << cut.join("\n  ").toStdString();
    }
};

}  // namespace

TEST_F(Captions, EveryPanelAndWindowShowsItsCaptionsWhole) {
    // The main window is checked in states 1 to 3, then in state 4 under the name "extraction".
    for (int state : {1, 2, 3}) {
        ToState(state);
        ExpectWhole(&Main(), ("state " + std::to_string(state)).c_str());
    }
    ToState(4);
    ExpectWhole(&Main(), "extraction");
    // Once tested, each view command is run and the main window is checked while that view is up.
    ToTested();
    for (const char* view : {"mnuViewBrowseAll", "mnuViewBrowseTest", "mnuViewMatrix", "mnuViewFlow",
                             "mnuViewTree", "mnuLivePredict", "mnuViewFieldStats", "mnuViewClassList"}) {
        MTessary::MenuCommand(view);
        ExpectWhole(&Main(), view);
    }
    // Browse-all is brought back before the find command so the find window sits under the grid
    // view.
    MTessary::MenuCommand("mnuViewBrowseAll");
    Tool("mnuEditFind")->trigger();
    // Without a find window the checks below would have nothing to look at, so the test stops
    // here.
    ASSERT_TRUE(GridView().findChild<FFind*>());
    ExpectWhole(GridView().findChild<FFind*>(), "find");
    // Each dialog is shown before it is checked, since Cut skips hidden controls.
    FPrint print(&Main());
    print.show();
    ExpectWhole(&print, "print");
    FPref pref(&Main());
    pref.show();
    ExpectWhole(&pref, "preferences");
    FAbout about(&Main());
    about.show();
    ExpectWhole(&about, "about");
    FStatus status(&Main());
    status.show();
    ExpectWhole(&status, "progress");
    // The splash is the only window built with no parent.
    FSplash splash;
    splash.show();
    ExpectWhole(&splash, "splash");
}
