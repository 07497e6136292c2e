/*
 * Builds the chart legend from twip-placed labels, three colour-mode radio buttons in one button
 * group and a contrast slider, then keeps them in step. Host setters change the widgets while
 * mUpdating is set, so idToggled and valueChanged still reach OptionSelected and SliderMoved, but
 * these raise no ColorChange. A ColorChange comes from a user's click, drag or click on a mode
 * caption. The slider and its caption are enabled only while quantity or confidence colouring is
 * chosen. Contrast is reported as 100 less the slider position.
 */
#include "UChartReport.h"
#include "MCaptionFit.h"

#include "AppErrors.h"
#include "ErrorGuard.h"
#include "MTwips.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

QFont Arial(double points) {
    QFont font("Arial");
    font.setPointSizeF(points);
    return font;
}

// Caption colours of the three modes; the figures beside Quantity and Confidence use the same blue
// and red.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kPurple(192, 0, 192);

// Creates a named child label at a pixel rectangle in an Arial face of the given size. The
// default, invalid colour keeps the palette's text colour. Right-aligned labels keep their design
// width, while the others are passed to MCaptionFit::Fit.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place, double points,
                  const QColor& color = QColor(), bool right = false, const QString& tip = QString()) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setFont(Arial(points));
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    if (right) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A caption is never cut where the face is wider than the design's.
    else MCaptionFit::Fit(label);
    label->setToolTip(tip);
    return label;
}

}  // namespace

// Every place is given in design twips and turned into pixels at 15 per pixel. For example, the
// frame at (30, 0, 2385, 1620) lands at 2, 0 and measures 159 by 108 pixels inside a control of
// 163 by 110.
UChartReport::UChartReport(QWidget* parent) : QWidget(parent), mOptions(new QButtonGroup(this)) {
    auto* frame = new QGroupBox("Chart Control", this);
    frame->setObjectName("fraTree");
    frame->setGeometry(MTwips::Place(30, 0, 2385, 1620));
    resize(MTwips::Place(0, 0, 2445, 1650).size());

    MakeLabel(frame, "Label2_0", "Color By", MTwips::Place(120, 240, 555, 180), 6.75);
    MakeLabel(frame, "Label2_3", "Total", MTwips::Place(1185, 240, 300, 180), 6.75);
    MakeLabel(frame, "Label2_4", "Local", MTwips::Place(1845, 240, 330, 180), 6.75);

    static const char* kOptionTips[3] = {"Color chart for quantity", "Color chart for confidence",
                                         "Color chart for class"};
    static const int kOptionTops[3] = {450, 705, 960};
    // Each button's group id equals the mode number that ColorItems and SetColorItems use, so the
    // id from idToggled can index mOption directly.
    for (int i = 0; i < 3; ++i) {
        mOption[i] = new QRadioButton(frame);
        mOption[i]->setObjectName(QString("optColor%1").arg(i));
        mOption[i]->setGeometry(MTwips::Place(75, kOptionTops[i], 195, 210));
        mOption[i]->setToolTip(kOptionTips[i]);
        mOptions->addButton(mOption[i], i);
    }
    mModeCaption[0] = MakeLabel(frame, "lblQuantity", "Quantity", MTwips::Place(285, 465, 540, 180), 6.75, kBlue, false,
                                "Quantity is the number of training items at the node");
    mModeCaption[1] = MakeLabel(frame, "lblConfidence", "Confidence", MTwips::Place(285, 705, 720, 180), 6.75, kRed, false,
                                "Confidence of predictions");
    mModeCaption[2] = MakeLabel(frame, "lblClasses", "Classes", MTwips::Place(285, 960, 510, 180), 6.75, kPurple, false,
                                "Each class is a unique color");
    // The captions are plain labels, so this filter is what lets a click on a caption choose its
    // option.
    for (QLabel* caption : mModeCaption) caption->installEventFilter(this);

    mTotalItems = MakeLabel(frame, "lblTotalItems", "0", MTwips::Place(615, 450, 870, 195), 8.25, kBlue, true,
                            "Total quantity for the tree");
    mLocalItems = MakeLabel(frame, "lblLocalItems", "-", MTwips::Place(1425, 450, 750, 195), 8.25, kBlue, true,
                            "Quantity at a node");
    mTotalConf = MakeLabel(frame, "lblTotalConf", "0", MTwips::Place(975, 690, 510, 195), 8.25, kRed, true,
                           "Total confidence for the tree");
    MakeLabel(frame, "lblPct2", "%", MTwips::Place(1485, 705, 120, 195), 8.25);
    // Starts empty, with "-" beside it, which is the same look SetLocalValues gives when no node
    // is shown.
    mLocalConf = MakeLabel(frame, "lblLocalConf", "", MTwips::Place(1605, 690, 405, 195), 8.25, kRed, true);
    mLocalPct = MakeLabel(frame, "lblPct3", "-", MTwips::Place(2025, 690, 150, 210), 8.25, QColor(), true,
                          "Confidence at a node");
    mContrastCaption = MakeLabel(frame, "lblContrast", "Color Contrast", MTwips::Place(1065, 1140, 1095, 195), 6.75,
                                 QColor(), true);

    mSlider = new QSlider(Qt::Horizontal, frame);
    mSlider->setObjectName("sldContrast");
    mSlider->setGeometry(MTwips::Place(165, 1275, 2085, 300));
    // Range 0..100 with the thumb at 50, so Contrast starts at 50.
    mSlider->setRange(0, 100);
    mSlider->setSingleStep(1);
    mSlider->setPageStep(5);
    mSlider->setValue(50);
    mSlider->setToolTip("Contrast for the tree");

    // Design state: Classes chosen, so the contrast is not offered.
    mOption[2]->setChecked(true);
    SetContrastEnabled(false);

    // idToggled fires for the button losing its check as well as the one gaining it; only the
    // gaining one is passed on, so each choice runs OptionSelected once.
    connect(mOptions, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) OptionSelected(id);
    });
    connect(mSlider, &QSlider::valueChanged, this, &UChartReport::SliderMoved);
}

