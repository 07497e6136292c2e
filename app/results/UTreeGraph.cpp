/*
 * Runs the rule-tree panel. A CRuleTreeWidget for indented rule text and a graph control, made by
 * ProgID through the component runtime and hosted as a child widget, share the panel's whole area,
 * with one of them shown at a time. The tree view's expand, collapse and model signals all feed
 * one deferred measurement of the text column. An EventSink turns the control's dispatched events
 * into GraphEvent calls. The control's properties are read and written by member id through
 * GetInt, PutInt and PutBool, and Check turns any failed HRESULT into a com::Error. Mouse moves
 * and double clicks on either view leave the panel as NodeOver and ItemClick signals that carry
 * node numbers.
 */
#include "UTreeGraph.h"

#include "CRuleTreeWidget.h"
#include "ErrorGuard.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

using namespace nodars;

// Hears the graph control's events and hands the ones the panel uses to it.
// The panel detaches it before letting go, so a late event reaches nobody.
class UTreeGraph::EventSink final : public com::RefCounted<IDispatch> {
public:
    // Holds the panel by a plain pointer. Detach clears it, and from then on Invoke ignores any
    // event that still arrives.
    explicit EventSink(UTreeGraph* panel) : mPanel(panel) {}
    void Detach() { mPanel = nullptr; }

    // Answers for IUnknown, IDispatch and the control's event interface, so that the connection
    // point accepts it as a sink. Each success adds a reference, which the caller must release.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__DNodars32Events) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Events arrive by dispatch id only, so no type information is offered and name lookup is
    // declined.
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Reads the argument that ArgAt gives for position 0 as the item index and coerces it to a
    // 32-bit integer. With no argument, or with a failed coercion, the index stays -1. Every path
    // returns S_OK, including the path where the panel is detached.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (!mPanel) return S_OK;
        int32_t item = -1;
        if (const VARIANT* first = com::ArgAt(params, 0)) {
            com::Variant v;
            if (SUCCEEDED(VariantChangeType(&v, first, 0, VT_I4))) item = v.lVal;
        }
        mPanel->GraphEvent(id, item);
        return S_OK;
    }

private:
    // Private, so the sink cannot live on the stack or be deleted directly. It ends through its
    // reference count.
    ~EventSink() = default;
    UTreeGraph* mPanel;
};

namespace {

// Turns a failed HRESULT into a com::Error whose text names the step and gives the code in hex,
// e.g. "graph control: Clear failed (0x80004005)". Success codes, S_FALSE among them, pass
// through.
void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char text[96];
        snprintf(text, sizeof text, "graph control: %s failed (0x%08X)", what, unsigned(hr));
        throw com::Error(hr, text);
    }
}

}  // namespace

// The tree driver's view of the panel: its TreeType is 16-bit where the
// shell's is 32-bit, so the panel hands out this small adapter.
class UTreeGraph::DisplayAdapter : public ITreeDisplayTarget {
public:
    explicit DisplayAdapter(UTreeGraph& panel) : mPanel(panel) {}
    // Maps the panel's 32-bit type to the driver's 16-bit one. 1 stays 1, and every other value,
    // e.g. 2 or -1, becomes 0, the rule text.
    int16_t TreeType() const override { return mPanel.mTreeType == 1 ? 1 : 0; }
    ITreeView* TreeView() override { return mPanel.mTreeView; }
    IDispatch* GraphControl() override { return mPanel.mGraph.Get(); }
    void SetGraphVisible(bool visible) override { mPanel.SetGraphVisible(visible); }

private:
    UTreeGraph& mPanel;
};

ITreeDisplayTarget* UTreeGraph::DisplayTarget() { return mDisplay.get(); }

