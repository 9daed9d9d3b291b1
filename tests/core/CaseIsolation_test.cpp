// Every case of the core test program starts from what a fresh process has (see
// CaseIsolation.h), so the cases pass alike when CTest runs each in a process of its own
// and when the program runs them all in one process.
#include "CaseIsolation.h"
#include "uMainThread.h"
#include "uQLog.h"

#include <gtest/gtest.h>

namespace {

class CoreCaseIsolation : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // Steps that the previous case left queued for the main thread belong to it.
        MainThread::ServeQueued();
        CaseIsolation::RemoveDataFolder();
        CaseIsolation::ResetProcessState();
        // The log is named by each case; what a case posts before naming it is kept.
        QLog::CloseLogFile();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { CaseIsolation::ResetProcessState(); }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CoreCaseIsolation);
    return true;
}();

} // namespace
