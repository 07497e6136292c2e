/*
 * Implements the link control: a child QLabel draws the caption, while the widget itself paints
 * only the bullet and receives the mouse events. Places and sizes are worked out in twips and
 * turned into pixels when the caption is moved or the control is resized. The enabled, highlight
 * and hover states pick a text colour through ApplyTextColor, and the bullet copies that colour
 * after each change. A Click needs a left press and then a release inside the control. Properties
 * are loaded from and saved to a key-to-value bag, and only non-default values are written.
 */
#include "ULink.h"

#include "ErrorGuard.h"
#include "MPropertyBag.h"
#include "MTwips.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwips = MUtilities::TwipsPerPixel;

// Colours are kept as 0x00BBGGRR; a value with the top bit set names a system colour, and the
// Button colour stands for it. For example, kLinkColor 0xFF0000 gives red 0, green 0 and blue 255,
// while kDefaultBackColor, with its top bit set, takes the palette's Button colour.
QColor ToQColor(uint32_t ole, const QPalette& palette) {
    if (ole & 0x80000000u) return palette.color(QPalette::Button);  // the only system colour used here
    return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
}

using MPropertyBag::Find;

// The built-in look: a 9.75-point, bold, underlined default sans face.
QFont BuiltInFont() {
    QFont font;  // "MS Sans Serif" maps to the default sans face
    font.setPointSizeF(9.75);
    font.setBold(true);
    font.setUnderline(true);
    return font;
}

}  // namespace

ULink::ULink(QWidget* parent) : QWidget(parent), mCaption(new QLabel(this)) {
    mCaption->setObjectName("lblCaption");
    mCaption->setFont(BuiltInFont());
    mCaption->setAutoFillBackground(true);
    // The surface answers every mouse action, so one press and release is one Click.
    mCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tracking moves without a held button is what lets the hover colour change as the pointer
    // enters and leaves.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    SetBackColor(kDefaultBackColor);
    mBulletRect = QRectF(0, 0, BulletWidth(mCaption->font().pointSizeF()), kBulletBoxHeight);
    ApplyTextColor(kLinkColor);
    PlaceCaption();
}

QFont ULink::Font() const { return mCaption->font(); }

// The underline always follows Enabled, so any underline in the given font is dropped. The bullet
// is resized to the new point size and moved to sit beside the re-placed caption.
void ULink::SetFont(const QFont& font) {
    QFont f = font;
    f.setUnderline(Enabled());
    mCaption->setFont(f);
    PlaceCaption();
    mBulletRect.setWidth(BulletWidth(f.pointSizeF()));
    if (mBulleted) PlaceBullet();
    update();
    emit PropertyChanged("Font");
}

QString ULink::Caption() const { return mCaption->text(); }

void ULink::SetCaption(const QString& caption) {
    mCaption->setText(caption);
    PlaceCaption();
    if (mAutoSize) DoAutoSize();
    emit PropertyChanged("Caption");
}

void ULink::SetEnabled(bool enabled) {
    setEnabled(enabled);
    SetEnabledLook(enabled);
    emit PropertyChanged("Enabled");
}

void ULink::SetAutoSize(bool autoSize) {
    mAutoSize = autoSize;
    if (mAutoSize) DoAutoSize();
    emit PropertyChanged("AutoSize");
}

// The raw value is kept so that WriteProperties can compare it with the default, while the label
// is given the converted colour.
void ULink::SetBackColor(uint32_t color) {
    mBackColor = color;
    QPalette p = mCaption->palette();
    p.setColor(QPalette::Window, ToQColor(color, palette()));
    mCaption->setPalette(p);
    emit PropertyChanged("BackColor");
}

// Turning the bullet on moves the caption right of it through PlaceBullet. Turning it off hides
// the bullet and puts the caption back at x 0.
void ULink::SetBulleted(bool bulleted) {
    if (bulleted) {
        PlaceBullet();
    } else {
        mBulletVisible = false;
        mCaptionPos.setX(0);
        PlaceCaption();
        update();
    }
    mBulleted = bulleted;
    emit PropertyChanged("Bulleted");
}

void ULink::SetHighlight(bool highlight) {
    if (highlight != mHighlight) {
        mHighlight = highlight;
        SetColors();
    }
    mHighlight = highlight;
    emit PropertyChanged("Highlight");
}

