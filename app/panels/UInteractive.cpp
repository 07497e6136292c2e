/*
 * Shows one editable row per input field and the class the rule tree predicts for those values.
 * Initialize picks the Numeric and Text fields of the data definition as rows, and the first
 * Output field as the target. It reuses or creates a name label, a spin box or combo box, and a
 * range label for each row, placing them in three grey panes inside a clipping frame. SetRow loads
 * one record into the editors and predicts at once; later edits restart a timer whose timeout
 * calls Predict, which turns the editors into a variant row for the engine. Column dividers are
 * kept in twips; resizing and header drags move them, and SizeColumns lays the panes out from
 * them.
 */
#include "UInteractive.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "AppServices.h"
#include "CClassNames.h"
#include "CDataDef.h"
#include "CKeyField.h"
#include "CProject.h"
#include "CTRX.h"
#include "MFormat.h"
#include "ErrorGuard.h"
#include "MdbUtils.h"
#include "UTextSpin.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

// All layout arithmetic in twips is turned into pixels at 15 twips each, e.g. 810 twips is 54 px.
constexpr int kTpp = 15;  // twips per pixel
// Narrowest a column may become, in twips, while a divider is dragged or the view is resized.
constexpr int kMinColumn = 810;
// While dragged, the second divider must stay more than 600 twips (40 px) left of the scroll bar.
constexpr int kScrollRoom = 600;

// Rounds to the nearest pixel, e.g. Px(50) = 3 and Px(180) = 12.
int Px(double twips) { return int(std::nearbyint(twips / kTpp)); }
int Round(double v) { return int(std::nearbyint(v)); }

// Only a text value that is "?" after trimming counts as missing; a variant of any other type
// never does.
bool IsMissingText(const VARIANT& v) {
    if (v.vt != VT_BSTR) return false;
    return QString::fromStdString(dao::VarToString(v)).trimmed() == QLatin1String("?");
}

}  // namespace

