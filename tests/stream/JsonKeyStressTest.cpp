#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "stream/ZqJSonObjectInfo.h"

// Element keys are formatted once per process and shared by every stream: threads that ask for the same
// keys at once, each through its own cache, all get the right text.

TEST(JsonKeyStress, ThreadsShareTheElementKeys) {
    constexpr int kThreads = 6;
    constexpr int kLast = 64 * 1024 + 100;  // past the shared keys too
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            ZqJSonKeyCache cache;
            // Half the threads walk up, half down, so blocks are made from both ends at once.
            for (int i = 0; i < kLast; ++i) {
                const int k = (t % 2 == 0) ? i + 1 : kLast - i;
                size_t length = 0;
                const char* key = cache.ElementKey(k, &length);
                char expected[24];
                const size_t expectedLength = ZqJSonObjectInfo::ElementKey(k, expected);
                if (length != expectedLength || std::memcmp(key, expected, length) != 0) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
