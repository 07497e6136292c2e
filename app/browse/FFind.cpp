/*
 * Builds the find dialog by hand at positions given in twips, then runs its logic. Any text in the
 * combo enables Find Next, and any of *?[]!# in it disables Match Case. Each Find Next moves the
 * text to the front of a ten-entry history, refills the combo through Form_Activate, and emits
 * FindNextRequested with the text, the case flag and the direction. The dialog is centred once, on
 * its first show, and key presses are offered to MGridKeys first.
 */
#include "FFind.h"
#include "MCaptionFit.h"
#include "ErrorGuard.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "IShell.h"
#include "MGridKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Each figure is divided by 15 with integer division: (60, 165, 615, 255) gives (4, 11, 41, 17).
QRect Twips(int left, int top, int width, int height) { return QRect(left / 15, top / 15, width / 15, height / 15); }

}  // namespace

FFind::FFind(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FFind"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    // Gives a fixed size of 347 by 89 pixels.
    setFixedSize(5205 / 15, 1335 / 15);
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(Twips(60, 165, 615, 255));
    cmbFind = new QComboBox(this);
    cmbFind->setObjectName(QStringLiteral("cmbFind"));
    cmbFind->setEditable(true);
    // The combo never adds entries itself; AddToFindHist keeps the list.
    cmbFind->setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: a prefix of a longer history entry stays as typed.
    cmbFind->setCompleter(nullptr);
    cmbFind->setGeometry(Twips(480, 120, 3015, 315));
    chkMatchCase = new QCheckBox(QStringLiteral("Match Case"), this);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    chkMatchCase->setGeometry(Twips(480, 840, 1215, 255));
    auto* frame = new QGroupBox(QStringLiteral("Direction"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(Twips(2160, 480, 1335, 795));
    optDirection[0] = new QRadioButton(QStringLiteral("Up"), frame);
    optDirection[0]->setGeometry(Twips(240, 210, 855, 255));
    optDirection[1] = new QRadioButton(QStringLiteral("Down"), frame);
    optDirection[1]->setGeometry(Twips(240, 480, 855, 255));
    // Down starts checked, matching mDirDown's start value.
    optDirection[1]->setChecked(true);
    cmdFindNext = new QPushButton(QStringLiteral("Find &Next"), this);
    cmdFindNext->setObjectName(QStringLiteral("cmdFindNext"));
    cmdFindNext->setGeometry(Twips(3720, 120, 1335, 375));
    cmdFindNext->setDefault(true);
    // Stays disabled until text is typed.
    cmdFindNext->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("Close"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Twips(3720, 600, 1335, 375));
    setTabOrder(cmbFind, cmdFindNext);
    setTabOrder(cmdFindNext, cmdCancel);
    setTabOrder(cmdCancel, optDirection[0]);
    setTabOrder(optDirection[0], optDirection[1]);
    setTabOrder(optDirection[1], chkMatchCase);
    // Run after every widget exists, so that all captions are fitted.
    MCaptionFit::FitAll(this);

    connect(cmbFind, &QComboBox::editTextChanged, this, [this] { cmbFind_Change(); });
    // Picking a history entry runs the same checks as typing.
    connect(cmbFind, &QComboBox::activated, this, [this] { cmbFind_Change(); });
    for (QRadioButton* opt : optDirection)
        connect(opt, &QRadioButton::clicked, this, [this] { mDirDown = optDirection[1]->isChecked(); });
    connect(cmdFindNext, &QPushButton::clicked, this, [this] { cmdFindNext_Click(); });
    // Close only hides the dialog, so the history and position stay for the next show.
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::hide);
}

void FFind::showEvent(QShowEvent* e) {
    // Only the first show centres the dialog; later shows keep where it was moved.
    if (!mPlaced) {
        // Centred over the main window (or the owner when there is none).
        mPlaced = true;
        base::IShell* shell = app::Globals().Find<base::IShell>();
        QWidget* main = shell ? shell->MainWidget() : nullptr;
        if (!main && parentWidget()) main = parentWidget()->window();
        if (main) {
            const QRect g = main->frameGeometry();
            // A main frame at (100, 50) that is 800 by 600 puts a 347 by 89 dialog at (326, 305).
            move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
        }
    }
    QDialog::showEvent(e);
}

bool FFind::event(QEvent* e) {
    // Each activation reloads the combo from the history.
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QDialog::event(e);
}

void FFind::cmbFind_Change() {
    base::ShowErrors("FFind::cmbFind_Change", [&] {
        const QString text = cmbFind->currentText();
        cmdFindNext->setEnabled(!text.isEmpty());
        bool wild = false;
        for (QChar c : text)
            if (QStringLiteral("*?[]!#").contains(c)) wild = true;
        chkMatchCase->setEnabled(!wild);
    });
}

void FFind::Form_Activate() {
    if (!base::ShowErrors("FFind::Form_Activate", [&] {
        // Blocked so that clearing and refilling do not run cmbFind_Change part-way; it runs once
        // below.
        const QSignalBlocker block(cmbFind);
        cmbFind->clear();
        for (const QString& h : mFindHist) {
            // The history fills from the front, so the first empty entry ends it.
            if (h.isEmpty()) break;
            cmbFind->addItem(h);
        }
        if (cmbFind->count() > 0) {
            cmbFind->setCurrentIndex(0);
            cmbFind->setEditText(cmbFind->itemText(0));
            // Selected whole, so that what is typed next replaces it.
            cmbFind->lineEdit()->selectAll();
        }
    })) {
        // When the refill failed, the checks, focus and Activate signal are skipped.
        return;
    }
    cmbFind_Change();
    mDirDown = optDirection[1]->isChecked();
    // Focus is taken only when the dialog is on screen.
    if (isVisible() && !isMinimized()) cmbFind->setFocus();
    emit Activate();
}

void FFind::AddToFindHist(const QString& text) {
    base::ShowErrors("FFind::AddToFindHist", [&] {
        if (text.isEmpty()) return;
        // Starts at the last slot, so an unknown text shifts every entry down and drops the tenth.
        int p = 9;
        for (int i = 0; i < 10; ++i)
            if (mFindHist[size_t(i)].compare(text, Qt::CaseInsensitive) == 0) {
                p = i;
                break;
            }
        // A match found case-insensitively moves to the front with the new casing: adding "B" to
        // [a, b, c] gives [B, a, c].
        for (int i = p; i > 0; --i) mFindHist[size_t(i)] = mFindHist[size_t(i - 1)];
        mFindHist[0] = text;
    });
}

void FFind::cmdFindNext_Click() {
    // Find Next ignores failures.
    base::RecordErrors("FFind::cmdFindNext_Click", [&] {
        const QString typed = cmbFind->currentText();
        AddToFindHist(typed);
        // Refills the combo so the text just added sits at index 0 and the combo shows it.
        Form_Activate();
        const bool matchCase = chkMatchCase->isChecked();
        // Emits the combo's text after the refill.
        emit FindNextRequested(cmbFind->currentText(), matchCase, mDirDown);
    });
}

void FFind::FindNext() {
    // Called from outside, it does nothing while the button is disabled.
    if (cmdFindNext->isEnabled()) cmdFindNext_Click();
}

void FFind::keyPressEvent(QKeyEvent* e) {
    const int16_t code = MGridKeys::ForwardDown(*e);
    // A forwarded key code of 114 runs Find Next the way the button does, if the button is
    // enabled.
    if (code == 114) {
        if (cmdFindNext->isEnabled()) cmdFindNext_Click();
        return;
    }
    if (code == 0 && MGridKeys::KeyCode(*e) != 0) return;  // the menu bar used it
    QDialog::keyPressEvent(e);
}

void FFind::keyReleaseEvent(QKeyEvent* e) {
    // Releases are forwarded as well, so MGridKeys sees each press paired with its release.
    MGridKeys::ForwardUp(*e);
    QDialog::keyReleaseEvent(e);
}
