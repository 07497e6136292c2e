/*
 * Checks base::RecordErrors and base::RecordCaught against the ErrorRecorder made in each test. A
 * callable that returns makes RecordErrors return true and record nothing. Anything it throws is
 * caught, recorded once with the given place, a number and a description, and RecordErrors returns
 * false. A sink that throws is swallowed, and setting TESSARY_TRACE to 1 also writes the entry to
 * stderr.
 */
#include "AppErrors.h"
#include "ErrorGuard.h"
#include "ErrorRecorder.h"

#include "dao/dao.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using Recorder = testsupport::ErrorRecorder;

TEST(RecordErrors, RecordsWhereAndWhatAndGoesOn) {
    // Expected number and description for each kind of throw: a DaoError keeps its own, RaiseError
    // gives its number with a fixed text, a std exception gets 5 and its what(), and a
    // non-exception value gets 0 and "unknown".
    struct Case {
        std::function<void()> raise;
        long number;
        std::string description;
    } cases[] = {
        {[] { throw dao::DaoError(3021, "No current record."); }, 3021, "No current record."},
        {[] { app::RaiseError(9); }, 9, "Subscript out of range"},
        {[] { throw std::runtime_error("disk gone"); }, 5, "disk gone"},
        {[] { throw 42; }, 0, "unknown"},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case, so the size check counts only this case's entry.
        Recorder rec;
        EXPECT_FALSE(base::RecordErrors("UPanel::Paint", c.raise));
        // ASSERT so that seen[0] below is never read on an empty list; the description names the
        // failing case.
        ASSERT_EQ(rec.seen.size(), 1u) << c.description;
        EXPECT_EQ(rec.seen[0].where, "UPanel::Paint");
        EXPECT_EQ(rec.seen[0].number, c.number);
        EXPECT_EQ(rec.seen[0].description, c.description);
    }
}

TEST(RecordErrors, InsideACatchBlockAndOnSuccess) {
    Recorder rec;
    int ran = 0;
    EXPECT_TRUE(base::RecordErrors("Quiet::Step", [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(rec.seen.empty());

    try {
        throw std::out_of_range("row 7");
    } catch (...) {
        base::RecordCaught("CBrowseModel::data");
    }
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].where, "CBrowseModel::data");
    EXPECT_EQ(rec.seen[0].description, "row 7");
}

TEST(RecordErrors, ASinkThatThrowsIsNotPassedOn) {
    // SetRecordSink hands back the sink it replaces, which is put back afterwards so later tests
    // still record; the test passes when the sink's own exception does not escape RecordErrors.
    base::RecordSink previous = base::SetRecordSink([](const base::RecordedError&) { throw std::runtime_error("sink"); });
    EXPECT_FALSE(base::RecordErrors("X::Y", [] { throw 1; }));
    base::SetRecordSink(std::move(previous));
}

TEST(RecordErrors, TraceWritesALineToStderr) {
    ::setenv("TESSARY_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    base::RecordErrors("FStatus::Refresh", [] { throw std::runtime_error("closed"); });
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("FStatus::Refresh"), std::string::npos) << out;
    EXPECT_NE(out.find("closed"), std::string::npos) << out;

#ifdef NDEBUG
    ::setenv("TESSARY_TRACE", "0", 1);
    testing::internal::CaptureStderr();
    base::RecordErrors("FStatus::Refresh", [] { throw std::runtime_error("closed"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
    ::unsetenv("TESSARY_TRACE");
}

}  // namespace
