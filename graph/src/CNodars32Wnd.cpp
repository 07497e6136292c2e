/*
 * Forwards painting, mouse, key, timer, resize and show events from the scroll area to the owning
 * control, and maps the control's 32-bit scroll extents onto Qt scroll bars. A bar holds its
 * position in units: when a maximum passes kBarLimit, one bar step stands for several pixels, and
 * ScrollPosition multiplies back. SetScrollState raises mSetting around its own range and value
 * changes, so scrollContentsBy does not write them back into the control. Without a control, input
 * does nothing and painting fills white.
 */
#include "CNodars32Wnd.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "CNodars32Ctrl.h"
#include "nodars/Keys.h"

namespace nodars {

namespace {

constexpr int32_t kBarLimit = 32767;

// The handler receives a pointer to the caller's local value, so that value must outlive the
// FireEvent call that uses it.
com::Variant ByRefI2(int16_t* p) {
    com::Variant v;
    v.vt = VT_BYREF | VT_I2;
    v.piVal = p;
    return v;
}

}  // namespace

CNodars32Wnd::CNodars32Wnd(CNodars32Ctrl* control, QWidget* parent)
    : QAbstractScrollArea(parent), mControl(control) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setMouseTracking(true);
    // Qt's backing store already double-buffers; the whole viewport is drawn by us.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void CNodars32Wnd::SetBar(Qt::Orientation bar, int32_t max, int32_t pos) {
    QScrollBar* sb = bar == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    int& unit = bar == Qt::Horizontal ? mHUnit : mVUnit;
    (bar == Qt::Horizontal ? mHMax : mVMax) = max;
    // The unit is max divided by kBarLimit, rounded up: a max of 100000 gives unit 4 and a bar
    // range of 0 to 25000.
    unit = max > kBarLimit ? (max + kBarLimit - 1) / kBarLimit : 1;
    sb->setRange(0, (max + unit - 1) / unit);
    // Page steps move by half the client extent.
    int client = bar == Qt::Horizontal ? width() - 2 : height() - 2;
    sb->setPageStep(std::max(1, client / 2 / unit));
    // Dividing rounds down, so ScrollPosition can return less than pos: a pos of 10 with unit 4
    // comes back as 8.
    sb->setValue(pos / unit);
}

void CNodars32Wnd::SetScrollState(int32_t hMax, int32_t hPos, int32_t vMax, int32_t vPos) {
    mSetting = true;
    SetBar(Qt::Horizontal, hMax, hPos);
    SetBar(Qt::Vertical, vMax, vPos);
    mSetting = false;
}

int32_t CNodars32Wnd::ScrollPosition(Qt::Orientation bar) const {
    const QScrollBar* sb = bar == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    int64_t pos = int64_t(sb->value()) * ScrollUnit(bar);
    // The last bar step times the unit can pass the maximum: max 99999 gives unit 4 and range
    // 25000, which is 100000 pixels, so the result is cut to 99999.
    return int32_t(std::min<int64_t>(pos, ScrollMaximum(bar)));
}

int32_t CNodars32Wnd::ScrollMaximum(Qt::Orientation bar) const {
    return bar == Qt::Horizontal ? mHMax : mVMax;
}

// The contents move with the bars; only the uncovered strip is painted anew.
void CNodars32Wnd::scrollContentsBy(int dx, int dy) {
    // Changes made by SetScrollState are ignored here, so the control's scroll fields are not
    // overwritten while it sets them.
    if (mSetting || !mControl) return;
    const int32_t h = ScrollPosition(Qt::Horizontal), v = ScrollPosition(Qt::Vertical);
    const int32_t oldH = mControl->mHScroll, oldV = mControl->mVScroll;
    mControl->mHScroll = h;
    mControl->mVScroll = v;
    // dx and dy are in bar units, not pixels, so the shift is taken from the old and new pixel
    // positions instead.
    if (h != oldH || v != oldV) viewport()->scroll(oldH - h, oldV - v);
    (void)dx;
    (void)dy;
}

void CNodars32Wnd::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!mControl) {
        painter.fillRect(event->rect(), Qt::white);
        return;
    }
    mControl->OnDraw(painter, viewport()->rect(), event->rect());
}

namespace {

int ButtonCode(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 2;
    default: return -1;  // the middle button is not handled
    }
}

}  // namespace

void CNodars32Wnd::mousePressEvent(QMouseEvent* event) {
    const int b = ButtonCode(event->button());
    if (mControl && b >= 0) mControl->OnButtonDown(b, ShiftBits(event->modifiers()), event->position().toPoint());
}

void CNodars32Wnd::mouseReleaseEvent(QMouseEvent* event) {
    const int b = ButtonCode(event->button());
    if (mControl && b >= 0) mControl->OnButtonUp(b, event->position().toPoint());
}

void CNodars32Wnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const int b = ButtonCode(event->button());
    if (mControl && b >= 0) mControl->OnDoubleClick(b, ShiftBits(event->modifiers()), event->position().toPoint());
}

void CNodars32Wnd::mouseMoveEvent(QMouseEvent* event) {
    if (mControl) mControl->OnMouseMove(event->position().toPoint(), false);
}

// Runs every 50 ms, calling OnMouseTimer on each tick until StopMouseTimer is called.
void CNodars32Wnd::StartMouseTimer() { mMouseTimer.start(50, this); }

void CNodars32Wnd::StopMouseTimer() { mMouseTimer.stop(); }

void CNodars32Wnd::timerEvent(QTimerEvent* event) {
    if (event->timerId() == mMouseTimer.timerId()) {
        if (mControl) mControl->OnMouseTimer();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void CNodars32Wnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (mControl) mControl->OnSize();
}

void CNodars32Wnd::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Only shows made by the program reach the control; shows reported by the window system do
    // not.
    if (mControl && !event->spontaneous()) mControl->OnShowWindow();
}

void CNodars32Wnd::keyPressEvent(QKeyEvent* event) {
    if (!mControl) return;
    int16_t code = VirtualKey(event->key());
    int16_t shift = ShiftBits(event->modifiers());
    mControl->FireEvent(eventKeyDown, {ByRefI2(&code), com::Variant::I2(shift)});
    QString text = event->text();
    // Only characters below 256 raise KeyPress; other text raises KeyDown alone.
    if (!text.isEmpty() && text.at(0).unicode() < 256 && mControl) {
        int16_t ascii = int16_t(text.at(0).unicode());
        mControl->FireEvent(eventKeyPress, {ByRefI2(&ascii)});
    }
}

void CNodars32Wnd::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeated releases are skipped, so a held key gives one KeyUp.
    if (!mControl || event->isAutoRepeat()) return;
    int16_t code = VirtualKey(event->key());
    int16_t shift = ShiftBits(event->modifiers());
    mControl->FireEvent(eventKeyUp, {ByRefI2(&code), com::Variant::I2(shift)});
}

}  // namespace nodars
