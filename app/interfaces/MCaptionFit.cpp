/*
 * Measures how wide a label, button or group box must be to show its caption whole in its current
 * font, and widens widgets that fall short. NeededWidth picks the measure by widget type. Fit
 * moves the edge away from the caption's alignment and keeps the result within the parent. FitAll
 * fits children before their parent, so a group box can grow around widened contents. The other
 * helpers size headings that may wrap after underscores.
 */
#include "MCaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

namespace MCaptionFit {

namespace {

constexpr int kShowMnemonic = Qt::TextShowMnemonic;

// Empty, pixmap and rich-text labels give 0, so Fit leaves them alone.
int LabelWidth(const QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull() || Qt::mightBeRichText(text) ||
        label->textFormat() == Qt::RichText)
        return 0;
    const QFontMetrics fm(label->font());
    // The room around the text: frame and margins outside contentsRect, plus the indent, or half
    // an 'x' for a negative indent on a framed label.
    const int chrome = label->width() - label->contentsRect().width() +
                       (label->indent() < 0 && label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0) +
                       std::max(label->indent(), 0);
    // Ampersands are measured as mnemonics only when the label has a buddy.
    const int flags = label->buddy() ? kShowMnemonic : 0;
    if (label->wordWrap()) {
        // Wrapped text needs no more width while it fits the height it has.
        const int room = std::max(label->width() - chrome, 1);
        // A 1 << 20 pixel height lets the text wrap freely, so only its width and height are
        // compared.
        const QRect wrapped = fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap | flags, text);
        if (wrapped.width() <= room && wrapped.height() <= label->contentsRect().height()) return 0;
    }
    return fm.size(flags, text).width() + chrome;
}

int ButtonWidth(const QAbstractButton* button) {
    const QString text = button->text();
    if (text.isEmpty()) return 0;
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
        return button->sizeHint().width();
    if (auto* tool = qobject_cast<const QToolButton*>(button))
        return tool->toolButtonStyle() == Qt::ToolButtonIconOnly ? 0 : tool->sizeHint().width();
    // Button types other than check boxes, option buttons, tool buttons and push buttons are not
    // measured.
    if (!qobject_cast<const QPushButton*>(button)) return 0;
    const QStyle* style = button->style();
    // The frame and two pixels of air on each side.
    int width = QFontMetrics(button->font()).size(kShowMnemonic, text).width() +
                2 * (style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 2);
    if (!button->icon().isNull()) width += button->iconSize().width() + 4;
    return width;
}

int GroupBoxWidth(const QGroupBox* box) {
    if (box->title().isEmpty()) return 0;
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = box->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    opt.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    const QRect check = box->isCheckable()
                            ? box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box)
                            : QRect();
    // The leftmost of the title and check box gives the left margin.
    const int left = check.isNull() ? label.left() : std::min(label.left(), check.left());
    // The same margin on the right as on the left.
    return label.right() + 1 + std::max(left, 0);
}

}  // namespace

int NeededWidth(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return LabelWidth(label);
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return ButtonWidth(button);
    if (auto* box = qobject_cast<const QGroupBox*>(w)) return GroupBoxWidth(box);
    return 0;
}

void Fit(QWidget* w) {
    const int need = NeededWidth(w);
    // Fit only grows; a wide enough widget is untouched.
    if (need <= w->width()) return;
    const int grow = need - w->width();
    Qt::Alignment align = Qt::AlignLeft;
    if (auto* label = qobject_cast<const QLabel*>(w)) align = label->alignment();
    QRect g = w->geometry();
    // Example: a right-aligned label 30 pixels short moves its left edge 30 left; centred, 31
    // pixels split 15 left and 16 right.
    if (align & Qt::AlignRight) g.setLeft(g.left() - grow);
    else if (align & Qt::AlignHCenter) g.adjust(-grow / 2, 0, grow - grow / 2, 0);
    else g.setRight(g.right() + grow);
    if (QWidget* parent = w->isWindow() ? nullptr : w->parentWidget()) {
        // Within the parent: a group box grows with what it holds, any other
        // parent cuts what sticks out, so that is no room to take.
        if (g.left() < 0) g.moveLeft(0);
        // Outside a group box, the right edge stops at the parent's last pixel, but it is never
        // pulled left of where the widget already ended.
        if (!qobject_cast<QGroupBox*>(parent) && g.right() >= parent->width())
            g.setRight(std::max(w->geometry().right(), parent->width() - 1));
    }
    w->setGeometry(g);
}

void FitAll(QWidget* root) {
    // Only direct children that are not separate windows are taken, so each level is fitted before
    // the one above it.
    const auto children = root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow()) continue;
        FitAll(child);
    }
    Fit(root);
    // A group box holds what it shows, with the margin on the right that its
    // contents keep on the left.
    if (auto* box = qobject_cast<QGroupBox*>(root)) {
        int right = 0, margin = box->width();
        for (QWidget* child : children) {
            if (child->isWindow()) continue;
            right = std::max(right, child->geometry().right() + 1);
            margin = std::min(margin, child->x());
        }
        // Children starting at x 20 give a 12-pixel right margin, because the margin is clamped to
        // 2..12.
        right += std::clamp(margin, 2, 12);
        if (!children.isEmpty() && right > box->width()) box->resize(right, box->height());
    }
}

QString Breakable(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (int i = 0; i < text.size(); ++i) {
        out += text[i];
        // No space follows a trailing underscore, because there is nothing after it to break to.
        if (text[i] == QLatin1Char('_') && i + 1 < text.size()) out += QChar(0x200B);  // zero-width space
    }
    return out;
}

int TextWidthInLines(const QFont& font, const QString& text, int lines) {
    const QFontMetrics fm(font);
    const QString breakable = Breakable(text);
    const int whole = fm.horizontalAdvance(breakable);
    const auto fits = [&](int width) {
        const QRect r = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, breakable);
        // The leading and one extra pixel are allowed, so rounding does not reject a width that
        // fits.
        return r.width() <= width && r.height() <= lines * fm.lineSpacing() + fm.leading() + 1;
    };
    // The smallest width that fits, found by halving the range.
    int lo = 1, hi = std::max(whole, 1);
    // Wider widths never need more lines, so hi ends at the narrowest fitting width, or at the
    // one-line width.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (fits(mid)) hi = mid;
        else lo = mid + 1;
    }
    return hi;
}

int HeaderPadding(const QHeaderView* header) {
    // The style's header margin on each side, plus four pixels.
    return 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
}

}  // namespace MCaptionFit