// Builds the fixed widgets, creates element 0 of each row control, sets the dividers at thirds and
// wires the timer, scroll bar and focus tracking.
UInteractive::UInteractive(QWidget* parent) : base::IInteractivePanel(parent) {
    setObjectName(QStringLiteral("UInteractive"));
    setMouseTracking(true);
    resize(424, 356);  // 6360 x 5340 twips

    QFont big = font();
    big.setPointSizeF(9.75);
    big.setBold(true);
    mPredictionFrame = new QGroupBox(tr(" Prediction "), this);
    mPredictionFrame->setGeometry(16, 8, 241, 41);
    mPrediction = new QLabel(mPredictionFrame);
    mPrediction->setObjectName(QStringLiteral("lblPrediction"));
    mPrediction->setFont(big);
    mConfFrame = new QGroupBox(tr(" Confidence Factor "), this);
    // Wide enough for its caption in whatever font the desktop gives.
    mConfFrame->setGeometry(288, 8, std::max(113, mConfFrame->minimumSizeHint().width()), 41);
    mConf = new QLabel(mConfFrame);
    mConf->setObjectName(QStringLiteral("lblConf"));
    mConf->setFont(big);
    // Each label fills its frame less a 12-pixel margin, so the confidence label follows the
    // widened frame above.
    for (QGroupBox* box : {mPredictionFrame, mConfFrame}) {
        auto* label = box == mPredictionFrame ? mPrediction : mConf;
        label->setGeometry(8, 16, box->width() - 12, 22);
    }

    const QColor grey(192, 192, 192);
    // Makes a child that paints its own grey background; the three row panes are children of
    // mFrame, so the frame clips them and scrolling only moves them.
    auto pane = [&](QWidget* parentWidget, const char* name) {
        auto* w = new QWidget(parentWidget);
        w->setObjectName(QLatin1String(name));
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, grey);
        w->setPalette(p);
        return w;
    };
    mFrame = pane(this, "picFrame");
    mFrame->setGeometry(8, 76, 370, 270);
    mPaneName = pane(mFrame, "picFieldName");
    mPaneValue = pane(mFrame, "picValue");
    mPaneRange = pane(mFrame, "picRange");
    mScroll = new QScrollBar(Qt::Vertical, this);
    mScroll->setObjectName(QStringLiteral("vsbMain"));
    mScroll->setGeometry(387, 76, 17, 270);
    mScroll->setEnabled(false);
    // A grey bar Px(50) = 3 px wide, shown only while a divider is dragged, to mark where it will
    // fall.
    mShadow = new QWidget(this);
    mShadow->setObjectName(QStringLiteral("picShadow"));
    mShadow->setAutoFillBackground(true);
    QPalette sp = mShadow->palette();
    sp.setColor(QPalette::Window, QColor(128, 128, 128));
    mShadow->setPalette(sp);
    mShadow->resize(Px(50), 10);
    mShadow->hide();

    // Element 0 of every row control exists from the start.
    NameLabel(0)->hide();
    RangeLabel(0)->hide();
    // Initialize takes the height of this first spin box as the height of every row.
    Spin(0)->hide();
    List(0)->hide();

    // Frame width plus its left offset, less the scroll bar, in twips: (370 + 8 − 17) × 15 = 5415,
    // so the dividers start at 1805 and 3610.
    const int usable = mFrame->width() * kTpp + mFrame->x() * kTpp - mScroll->width() * kTpp;
    mDivider1 = Round(usable / 3.0);
    mDivider2 = Round(2.0 * usable / 3.0);
    // Also records mPanesFrameWidth, which resizeEvent compares the new frame width against.
    SizeColumns();

    mTimer.setParent(this);
    mTimer.setObjectName(QStringLiteral("tmrFirePredict"));
    // Each edit restarts this interval and the timeout stops it, so one prediction fires 200 ms
    // after the last edit of a burst.
    mTimer.setInterval(200);
    connect(&mTimer, &QTimer::timeout, this, [this] {
        base::ShowErrors("UInteractive::tmrFirePredict_Timer", [&] {
            mTimer.stop();
            Predict();
        });
    });
    // The value counts whole rows: at value 3 with 24-px rows each pane moves to y = −72.
    connect(mScroll, &QScrollBar::valueChanged, this, [this](int value) {
        for (QWidget* p : {mPaneName, mPaneValue, mPaneRange}) p->move(p->x(), -value * mRowHeight);
    });
    // An editor reached with Tab may lie outside the frame: its row scrolls into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only focus moving to a widget inside the value pane is acted on.
        if (now && mPaneValue->isAncestorOf(now))
            base::ShowErrors("UInteractive::Editor_GotFocus", [&] { ShowRowOf(now); });
    });
}

// Finds the editor's row from its y in the value pane. With a 270-px frame and 24-px rows, 11 rows
// show whole; focusing row 14 while at 0 sets the value to 4, showing rows 4 to 14.
void UInteractive::ShowRowOf(QWidget* editor) {
    // No rows built yet, or the scroll bar is off because every row fits.
    if (mRowHeight <= 0 || !mScroll->isEnabled()) return;
    const int row = editor->mapTo(mPaneValue, QPoint(0, 0)).y() / mRowHeight;
    const int whole = std::max(1, mFrame->height() / mRowHeight);
    const int first = mScroll->value();
    if (row < first) mScroll->setValue(row);
    else if (row >= first + whole) mScroll->setValue(row - whole + 1);
}

// A pending prediction is cancelled first.
UInteractive::~UInteractive() { mTimer.stop(); }

// ---------------------------------------------------------------- row controls

QLabel* UInteractive::NameLabel(int row) {
    // Creates every missing label up to the asked row, so indexes match rows; labels are never
    // deleted, only hidden and reused.
    while (mNames.size() <= row) {
        auto* label = new QLabel(mPaneName);
        label->setObjectName(QStringLiteral("lblFieldName"));
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mNames << label;
    }
    return mNames[row];
}

QLabel* UInteractive::RangeLabel(int row) {
    while (mRanges.size() <= row) {
        auto* label = new QLabel(mPaneRange);
        label->setObjectName(QStringLiteral("lblRange"));
        mRanges << label;
    }
    return mRanges[row];
}

// Indexed by the count of numeric rows, not by row. Each new spin box restarts the prediction
// timer on every change.
UTextSpin* UInteractive::Spin(int index) {
    while (mSpins.size() <= index) {
        auto* spin = new UTextSpin(mPaneValue);
        spin->setObjectName(QStringLiteral("utsValue"));
        spin->move(1, 0);
        connect(spin, &UTextSpin::Change, this, [this] { RestartTimer(); });
        mSpins << spin;
    }
    return mSpins[index];
}

