/*
 * Shows, for one field picked in the combo, each class value stored for that field with its row
 * count and its share of the project's record count, plus a closing row for missing values.
 * Initialize fills the combo with the fields that have classes, and a combo change reaches
 * SetField through cmbClass_Click. SetField reads the field's DValues_<n> table from the project
 * database. mBusy keeps the combo's own index-change signals from re-entering SetField while the
 * panel edits the combo, and mField holds the field shown so that picking it again does nothing.
 */
#include "UClassView.h"
#include "MCaptionFit.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "CDataDef.h"
#include "CProject.h"
#include "IShell.h"
#include "MFormat.h"
#include "MListView.h"
#include "ErrorGuard.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>

namespace {

// Twips per pixel; the twip constants below are divided by it, so 600 / 15 puts the list 40 pixels
// down.
constexpr int kTwips = 15;

// Opens the database and loads a new definition on every call, so callers see the stored state; a
// null database throws error 91 instead of returning.
std::shared_ptr<CDataDef> LoadDefinitions(CProject& project) {
    auto dd = std::make_shared<CDataDef>();
    DatabasePtr db = project.OpenProject(false);
    if (!db) throw app::RuntimeError(91, app::RuntimeErrorText(91));
    dd->Load(db);
    return dd;
}

// The parent owns the label, so callers may drop the returned pointer.
QLabel* BoldLabel(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->move(x, y);
    return label;
}

}  // namespace

UClassView::UClassView(QWidget* parent) : base::IClassViewPanel(parent) {
    setObjectName(QStringLiteral("UClassView"));
    BoldLabel(tr("Field Name"), this, 8, 10);
    mCombo = new QComboBox(this);
    mCombo->setObjectName(QStringLiteral("cmbClass"));
    mCombo->setToolTip(tr("Select the field to show class stats for"));
    mCombo->setGeometry(96, 6, 240, 22);
    BoldLabel(tr("Class List"), this, 8, 26);
    mCount = BoldLabel(QString(), this, 90, 26);
    mCount->setObjectName(QStringLiteral("lblCount"));
    QFont italic = mCount->font();
    italic.setItalic(true);
    mCount->setFont(italic);
    mCount->setMinimumWidth(120);
    mFieldStats = new QPushButton(tr("Field Statistics"), this);
    mFieldStats->setObjectName(QStringLiteral("cmdFieldStats"));
    mFieldStats->setToolTip(tr("Show field stats"));
    mFieldStats->resize(110, 24);
    mList = new QTreeWidget(this);
    mList->setObjectName(QStringLiteral("lvwClass"));
    mList->setRootIsDecorated(false);
    mList->setToolTip(tr("Click the headers to sort"));
    mList->setHeaderLabels({tr("Class Name"), tr("Count"), tr("% of Total")});
    // Integer division truncates: 3528 / 15 gives 235 pixels and 1413 / 15 gives 94.
    mList->setColumnWidth(0, 3528 / kTwips);
    mList->setColumnWidth(1, 1413 / kTwips);
    mList->setColumnWidth(2, 1413 / kTwips);
    mList->header()->setSectionsClickable(true);
    mList->move(120 / kTwips, 600 / kTwips);
    connect(mCombo, &QComboBox::currentIndexChanged, this,
            base::ShowingErrors("UClassView::cmbClass_Click", [this] { cmbClass_Click(); }));
    connect(mFieldStats, &QPushButton::clicked, this, [] {
        base::ShowErrors("UClassView::cmdFieldStats_Click", [] {
            if (base::IShell* s = app::Globals().Find<base::IShell>()) s->ShowFieldStats();
        });
    });
    connect(mList->header(), &QHeaderView::sectionClicked, this, [this](int c) {
        // Both number columns sort by the row count.
        base::ShowErrors("UClassView::lvwClass_ColumnClick", [&] { mSort.HeaderClick(*mList, c, c == 0 ? -1 : 1); });
    });
}

// A null project is ignored and the panel keeps its old state.
void UClassView::Initialize(std::shared_ptr<CProject> project) {
    if (!project) return;
    mProject = project;
    // Loaded after mProject is replaced, so a throw here leaves the new project with the old combo
    // and list.
    std::shared_ptr<CDataDef> dd = LoadDefinitions(*project);
    mBusy = true;
    // Clearing and adding items fire currentIndexChanged; with mBusy set, cmbClass_Click returns
    // at once instead of loading a field.
    mCombo->clear();
    mBusy = false;
    mList->clear();
    // Cleared so the next pick loads even if it repeats the old name; the list stays empty until
    // SetField runs.
    mField.clear();
    for (int16_t i = 0; i < dd->FieldCount(); ++i)
        if (dd->MaxClass(i) > 0) {
            mBusy = true;  // adding the first entry selects it
            mCombo->addItem(QString::fromStdString(dd->FieldName(i)));
            mBusy = false;
        }
    MListView::SetFullRowSelect(*mList, true);
}

