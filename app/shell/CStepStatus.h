// The status text of a step while it runs. A step that ends without a word of
// its own (after an error box, a refusal, a return part-way) leaves the text
// that was there before it, never its own "...ing" text.
#pragma once

#include <QString>

class CStepStatus {
public:
    explicit CStepStatus(const QString& running);
    ~CStepStatus();
    CStepStatus(const CStepStatus&) = delete;
    CStepStatus& operator=(const CStepStatus&) = delete;

private:
    QString mBefore;
    QString mRunning;
};
