/*
 * Lets the user pick a data source and one of its tables. OpenSource asks the shell for a source,
 * opens it and lists its tables other than system ones, storing each table's row count on its
 * item. ChooseTable emits TableSelect so receivers can accept or refuse the table. It then shows
 * the refusal, counts rows where the count is unknown and enables Next only for an accepted table
 * with rows. mFilling keeps clearing or refilling the list from running a choice; keys on the file
 * label and list go out as KeyDown and KeyUp.
 */
#include "UTableSelect.h"
#include "MCaptionFit.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "IShell.h"
#include "MFileUtils.h"
#include "MFormat.h"
#include "KeyCodes.h"
#include "ErrorGuard.h"
#include "MdbUtils.h"
#include "ui/dialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Geometry is given in twips and divided by 15, e.g. 2520 / 15 = 168 px.
constexpr int kTwips = 15;
// A stored count of −1 makes ChooseTable run COUNT(*) for that table.
constexpr int kCountUnknown = -1;

QFont SansBold(const QFont& base, qreal points, bool bold) {
    QFont f = base;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A table counts as a system table by its attribute flag or by a name starting with "MSys" or
// "sqlite_".
bool SystemTable(const dao::TableDef& t) {
    const std::string name = t.Name();
    if ((t.Attributes() & dao::dbSystemObject) != 0) return true;
    return name.rfind("MSys", 0) == 0 || name.rfind("sqlite_", 0) == 0;
}

}  // namespace

UTableSelect::UTableSelect(QWidget* parent) : base::ITableSelectPanel(parent) {
    setObjectName(QStringLiteral("UTableSelect"));
    mOK = new QPushButton(tr("&Next >>"), this);
    mOK->setObjectName(QStringLiteral("cmdTableOK"));
    mOK->setToolTip(tr("Continue to Field Selection"));
    mOK->setGeometry(2520 / kTwips, 120 / kTwips, 1125 / kTwips, 319 / kTwips);
    mCancel = new QPushButton(this);
    mCancel->setObjectName(QStringLiteral("cmdTableCancel"));
    // Hidden and disabled; resizeEvent still keeps it over the Next button.
    mCancel->setEnabled(false);
    mCancel->hide();
    auto* label1 = new QLabel(tr("Database File Name"), this);
    label1->move(120 / kTwips, 615 / kTwips);
    label1->adjustSize();
    mFileName = new QLabel(this);
    mFileName->setObjectName(QStringLiteral("lblDBFileName"));
    mFileName->setAutoFillBackground(true);
    QPalette white = mFileName->palette();
    white.setColor(QPalette::Window, Qt::white);
    mFileName->setPalette(white);
    mFileName->setFrameShape(QFrame::Box);
    mFileName->setFont(SansBold(font(), 9.75, false));
    mFileName->setToolTip(tr("Click to select the data source for this project."));
    mFileName->setGeometry(120 / kTwips, 840 / kTwips, 3255 / kTwips, 300 / kTwips);
    // The filter turns a click on this label into opening a source, and forwards its keys.
    mFileName->installEventFilter(this);
    mOpenFile = new QPushButton(QStringLiteral("..."), this);
    mOpenFile->setObjectName(QStringLiteral("cmdOpenFile"));
    mOpenFile->setToolTip(mFileName->toolTip());
    mOpenFile->setGeometry(3360 / kTwips, 840 / kTwips, 375 / kTwips, 315 / kTwips);
    mNoKey = new QLabel(tr("Table requires a primary key"), this);
    mNoKey->setObjectName(QStringLiteral("lblNoKey"));
    mNoKey->setFont(SansBold(font(), 8.25, true));
    QPalette red = mNoKey->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    mNoKey->setPalette(red);
    mNoKey->setToolTip(tr("A primary key field is required on any table used with Tessary."));
    mNoKey->setGeometry(120 / kTwips, 1215 / kTwips, 2895 / kTwips, 14);
    mNoKey->hide();
    auto* label2 = new QLabel(tr("Table Name"), this);
    label2->move(120 / kTwips, 1465 / kTwips);
    label2->adjustSize();
    mTables = new QListWidget(this);
    mTables->setObjectName(QStringLiteral("lstTables"));
    mTables->setToolTip(tr("Select the table to use for this project."));
    mTables->setGeometry(120 / kTwips, 1680 / kTwips, 3615 / kTwips, 2205 / kTwips);
    // The list's keys are forwarded through the same filter.
    mTables->installEventFilter(this);
    mRowCount = new QLabel(this);
    mRowCount->setObjectName(QStringLiteral("lblRowCount"));
    mRowCount->setFont(SansBold(font(), 8.25, true));
    mRowCount->move(120 / kTwips, 3960 / kTwips);
    // Why the chosen table is refused, in full: the red notice above the list has room for a few words.
    mRefusal = new QLabel(this);
    mRefusal->setObjectName(QStringLiteral("lblRefusal"));
    mRefusal->setWordWrap(true);
    mRefusal->setTextFormat(Qt::PlainText);
    mRefusal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mRefusal->move(120 / kTwips, 4215 / kTwips);
    mRefusal->hide();
    setTabOrder(mFileName, mOpenFile);
    setTabOrder(mOpenFile, mTables);
    setTabOrder(mTables, mOK);

    connect(mOpenFile, &QPushButton::clicked, this, base::ShowingErrors("UTableSelect::cmdOpenFile_Click", [this] { OpenSource(); }));
    connect(mOK, &QPushButton::clicked, this, base::ShowingErrors("UTableSelect::cmdTableOK_Click", [this] { emit NavNext(); }));
    connect(mCancel, &QPushButton::clicked, this, base::ShowingErrors("UTableSelect::cmdTableCancel_Click", [this] { emit NavBack(); }));
    // Skipped while the list is cleared or filled in code.
    connect(mTables, &QListWidget::itemSelectionChanged, this, [this] {
        if (mFilling) return;
        // A failing step of the choice ends it there, with the error box.
        base::ShowErrors("UTableSelect::lstTables_Click", [&] { ChooseTable(); });
    });
    // Starts empty, with Next disabled.
    Clear();
}

