#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "animation/PlaybackController.h"

namespace {

// Counted references are the one thing other threads may change: copies made and dropped on many threads at
// once leave the count where it was.
TEST(PlaybackControllerStressTest, ReferencesCountedOnManyThreadsBalance) {
    Ptr<PlaybackController> controller(new PlaybackController());
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&controller] {
            for (int i = 0; i < kRounds; ++i) {
                Ptr<PlaybackController> copy = controller;
                Ptr<PlaybackController> another = copy;
                another = nullptr;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(controller->mRefCount.load(), 1);
    controller = nullptr;
    PlaybackController::GarbageCollect();
}

}  // namespace
