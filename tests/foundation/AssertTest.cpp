#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/Assert.h"

namespace {

int Callback(const char*) {
    return 99;
}

class AssertTest : public ::testing::Test {
protected:
    void TearDown() override { gEnableAssert = 1; }
};

TEST_F(AssertTest, ReportTextOnStandardError) {
    ::testing::internal::CaptureStderr();
    const int result = PresentAssert("x > 0", "Engine/Foo.cpp", 42, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ASSERTION FAILED:\"x > 0\"\nLocation: Engine/Foo.cpp:42\n");
    EXPECT_EQ(result, 1);  // no debugger traces the test

    ::testing::internal::CaptureStderr();
    PresentAssert("p", "a.cpp", 7, "bad value %d", 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ASSERTION FAILED:\"p\"\nLocation: a.cpp:7\nbad value 5\n");
}

TEST_F(AssertTest, LevelZeroContinuesAndStillReports) {
    gEnableAssert = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PresentAssert("e", "f.cpp", 1, nullptr), 1);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TEST_F(AssertTest, NoTestPrintsTheMessageVerbatim) {
    ::testing::internal::CaptureStderr();
    PresentAssertNoTest("g.cpp", 3, "%s", "100% sure %d");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ASSERTION FAILED:\"Enountered Assert\"\nLocation: g.cpp:3\n100% sure %d\n");

    ::testing::internal::CaptureStderr();
    PresentAssertNoTest("g.cpp", 4, "%s", std::string(5000, 'm').c_str());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(std::string(4095, 'm') + "\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(4096, 'm')), std::string::npos);
}

TEST_F(AssertTest, CallbackIsStoredButNotCalled) {
    SetAssertCallback(Callback);
    EXPECT_EQ(GetAssertCallback(), &Callback);
    SetPresentAsserts(false);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PresentAssert("e", "f.cpp", 1, nullptr), 1);
    ::testing::internal::GetCapturedStderr();
    SetAssertCallback(nullptr);
}

TEST_F(AssertTest, TracerPidDecidesWhetherADebuggerIsAttached) {
    EXPECT_FALSE(StatusTextHasTracer("Name:\tx\nTracerPid:\t0\nUid:\t1\n"));
    EXPECT_TRUE(StatusTextHasTracer("Name:\tx\nState:\tR\nTracerPid:\t4711\n"));
    EXPECT_FALSE(StatusTextHasTracer("Name:\tx\n"));
    EXPECT_FALSE(StatusTextHasTracer(""));
    EXPECT_FALSE(IsDebuggerAttached());
}

// A child process traced by its parent sees a debugger: the report asks to break, unless the
// assertion level is 0.
TEST_F(AssertTest, BreaksUnderATracer) {
    for (int level : {1, 0}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(100);
            gEnableAssert = level;
            std::freopen("/dev/null", "w", stderr);
            _exit(PresentAssert("traced", "t.cpp", 1, nullptr));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), level ? 4 : 1);
    }
}

}  // namespace