UTreeGraph::UTreeGraph(QWidget* parent)
    : base::ITreeGraphPanel(parent),
      mTreeView(new CRuleTreeWidget(this)),
      mDisplay(std::make_unique<DisplayAdapter>(*this)) {
    mTreeView->setObjectName("treeMain");
    mTreeView->setHeaderHidden(true);
    mTreeView->setColumnCount(1);
    mTreeView->setMouseTracking(true);
    mTreeView->viewport()->setMouseTracking(true);
    // The viewport, not the view itself, receives the mouse and resize events, and eventFilter
    // reads them there. Mouse tracking on the viewport makes MouseMove arrive with no button held,
    // which hover reporting needs.
    mTreeView->viewport()->installEventFilter(this);
    // The panel answers double clicks itself.
    mTreeView->setExpandsOnDoubleClick(false);
    // Every rule line shows whole, however narrow the window: the column is as
    // wide as the longest line open, at least the view's width, and the view
    // scrolls sideways to it. Measured once after a batch of changes, not at
    // each of them: a tree of thousands of lines opens line by line.
    QHeaderView* header = mTreeView->header();
    // With no stretch, column 0 keeps the width FitRuleColumn gives it. A width greater than the
    // viewport's then brings up the horizontal scroll bar.
    header->setStretchLastSection(false);
    // Precision -1 makes resizeColumnToContents measure every open row, not only the rows in
    // sight, so lines scrolled away still count.
    header->setResizeContentsPrecision(-1);
    // All six signals land in one deferred measurement, so a burst of them costs a single resize.
    connect(mTreeView, &QTreeWidget::itemExpanded, this, &UTreeGraph::MeasureRuleTextLater);
    connect(mTreeView, &QTreeWidget::itemCollapsed, this, &UTreeGraph::MeasureRuleTextLater);
    QAbstractItemModel* model = mTreeView->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &UTreeGraph::MeasureRuleTextLater);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &UTreeGraph::MeasureRuleTextLater);
    connect(model, &QAbstractItemModel::dataChanged, this, &UTreeGraph::MeasureRuleTextLater);
    connect(model, &QAbstractItemModel::modelReset, this, &UTreeGraph::MeasureRuleTextLater);

    // Each step below throws com::Error on failure, and each depends on the one before it: hosting
    // needs the control, and the events need the sink.
    Check(com::CreateInstance(kProgId, IID_IDispatch, mGraph.PutVoid()), "creating the control");
    Check(mGraph.As(IID_IControlHosting, &mHosting), "asking for hosting");
    QFont font("Arial");
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    Check(mHosting->SetAmbient(TRUE, &font), "setting the font");
    Check(mHosting->SetParentWidget(this), "embedding");
    if (QWidget* w = GraphWidget()) w->setObjectName("NDMain");
    mSink = new EventSink(this);
    // The cookie is kept for Unadvise in the destructor; a cookie of zero means the events are not
    // connected.
    Check(com::Advise(mGraph.Get(), DIID__DNodars32Events, mSink, &mCookie), "connecting the events");
    ApplyGraphSettings();
    // Rule text at first.
    SetGraphVisible(false);
    PlaceControls();
}

// Detach comes first, so an event the control fires while it is disconnected finds no panel. Then
// the connection and the sink's reference go, and the hosting interface is dropped before the
// control itself.
UTreeGraph::~UTreeGraph() {
    // The control goes before the child widgets do.
    if (mSink) mSink->Detach();
    if (mCookie) com::Unadvise(mGraph.Get(), DIID__DNodars32Events, mCookie);
    if (mSink) mSink->Release();
    mHosting.Reset();
    mGraph.Reset();
}

// Fixed layout and drawing options for the chart, applied once after creation. Every call throws
// on failure, so one rejected setting stops the rest.
void UTreeGraph::ApplyGraphSettings() {
    PutInt(dispidArrangeMode, 3);    // tree
    PutInt(dispidDrawDir, 3);        // top to bottom
    PutInt(dispidDrawBackLinks, 2);  // dashed
    PutBool(dispidDrawArrows, true);
    PutBool(dispidDrawColored, true);
    PutBool(dispidDrawConnLabels, true);
    PutBool(dispidDrawHandles, true);
    PutBool(dispidDrawItemLabels, true);
    PutInt(dispidDrawScale, 100);
    // The colour is sent as a 32-bit value: 0xFFFFFF is 16777215, which is more than PutInt's
    // 16-bit variant holds.
    Check(com::PropertyPut(mGraph.Get(), dispidFillColor, com::Variant::I4(0xFFFFFF)), "FillColor");
    PutInt(dispidGap, 10);
    PutInt(dispidLineWidth, 0);
    PutInt(dispidRubberBand, 0);
    PutBool(dispidSelectRectEnabled, false);
    PutInt(dispidStoreGraphics, 2);
    PutInt(dispidXSpace, 20);
    PutInt(dispidXSpan, 120);
    PutInt(dispidYSpace, 20);
    PutInt(dispidYSpan, 50);
}

// Null until hosting exists and again after it is reset, so callers such as SetGraphVisible check
// for it.
QWidget* UTreeGraph::GraphWidget() const { return mHosting ? mHosting->Widget() : nullptr; }