// Indexed by the count of text rows. Changes made by Initialize and SetRow also restart the timer.
QComboBox* UInteractive::List(int index) {
    while (mLists.size() <= index) {
        auto* list = new QComboBox(mPaneValue);
        list->setObjectName(QStringLiteral("cmbValue"));
        list->move(1, 0);
        connect(list, &QComboBox::currentIndexChanged, this, [this] { RestartTimer(); });
        mLists << list;
    }
    return mLists[index];
}

// Stopping first makes the 200 ms count again from now.
void UInteractive::RestartTimer() {
    mTimer.stop();
    mTimer.start();
}

// ---------------------------------------------------------------- building the rows

UInteractive::SpinSetup UInteractive::ChooseSpin(int16_t type, double min, double max) {
    // Currency keeps 2 places, with whole steps from a range of 10 up. Integer types take whole
    // steps. Date types take whole steps above a range of 5, otherwise 1/1440.
    const double range = max - min;
    if (type == dao::dbCurrency) return {2, range >= 10 ? 1.0 : 0.01};
    if (MdbUtils::IsIntegerType(type)) return {0, 1.0};
    if (MdbUtils::IsDateType(type)) return {0, range > 5 ? 1.0 : 1.0 / 24 / 60};
    // A field whose values are all equal has no range to take a logarithm of.
    if (!(range > 0)) return {2, 0.01};
    // Values at both ends of a double's range: whole steps, as for any wide range.
    if (!std::isfinite(range)) return {0, 1.0};
    // Two places below the range's leading digit: range 0.5 gives 3 places and step 0.001, range
    // 50 gives 1 place and 0.1. The 0.000001 keeps an exact power of ten such as 1000 from
    // flooring one lower.
    int places = 2 - int(std::floor(std::log(range) / std::log(10.0) + 0.000001));
    // A range of 100 or more always gets whole steps.
    if (places < 1) places = 0;
    return {int16_t(places), std::pow(10.0, -places)};
}

// s indexes the spin boxes and r the rows; the bounds come from the row's field in the data
// definition.
void UInteractive::SetupSpin(int s, int r) {
    const int16_t f = mFieldIndex[size_t(r)];
    const double min = mDDO->FieldMin(f), max = mDDO->FieldMax(f);
    UTextSpin* spin = Spin(s);
    spin->SetMin(min);
    spin->SetMax(max);
    const SpinSetup setup = ChooseSpin(mDDO->FieldType(f), min, max);
    spin->SetDecimalPlaces(setup.places);
    spin->SetSmallChange(setup.step);
}

