// The statistics scanner when the process cannot start all its worker
// threads: the fields are still scanned, by the workers that did start or on
// the calling thread. This program starts its threads through its own
// pthread_create, which refuses on demand as the system does at its limit.
#include "FieldScan.h"

#include "ProjectTestSupport.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

// Threads still allowed to start; below zero, all are.
std::atomic<int> gThreadsLeft{-1};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    int left = gThreadsLeft.load();
    while (left >= 0) {
        if (left == 0) return EAGAIN;
        if (gThreadsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return real(thread, attr, start, arg);
}

namespace {

TEST(FieldScannerThreads, EveryFieldIsScannedWhateverNumberOfWorkersStarts) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the scanner starts no workers";
    testsupport::TempDir dir;
    const std::string file = dir.File("scan.db");
    {
        auto db = dao::DBEngine::CreateDatabase(file, dao::dbLangGeneral);
        db->Execute("CREATE TABLE T (ID COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, A LONG, B DOUBLE, C TEXT(10), D LONG);");
        for (int i = 0; i < 40; ++i)
            db->Execute("INSERT INTO T (A, B, C, D) VALUES (" + std::to_string(i % 7) + ", " + std::to_string(i * 0.5) +
                        ", 'v" + std::to_string(i % 3) + "', " + std::to_string(i) + ");");
        db->Close();
    }
    const std::vector<ScanField> fields = {
        {"ID", dao::dbLong}, {"A", dao::dbLong}, {"B", dao::dbDouble}, {"C", dao::dbText}, {"D", dao::dbLong}};
    DatabasePtr db = dao::DBEngine::OpenDatabase(file, false, true);
    std::vector<FieldScan> expected;
    for (const ScanField& f : fields) expected.push_back(Scan(*db, "T", f));
    // None, one and some of the workers start: 0 leaves every field to Get.
    for (const int started : {0, 1, 2}) {
        SCOPED_TRACE(started);
        gThreadsLeft = started;
        FieldScanner scanner(db, "T", fields);
        gThreadsLeft = -1;
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldScan& s = scanner.Get(i);
            EXPECT_FALSE(s.statsError);
            EXPECT_FALSE(s.valuesError);
            EXPECT_EQ(s.rows, 40);
            EXPECT_EQ(s.nonNull, expected[i].nonNull);
            EXPECT_EQ(s.max, expected[i].max);
            EXPECT_EQ(s.avg, expected[i].avg);
            EXPECT_EQ(s.many, expected[i].many);
            EXPECT_EQ(s.values, expected[i].values);
        }
    }
}

}  // namespace
