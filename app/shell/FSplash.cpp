/*
 * Implements the splash window. The constructor makes it delete itself when closed and connects
 * its timer to TimerTick through the error wrapper. Load centres the window, shows it, starts the
 * timer and installs an application-wide event filter. The filter closes the splash on a mouse
 * press on any widget and hands key events aimed at the splash to the menu key handlers.
 * mFiltering records whether the filter is still installed, so that the filter and the destructor
 * each remove it at most once.
 */
#include "FSplash.h"

#include "ErrorGuard.h"
#include "KeyCodes.h"
#include "MUtilities.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

FSplash::FSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FSplash"));
    // Because of this, close() in TimerTick also destroys the object, and the destructor then
    // runs.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 240);
    mTimer = new QTimer(this);
    mTimer->setObjectName(QStringLiteral("Timer1"));
    connect(mTimer, &QTimer::timeout, this, base::ShowingErrors("FSplash::Timer1_Timer", [this] { TimerTick(); }));
}

FSplash::~FSplash() {
    // The filter must be removed before the object dies, or the application would go on calling a
    // destroyed filter.
    if (mFiltering) qApp->removeEventFilter(this);
}

void FSplash::SetWaitTime(int32_t ms) { mTimer->setInterval(ms); }

void FSplash::Load() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        // With a 1920x1080 screen at 0,0 the window goes to x = (1920-420)/2 = 750 and y =
        // (1080-240)/2 = 420.
        move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
    }
    show();
    // This paints at once, without waiting for the event loop.
    repaint();
    // This replaces any interval given earlier through SetWaitTime, so a different wait only holds
    // if it is set after Load.
    mTimer->setInterval(8000);
    mTimer->start();
    // A press anywhere in the program closes the splash.
    qApp->installEventFilter(this);
    mFiltering = true;
}

void FSplash::TimerTick() {
    mTimer->stop();
    close();
}

bool FSplash::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched->isWidgetType()) {
                qApp->removeEventFilter(this);
                mFiltering = false;
                // Closing is deferred to the event loop so that the widget is not deleted inside
                // its own filter call; with this as context, the call is dropped if the splash is
                // already gone.
                QTimer::singleShot(0, this, [this] { TimerTick(); });
                return true;  // the press only closes the splash
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Only keys sent to the splash itself are taken; keys for other widgets pass on.
            if (watched == this) {
                auto* ke = static_cast<QKeyEvent*>(event);
                int16_t code = KeyCodes::VbKeyCode(ke);
                int16_t shift = KeyCodes::VbShift(ke->modifiers());
                if (event->type() == QEvent::KeyPress) MUtilities::MenuKeyDown(code, shift);
                else MUtilities::MenuKeyUp(code, shift);
                return true;
            }
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x1F, 0x3A, 0x5F));
    g.setColorAt(1, QColor(0x3C, 0x6E, 0x9E));
    p.fillRect(r, g);
    p.setPen(Qt::white);
    QFont big = font();
    big.setPointSize(28);
    big.setBold(true);
    p.setFont(big);
    // The title is centred in the window less its bottom 40 px, and the subtitle is centred in the
    // window less its top 60 px, so the subtitle sits below the title.
    p.drawText(r.adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Tessary"));
    QFont small = font();
    small.setPointSize(10);
    p.setFont(small);
    p.drawText(r.adjusted(0, 60, 0, 0), Qt::AlignCenter, QStringLiteral("Rules from your data"));
    p.setPen(QColor(0x80, 0x80, 0x80));
    // The rectangle is shrunk by 1 px so that the border lies inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}