// Stops the timer and takes the new references, then hides and resets every existing row control
// before rebuilding the rows in field order.
void UInteractive::Initialize(std::shared_ptr<CProject> project, std::shared_ptr<CDataDef> dataDef,
                              std::shared_ptr<CTRX> trx) {
    // Returns with the earlier references and rows left as they were.
    if (!project || !dataDef) return;
    mTimer.stop();
    mProject = std::move(project);
    mDDO = std::move(dataDef);
    mEngine = std::move(trx);
    // Released on every way out, a failure included.
    struct Hold {
        UInteractive* view;
        Hold(UInteractive* v) : view(v) {
            view->setUpdatesEnabled(false);
            // With mBusy set, Predict returns at once, so a timeout or index change during the
            // rebuild predicts nothing.
            view->mBusy = true;
        }
        ~Hold() {
            view->mBusy = false;
            view->setUpdatesEnabled(true);
        }
    } hold(this);

    for (QLabel* l : mNames) l->hide();
    for (QLabel* l : mRanges) l->hide();
    for (UTextSpin* s : mSpins) {
        s->hide();
        // A reused spin box may have shown dates for its previous field.
        s->SetShowAsDate(false);
    }
    for (QComboBox* c : mLists) {
        c->hide();
        c->clear();
    }
    mEditors.clear();
    mFieldIndex.clear();
    // Stays −1 if no field has the Output match type; Predict then shows no field name.
    mOutputField = -1;

    // Rebuilt for each project; SetRow and Predict turn class numbers into names and back through
    // it.
    mClassNames = std::make_unique<CClassNames>();
    mClassNames->Initialize(mProject.get(), mDDO);
    // Spin box height plus a 2-px gap, shared by every row for placing and scrolling.
    mRowHeight = Spin(0)->height() + 2;

    const CDataDef& dd = *mDDO;
    // Fields of any other match type make no row, and only the first Output field is kept.
    for (int16_t i = 0; i < dd.FieldCount(); ++i) {
        const int16_t mt = dd.UserMatchType(i);
        if (mt == MatchType::Numeric || mt == MatchType::Text) mFieldIndex.push_back(i);
        else if (mt == MatchType::Output && mOutputField < 0) mOutputField = i;
    }
    const int rows = int(mFieldIndex.size());
    // One editor per row, a spin box or a combo box, so Tab order and Predict walk the rows as
    // shown.
    mEditors.assign(size_t(rows), nullptr);
    const QColor grey(128, 128, 128);  // the system's grey text
    int spins = 0, lists = 0;
    for (int r = 0; r < rows; ++r) {
        const int16_t f = mFieldIndex[size_t(r)];
        const int16_t type = dd.FieldType(f);
        const QString name = QString::fromStdString(dd.FieldName(f));
        // Centres a widget in row r: row 2 with 24-px rows and a 20-px widget lands at y = 48 + 2
        // = 50.
        auto place = [&](QWidget* w) { w->move(w->x(), r * mRowHeight + (mRowHeight - w->height()) / 2); };

        QLabel* label = NameLabel(r);
        label->resize(label->width(), mRowHeight);
        place(label);
        label->setText(name);
        QPalette p = label->palette();
        // Grey when the rule tree does not use the field, or when there is no engine.
        const bool inTree = mEngine && mEngine->IsFieldInTree(dd.FieldName(f));
        p.setColor(QPalette::WindowText, inTree ? QColor(Qt::black) : grey);
        label->setPalette(p);
        label->show();

        QLabel* range = RangeLabel(r);
        range->resize(range->width(), mRowHeight);
        if (dd.UserMatchType(f) == MatchType::Numeric) {
            UTextSpin* spin = Spin(spins);
            place(spin);
            // SetupSpin below sets the same bounds again, with the decimal places and step.
            spin->SetMax(dd.FieldMax(f));
            spin->SetMin(dd.FieldMin(f));
            SetupSpin(spins, r);
            spin->show();
            // Date fields show their values as dates.
            spin->SetShowAsDate(MdbUtils::IsDateType(type));
            mEditors[size_t(r)] = spin;
            ++spins;
            if (MdbUtils::IsDateType(type))
                range->setText(QStringLiteral("( ") + MFormat::ShortDate(dd.FieldMin(f)) + QStringLiteral(" - ") +
                               MFormat::ShortDate(dd.FieldMax(f)) + QStringLiteral(" )"));
            else
                range->setText(QStringLiteral("( ") + MFormat::General(dd.FieldMin(f)) + QStringLiteral(" - ") +
                               MFormat::General(dd.FieldMax(f)) + QStringLiteral(" )"));
        } else {
            QComboBox* list = List(lists);
            list->clear();
            // Item k−1 shows class k−1's name and carries k, the number Predict sends to the
            // engine.
            for (int16_t k = 1; k <= dd.MaxClass(f); ++k)
                list->addItem(QString::fromStdString(mClassNames->Class(f, int16_t(k - 1))), int(k));
            // −1 for a field with no classes, which Predict turns into a null value.
            list->setCurrentIndex(list->count() > 0 ? 0 : -1);
            place(list);
            list->show();
            mEditors[size_t(r)] = list;
            ++lists;
            range->setText(QString());
        }
        place(range);
        range->show();
    }
    // Each pane is as tall as all rows; the frame clips it and the scroll bar moves it.
    for (QWidget* p : {mPaneName, mPaneValue, mPaneRange}) p->resize(p->width(), mRowHeight * rows);
    SizeColumns();
    // A rebuild always shows the first row.
    mScroll->setValue(0);
    // Turns scrolling on only if there are more rows than the frame shows.
    ApplyScrollRule();
}