// Forgets the chosen table but not the database.
void UTableSelect::ResetChoice() {
    mTableName.clear();
    mRowCount->setText(QString());
    mOK->setEnabled(false);
    mNoKey->hide();
    ShowRefusal(QString());
}

void UTableSelect::ShowRefusal(const QString& why) {
    mRefusal->setText(why);
    // Sized at the list's width to fit the wrapped text; hidden when empty.
    mRefusal->resize(mTables->width(), mRefusal->heightForWidth(mTables->width()));
    mRefusal->setVisible(!why.isEmpty());
}

void UTableSelect::Clear() {
    mDatabaseName.clear();
    ResetChoice();
    // Keeps the clear from running ChooseTable.
    mFilling = true;
    mTables->clear();
    mFilling = false;
    mFileName->setText(QString());
}

// ODBC sources show the DSN from the connect string, else from the source; files show their name
// with a space on each side.
QString UTableSelect::DisplayName(const QString& source, const std::string& connect) {
    if (source.contains(QLatin1String("ODBC;"))) {
        const QString dsn = MFormat::DsnName(connect);
        return dsn.isEmpty() ? MFormat::DsnName(source.toStdString()) : dsn;
    }
    return QLatin1Char(' ') + QString::fromStdString(MFileUtils::GetFileName(source.toStdString())) + QLatin1Char(' ');
}

