/*
 * Tests for base::ShowErrors, RecordErrors, ShowCaught, ShowError and ShowingErrors, with
 * ui::ScopedRecorder catching the message boxes so they can be counted and read. A body that
 * throws is caught, shown as one critical box titled with the location string and worded "Error:
 * N. \nmessage", and the guard returns false. A body that returns a bool has that value passed
 * through, and a void body that finishes gives true. ShowingErrors wraps a slot for
 * QObject::connect, so a throw inside it becomes a box and does not escape the emit.
 */
#include "ErrorGuard.h"

#include "AppErrors.h"
#include "ErrorRecorder.h"
#include "ProjectTestSupport.h"

#include "RecordingHandler.h"

#include <QObject>

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <utility>

TEST(ErrorGuard, AnEscapedErrorShowsTheBoxTitledWithItsLocationAndReturns) {
    testsupport::App();
    ui::ScopedRecorder rec;
    // std::logic_error carries no error number, so only the title of its box is checked.
    EXPECT_FALSE(base::ShowErrors("FMain::mnuFileOpen_Click", [] { throw app::RuntimeError(52, "Bad file name"); }));
    EXPECT_FALSE(base::ShowErrors("UGrid::tdbGrid_KeyDown", [] { throw std::logic_error("boom"); }));
    int ran = 0;
    EXPECT_TRUE(base::ShowErrors("X::Y", [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    const auto msgs = rec.Messages();
    // The body that ran without throwing adds no box, so there are exactly two.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].title, "FMain::mnuFileOpen_Click");
    EXPECT_EQ(msgs[0].text, "Error: 52. \nBad file name");
    EXPECT_EQ(msgs[0].icon, ui::Icon::Critical);
    EXPECT_EQ(msgs[1].title, "UGrid::tdbGrid_KeyDown");
}

TEST(ErrorGuard, ABodyThatAnswersIsTakenAtItsWordAndACaughtErrorShowsItsBox) {
    testsupport::App();
    ui::ScopedRecorder rec;
    testsupport::ErrorRecorder dropped;
    // A false answer is returned as false without any box or recorded error; only a throw produces
    // one.
    EXPECT_FALSE(base::ShowErrors("CTRX::LoadData", [] { return false; }));
    EXPECT_TRUE(base::ShowErrors("CTRX::LoadData", [] { return true; }));
    EXPECT_FALSE(base::RecordErrors("MMenu::TableRecordCount", [] { return false; }));
    EXPECT_TRUE(base::RecordErrors("MMenu::TableRecordCount", [] { return true; }));
    EXPECT_TRUE(dropped.seen.empty());
    EXPECT_TRUE(rec.Messages().empty());

    try {
        // ShowCaught is called inside the catch handler, where the error in flight can still be
        // read.
        app::RaiseError(9);
    } catch (...) {
        base::ShowCaught("CClassNames::Class");
    }
    base::ShowError("MTessary::MDBExportMarked", {3035, "Disk full"});
    const std::pair<QString, QString> boxes[] = {{"CClassNames::Class", "Error: 9. \nSubscript out of range"},
                                                 {"MTessary::MDBExportMarked", "Error: 3035. \nDisk full"}};
    const auto msgs = rec.Messages();
    ASSERT_EQ(msgs.size(), std::size(boxes));
    for (size_t i = 0; i < msgs.size(); ++i)
        EXPECT_EQ(std::make_pair(msgs[i].title, msgs[i].text), boxes[i]) << i;
}

namespace {
// The signal passes hasKey by reference so that a slot can write its answer back to the emitter.
class Asker : public QObject {
    Q_OBJECT
signals:
    void Ask(bool& hasKey, int n);
};
}  // namespace

TEST(ErrorGuard, AGuardedSlotAnswersByReferenceAndSurvivesAThrow) {
    testsupport::App();
    ui::ScopedRecorder rec;
    Asker asker;
    QObject::connect(&asker, &Asker::Ask, base::ShowingErrors("FMain::pnlTableSel_TableSelect", [](bool& hasKey, int n) {
                         hasKey = true;
                         // hasKey is set before the throw, so the caller still sees true even
                         // though a box is shown.
                         if (n > 1) throw std::runtime_error("too many");
                     }));
    bool answer = false;
    emit asker.Ask(answer, 1);
    EXPECT_TRUE(answer);
    EXPECT_TRUE(rec.Messages().empty());
    answer = false;
    emit asker.Ask(answer, 2);
    EXPECT_TRUE(answer);
    ASSERT_EQ(rec.Messages().size(), 1u);
    EXPECT_EQ(rec.Messages()[0].title, "FMain::pnlTableSel_TableSelect");

    // A handler that wants none of the signal's arguments is still called.
    int plain = 0;
    // The lambda takes no parameters, and Qt drops the signal's two arguments when calling it.
    QObject::connect(&asker, &Asker::Ask, base::ShowingErrors("UPrune::lnkOK_Click", [&] {
                         if (++plain == 2) throw std::runtime_error("closed");
                     }));
    emit asker.Ask(answer, 1);
    EXPECT_EQ(plain, 1);
    emit asker.Ask(answer, 1);
    EXPECT_EQ(plain, 2);
    ASSERT_EQ(rec.Messages().size(), 2u);
    EXPECT_EQ(rec.Messages()[1].title, "UPrune::lnkOK_Click");
}

#include "test_error_guard.moc"
