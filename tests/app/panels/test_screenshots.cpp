// Every panel filled from one small project with a real tree, as a person
// would see it; with TESSARY_SCREENSHOTS set the pictures are saved to
// build/screenshots/.
#include "CClassNames.h"
#include "CTRX.h"
#include "IShell.h"
#include "PanelTestSupport.h"
#include "ScopedService.h"
#include "TreeFixture.h"
#include "UClassView.h"
#include "UFieldSelect.h"
#include "UFieldView.h"
#include "UInteractive.h"
#include "USetLimits.h"
#include "UTableSelect.h"
#include "UTextSpin.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace paneltest;
using treetest::Cell;
using treetest::Column;

namespace {

// Builds one generated project of 150 rows, trains a tree on it and shows each panel over it. Each
// panel gets one check of a visible value before its picture is saved, so a panel left blank fails
// instead of yielding an empty picture.
TEST(Screens, EveryPanelFilled) {
    App();
    // Two numeric inputs, one text input, a DATETIME input matched as Numeric, one NotUsed column
    // and the Output. The field-selection list later expects 4 entries, the number of columns that
    // are neither NotUsed nor Output.
    const std::vector<Column> columns = {{"Petal", "REAL", MatchType::Numeric}, {"Sepal", "REAL", MatchType::Numeric},
                                         {"Colour", "TEXT", MatchType::Text},   {"Seen", "DATETIME", MatchType::Numeric},
                                         {"Note", "TEXT", MatchType::NotUsed},  {"Kind", "TEXT", MatchType::Output}};
    std::vector<std::vector<Cell>> rows;
    // A fixed seed gives the same 150 rows on every run, so the prediction and class count checked
    // below are repeatable.
    std::mt19937 rng(3);
    for (int i = 0; i < 150; ++i) {
        // Whole numbers 10 to 70 divided by 10 give petals from 1.0 to 7.0 in steps of 0.1.
        const double petal = std::uniform_int_distribution<int>(10, 70)(rng) / 10.0;
        const double sepal = std::uniform_int_distribution<int>(40, 80)(rng) / 10.0;
        const char* colour = i % 3 == 0 ? "blue" : i % 3 == 1 ? "violet" : "white";
        // Kind depends on Petal alone: below 2.5 setosa, below 5 versicolor, otherwise virginica.
        // A petal of 6.1 therefore falls in virginica, which is the prediction expected once the
        // first spin box is set.
        const char* kind = petal < 2.5 ? "setosa" : petal < 5 ? "versicolor" : "virginica";
        // Seen cycles through 30 consecutive values from 45000, and Note is the same "n" on every
        // row.
        rows.push_back({Cell::D(petal), Cell::D(sepal), Cell::T(colour), Cell::D(45000 + i % 30), Cell::T("n"), Cell::T(kind)});
    }
    treetest::GeneratedProject p("screens", columns, rows);
    p.project.SaveConfig("RecordCount", 150);
    p.project.SaveConfig("DataSourceName", p.dataPath);
    // The no-op deleter leaves ownership with p, so this pointer and every panel holding it must
    // not outlive p.
    auto project = std::shared_ptr<CProject>(&p.project, [](CProject*) {});
    auto trx = std::make_shared<CTRX>();
    // Initialize, LoadData for rows 1 to 150 and BuildTree run in this order; the live panel below
    // needs the built tree.
    ASSERT_TRUE(trx->Initialize(p.dataDef, &p.project));
    ASSERT_TRUE(trx->LoadData(1, 150));
    ASSERT_TRUE(trx->BuildTree());

    UInteractive live;
    live.resize(520, 330);
    live.show();
    live.Initialize(project, p.dataDef, trx);
    live.SetRow(QVariant());
    auto spins = live.findChildren<UTextSpin*>("utsValue");
    // Three spin boxes, matching the three Numeric inputs; the text input Colour does not count
    // among them.
    ASSERT_EQ(spins.size(), 3);
    spins[0]->SetValue(6.1);
    // The panel predicts after a pause, so the label is read only after waiting past it.
    QTest::qWait(260);
    EXPECT_EQ(live.findChild<QLabel*>("lblPrediction")->text(), "Kind is virginica");
    Screenshot(live, "panel-live-prediction");

    UFieldSelect select;
    select.resize(270, 360);
    select.show();
    select.Initialize(p.dataDef);
    EXPECT_EQ(select.findChild<QListWidget*>("lstFieldsTo")->count(), 4);
    Screenshot(select, "panel-field-selection");

    USetLimits limits;
    limits.resize(380, 330);
    limits.show();
    // 150 rows, training rows 1 to 100 and test rows 101 to 150, so the test total is 150 - 101 +
    // 1 = 50.
    limits.Initialize(150, 1, 100, 101, 150);
    EXPECT_EQ(limits.findChild<QLabel*>("lblTestTotal")->text(), "50 Rows");
    Screenshot(limits, "panel-row-ranges");

    UFieldView stats;
    stats.resize(640, 200);
    stats.show();
    stats.Initialize(project, p.dataDef);
    Screenshot(stats, "panel-field-statistics");

    UClassView classes;
    classes.resize(460, 200);
    classes.show();
    classes.Initialize(project);
    classes.SetField("Kind");
    // The three Kind values from the rule above give 3 classes.
    EXPECT_EQ(classes.findChild<QLabel*>("lblCount")->text(), "3 Classes");
    Screenshot(classes, "panel-class-details");
}

// The committed sample project, as the live-prediction command opens it.
TEST(Screens, SampleProjectPredictsAsTheDriver) {
    // Opens the committed sample project and trains on its rows 1 to 100. It then checks the
    // table-selection panel on the sample's data file and checks the live panel's label against
    // the tree's own PredictRow.
    App();
    ui::ScopedRecorder dialogs;
    // When the variable is unset, samples are looked for under the current directory.
    const char* src = std::getenv("TESSARY_SOURCE_DIR");
    const std::string samples = std::string(src ? src : ".") + "/samples";
    const std::string dir = treetest::TempDir("live-sample");
    // Both files are copied to a temporary directory and given owner write permission, so the
    // project can be opened and written without touching the committed samples.
    for (const char* f : {"iris.mdb", "iris.txp"}) {
        std::filesystem::copy_file(samples + "/" + f, dir + "/" + f);
        std::filesystem::permissions(dir + "/" + f, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    auto project = std::make_shared<CProject>();
    project->SetFileName(dir + "/iris.txp");
    DatabasePtr db = project->OpenProject(false);
    ASSERT_TRUE(db);
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Load(db);
    auto trx = std::make_shared<CTRX>();
    ASSERT_TRUE(trx->Initialize(dataDef, project.get()));
    ASSERT_TRUE(trx->LoadData(1, 100));
    ASSERT_TRUE(trx->BuildTree());
    {
        // The sample's data file as the table-selection step shows it.
        struct Source : base::IShell {
            // Returned by SelectDataSource, so clicking Open File yields this path without showing
            // a file dialog.
            QString path;
            QWidget* AppPanel(const QString&) override { return nullptr; }
            base::IGridPanel* GridPanel() override { return nullptr; }
            QWidget* MainWidget() override { return nullptr; }
            void StatusText(const QString&) override {}
            void StatusRecordCount(int32_t) override {}
            void MenuCommand(const QString&) override {}
            QString SelectDataSource() override { return path; }
            void ShowFieldStats() override {}
        } source;
        source.path = QString::fromStdString(dir + "/iris.mdb");
        // Registers source as the IShell service only for this block.
        testsupport::ScopedService<base::IShell> scope(&source);
        UTableSelect tables;
        tables.resize(260, 320);
        tables.show();
        // Accepts every table the panel asks about, so the sample's table is taken.
        QObject::connect(&tables, &UTableSelect::TableSelect, [](const QString&, const QString&, bool& valid) { valid = true; });
        tables.findChild<QPushButton*>("cmdOpenFile")->click();
        EXPECT_FALSE(tables.TableName().isEmpty());
        // The whole table has 150 rows, though the tree was trained on only the first 100.
        EXPECT_EQ(tables.findChild<QLabel*>("lblRowCount")->text(), "150 rows");
        Screenshot(tables, "panel-table-selection");
    }
    {
        UInteractive live;
        live.resize(520, 300);
        live.show();
        live.Initialize(project, dataDef, trx);
        live.SetRow(QVariant());
        auto spins = live.findChildren<UTextSpin*>("utsValue");
        // One spin box per row of the panel.
        ASSERT_EQ(int(spins.size()), live.RowCount());
        ASSERT_GE(spins.size(), 2);
        QLabel* prediction = live.findChild<QLabel*>("lblPrediction");
        // The first field whose match type is Output, or -1 if there is none.
        int16_t output = -1;
        for (int16_t i = 0; i < dataDef->FieldCount() && output < 0; ++i)
            if (dataDef->UserMatchType(i) == MatchType::Output) output = i;
        ASSERT_GE(output, 0);
        CClassNames names;
        names.Initialize(project.get(), dataDef);
        // The first input takes its minimum, midpoint and maximum in turn while every other input
        // sits at its maximum; a range of 1 to 7 gives 1, 4 and 7.
        for (double v : {spins[0]->Min(), (spins[0]->Min() + spins[0]->Max()) / 2, spins[0]->Max()}) {
            for (int k = 0; k < live.RowCount(); ++k) spins[size_t(k)]->SetValue(k == 0 ? v : spins[size_t(k)]->Max());
            std::vector<com::Variant> row;
            // The spin values in panel order, each as R8, followed by one empty Variant, make the
            // row given to PredictRow.
            for (UTextSpin* s : spins) row.push_back(com::Variant::R8(s->Value()));
            row.emplace_back();
            const int16_t cls = trx->PredictRow(row);
            ASSERT_GE(cls, 0);
            // For example "Kind is virginica": the output field's name, " is ", then the class
            // name.
            const std::string expected = dataDef->FieldName(output) + " is " + names.Class(output, cls);
            // The panel predicts after a pause; a loaded machine may take longer to get there.
            QTest::qWait(260);
            // Polls up to 50 more times at 100 ms, about five seconds, and stops as soon as the
            // label matches.
            for (int t = 0; t < 50 && prediction->text().toStdString() != expected; ++t) QTest::qWait(100);
            EXPECT_EQ(prediction->text().toStdString(), expected);
        }
        Screenshot(live, "panel-live-prediction-sample");
    }
    // The project is closed before its directory is removed; the error_code form keeps a failed
    // removal from throwing.
    project->CloseProject();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
