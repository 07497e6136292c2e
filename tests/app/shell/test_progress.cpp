// The progress window over real long operations: Cancel while the main window
// is busy, the values it shows, and closing the main window mid-run.
#include "ShellFixture.h"

#include "CDataDef.h"
#include "CHourglass.h"
#include "CProject.h"
#include "CTRX.h"
#include "FStatus.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace shelltest;

namespace {

class Progress : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A fatal assertion here ends SetUp, and gtest then skips the test body, so no test runs
        // against a shell that did not start or a project that did not open.
        ASSERT_TRUE(Start());
        project = std::make_shared<CProject>();
        project->SetFileName(CopySample());
        db = project->OpenProject(false);
        ASSERT_TRUE(db);
    }
    void TearDown() override {
        // The database handle is dropped before the project is closed, so the project never closes
        // while this fixture still holds a handle to it.
        db.reset();
        project->CloseProject();
        ShellTest::TearDown();
    }
    // Wraps the progress callback the window installed: act runs at the first event.
    template <class Object>
    void AtFirstEvent(Object& object, std::function<void()> act) {
        // The callback that is already installed is kept and still called for every event, so the
        // window's meter goes on updating. The mutable done flag limits act to one call: for
        // events 0, 10 and 20, watch sees all three and act runs only after 0.
        auto watch = object.OnProgress;
        object.OnProgress = [watch, act, done = false](int16_t p) mutable {
            if (watch) watch(p);
            if (!done) {
                done = true;
                act();
            }
        };
    }
    // Cancel clicked at the first event, with the main window busy as a step keeps it.
    bool StatisticsCancelled(std::shared_ptr<CDataDef> dataDef, bool* buttonEnabled,
                             std::function<void()> meanwhile = {}) {
        // Setting the hourglass keeps the main window in its busy state for the whole run, as a
        // menu command would.
        CHourglass busy;
        busy.SetValue(true);
        // RunWithProgress returns true when the run was cancelled. The install happens inside the
        // body because the window sets its own OnProgress once the run has started.
        return MTessary::RunWithProgress("Collecting Statistics...", dataDef, nullptr, [&] {
            FStatus* status = MTessary::Status();
            AtFirstEvent(*dataDef, [status, buttonEnabled, meanwhile] {
                if (meanwhile) meanwhile();
                *buttonEnabled = status->isVisible() && status->findChild<QPushButton*>("cmdCancel")->isEnabled();
                QTest::mouseClick(status->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            });
            dataDef->CollectStats(db);
        });
    }
    std::shared_ptr<CProject> project;
    DatabasePtr db;
};

}  // namespace

TEST_F(Progress, CancelStopsAStatisticsRunAndStillWorksForTheNextOne) {
    // Two cancelled runs in a row show that a cancel does not carry over into the next run of the
    // same window.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto dataDef = std::make_shared<CDataDef>();
        dataDef->Initialize(db, "LinkDataSource");
        bool enabled = false;
        EXPECT_TRUE(StatisticsCancelled(dataDef, &enabled));
        EXPECT_TRUE(enabled) << "the busy main window must not disable the progress window";
        EXPECT_TRUE(dataDef->Cancel());
        EXPECT_FALSE(dataDef->InitDone());
        EXPECT_FALSE(MTessary::Status()->isVisible());
        EXPECT_FALSE(MTessary::Status()->Watching());
        // The status text must match exactly, including its leading and trailing spaces.
        EXPECT_EQ(StatusMain(), " Operation canceled by user. ");
    }
    // Uncancelled, the run ends at 100.
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Initialize(db, "LinkDataSource");
    // With no click, RunWithProgress returns false and the collection sets InitDone.
    EXPECT_FALSE(MTessary::RunWithProgress("Collecting Statistics...", dataDef, nullptr,
                                           [&] { dataDef->CollectStats(db); }));
    EXPECT_TRUE(dataDef->InitDone());
    EXPECT_EQ(MTessary::Status()->findChild<QProgressBar*>("meterMain")->value(), 100);
    EXPECT_EQ(MTessary::Status()->findChild<QLabel*>("lblPercent")->text(), "100%");
}

