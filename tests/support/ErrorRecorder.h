// The error guard's recorder for tests: collects every error recorded and
// passed over while it lives, and puts back the sink it replaced when it goes.
#pragma once

#include "ErrorGuard.h"

#include <vector>

namespace testsupport {

struct ErrorRecorder {
    ErrorRecorder() : previous(base::SetRecordSink([this](const base::RecordedError& e) { seen.push_back(e); })) {}
    ~ErrorRecorder() { base::SetRecordSink(std::move(previous)); }
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    std::vector<base::RecordedError> seen;

private:
    base::RecordSink previous;
};

}  // namespace testsupport