// Font and caption are set and placed before the bullet, because PlaceBullet centres the bullet on
// the caption's height. SetFont, SetBackColor, SetBulleted and SetHighlight each emit
// PropertyChanged while loading; the caption and enabled state are set directly, so neither emits.
void ULink::ReadProperties(const QVariantMap& bag, const QFont& ambientFont, const QString& displayName) {
    // Each step on its own: a value of the wrong type is skipped.
    if (const QVariant* v = Find(bag, "Font")) {
        if (v->canConvert<QFont>()) SetFont(v->value<QFont>());
    } else {
        SetFont(ambientFont);
    }
    if (const QVariant* v = Find(bag, "Caption")) {
        if (v->canConvert<QString>()) mCaption->setText(v->toString());
    } else {
        mCaption->setText(displayName);
    }
    PlaceCaption();
    bool enabled = true;
    // A missing key means enabled; a value that cannot become a bool keeps the current state.
    if (const QVariant* v = Find(bag, "Enabled")) enabled = v->canConvert<bool>() ? v->toBool() : Enabled();
    setEnabled(enabled);
    SetEnabledLook(enabled);
    if (const QVariant* v = Find(bag, "AutoSize")) {
        if (v->canConvert<bool>()) mAutoSize = v->toBool();
    } else {
        mAutoSize = false;
    }
    uint32_t back = kDefaultBackColor;
    if (const QVariant* v = Find(bag, "BackColor")) {
        bool ok = false;
        // A value toUInt cannot convert keeps the current colour, and a missing key restores the
        // default.
        const uint32_t value = v->toUInt(&ok);
        back = ok ? value : mBackColor;
    }
    SetBackColor(back);
    // The caption label covers the control, so it is given the control's own tooltip.
    mCaption->setToolTip(toolTip());
    const QVariant* bulleted = Find(bag, "Bulleted");
    // A missing key means no bullet; a value that is not a bool leaves the bullet as it is.
    // Highlight below follows the same rule.
    if (!bulleted) SetBulleted(false);
    else if (bulleted->canConvert<bool>()) SetBulleted(bulleted->toBool());
    const QVariant* highlight = Find(bag, "Highlight");
    if (!highlight) SetHighlight(false);
    else if (highlight->canConvert<bool>()) SetHighlight(highlight->toBool());
}

// Each setting is written only when it differs from its default. For example, a disabled link
// drawn in the ambient font writes only "Enabled", because the underline is taken from the ambient
// font before the fonts are compared.
QVariantMap ULink::WriteProperties(const QFont& ambientFont, const QString& displayName) const {
    QVariantMap bag;
    QFont font = mCaption->font();
    font.setUnderline(ambientFont.underline());  // the look's underline is not a setting
    if (font != ambientFont) bag.insert("Font", font);
    if (Caption() != displayName) bag.insert("Caption", Caption());
    if (!Enabled()) bag.insert("Enabled", false);
    if (mAutoSize) bag.insert("AutoSize", true);
    if (mBackColor != kDefaultBackColor) bag.insert("BackColor", mBackColor);
    if (mBulleted) bag.insert("Bulleted", true);
    if (mHighlight) bag.insert("Highlight", true);
    return bag;
}

// When disabled, the caption is grey and not underlined and the pointer is an arrow. When enabled,
// it takes the highlight or link colour. The bullet copies the text colour, and its width is
// recomputed from the font.
void ULink::SetEnabledLook(bool enabled) {
    QFont f = mCaption->font();
    f.setUnderline(enabled);
    mCaption->setFont(f);
    if (enabled) {
        ApplyTextColor(mHighlight ? kHighlightColor : kLinkColor);
        setCursor(Qt::PointingHandCursor);
    } else {
        ApplyTextColor(kDisabledColor);
        setCursor(Qt::ArrowCursor);
    }
    mBulletColor = mTextColor;
    mBulletRect.setWidth(BulletWidth(f.pointSizeF()));
    update();
}

// The width covers the bullet space plus the caption, in twips. For example, a caption 80 pixels
// wide is 1200 twips; adding the 146.25 twips of bullet space gives 1346.25, which becomes 90
// pixels.
void ULink::DoAutoSize() {
    resize(MTwips::ToPixels(mCaptionPos.x() + CaptionWidth()), MTwips::ToPixels(CaptionHeight()));
}

// Re-picks the colour after a highlight change: grey when disabled, otherwise highlight or link
// colour.
void ULink::SetColors() {
    if (!Enabled()) ApplyTextColor(kDisabledColor);
    else ApplyTextColor(mHighlight ? kHighlightColor : kLinkColor);
    mBulletColor = mTextColor;
    update();
}

