// What a test needs that scripts/setup installs (an X server, the software renderer's headless GL context,
// a display offering what Xvfb offers) and does not find fails the test: a skip there would pass a run that
// tested nothing. A person who runs the tests without those says so with VH_SKIP_WINDOW_TESTS=1
// (README.md), and the test is then skipped. Used like GTEST_SKIP, in the test or in a function it calls:
//     if (display == nullptr) VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
// It returns from the function it is written in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vhtest {

// Whether the run goes without the tests whose window, GL context or tool is missing.
inline bool MayGoWithoutWindowTests() {
    const char* value = std::getenv("VH_SKIP_WINDOW_TESTS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

inline ::testing::TestPartResult::Type MissingNeedResult() {
    return MayGoWithoutWindowTests() ? ::testing::TestPartResult::kSkip : ::testing::TestPartResult::kFatalFailure;
}

inline const char* MissingNeedHeading() {
    return MayGoWithoutWindowTests() ? "Skipped (VH_SKIP_WINDOW_TESTS=1)"
                                     : "Failed: a need the setup installs is missing (VH_SKIP_WINDOW_TESTS=1 "
                                       "runs without the tests that need it)";
}

}  // namespace vhtest

#define VH_MISSING_NEED()                                                                                     \
    return ::testing::internal::AssertHelper(::vhtest::MissingNeedResult(), __FILE__, __LINE__,              \
                                             ::vhtest::MissingNeedHeading()) = ::testing::Message()