void UClassView::SetField(const QString& fieldName) {
    // Re-entry guard: the setCurrentIndex calls below fire currentIndexChanged, which would call
    // back in here. Clear resets mBusy on every return and on a throw.
    if (mBusy) return;
    mBusy = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{mBusy};
    if (!mProject) return;
    std::shared_ptr<CDataDef> dd = LoadDefinitions(*mProject);
    QString name = fieldName;
    if (name.isEmpty()) {
        // An empty name shows the combo's first field; with an empty combo nothing changes.
        if (mCombo->count() == 0) return;
        mCombo->setCurrentIndex(0);
        name = mCombo->itemText(0);
    }
    int16_t field = -1;
    for (int16_t i = 0; i < dd->FieldCount() && field < 0; ++i)
        if (QString::fromStdString(dd->FieldName(i)) == name) field = i;
    // An unknown name or a field without classes returns before the list is cleared, so the old
    // rows stay.
    if (field < 0 || dd->MaxClass(field) == 0) return;

    mList->clear();
    const auto total = MFormat::ParseNumber(QString::fromStdString(mProject->GetConfig("RecordCount", "1")));
    // A count no whole number holds (a damaged Config) shows no shares.
    const long long rows = total && *total >= 0 && *total < 9e18 ? (long long)std::llround(*total) : 0;
    // Divides by the record count: 500 of 2000 rows gives 0.25, formatted with the pattern 0.00%.
    // With rows at 0 every share is 0.
    auto share = [&](long long count) {
        return MFormat::Pattern(rows == 0 ? 0.0 : double(count) / double(rows), QStringLiteral("0.00%"));
    };
    DatabasePtr db = mProject->OpenProject(false);
    if (!db) throw app::RuntimeError(91, app::RuntimeErrorText(91));
    // Field 3 reads table DValues_3, with one record per class holding its text in DValues and its
    // row count in Count.
    RecordsetPtr rs = db->OpenRecordset("SELECT * FROM " + MdbUtils::BracketName("DValues_" + std::to_string(field)) + ";",
                                        dao::RecordsetType::ForwardOnly);
    // An empty table leaves the list cleared while the count label, combo and mField keep their
    // old values.
    if (rs->Eof()) return;
    long long sum = 0;
    // k starts at 1 and steps once per record, so k - 1 is the number of classes, not counting the
    // missing row.
    int k = 1;
    auto addRow = [&](const QString& text, long long count) {
        auto* item = new QTreeWidgetItem(mList, {text, QString::number(count), share(count)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    };
    for (; !rs->Eof(); rs->MoveNext(), ++k) {
        const long long count = rs->Fields("Count").AsLong();
        addRow(QString::fromStdString(rs->Fields("DValues").AsString()), count);
        sum += count;
    }
    // Rows not covered by any class: 1000 records with class counts summing to 940 gives 60.
    addRow(QStringLiteral(" <MISSING VALUES>"), rows - sum);
    rs->Close();
    mCount->setText(QString::number(k - 1) + tr(" Classes"));
    // Selecting the entry fires currentIndexChanged, which mBusy blocks.
    for (int i = 0; i < mCombo->count(); ++i)
        if (mCombo->itemText(i) == name) mCombo->setCurrentIndex(i);
    mField = name;
}

// Reacts only to a user pick of a different field. mField is set before SetField, so a field that
// fails to load is not retried by picking it again.
void UClassView::cmbClass_Click() {
    if (mBusy) return;
    const QString text = mCombo->currentText();
    if (text != mField) {
        mField = text;
        SetField(text);
    }
}

// Only repaints; the list is reloaded through SetField, not here.
void UClassView::Refresh() { update(); }

void UClassView::resizeEvent(QResizeEvent*) {
    const char* where = "UClassView::resizeEvent";  // a step that fails is skipped
    base::RecordErrors(where, [&] {
        const int left = mList->x(), top = mList->y();
        // The right and bottom margins equal the left one: with the list at 8, 40 and a 400 by 300
        // panel, it becomes 384 by 252.
        mList->resize(std::max(0, width() - 2 * left), std::max(0, height() - top - left));
    });
    // 335 / 15 is 22, so a 240-pixel combo gives column 0 a width of 218.
    base::RecordErrors(where, [&] { mList->setColumnWidth(0, std::max(0, mCombo->width() - 335 / kTwips)); });
    // Keeps the button 4 pixels from the right edge but never left of x 203.
    base::RecordErrors(where, [&] { mFieldStats->move(std::max(3045 / kTwips, width() - mFieldStats->width() - 60 / kTwips), 5); });
    MCaptionFit::FitAll(this);
}
