// Linked into every test program of the app folders: each test runs with a
// fresh set of the program's globals, as the program's own start-up installs
// them, and one set stands under the suites' own set-up.
#include "FreshGlobals.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PerTest : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest&) override { mProgram = std::make_unique<testsupport::FreshGlobals>(); }
    void OnTestStart(const testing::TestInfo&) override { mTest = std::make_unique<testsupport::FreshGlobals>(); }
    void OnTestEnd(const testing::TestInfo&) override { mTest.reset(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { mProgram.reset(); }

private:
    std::unique_ptr<testsupport::FreshGlobals> mProgram, mTest;
};

const bool gInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PerTest);
    return true;
}();

}  // namespace