// The caption starts one and a half bullet widths in. For example, a width of 97.5 twips puts the
// caption at 146.25 twips, which is 10 pixels. The bullet box is centred vertically on the
// caption.
void ULink::PlaceBullet() {
    const double width = mBulletRect.width();
    mBulletRect.moveTo(0, (CaptionHeight() - kBulletBoxHeight) / 2 + mCaptionPos.y());
    mCaptionPos.setX(width / 2 + width);
    PlaceCaption();
    mBulletVisible = true;
    update();
}

void ULink::TrackMouse(double xTwips, double yTwips) {
    mInside = InsideSurface(xTwips, yTwips);
    UpdateHover();
}

// A disabled link keeps its grey. The mHover guard means moves within the control repaint only on
// entry. Highlight overrides both the hover and the link colour.
void ULink::UpdateHover() {
    if (!Enabled()) return;
    if (mInside) {
        if (mHover) return;
        mHover = true;
        ApplyTextColor(mHighlight ? kHighlightColor : kHoverColor);
    } else {
        mHover = false;
        ApplyTextColor(mHighlight ? kHighlightColor : kLinkColor);
    }
    mBulletColor = mTextColor;
    update();
}

void ULink::ApplyTextColor(uint32_t color) {
    mTextColor = color;
    QPalette p = mCaption->palette();
    p.setColor(QPalette::WindowText, ToQColor(color, palette()));
    mCaption->setPalette(p);
}

void ULink::PlaceCaption() {
    mCaption->adjustSize();
    mCaption->move(MTwips::ToPixels(mCaptionPos.x()), MTwips::ToPixels(mCaptionPos.y()));
}

// Pixel size hints are turned into twips at 15 per pixel.
double ULink::CaptionWidth() const { return mCaption->sizeHint().width() * kTwips; }
double ULink::CaptionHeight() const { return mCaption->sizeHint().height() * kTwips; }

// The edges are inclusive, so a point on the last pixel row or column still counts as inside.
// Negative coordinates, such as the (-1, -1) that leaveEvent passes, are always outside.
bool ULink::InsideSurface(double x, double y) const {
    return x >= 0 && x <= width() * kTwips && y >= 0 && y <= height() * kTwips;
}

void ULink::paintEvent(QPaintEvent*) {
    if (!mBulletVisible) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(mBulletColor, palette()));
    // The largest circle that fits the bullet's box.
    const double d = std::min(mBulletRect.width(), mBulletRect.height()) / kTwips;
    const QPointF centre = mBulletRect.center() / kTwips;
    painter.drawEllipse(centre, d / 2, d / 2);
}

// A left press arms a Click; a right press disarms it and drops the inside flag.
void ULink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mPressed = true;
    } else if (event->button() == Qt::RightButton) {
        mPressed = false;
        mInside = false;
    }
}

void ULink::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is no new press: its release raises
    // no Click. Only the surface beside the caption answers it.
    if (event->button() == Qt::LeftButton && !mCaption->geometry().contains(event->position().toPoint())) {
        base::ShowErrors("ULink::UserControl_DblClick", [&] { emit DblClick(); });
    }
}

void ULink::mouseReleaseEvent(QMouseEvent* event) { HandleRelease(event->position(), event->button()); }

// A press that is dragged out and released outside the control raises no Click. After a Click the
// host may have hidden the link, and then every flag is cleared and the plain colour is restored.
void ULink::HandleRelease(const QPointF& pixel, Qt::MouseButton) {
    const double x = pixel.x() * kTwips, y = pixel.y() * kTwips;
    if (mPressed && InsideSurface(x, y)) {
        base::ShowErrors("ULink::UserControl_Click", [&] { emit Click(); });
        if (!isVisible()) {
            // The host hid the link: let go of the hover look.
            mPressed = mHover = mInside = false;
            UpdateHover();
            return;
        }
    }
    // Clearing mHover before re-tracking makes TrackMouse reapply the hover colour if the pointer
    // is still inside.
    mPressed = mHover = false;
    TrackMouse(x, y);
}

void ULink::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    // While the button is held only moves over the caption are tracked.
    if (!mPressed || mCaption->geometry().contains(p.toPoint())) TrackMouse(p.x() * kTwips, p.y() * kTwips);
}

// While a button is held the hover look stays; once released, (-1, -1) counts as outside and
// restores the plain colour.
void ULink::leaveEvent(QEvent*) {
    if (!mPressed) TrackMouse(-1, -1);
}
