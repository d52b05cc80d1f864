// The shell's termination signals, each in a child process of its own (a death test): the handlers and
// the watchdog thread stay with a process once installed.
#include "platform/posix/TerminationWatchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

class TerminationWatchdogTest : public ::testing::Test {
protected:
    // The children start afresh (re-run) rather than forked from this process and its threads.
    void SetUp() override {
        mStyle = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, mStyle); }
    std::string mStyle;
};

// The first signal only asks the game to quit.
TEST_F(TerminationWatchdogTest, TheFirstSignalAsksTheGameToQuit) {
    EXPECT_EXIT(
        {
            if (!TerminationWatchdog::Install(60000) || TerminationWatchdog::Requested()) _exit(1);
            raise(SIGTERM);
            _exit(TerminationWatchdog::Requested() && TerminationWatchdog::RequestedSignal() == SIGTERM ? 7 : 2);
        },
        ::testing::ExitedWithCode(7), "");
}

// A game stuck for good after the signal (here every thread of the child waits forever) is ended by the
// watchdog with the signal's conventional status.
TEST_F(TerminationWatchdogTest, AStuckProcessEndsAfterTheBound) {
    EXPECT_EXIT(
        {
            TerminationWatchdog::Install(50);
            raise(SIGTERM);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "did not quit in time");
}

// A second signal while the first is pending ends the process at once.
TEST_F(TerminationWatchdogTest, ASecondSignalEndsAtOnce) {
    EXPECT_EXIT(
        {
            TerminationWatchdog::Install(60000);
            raise(SIGINT);
            raise(SIGINT);
            _exit(3);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "second termination signal");
}

}  // namespace