void UTableSelect::OpenSource() {
    base::IShell* shell = app::Globals().Find<base::IShell>();
    const QString source = shell ? shell->SelectDataSource() : QString();
    // With no shell, or nothing chosen, the current source and list stay.
    if (source.isEmpty()) return;
    mDatabaseName = source;
    // The old choice and list go first, so a failed open leaves them empty.
    ResetChoice();
    mFilling = true;
    mTables->clear();
    mFilling = false;
    DatabasePtr db = MdbUtils::OpenDataSource(source.toStdString(), true);
    if (!db) {
        mFileName->setText(QString());
        mDatabaseName.clear();
        return;
    }
    try {
        mFileName->setText(DisplayName(source, db->Connect()));
        dao::TableDefs& tables = db->TableDefs();
        mFilling = true;
        for (int i = 0; i < tables.Count(); ++i) {
            dao::TableDef t = tables[i];
            if (SystemTable(t)) continue;
            auto* item = new QListWidgetItem(QString::fromStdString(t.Name()), mTables);
            // Stored on the item so that a later choice reads it without counting.
            item->setData(Qt::UserRole, int(t.RecordCount()));
        }
        mFilling = false;
        db->Close();
    } catch (const dao::DaoError& e) {
        mFilling = false;
        // Only error 3343 gets a message and clears the source here; any other error goes on to
        // the caller.
        if (e.Number() != 3343) throw;
        ui::MsgBox(QStringLiteral("Unrecognized database format '%1'.").arg(source), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Datasource Open"));
        mFileName->setText(QString());
        mDatabaseName.clear();
        return;
    }
    if (mTables->count() == 1) {
        // mFilling is false again, so this selection runs ChooseTable.
        mTables->setCurrentRow(0);  // chooses it at once
    } else {
        bool valid = true;
        QString refusal;
        // An empty table name tells receivers the source changed with no table chosen; valid and
        // refusal are not read.
        emit TableSelect(mDatabaseName, QString(), valid, refusal);
    }
}

// Does nothing with no selection. Receivers may set valid false, shown as the missing-key notice,
// or leave a refusal text; only valid with no refusal accepts.
void UTableSelect::ChooseTable() {
    const QList<QListWidgetItem*> selected = mTables->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.first();
    bool valid = true;
    QString refusal;
    mTableName = item->text();
    emit TableSelect(mDatabaseName, mTableName, valid, refusal);
    ShowRefusal(refusal);
    if (valid && refusal.isEmpty()) {
        mNoKey->hide();
        mOK->setEnabled(true);
    } else {
        // A refused table leaves no name for Next to use.
        mTableName.clear();
        mOK->setEnabled(false);
        if (valid) {
            // It has a key, but one whose values cannot name each row.
            mNoKey->setText(tr("Key cannot name each row"));
            mNoKey->setToolTip(refusal);
        } else {
            mNoKey->setText(tr("Table requires a primary key"));
            mNoKey->setToolTip(tr("A primary key field is required on any table used with Tessary"));
        }
        mNoKey->show();
    }
    // A count that fails leaves no earlier table's count behind.
    if (item->data(Qt::UserRole).toInt() == kCountUnknown) {
        // Opened afresh; the count is saved on the item for later choices, even for a refused
        // table.
        DatabasePtr db = MdbUtils::OpenDataSource(mDatabaseName.toStdString(), true);
        if (!db) throw app::RuntimeError(91, app::RuntimeErrorText(91));
        RecordsetPtr rs = db->OpenRecordset("SELECT COUNT(*) FROM " + MdbUtils::BracketName(item->text().toStdString()),
                                            dao::RecordsetType::ForwardOnly);
        item->setData(Qt::UserRole, int(rs->Fields(0).AsLong()));
        rs->Close();
        db->Close();
    }
    const int32_t count = item->data(Qt::UserRole).toInt();
    mRowCount->setText(MFormat::Grouped(count) + tr(" rows"));
    mRowCount->adjustSize();
    mRowCount->move(mTables->x() + mTables->width() - mRowCount->width(), mRowCount->y());
    // An empty table disables Next and replaces the notice with "No Data".
    if (count == 0) {
        mOK->setEnabled(false);
        mNoKey->setText(tr("No Data"));
        mNoKey->show();
    }
}

// A click on the file label opens a source. Key presses and releases are turned into codes and
// emitted; a nonzero code that receivers set to 0 swallows the key.
bool UTableSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mFileName && event->type() == QEvent::MouseButtonRelease) {
        base::ShowErrors("UTableSelect::cmdOpenFile_Click", [&] { OpenSource(); });
        return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* e = static_cast<QKeyEvent*>(event);
        int16_t code = KeyCodes::VbKeyCode(e), shift = KeyCodes::VbShift(e->modifiers());
        const bool had = code != 0;
        base::ShowErrors("UTableSelect::UserControl_KeyDown", [&] {
            if (event->type() == QEvent::KeyPress) emit KeyDown(code, shift);
            else emit KeyUp(code, shift);
        });
        if (had && code == 0) return true;
    }
    return base::ITableSelectPanel::eventFilter(watched, event);
}

// The list spans the width less its left margin on both sides. Next, the open button and the row
// count align to its right edge, and the file label fills up to the open button; each step is
// recorded on its own.
void UTableSelect::resizeEvent(QResizeEvent*) {
    const char* where = "UTableSelect::resizeEvent";  // a step that fails is skipped
    const int left = mTables->x();
    base::RecordErrors(where, [&] { mTables->resize(std::max(0, width() - 2 * left - 1), mTables->height()); });
    base::RecordErrors(where, [&] { mOK->move(left + mTables->width() - mOK->width(), mOK->y()); });
    base::RecordErrors(where, [&] { mCancel->move(mOK->x(), mOK->y()); });
    base::RecordErrors(where, [&] { mOpenFile->move(left + mTables->width() - mOpenFile->width(), mOpenFile->y()); });
    base::RecordErrors(where, [&] { mFileName->resize(std::max(0, mTables->width() - mOpenFile->width()), mFileName->height()); });
    // The count sits 60 / 15 = 4 px left of the list's right edge.
    base::RecordErrors(where, [&] { mRowCount->move(left + mTables->width() - mRowCount->width() - 60 / kTwips, mRowCount->y()); });
    // Re-wraps the refusal at the new list width.
    base::RecordErrors(where, [&] { ShowRefusal(mRefusal->text()); });
    MCaptionFit::FitAll(this);
    update();
}
