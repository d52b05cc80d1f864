#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/MissingNeed.h"
#include "../support/ScopedEnv.h"

namespace {

void NeedWhatIsMissing(bool* reachedTheEnd) {
    VH_MISSING_NEED() << "the shell needs an X server";
    *reachedTheEnd = true;
}

// A test whose X server, GL context or tool is missing fails, unless the run says it goes without the
// window tests (VH_SKIP_WINDOW_TESTS=1): then it is skipped. Either way the function ends there.
TEST(MissingNeed, FailsTheTestUnlessTheRunGoesWithoutWindowTests) {
    using Type = ::testing::TestPartResult::Type;
    const struct {
        const char* mValue;
        Type mType;
    } cases[] = {
        {nullptr, Type::kFatalFailure},
        {"", Type::kFatalFailure},
        {"0", Type::kFatalFailure},
        {"yes", Type::kFatalFailure},
        {"1", Type::kSkip},
    };
    for (const auto& c : cases) {
        ScopedEnv variable("VH_SKIP_WINDOW_TESTS", c.mValue);
        ::testing::TestPartResultArray results;
        bool reachedTheEnd = false;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            NeedWhatIsMissing(&reachedTheEnd);
        }
        const std::string value = c.mValue != nullptr ? c.mValue : "(unset)";
        ASSERT_EQ(results.size(), 1) << value;
        EXPECT_EQ(results.GetTestPartResult(0).type(), c.mType) << value;
        EXPECT_THAT(results.GetTestPartResult(0).message(), ::testing::HasSubstr("the shell needs an X server"));
        EXPECT_THAT(results.GetTestPartResult(0).message(), ::testing::HasSubstr("VH_SKIP_WINDOW_TESTS=1"));
        EXPECT_FALSE(reachedTheEnd) << value;
    }
}

}  // namespace