// Compares focus with each editor or its focus proxy, then moves to the neighbouring row. The
// focusChanged hook then scrolls that row into view.
bool UInteractive::focusNextPrevChild(bool next) {
    const auto target = [](QWidget* editor) { return editor->focusProxy() ? editor->focusProxy() : editor; };
    QWidget* focus = QApplication::focusWidget();
    const int rows = int(mEditors.size());
    for (int r = 0; r < rows; ++r) {
        if (target(mEditors[size_t(r)]) != focus) continue;
        const int to = next ? r + 1 : r - 1;
        if (to < 0 || to >= rows) break;  // past the first or last row: the window's order
        target(mEditors[size_t(to)])->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// ---------------------------------------------------------------- loading a row

void UInteractive::SetRow(const QVariant& key) {
    // Does nothing until Initialize has given a project and a data definition.
    if (!mProject || !mDDO) return;
    const CDataDef& dd = *mDDO;
    const int16_t keyField = dd.PrimaryKeyField();
    const bool hasKey = keyField >= 0 && keyField < dd.FieldCount();
    // With a key: WHERE key = literal. Without one: ORDER BY the key field, so the first row is
    // the lowest key; with no key field, unordered.
    std::string sql = "SELECT * FROM LinkDataSource";
    bool searchable = true;
    if (!key.isNull() && key.isValid()) {
        // A key given for a table without a valid primary key field fails with the key-field text.
        if (!hasKey) throw app::RuntimeError(3800, CKeyField::OfProject(*mProject, dd).NoKeyText());
        std::string literal;
        if (MdbUtils::IsNumericType(dd.FieldType(keyField))) {
            bool ok = false;
            const double number = key.toDouble(&ok);
            // A numeric key that does not convert or is not finite runs no query and counts as not
            // found.
            searchable = ok && std::isfinite(number);
            // C locale and 17 significant digits give a decimal point and the double's full value,
            // e.g. 2.5 gives "2.5".
            literal = QLocale::c().toString(number, 'g', 17).toStdString();
        } else {
            literal = MdbUtils::SqlText(key.toString().toStdString());
        }
        sql += " WHERE " + MdbUtils::BracketName(dd.FieldName(keyField)) + " = " + literal;
    } else if (hasKey) {
        sql += " ORDER BY " + MdbUtils::BracketName(dd.FieldName(keyField));
    }
    sql += ";";

    // The database is opened afresh for each call; failing to open raises runtime error 91.
    DatabasePtr db = mProject->OpenProject(false);
    if (!db) throw app::RuntimeError(91, app::RuntimeErrorText(91));
    RecordsetPtr rs;
    bool found = false;
    if (searchable) {
        // Only the first record is read. Fields(f) takes the definition's field index as the
        // column index of SELECT *.
        rs = db->OpenRecordset(sql, dao::RecordsetType::ForwardOnly);
        found = !rs->Eof();
    }
    for (int r = 0; r < RowCount(); ++r) {
        const int16_t f = mFieldIndex[size_t(r)];
        com::Variant v = found ? rs->Fields(f).Value() : com::Variant::Null();
        // Booleans load as the integers −1 and 0.
        if (v.vt == VT_BOOL) v = com::Variant::I2(dao::VarToBool(v) ? -1 : 0);
        const bool missing = v.IsNull() || v.IsEmpty() || IsMissingText(v);
        if (auto* spin = qobject_cast<UTextSpin*>(mEditors[size_t(r)])) {
            // Spin boxes fall back to the field's mean; text that does not convert keeps it.
            double value = dd.FieldAvg(f);
            if (!missing) {
                try {
                    value = dao::VarToDouble(v);
                } catch (...) {
                    // A text that is no number counts as missing.
                }
            }
            spin->SetValue(value);
        } else if (auto* list = qobject_cast<QComboBox*>(mEditors[size_t(r)])) {
            // A missing value picks the first class.
            if (missing) list->setCurrentIndex(list->count() > 0 ? 0 : -1);
            else list->setCurrentIndex(mClassNames ? mClassNames->ClassNumber(f, dao::VarToString(v)) : -1);
        }
    }
    // rs is set only when the query ran.
    if (rs) rs->Close();
    // A null or invalid key gives the empty-table message; any other key, including one that could
    // not be searched, gives the key message.
    if (!found) {
        const QString text = key.isNull() || !key.isValid()
                                 ? tr("The data table has no rows; each input shows its field's mean or first class.")
                                 : tr("No row has the key %1; each input shows its field's mean or first class.")
                                       .arg(key.toString());
        app::Globals().Get<app::IStatusText>().StatusText(text);
    }
    // Predicts at once rather than through the timer.
    Predict();
}

// ---------------------------------------------------------------- prediction

void UInteractive::Predict() {
    // Returns while Initialize rebuilds.
    if (mBusy) return;
    const int rows = RowCount();
    int16_t result = -1;
    // Needs an engine with a tree, a data definition and one editor per row; otherwise result
    // stays −1 and the error text shows.
    if (mEngine && mEngine->HasTree() && mDDO && int(mEditors.size()) == rows) {
        // One slot more than there are rows; the last stays default-constructed.
        std::vector<com::Variant> row(size_t(rows) + 1);
        for (int r = 0; r < rows; ++r) {
            if (auto* spin = qobject_cast<UTextSpin*>(mEditors[size_t(r)])) {
                row[size_t(r)] = com::Variant::R8(spin->Value());
            } else if (auto* list = qobject_cast<QComboBox*>(mEditors[size_t(r)])) {
                // No choice gives no value: the prediction fails where the tree needs it.
                row[size_t(r)] = list->currentIndex() < 0 ? com::Variant::Null()
                                                          : com::Variant::I2(int16_t(list->currentData().toInt()));
            }
        }
        // A negative result means classification failed.
        result = mEngine->SingleNormalClassify(row);
    }
    if (result < 0) {
        mPrediction->setText(tr("Error:  Bad Input Value"));
        mConf->setText(QStringLiteral("-"));
        return;
    }
    const QString className = mClassNames ? QString::fromStdString(mClassNames->Class(mOutputField, result)) : QString();
    const QString output = mOutputField >= 0 ? QString::fromStdString(mDDO->FieldName(mOutputField)) : QString();
    mPrediction->setText(output + tr(" is ") + className);
    // Confidence of the node the last prediction reached, shown with a whole-number pattern and a
    // percent sign.
    const float confidence = mEngine->SingleNormalConfidence(mEngine->LastPredictNode());
    mConf->setText(MFormat::Pattern(confidence, QStringLiteral("0")) + QStringLiteral("%"));
}

// Drops every reference but keeps the row widgets; SetRow then does nothing, and Predict shows the
// error text, until Initialize runs again.
void UInteractive::Release() {
    mTimer.stop();
    mProject.reset();
    mDDO.reset();
    mEngine.reset();
    mClassNames.reset();
}

// Only hides made by the application release, not hides coming from the window system.
void UInteractive::hideEvent(QHideEvent* e) {
    // A pending prediction would find the references gone.
    if (!e->spontaneous()) Release();
}

// ---------------------------------------------------------------- layout

UInteractive::ScrollRange UInteractive::ScrollRule(int rows, double visible) {
    // With 20 rows and 11.25 visible: max 20 − 11 = 9 and page step 11, so at the end rows 9 to 19
    // show whole.
    if (rows <= visible) return {false, 0, 1};
    return {true, rows - int(std::floor(visible)), std::max(1, Round(visible))};
}

void UInteractive::ApplyScrollRule() {
    if (mRowHeight <= 0) return;
    // Visible rows as a fraction, e.g. 270 / 24 = 11.25.
    const ScrollRange r = ScrollRule(RowCount(), float(mFrame->height()) / float(mRowHeight));
    if (!r.enabled) {
        // The value goes back to 0 before the range shrinks, so the panes return to the top.
        mScroll->setValue(0);
        mScroll->setRange(0, 0);
        mScroll->setEnabled(false);
        return;
    }
    mScroll->setRange(0, r.max);
    mScroll->setSingleStep(1);
    mScroll->setPageStep(r.largeChange);
    mScroll->setEnabled(true);
}

// Saves and restores the update state, since Initialize may already have updates off; errors are
// recorded, not shown.
void UInteractive::SizeColumns() {
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    base::RecordErrors("UInteractive::SizeColumns", [&] {
        const int frameWidth = mFrame->width();
        // Kept so resizeEvent can share later width changes among the columns.
        mPanesFrameWidth = frameWidth;
        // The name pane reaches 1 px past divider 1, the value pane overlaps the next by 3 px, and
        // the range pane fills the frame. With dividers 1805 and 3610 and a 370-px frame, widths
        // are 121, 123 and 129 px.
        mPaneName->setGeometry(0, mPaneName->y(), Px(mDivider1 + kTpp), mPaneName->height());
        mPaneValue->setGeometry(Px(mDivider1), mPaneValue->y(), Px(mDivider2 - mDivider1 + 3 * kTpp), mPaneValue->height());
        mPaneRange->setGeometry(Px(mDivider2 + kTpp), mPaneRange->y(), std::max(0, frameWidth - Px(mDivider2)),
                                mPaneRange->height());
        // Labels stop Px(180) = 12 px short of the pane, leaving their right-aligned text a gap
        // before the value column.
        for (QLabel* l : mNames) l->setGeometry(0, l->y(), std::max(0, mPaneName->width() - Px(180)), l->height());
        // Editors sit at x = 1 and fill the value pane less 2 px.
        for (UTextSpin* s : mSpins) s->resize(std::max(1, mPaneValue->width() - 2), s->height());
        for (QComboBox* c : mLists) c->resize(std::max(1, mPaneValue->width() - 2), c->height());
        for (QLabel* l : mRanges) l->resize(mPaneRange->width(), l->height());
    });
    setUpdatesEnabled(updates);
}

// The header band sits one text line plus 4 px above the frame: frame y 76 with 16-px text gives
// 56.
int UInteractive::HeaderTop() const { return mFrame->y() - fontMetrics().height() - 4; }

void UInteractive::resizeEvent(QResizeEvent*) {
    const char* where = "UInteractive::resizeEvent";  // a step that fails is skipped
    // Below 1700 twips (about 113 px) in either direction nothing is laid out. mInResize stops the
    // geometry changes below from re-entering.
    if (width() * kTpp < 1700 || height() * kTpp < 1700 || mInResize) return;
    mInResize = true;
    base::RecordErrors(where, [&] {
        // Each step is recorded apart from the others. The scroll bar is pinned to the right edge
        // and runs to the bottom.
        mScroll->setGeometry(width() - mScroll->width(), mScroll->y(), mScroll->width(), height() - mScroll->y());
    });
    base::RecordErrors(where, [&] {
        // The frame spans from the left edge to just before the scroll bar, 1 px shorter than it.
        mFrame->setGeometry(0, mFrame->y(), width() - mScroll->width() - 1, mScroll->height() - 1);
    });
    base::RecordErrors(where, [&] {
        const int top = HeaderTop();
        // The shadow runs from the header top to the frame bottom.
        mShadow->setGeometry(mShadow->x(), top, mShadow->width(), mFrame->y() - top + mFrame->height());
    });
    base::RecordErrors(where, [&] {
        // The panes span the frame width they were last sized to (plus the
        // overlaps); counted in twips so that pixel rounding does not creep in.
        const double delta = (mFrame->width() - mPanesFrameWidth) * kTpp / 3.0;
        // Each column takes a third of the width change: 30 px more gives delta 150 twips, so
        // divider 1 moves 150 and divider 2 moves 300. A move that leaves a column under 810 twips
        // is skipped.
        if (mDivider1 + delta >= kMinColumn) mDivider1 = Round(mDivider1 + delta);
        if (mDivider2 + 2 * delta - mDivider1 >= kMinColumn) mDivider2 = Round(mDivider2 + 2 * delta);
    });
    base::RecordErrors(where, [&] {
        // The confidence frame stays 8 px from the right edge but not left of 267 px; the
        // prediction frame fills the space before it, at least 241 px.
        mConfFrame->move(std::max(Px(4000), width() - mConfFrame->width() - Px(120)), mConfFrame->y());
        mPredictionFrame->resize(std::max(Px(3615), width() - mConfFrame->width() - Px(510)), mPredictionFrame->height());
        mPrediction->resize(mPredictionFrame->width() - 12, mPrediction->height());
    });
    SizeColumns();
    // Only once rows have been built.
    if (mRowHeight > 0) base::RecordErrors(where, [&] { ApplyScrollRule(); });
    mInResize = false;
}

// Draws the header as raised button bevels: three titled columns at the divider pixels, and a
// blank filler to the right edge.
void UInteractive::paintEvent(QPaintEvent*) {
    base::RecordErrors("UInteractive::paintEvent", [&] {
        QPainter p(this);
        const int top = HeaderTop(), bottom = mFrame->y();
        const int d1 = Px(mDivider1), d2 = Px(mDivider2);
        // Right end of the range column: range width 129 gives (1935 + 3610) / 15 + 1 = 370.
        const int r3 = (mPaneRange->width() * kTpp + mDivider2) / kTpp + 1;
        const struct {
            int left, right;
            QString title;
        } boxes[] = {{0, d1 + 1, tr("Field Name")},
                     {d1 + 1, d2 + 2, tr("Value")},
                     {d2 + 2, r3, tr("Range")},
                     {r3, width(), QString()}};
        for (const auto& b : boxes) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = QRect(b.left, top, std::max(0, b.right - b.left), bottom - top);
            option.state |= QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
            if (!b.title.isEmpty()) p.drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, b.title);
        }
        // A mid-tone line along the header's top edge.
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, top, width(), top);
    });
}