void UChartReport::SetLocalValues(int32_t items, int16_t confidence) {
    if (items >= 0) {
        mLocalItems->setText(QString::number(items));
        mLocalConf->setText(QString::number(confidence));
        // The percent sign has its own label, so it shows "%" only beside a node's figures and "-"
        // otherwise.
        mLocalPct->setText("%");
    } else {
        mLocalItems->setText("-");
        mLocalConf->setText("");
        mLocalPct->setText("-");
    }
}

void UChartReport::SetTotalValues(int32_t items, int16_t confidence) {
    mTotalItems->setText(QString::number(items));
    mTotalConf->setText(QString::number(confidence));
}

// Reads the mode back from the checked button; with neither of the first two checked it reports 2.
int16_t UChartReport::ColorItems() const {
    if (mOption[0]->isChecked()) return 0;
    if (mOption[1]->isChecked()) return 1;
    return 2;
}

void UChartReport::SetColorItems(int16_t mode) {
    // A mode outside 0..2 calls app::RaiseError(380). For example, SetColorItems(1) checks
    // Confidence, and the resulting toggle runs OptionSelected(1) with mUpdating set, which
    // enables the contrast but raises no ColorChange.
    if (mode < 0 || mode > 2) app::RaiseError(380);  // no option for it
    mUpdating = true;
    mOption[mode]->setChecked(true);
    mUpdating = false;
    // The mode alone decides, whether or not the choice is offered.
    SetContrastEnabled(mode != 2);
}

// The slider runs the other way from the contrast: a slider value of 30 reports a contrast of 70.
int16_t UChartReport::Contrast() const { return int16_t(100 - mSlider->value()); }

void UChartReport::SetContrast(int16_t contrast) {
    if (contrast < 0 || contrast > 100) app::RaiseError(380);
    mUpdating = true;
    // SetContrast(70) puts the slider at 30. Its valueChanged reaches SliderMoved, which returns
    // at once because mUpdating is set.
    mSlider->setValue(100 - contrast);
    mUpdating = false;
}

// The legend's own switch, whatever its host's.
bool UChartReport::ColorEnabled() const { return mOption[0]->isEnabledTo(this); }

// Contrast is offered only when the options are enabled and Classes is not the checked mode.
void UChartReport::SetColorEnabled(bool enabled) {
    for (QRadioButton* option : mOption) option->setEnabled(enabled);
    SetContrastEnabled(enabled && !mOption[2]->isChecked());
}

// Runs for both user and programmatic checks. The contrast state always follows the mode, but only
// a user's check emits, and it carries the current Contrast.
void UChartReport::OptionSelected(int index) {
    SetContrastEnabled(index != 2);
    if (!mUpdating && mOption[index]->isChecked()) emit ColorChange(int16_t(index), Contrast());
}

// The position is already the new value. In Classes mode a move raises nothing, because contrast
// has no part in class colouring.
void UChartReport::SliderMoved(int position) {
    if (mUpdating) return;
    const int16_t mode = ColorItems();
    if (mode == 2) return;
    emit ColorChange(mode, int16_t(100 - position));
}

void UChartReport::SetContrastEnabled(bool enabled) {
    mSlider->setEnabled(enabled);
    QPalette p = mContrastCaption->palette();
    // When disabled, the caption takes the legend's own disabled text colour, so it greys out
    // together with the slider.
    p.setColor(QPalette::WindowText, enabled ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::WindowText));
    mContrastCaption->setPalette(p);
}

// A release over one of the three mode captions is consumed. If ColorEnabled holds, the matching
// option is checked through the group, and because mUpdating is clear this raises ColorChange as a
// user choice would.
bool UChartReport::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 3; ++i) {
            if (watched != mModeCaption[i]) continue;
            base::ShowErrors("UChartReport::lblMode_Click", [&] {
                if (ColorEnabled()) mOption[i]->setChecked(true);
            });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