// Busy, the central area still reads enabled, yet clicks and keys reach
// only the progress window.
TEST_F(Progress, ABusyWindowTakesNoInputYetStaysEnabled) {
    // Both widgets are children of the main frame and are deleted by hand at the end, so the next
    // test finds the frame as it was.
    auto* button = new QPushButton(Main().Frame());
    auto* box = new QLineEdit(Main().Frame());
    button->show();
    box->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Initialize(db, "LinkDataSource");
    bool enabled = false;
    // meanwhile runs inside the first progress event, before Cancel is clicked, while the run
    // still holds the main window.
    EXPECT_TRUE(StatisticsCancelled(dataDef, &enabled, [&] {
        EXPECT_TRUE(button->isEnabled() && box->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(box, "7");
    }));
    EXPECT_TRUE(enabled);
    // The widgets still report enabled, yet neither the click nor the key reached them during the
    // run.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(box->text(), "");
    // Once the run returns, the same input reaches both widgets.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(box, "7");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box->text(), "7");
    delete button;
    delete box;
}

TEST_F(Progress, CancelStopsATreeBuild) {
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Load(db);
    auto trx = std::make_shared<CTRX>();
    ASSERT_TRUE(trx->Initialize(dataDef, project.get()));
    ASSERT_TRUE(trx->LoadData(1, 100));
    bool enabled = false;
    bool built = true;
    CHourglass busy;
    busy.SetValue(true);
    // The tree build is passed as the second object and dataDef as null; this is the reverse of
    // the statistics runs above.
    const bool cancelled = MTessary::RunWithProgress("Extracting rules...", nullptr, trx, [&] {
        FStatus* status = MTessary::Status();
        AtFirstEvent(*trx, [status, &enabled] {
            enabled = status->findChild<QPushButton*>("cmdCancel")->isEnabled();
            // A tree build's first report is 0, shown as 1.
            EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 1);
            QTest::mouseClick(status->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        });
        built = trx->BuildTree();
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(trx->Canceled());
    // After a cancel, BuildTree returns false and leaves no tree.
    EXPECT_FALSE(built);
    EXPECT_FALSE(trx->HasTree());
    // The same window runs the next build to its end.
    busy.SetValue(true);
    EXPECT_FALSE(MTessary::RunWithProgress("Extracting rules...", nullptr, trx, [&] { built = trx->BuildTree(); }));
    EXPECT_TRUE(built);
    EXPECT_TRUE(trx->HasTree());
}

TEST_F(Progress, TheWindowShowsClampedValuesOnlyWhenTheyChange) {
    FStatus* status = MTessary::Status();
    auto dataDef = std::make_shared<CDataDef>();
    status->Initialize("Collecting Statistics...", dataDef, nullptr, &Main());
    EXPECT_EQ(status->windowTitle(), "Collecting Statistics...");
    // For the statistics object, -1 fills the meter to 100 and the label to "100%".
    dataDef->OnProgress(-1);
    EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 100);
    EXPECT_EQ(status->findChild<QLabel*>("lblPercent")->text(), "100%");
    // Repaints is a count of redraws. Neither 100, which is unchanged, nor 250, which is clamped
    // to the 100 already shown, may add to it.
    const int repaints = status->Repaints();
    status->SetProgress(100);
    status->SetProgress(250);
    EXPECT_EQ(status->Repaints(), repaints);
    // A negative value is clamped to 0.
    status->SetProgress(-5);
    EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 0);

    auto trx = std::make_shared<CTRX>();
    status->Initialize("Extracting rules...", nullptr, trx, &Main());
    EXPECT_EQ(status->findChild<QLabel*>("lblPercent")->text(), "0%");
    // For a tree build, 0 is shown as 1%, while the freshly initialized label reads 0%.
    trx->OnProgress(0);
    EXPECT_EQ(status->findChild<QLabel*>("lblPercent")->text(), "1%");
    // 250 is clamped to 100.
    trx->OnProgress(250);
    EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 100);
    // A new run that reports the last run's final value still shows it.
    status->Initialize("Extracting rules...", nullptr, trx, &Main());
    trx->OnProgress(100);
    EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 100);
    // After Cancel the run's events no longer reach the window.
    status->Initialize("Extracting rules...", nullptr, trx, &Main());
    trx->OnProgress(30);
    // After CancelClick the 60 is ignored, so the meter stays at 30, and both the build and the
    // window report the cancel.
    status->CancelClick();
    trx->OnProgress(60);
    EXPECT_EQ(status->findChild<QProgressBar*>("meterMain")->value(), 30);
    EXPECT_TRUE(trx->Canceled());
    EXPECT_TRUE(status->Canceled());
}

TEST_F(Progress, TheCloseBoxActsAsCancel) {
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Initialize(db, "LinkDataSource");
    const bool cancelled = MTessary::RunWithProgress("Collecting Statistics...", dataDef, nullptr, [&] {
        FStatus* status = MTessary::Status();
        // Closing the progress window during the run counts as a cancel, just as the button does.
        AtFirstEvent(*dataDef, [status] { status->close(); });
        dataDef->CollectStats(db);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(dataDef->Cancel());
}

TEST_F(Progress, ClosingTheMainWindowMidRunCancelsAndClosesAfterwards) {
    auto dataDef = std::make_shared<CDataDef>();
    dataDef->Initialize(db, "LinkDataSource");
    // The QPointer becomes null if the main window is deleted, so later checks can tell "deleted"
    // apart from "still open".
    QPointer<FMain> main = &Main();
    bool stillOpen = false;
    const bool cancelled = MTessary::RunWithProgress("Collecting Statistics...", dataDef, nullptr, [&] {
        AtFirstEvent(*dataDef, [&] {
            main->close();
            // This is read right after close(), inside the run: the window must still be visible
            // and loaded.
            stillOpen = main && main->isVisible() && !main->Unloaded();
        });
        dataDef->CollectStats(db);
        // The objects of the run are still there when it returns.
        EXPECT_TRUE(app::Globals().gRegSettings);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(stillOpen);
    ASSERT_TRUE(main);
    // Pending events are processed so that the deferred close can finish. That close unloads the
    // window, or deletes it, and clears the global settings.
    QCoreApplication::processEvents();
    EXPECT_TRUE(!main || main->Unloaded());
    EXPECT_FALSE(app::Globals().gRegSettings);
}

// A close that waited in the queue while a command ran is met as the command
// lets go of the busy state: the window closes once the command has returned.
TEST_F(Progress, AQueuedCloseWaitsForTheCommandToReturn) {
    QPointer<FMain> main = &Main();
    {
        CHourglass busy;
        busy.SetValue(true);
        // The close is queued while busy is set. The closing brace then destroys the hourglass,
        // which ends the busy state before any queued event has run.
        QMetaObject::invokeMethod(main, [main] { main->close(); }, Qt::QueuedConnection);
    }
    // No events have been processed yet, so the queued close has not run.
    EXPECT_TRUE(main && !main->Unloaded()) << "closed inside the command";
    QCoreApplication::processEvents();
    EXPECT_TRUE(!main || main->Unloaded());
}