// Only type 0 gives the tree view; 1 and any other value give the graph widget, which may be null.
QWidget* UTreeGraph::Tree() const { return mTreeType == 0 ? static_cast<QWidget*>(mTreeView) : GraphWidget(); }

// Any type other than 1 is handled as rule text. The view that goes out of sight is emptied: the
// chart by its Clear method, the tree view by clear(). Hide is raised while mTreeType still holds
// the old type, and Show after the new type is stored. For example, going from 0 to 1 raises Hide
// while TreeType() is 0 and Show once it is 1.
void UTreeGraph::SetTreeType(int32_t type) {
    if (type == mTreeType) return;
    if (type != 1) {
        SetGraphVisible(false);
        Check(com::Invoke(mGraph.Get(), dispidClear, DISPATCH_METHOD, {}, nullptr), "Clear");
        mTreeView->show();
    } else {
        mTreeView->hide();
        mTreeView->clear();
        SetGraphVisible(true);
    }
    emit Hide();
    mTreeType = type;
    emit Show();
}

// Reads the control's scale as a 32-bit integer and cuts it to 16 bits.
int16_t UTreeGraph::Zoom() const { return int16_t(GetInt(dispidDrawScale)); }

void UTreeGraph::SetZoom(int16_t percent) { PutInt(dispidDrawScale, percent); }

// Hiding the view while every item opens spares a repaint per item. The column is then measured at
// once; MeasureRuleText clears the pending flag, so the measurement queued by the expand signals
// does nothing.
void UTreeGraph::Expand() {
    if (mTreeType != 0) return;
    mTreeView->hide();
    for (QTreeWidgetItemIterator it(mTreeView); *it; ++it) (*it)->setExpanded(true);
    mTreeView->show();
    MeasureRuleText();
}

// Coalesces requests. The first call queues a zero-delay timer, and later calls are ignored until
// it fires. If MeasureRuleText runs directly in the meantime, it clears the flag and the queued
// call skips.
void UTreeGraph::MeasureRuleTextLater() {
    if (mMeasurePending) return;
    mMeasurePending = true;
    QTimer::singleShot(0, this, [this] {
        if (mMeasurePending) MeasureRuleText();
    });
}

// resizeColumnToContents sets column 0 to its widest open line, and the section size read back
// becomes the rule width. With no items the width is 0. FitRuleColumn then widens the column to
// the viewport if the text is narrower.
void UTreeGraph::MeasureRuleText() {
    mMeasurePending = false;
    base::RecordErrors("UTreeGraph::MeasureRuleText", [&] {
        mRuleTextWidth = 0;
        if (mTreeView->topLevelItemCount() == 0) return;
        mTreeView->resizeColumnToContents(0);
        mRuleTextWidth = mTreeView->header()->sectionSize(0);
    });
    FitRuleColumn();
}

// The width is the larger of the text width and the viewport width. Text 300 pixels wide in a
// 450-pixel viewport gives 450; text 800 pixels wide gives 800 and a scroll bar. The section is
// resized only when its size would change.
void UTreeGraph::FitRuleColumn() {
    base::RecordErrors("UTreeGraph::FitRuleColumn", [&] {
        const int width = std::max(mRuleTextWidth, mTreeView->viewport()->width());
        if (mTreeView->header()->sectionSize(0) != width) mTreeView->header()->resizeSection(0, width);
    });
}

// Every item is collapsed, then the first root is reopened, so its children stay on show.
void UTreeGraph::Collapse() {
    // An empty view has no first root to keep open.
    if (mTreeType != 0 || mTreeView->topLevelItemCount() == 0) return;
    mTreeView->hide();
    QTreeWidgetItem* root = mTreeView->topLevelItem(0);
    for (QTreeWidgetItemIterator it(mTreeView); *it; ++it) (*it)->setExpanded(false);
    root->setExpanded(true);
    mTreeView->show();
    MeasureRuleText();
}

double UTreeGraph::GetXExtremes(double& minimum, double& maximum) const {
    return Extremes(dispidItemXPos, dispidXSpan, minimum, maximum);
}

double UTreeGraph::GetYExtremes(double& minimum, double& maximum) const {
    return Extremes(dispidItemYPos, dispidYSpan, minimum, maximum);
}

