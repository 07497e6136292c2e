/*
 * Sets up the test-rows browse view on top of the shared CBrowseView. Columns 1 and 2 get a value
 * list of the output field's class names, and column 1 takes the output field's name as its
 * caption. The model's rowStyle hook colours red each row whose column-1 value is positive and
 * differs from column 2. Initialize must supply the data definition and project before Bind runs
 * SetupGrid, which calls FinishLayout.
 */
#include "CBrowseTest.h"

#include "CBrowseGrid.h"
#include "CClassNames.h"
#include "CDataDef.h"
#include "ErrorGuard.h"
#include "MUtilities.h"

// Fixed columns 0-2; a right click on a heading takes split 0 for columns
// 0-1, one on a row and the locked widths reach column 3; the format hook on
// the class columns 1-2.
CBrowseTest::CBrowseTest() : CBrowseView({3, 1, 3, 3, 1, 2, true}) {}

CBrowseTest::~CBrowseTest() { Destroy(); }

void CBrowseTest::Initialize(std::shared_ptr<CDataDef> dataDef, std::shared_ptr<CProject> project) {
    mDataDef = std::move(dataDef);
    mProject = std::move(project);
}

void CBrowseTest::Destroy() {
    // The hook captures this view, so it is cleared here, but only while the grid is still bound
    // to this view; a hook installed by another view is left alone.
    if (mTG && mTG->BoundView() == this) mTG->Model()->rowStyle = nullptr;
    CBrowseView::Destroy();
    mDataDef.reset();
    mProject.reset();
    // Dropped so that the next FinishLayout builds the class names again from whatever definition
    // Initialize gave.
    mClassNames.reset();
}

void CBrowseTest::FinishLayout(const std::string& outputName) {
    auto& cols = mTG->Model()->Columns();
    if (cols.size() > 1) cols[1].caption = QString::fromStdString(outputName);
    // Set after the shared layout; Destroy must clear it because the lambda holds this.
    mTG->Model()->rowStyle = [this](int row) { return FetchRowStyle(row); };
    for (int col : {1, 2}) {
        // Each column is loaded on its own, so a failure in column 1 is recorded and column 2 is
        // still tried.
        base::RecordErrors("CBrowseTest::FinishLayout", [&] {
            LoadClassValueItems(col);
        });
    }
}

void CBrowseTest::LoadClassValueItems(int colIndex) {
    auto& cols = mTG->Model()->Columns();
    if (colIndex >= int(cols.size())) return;
    // Created once and reused for both columns; it needs mProject and mDataDef from Initialize.
    if (!mClassNames) {
        mClassNames = std::make_unique<CClassNames>();
        mClassNames->Initialize(mProject.get(), mDataDef);
    }
    const int16_t output = mClassNames->OutputClass();
    GridColumn& c = cols[size_t(colIndex)];
    // Both -1 and 0 show N/A and class entries start at 1; with MaxClass 3 the list is -1, 0, 1,
    // 2, 3, where 1 to 3 show class names 0 to 2.
    c.valueItems = {{-1, QStringLiteral("N/A"), QPixmap()}, {0, QStringLiteral("N/A"), QPixmap()}};
    // A negative output class leaves only the two N/A items.
    const int16_t classes = output >= 0 ? mDataDef->MaxClass(output) : 0;
    for (int16_t j = 0; j < classes; ++j)
        c.valueItems.push_back({double(j + 1),
                                MUtilities::FitTextToWidth(*mTG, QString::fromStdString(mClassNames->Class(output, j)), 100),
                                QPixmap()});
    c.translate = true;
}

QColor CBrowseTest::FetchRowStyle(int row) const {
    try {
        if (!mTG) return {};
        // Value gives an invalid QVariant for Null, which is what the checks below test.
        const QVariant actual = mTG->Model()->Value(row, 1);
        const QVariant predicted = mTG->Model()->Value(row, 2);
        if (!actual.isValid()) return {};
        const double a = actual.toDouble();
        // Actual 2 with predicted 3 or Null gives red; actual 2 with predicted 2, or actual 0,
        // gives no colour.
        if (a > 0 && (!predicted.isValid() || predicted.toDouble() != a)) return QColor(0xFF, 0, 0);
    } catch (...) {
        // A row that cannot be read has no colour of its own.
        base::RecordCaught("CBrowseTest::FetchRowStyle");
    }
    // An invalid colour leaves the row in the view's own colours.
    return {};
}
