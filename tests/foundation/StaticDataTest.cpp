// The engine's process-wide objects as they stand right after static construction, and the order table.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/Metrics.h"
#include "foundation/Periodic.h"
#include "foundation/services/PerfCounter.h"

namespace {

uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

void ExpectBitExact(const Quaternion& q, float x, float y, float z, float w) {
    EXPECT_EQ(Bits(q.x), Bits(x));
    EXPECT_EQ(Bits(q.y), Bits(y));
    EXPECT_EQ(Bits(q.z), Bits(z));
    EXPECT_EQ(Bits(q.w), Bits(w));
}

TEST(StaticData, CounterStackHoldsOnlyTheRootCounter) {
    ASSERT_EQ(PerfCounter::smPerfCounterStack.GetSize(), 1);
    PerfCounter* top = PerfCounter::smPerfCounterStack[0];
    EXPECT_EQ(top, &TopCounter::smTopCounter);
    EXPECT_STREQ(top->mName.c_str(), "top");
}

TEST(StaticData, FirstPushOnAnEmptyStackReservesEight) {
    DArray<PerfCounter*> saved = PerfCounter::smPerfCounterStack;
    PerfCounter::smPerfCounterStack = DArray<PerfCounter*>();
    {
        TopCounter counter;
        EXPECT_EQ(PerfCounter::smPerfCounterStack.GetCapacity(), 8);
        EXPECT_EQ(PerfCounter::smPerfCounterStack.GetSize(), 1);
        EXPECT_EQ(PerfCounter::smPerfCounterList.mpLast, &counter);
    }
    // The destructor leaves the stack alone.
    EXPECT_EQ(PerfCounter::smPerfCounterStack.GetSize(), 1);
    PerfCounter::smPerfCounterStack = saved;
}

TEST(StaticData, RotationConstantsAreBitExact) {
    ExpectBitExact(Quaternion::kUp, 0.70710677f, 0.0f, 0.0f, 0.70710677f);
    ExpectBitExact(Quaternion::kDown, -0.70710677f, 0.0f, 0.0f, 0.70710677f);
    ExpectBitExact(Quaternion::kBackward, 0.0f, 1.0f, 0.0f, -4.371139e-8f);
    // The stored values are what the axis-angle construction gives in single precision.
    const float pi = 3.14159265358979f;
    const Quaternion up(Vector3::Left, pi / 2.0f), back(Vector3::Up, pi);
    ExpectBitExact(Quaternion::kUp, up.x, up.y, up.z, up.w);
    ExpectBitExact(Quaternion::kBackward, back.x, back.y, back.z, back.w);
}

TEST(StaticData, ClockStampsAreReadAtStart) {
    const uint64_t now = TimeStamp::GetCycles();
    EXPECT_GT(sBootTime, 0u);
    EXPECT_LE(sBootTime, now);
}

struct Ticker : Periodic {};

TEST(StaticData, PeriodicObjectsLinkAtTheHeadAndUnlinkAnywhere) {
    const Periodic::List before = Periodic::PeriodicList;
    auto* oldest = new Ticker;
    auto* middle = new Ticker;
    auto* newest = new Ticker;
    EXPECT_EQ(Periodic::PeriodicList.mpHead, newest);
    EXPECT_EQ(Periodic::PeriodicList.mCount, before.mCount + 3);
    delete middle;
    EXPECT_EQ(newest->mpNext, oldest);
    EXPECT_EQ(oldest->mpPrev, newest);
    EXPECT_EQ(Periodic::PeriodicList.mCount, before.mCount + 2);
    delete newest;
    EXPECT_EQ(Periodic::PeriodicList.mpHead, oldest);
    EXPECT_EQ(oldest->mpPrev, nullptr);
    delete oldest;
    EXPECT_EQ(Periodic::PeriodicList.mpHead, before.mpHead);
    EXPECT_EQ(Periodic::PeriodicList.mpTail, before.mpTail);
    EXPECT_EQ(Periodic::PeriodicList.mCount, before.mCount);
}

// Records its calls; may destroy another object (or itself) or make a new one while it is called.
struct Caller : Periodic {
    std::vector<int>* log = nullptr;
    int id = 0;
    Periodic* victim = nullptr;
    std::vector<std::unique_ptr<Caller>>* made = nullptr;
    void PeriodicCall() override {
        log->push_back(id);
        if (made != nullptr) {
            made->push_back(std::make_unique<Caller>());
            made->back()->log = log;
            made->back()->id = 99;
            made = nullptr;
        }
        if (victim != nullptr) {
            Periodic* doomed = victim;
            victim = nullptr;
            delete doomed;  // may be this object: nothing of it is touched afterwards
        }
    }
};

TEST(StaticData, PeriodicCallAllVisitsHeadToTailAndSurvivesDestructionDuringTheWalk) {
    std::vector<int> log;
    std::vector<std::unique_ptr<Caller>> made;
    auto* c1 = new Caller;
    auto* c2 = new Caller;
    auto* c3 = new Caller;
    auto* c4 = new Caller;
    for (auto [c, id] : {std::pair{c1, 1}, {c2, 2}, {c3, 3}, {c4, 4}}) {
        c->log = &log;
        c->id = id;
    }
    // Newest first: 4 destroys its neighbour 3, 2 destroys itself, 4 also makes a newcomer.
    c4->victim = c3;
    c4->made = &made;
    c2->victim = c2;
    Periodic::CallAll();
    EXPECT_EQ(log, (std::vector<int>{4, 2, 1}));
    log.clear();
    Periodic::CallAll();
    EXPECT_EQ(log, (std::vector<int>{99, 4, 1}));  // the newcomer waited for the next walk
    delete c4;
    delete c1;
}

// The group table of docs/static-data.md: one row per group, "| group | priority | ...", where the
// priority is "constant" (no constructor runs) or the number VH_STATIC_GROUP gives the group.
TEST(StaticData, OrderTableRisesStrictly) {
    const std::string dataDir = VH_TEST_DATA_DIR;  // <root>/tests/foundation/data
    std::ifstream doc(dataDir.substr(0, dataDir.rfind("/tests/")) + "/docs/static-data.md");
    ASSERT_TRUE(doc.is_open());
    std::vector<int> groups;
    int lastPriority = 0;
    std::string line;
    while (std::getline(doc, line)) {
        int group = 0;
        char priorityText[16] = {};
        if (std::sscanf(line.c_str(), "| %d | %15[a-z0-9] |", &group, priorityText) != 2) continue;
        groups.push_back(group);
        if (std::strcmp(priorityText, "constant") == 0) continue;
        const int priority = std::atoi(priorityText);
        EXPECT_EQ(priority, VH_STATIC_PRIORITY(group)) << "group " << group;
        EXPECT_GT(priority, lastPriority) << "group " << group;
        EXPECT_GT(priority, 100) << "group " << group;
        lastPriority = priority;
    }
    ASSERT_EQ(groups.size(), 29u);
    for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i], static_cast<int>(i) + 1);
}

}  // namespace
