/*
 * Implements what the browse views share. Bind routes the grid's events and the model's format and
 * tip hooks to this object. SetupGrid lays out the columns: a mark column 0, fixed columns in
 * split 0 below Layout.fixedColumns, and the rest in split 1, greyed when the data definition does
 * not use their field. A double click or the space bar toggles the clicked row's mark through
 * MMarks, a right click picks a split and column and opens a popup, and resizing is refused for
 * locked columns. Destroy undoes the binding only while the grid is still bound to this view.
 */
#include "CBrowseView.h"

#include "CBrowseGrid.h"
#include "CBrowseHeader.h"
#include "CDataDef.h"
#include "MMarks.h"
#include "ErrorGuard.h"
#include "MUtilities.h"
#include "UGrid.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace {

// A colour written as &HBBGGRR.
QColor Bgr(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

// Integer division, so a remainder of less than one pixel is dropped.
int Twips(int twips) { return twips / MUtilities::TwipsPerPixel; }

// The number at the start of a text, 0 when it does not start with one.
double LeadingNumber(const QString& text) {
    // Only an optional sign, digits and one decimal part are scanned: "12.5kg" gives 12.5, "-.5"
    // gives -0.5, "1e5" gives 1, and "abc" or "+" gives 0.
    const std::string s = text.trimmed().toStdString();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    // strtod sees only the scanned prefix, so an exponent or trailing text is never read.
    return std::strtod(s.substr(0, i).c_str(), nullptr);
}

}  // namespace

CBrowseView::~CBrowseView() { Destroy(); }

// Null when nothing is bound or when the grid's parent is not a UGrid.
UGrid* CBrowseView::Panel() const { return mTG ? qobject_cast<UGrid*>(mTG->parentWidget()) : nullptr; }

void CBrowseView::Bind(QWidget* grid) {
    auto* tg = qobject_cast<CBrowseGrid*>(grid);
    // Any other widget is ignored and the earlier binding, if any, stays.
    if (!tg) return;
    mTG = tg;
    mTG->SetBoundView(this);
    mTG->events.dblClick = [this] { DblClick(); };
    mTG->events.keyPress = [this](int key) { KeyPress(key); };
    mTG->events.mouseDown = [this](Qt::MouseButton b, int col, int row, bool heading) {
        MouseDown(b, col, row, heading);
    };
    mTG->events.colResize = [this](int col, bool& cancel) { ColResize(col, cancel); };
    CBrowseModel* model = mTG->Model();
    model->formatText = [this](int col, QVariant& value) { FormatText(col, value); };
    model->cellTip = [this](int row) { return FetchCellTips(row); };
    // The heading tip is computed once here; only row tips are asked for per row.
    model->headTip = FetchCellTips(-1);
    // The grid stays hidden while SetupGrid rebuilds its columns and splits, and is shown once the
    // layout is applied.
    mTG->setVisible(false);
    SetupGrid();
    mTG->setVisible(true);
}

void CBrowseView::Refresh() {
    // Only cached rows are dropped; the record set itself is not reopened.
    if (mTG) mTG->Model()->InvalidateAll();
}

void CBrowseView::Destroy() {
    // The check keeps a view from clearing hooks that another view installed after binding the
    // same grid.
    if (mTG && mTG->BoundView() == this) {
        mTG->events = GridEvents();
        CBrowseModel* model = mTG->Model();
        model->formatText = nullptr;
        model->cellTip = nullptr;
        model->rowStyle = nullptr;
        model->headTip.clear();
        mTG->SetBoundView(nullptr);
    }
    mTG = nullptr;
}

void CBrowseView::SetupGrid() {
    if (!mDataDef || !mTG) return;
    CBrowseModel* model = mTG->Model();
    // Each step is made on its own; a failing one is skipped.
    auto step = [](auto&& body) { base::RecordErrors("CBrowseView::SetupGrid", body); };
    // Starts from one column per record-set field, so every later step indexes columns by field
    // position.
    step([&] { model->ResetColumns(); });
    auto& cols = model->Columns();
    step([&] {
        if (cols.empty()) return;
        GridColumn& mark = cols[0];
        // The mark column shows nothing for 0 and the panel's check-mark picture for -1.
        mark.valueItems = {{0, QString(), QPixmap()}, {-1, QString(), Panel() ? Panel()->GetCheckMarkPicture() : QPixmap()}};
        mark.translate = true;
    });
    std::map<std::string, bool> used;  // by field name
    std::string outputName;
    step([&] {
        for (int16_t i = 0; i < mDataDef->FieldCount(); ++i) {
            const int16_t mt = mDataDef->UserMatchType(i);
            // A field counts as used unless its match type is -1 or -2; for type 15 the last such
            // field names the output.
            used[mDataDef->FieldName(i)] = mt != -1 && mt != -2;
            if (mt == 15) outputName = mDataDef->FieldName(i);
        }
    });
    // Chosen once the output name is known and before the splits are made; the base version
    // returns the constructor's layout.
    mLayout = LayoutFor(outputName);
    step([&] { mTG->AddSplit(); });
    step([&] { mTG->SetHeadLines(2); });
    SetupSplits();
    // The first used column of split 1; it stays 0 when no column is used.
    int firstUsed = 0;
    for (int i = 0; i < int(cols.size()); ++i) {
        step([&] {
            GridColumn& c = cols[size_t(i)];
            if (i == 0) {
                c.visible[0] = true;
                c.visible[1] = false;
                c.backColor = Bgr(0xC8C8C8);
                c.headColor = Bgr(0xFFFF);
                c.headAlignment = Qt::AlignCenter;
                c.caption = QStringLiteral("*");
                c.width = Twips(280);
            } else if (i < mLayout.fixedColumns) {
                c.visible[0] = true;
                c.visible[1] = false;
                c.headColor = Bgr(0xFFFF);
                c.width = Twips(1200);
                c.alignment = Qt::AlignCenter;
                c.headAlignment = Qt::AlignCenter;
            } else {
                c.visible[0] = false;
                c.visible[1] = true;
                c.width = Twips(1200);
                // Looked up by the base-table name when there is one, else by the record-set name;
                // a name missing from the map is greyed like an unused field.
                const std::string name = (c.sourceField.isEmpty() ? c.dataField : c.sourceField).toStdString();
                auto it = used.find(name);
                if (it == used.end() || !it->second) {
                    c.headColor = Bgr(0x808080);
                    c.foreColor = Bgr(0x808080);
                } else {
                    if (firstUsed == 0) firstUsed = i;
                }
            }
        });
    }
    // The view's own steps run before widths are widened to the headings, so a caption they set
    // still counts toward its column's width.
    FinishLayout(outputName);
    // No column narrower than its heading in the font the grid draws it with.
    step([&] {
        // Split 1's header measures every heading; column 0 is skipped and keeps its narrow width.
        const CBrowseHeader* header = mTG->Header(1);
        for (size_t i = 1; i < cols.size(); ++i)
            cols[i].width = std::max(cols[i].width, header->HeadingWidth(cols[i].caption));
    });
    step([&] {
        mTG->SetRecordSelectors(0, true);
        mTG->SetRecordSelectors(1, false);
    });
    step([&] {
        // The model announces the new settings before the grid applies them and scrolls split 1 to
        // the first used column.
        model->LayoutChanged();
        mTG->ApplyLayout();
        mTG->SetLeftCol(1, firstUsed);
        mTG->SetHomeCol(1, firstUsed);
    });
}