void UInteractive::mouseMoveEvent(QMouseEvent* e) {
    base::RecordErrors("UInteractive::mouseMoveEvent", [&] {
        // Mouse tracking is on, so moves arrive with no button held; the position is compared with
        // the dividers in twips.
        const double x = e->position().x() * kTpp, y = e->position().y() * kTpp;
        if (mDragMode == 0) {
            const bool inBand = y > HeaderTop() * kTpp && y < mFrame->y() * kTpp;
            // Within the header band and 3 px (45 twips) of a divider, the cursor becomes a resize
            // cursor. mHoverCapture lets leaving restore it only once.
            const bool over = inBand && (std::abs(x - mDivider1) < 3 * kTpp || std::abs(x - mDivider2) < 3 * kTpp);
            if (over) {
                mHoverCapture = true;
                setCursor(Qt::SizeHorCursor);
            } else if (mHoverCapture) {
                mHoverCapture = false;
                unsetCursor();
            }
            return;
        }
        // Divider 1 follows the mouse only while the first two columns keep 810 twips each.
        // Divider 2 follows only while the middle column keeps them and the scroll bar keeps its
        // room. Rejected positions leave the divider where it was.
        if (mDragMode == 1 && x >= kMinColumn && mDivider2 - x >= kMinColumn) {
            mDivider1 = Round(x);
            mShadow->move(Px(mDivider1), mShadow->y());
            // Only the header repaints now; the panes follow on release.
            update();
        } else if (mDragMode == 2 && x - mDivider1 >= kMinColumn &&
                   (width() - mScroll->width()) * kTpp - x > kScrollRoom) {
            mDivider2 = Round(x);
            mShadow->move(Px(mDivider2), mShadow->y());
            update();
        }
    });
}

void UInteractive::mousePressEvent(QMouseEvent* e) {
    // A drag starts only where the hover test found a divider.
    if (e->button() != Qt::LeftButton || !mHoverCapture) return;
    const double x = e->position().x() * kTpp;
    // When both dividers are within 3 px, divider 1 wins.
    if (std::abs(x - mDivider1) < 3 * kTpp) mDragMode = 1;
    else if (std::abs(x - mDivider2) < 3 * kTpp) mDragMode = 2;
    else mDragMode = 0;
    if (mDragMode == 0) {
        mShadow->hide();
        return;
    }
    // The shadow spans from the header top to the frame bottom at the dragged divider.
    mShadow->move(Px(mDragMode == 1 ? mDivider1 : mDivider2), HeaderTop());
    mShadow->resize(mShadow->width(), mFrame->y() - HeaderTop() + mFrame->height());
    mShadow->show();
    mShadow->raise();
}

void UInteractive::mouseReleaseEvent(QMouseEvent*) {
    // Lays the panes out for the new dividers, repaints the header and ends the drag; the hover
    // cursor stays until the mouse moves away.
    if (!mHoverCapture || mDragMode == 0) return;
    mShadow->hide();
    SizeColumns();
    update();
    mDragMode = 0;
}
