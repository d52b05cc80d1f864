// Linked into every test executable, which runs all its tests in one process.
//
// The thread system makes the first thread that asks about it the main thread. A test that shuts it down
// and a later test whose worker threads ask before the program's own thread does would leave a worker as
// the main thread for every test after it (main-thread work would then wait for a thread that is gone). So
// after each test the system is shut down again when it belongs to another thread: the next test starts as
// in a fresh process, where the program's thread is the first to ask.
#include <gtest/gtest.h>

#include "foundation/threads/Thread.h"

namespace {

class ThreadSystemRestorer : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        if (Thread::IsInitialized() && !Thread::IsMainThread()) Thread::Shutdown();
    }
};

[[maybe_unused]] const bool sRestorerInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ThreadSystemRestorer);
    return true;
}();

}  // namespace