// Reads each item's position by index and keeps the smallest and the largest. The maximum gets one
// item span added, because the far item's extent runs past its position. For example, x positions
// 40, 200 and 360 with XSpan 120 give a minimum of 40, a maximum of 480 and an extent of 440.
double UTreeGraph::Extremes(DISPID posId, DISPID spanId, double& minimum, double& maximum) const {
    const int32_t n = GetInt(dispidListCount);
    int32_t lo = 10000000, hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = GetInt(posId, int16_t(i));
        if (p < lo) lo = p;
        if (p > hi) hi = p;
    }
    minimum = lo;
    maximum = double(hi) + GetInt(spanId);
    return maximum - minimum;
}

// Drops the first character and reads the rest as a decimal number. "N42" gives 42; a key with
// nothing numeric after its first character gives 0.
int32_t UTreeGraph::NodeOfKey(const QString& key) { return key.mid(1).toInt(); }

// An index of 0 or more is sent as a 16-bit argument, for an indexed property; the default of -1
// reads a plain property. Whatever variant comes back is coerced to a 32-bit integer, and a failed
// coercion throws.
int32_t UTreeGraph::GetInt(DISPID id, int16_t index) const {
    com::Variant v;
    std::vector<VARIANT> args;
    if (index >= 0) args.push_back(com::Variant::I2(index));
    Check(com::PropertyGet(mGraph.Get(), id, &v, args), "reading a property");
    com::Variant c;
    Check(VariantChangeType(&c, &v, 0, VT_I4), "reading a number");
    return c.lVal;
}

// Values travel as 16-bit variants, so only -32768 to 32767 arrive unchanged; a scale of 100 does.
void UTreeGraph::PutInt(DISPID id, int32_t value) {
    Check(com::PropertyPut(mGraph.Get(), id, com::Variant::I2(int16_t(value))), "setting a property");
}

void UTreeGraph::PutBool(DISPID id, bool value) {
    Check(com::PropertyPut(mGraph.Get(), id, com::Variant::Bool(value)), "setting a property");
}

void UTreeGraph::SetGraphVisible(bool visible) {
    if (QWidget* w = GraphWidget()) w->setVisible(visible);
}

void UTreeGraph::PlaceControls() {
    // Each fills the panel; a failure here changes nothing.
    base::RecordErrors("UTreeGraph::PlaceControls", [&] {
        mTreeView->setGeometry(0, 0, width(), height());
        if (mHosting) mHosting->SetBounds(0, 0, width(), height());
    });
}

void UTreeGraph::resizeEvent(QResizeEvent*) { PlaceControls(); }

// Only shows and hides caused by the program raise Show and Hide. Those the window system causes,
// such as minimising, are spontaneous and pass silently.
void UTreeGraph::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) emit Show();
}

void UTreeGraph::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) emit Hide();
}

// The item index is the one the sink delivered, or -1 when the event carried none. A select
// rectangle turns on the control's zoom to the selection.
void UTreeGraph::GraphEvent(DISPID id, int32_t itemIndex) {
    base::ShowErrors("UTreeGraph::NDMain_Event", [&] {
        switch (id) {
        case eventItemMouseMove: emit NodeOver(itemIndex); break;
        case eventItemDblClick: emit ItemClick(itemIndex); break;
        case eventSelectRect: PutBool(dispidZoomSelectRect, true); break;
        default: break;  // a single click does nothing
        }
    });
}

// Objects other than the viewport go to the base filter. A viewport resize refits the column. A
// move stores the pointer position and reports the node under it, or -1 over empty space. A double
// click is hit-tested at the stored point and is always consumed, so the view itself never acts on
// it.
bool UTreeGraph::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mTreeView->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) FitRuleColumn();
    bool consumed = false;
    base::ShowErrors("UTreeGraph::treeMain_Mouse", [&] {
        if (event->type() == QEvent::MouseMove) {
            mLastMouse = static_cast<QMouseEvent*>(event)->position();
            QTreeWidgetItem* item = mTreeView->itemAt(mLastMouse.toPoint());
            emit NodeOver(item ? NodeOfKey(item->data(0, kKeyRole).toString()) : -1);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Hit-tested where the pointer last moved.
            if (QTreeWidgetItem* item = mTreeView->itemAt(mLastMouse.toPoint()))
                emit ItemClick(NodeOfKey(item->data(0, kKeyRole).toString()));
            consumed = true;
        }
    });
    // Events that were not consumed still pass through the base filter, so the viewport handles
    // them as usual.
    return consumed || QWidget::eventFilter(watched, event);
}
