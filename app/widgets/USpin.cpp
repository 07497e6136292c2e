/*
 * Turns presses, held presses and keys on an arrow pair into Change signals, with the lower half
 * of the widget meaning down. A press, or the second press of a double click, records the
 * direction, raises one Change and starts the timer at the first delay. Each timeout raises one
 * more Change and switches the timer to the repeat rate, and a release stops it and restores the
 * first delay. Focus only shows or hides a dotted outline.
 */
#include "USpin.h"

#include "ErrorGuard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

USpin::USpin(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("USpin"));
    setFocusPolicy(Qt::StrongFocus);
    resize(14, 31);  // 210 x 465 twips
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(kFirstDelayMs);
    connect(&mTimer, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

// Each signal is sent on its own, so PageUp and PageDown give five steps as five separate Change
// signals.
void USpin::Raise(int times) {
    base::ShowErrors("USpin::Change", [&] {
        for (int i = 0; i < times; ++i) emit Change(mDown);
    });
}

void USpin::Timer1_Timer() {
    Raise();
    // Changing the interval of a running timer restarts it at the new rate, so every repeat after
    // the first comes kRepeatMs apart.
    mTimer.setInterval(kRepeatMs);
}

void USpin::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    mDown = DownAt(e->position().toPoint());
    // Qt keeps the mouse with this widget until the release (the capture).
    mTimer.setInterval(kFirstDelayMs);
    mTimer.start();
    Raise();
}

void USpin::mouseReleaseEvent(QMouseEvent*) {
    mTimer.stop();
    mTimer.setInterval(kFirstDelayMs);
}

void USpin::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click steps once more and may repeat.
    mDown = DownAt(e->position().toPoint());
    Raise();
    mTimer.setInterval(kFirstDelayMs);
    mTimer.start();
}

void USpin::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    // The keys set the direction themselves, and mDown keeps it until the next press or key.
    case Qt::Key_Up: mDown = false; Raise(); break;
    case Qt::Key_Down: mDown = true; Raise(); break;
    case Qt::Key_PageUp: mDown = false; Raise(5); break;
    case Qt::Key_PageDown: mDown = true; Raise(5); break;
    default: QWidget::keyPressEvent(e); return;
    }
}

void USpin::focusInEvent(QFocusEvent*) {
    mOutline = true;
    update();
}

void USpin::focusOutEvent(QFocusEvent*) {
    mOutline = false;
    update();
}

void USpin::paintEvent(QPaintEvent*) {
    base::RecordErrors("USpin::paintEvent", [&] {
        QPainter p(this);
        p.fillRect(rect(), QColor(192, 192, 192));
        p.setRenderHint(QPainter::Antialiasing);
        // Each triangle fills half the height, inset by a 3 px margin.
        const qreal w = width(), h = height() / 2.0;
        auto triangle = [&](qreal top, bool down) {
            const qreal m = 3, cx = w / 2;
            QPainterPath path;
            if (down) {
                path.moveTo(m, top + m);
                path.lineTo(w - m, top + m);
                path.lineTo(cx, top + h - m);
            } else {
                path.moveTo(cx, top + m);
                path.lineTo(w - m, top + h - m);
                path.lineTo(m, top + h - m);
            }
            path.closeSubpath();
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(0, 0, 255));
            p.drawPath(path);
        };
        triangle(0, false);
        triangle(h, true);
        if (mOutline) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawRect(rect().adjusted(0, 2, -1, -4));
        }
    });
}