void CBrowseView::DblClick() {
    // Declared outside the try so that the handler can cancel an edit left open.
    RecordsetPtr rs;
    try {
        // A double click that follows a click on a heading does nothing.
        if (mHeaderClick || !mTG) return;
        const int row = mTG->Row();
        if (row < 0) return;
        UGrid* panel = Panel();
        rs = panel ? panel->RecordSet() : nullptr;
        if (!rs || !rs->Updatable()) return;
        // Only the mark of table Test is ever written, never a data column.
        const int markField = MMarks::MarkField(rs);
        if (markField < 0) return;
        // The record set is moved to the grid's row only when it sits elsewhere, then the mark is
        // toggled on it.
        if (rs->AbsolutePosition() != row) rs->SetAbsolutePosition(row);
        MMarks::ToggleCurrent(panel->Database(), rs, markField);
        // Only this row's cache is dropped, so the new mark is painted.
        mTG->Model()->InvalidateRows(row, row);
    } catch (...) {
        // Not marked (another program writing the project past the busy
        // timeout, say): the status bar says so and why, as does the trace.
        const std::exception_ptr why = std::current_exception();
        base::RecordCaught("CBrowseView::DblClick");
        MMarks::SayNotToggled(why);
        // The record set keeps no mark that was not stored.
        base::RecordErrors("CBrowseView::DblClick", [&] {
            if (rs && rs->EditMode() != dao::dbEditNone) rs->CancelUpdate();
        });
    }
}

void CBrowseView::KeyPress(int key) {
    // Key code 32, the space bar, acts like a double click, as the cell tip says.
    if (key == 32) DblClick();
}

void CBrowseView::MouseDown(Qt::MouseButton button, int col, int row, bool heading) {
    base::RecordErrors("CBrowseView::MouseDown", [&] {
        // Recorded for every button and before any check, so that DblClick can tell a heading
        // click apart.
        mHeaderClick = heading;
        if (button != Qt::RightButton || !mTG) return;
        if (mLayout.rightClickNeedsRow && mTG->Row() < 0) return;
        UGrid* panel = Panel();
        if (heading) {
            // Column -1 is stored too, and then no split, column or popup is changed.
            mColumn = int16_t(col);
            if (col == -1) return;
            mTG->SetSplit(col <= mLayout.headingFixedLast ? 0 : 1);
            mTG->SetCol(col);
            if (panel) panel->ShowPopup(QString());
        } else if (row != -1) {
            mColumn = int16_t(col);
            if (col == -1) return;
            mTG->SetSplit(col <= mLayout.rowMenuFixedLast ? 0 : 1);
            mTG->SetCol(col);
            mTG->SetRow(row);
            if (panel) panel->ShowPopup(QStringLiteral("popCopy"));
        }
    });
}

void CBrowseView::ColResize(int col, bool& cancel) {
    // Column -1 is never refused.
    if (col >= 0 && col <= mLayout.lockedLast) cancel = true;
}

void CBrowseView::FormatText(int col, QVariant& value) const {
    // Only the columns formatFirst to formatLast are formatted; the others keep their values.
    if (col < mLayout.formatFirst || col > mLayout.formatLast) return;
    if (!value.isValid() || value.isNull()) {
        value = QStringLiteral("N/A");
        return;
    }
    const QString text = value.toString();
    // Compared as a number, so "-123.456" and "-123.4560" both show N/A while "-123.45" keeps its
    // text.
    if (LeadingNumber(text) == -123.456) value = QStringLiteral("N/A");
    else value = text;
}

QString CBrowseView::FetchCellTips(int row) const {
    // Row -1 stands for the heading.
    return row == -1 ? QStringLiteral("Right Click Column Header To Sort")
                     : QStringLiteral("Double Click Or Space Bar To Set Mark");
}
