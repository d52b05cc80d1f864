// The channel parameter block, the event-parameter values and the shared wave-bank tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "audio/SoundChannelData.h"
#include "audio/SoundSystemSharedData.h"
#include "foundation/Metrics.h"

namespace {

using SoundSystemInternal::ChannelData;

// A host clock that moves only when the test says: one tick per microsecond.
class ChannelTestClock : public TimeSource {
public:
    uint64_t GetTicks() override { return ticks; }
    Timebase GetTimebase() override { return {1000, 1}; }
    void SleepMilliseconds(int milliseconds) override { ticks += uint64_t(milliseconds) * 1000; }
    int64_t GetCalendarSeconds() override { return 0; }
    void Advance(double seconds) { ticks += static_cast<uint64_t>(seconds * 1e6); }
    uint64_t ticks = 5000000;
};

class SoundChannelDataTest : public ::testing::Test {
protected:
    void SetUp() override { TimeStamp::SetTimeSource(&clock); }
    void TearDown() override { TimeStamp::SetTimeSource(nullptr); }
    ChannelTestClock clock;
};

TEST_F(SoundChannelDataTest, SettersFlagOnlyRealChanges) {
    struct Case {
        const char* what;
        std::function<void(ChannelData&, ChannelTestClock&)> change;
        uint32_t flags;
        std::function<bool(const ChannelData&)> holds;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"volume within 1e-6", [](ChannelData& d, auto&) { d.SetVolume(1.0000005f); }, 0,
         [](const ChannelData& d) { return d.mVolume == 1.0f; }},
        {"volume 0.9", [](ChannelData& d, auto&) { d.SetVolume(0.9f); }, 0x8,
         [](const ChannelData& d) { return d.mVolume == 0.9f; }},
        {"volume NaN", [nan](ChannelData& d, auto&) { d.SetVolume(nan); }, 0,
         [](const ChannelData& d) { return d.mVolume == 1.0f; }},
        {"narrower sync window", [](ChannelData& d, auto&) { d.SetSyncWindow(0.25f); }, 0,
         [](const ChannelData& d) { return d.mSyncWindow == 0.5f; }},
        {"wider sync window", [](ChannelData& d, auto&) { d.SetSyncWindow(2.0f); }, 0x800000,
         [](const ChannelData& d) { return d.mSyncWindow == 2.0f; }},
        {"surround panner on", [](ChannelData& d, auto&) { d.SetSurroundPannerEnabled(true); }, 0x1E0040,
         [](const ChannelData& d) { return d.mbSurroundPannerEnabled; }},
        {"surround panner already off", [](ChannelData& d, auto&) { d.SetSurroundPannerEnabled(false); }, 0,
         [](const ChannelData&) { return true; }},
        {"3d max only", [](ChannelData& d, auto&) { d.Set3dMinMax(-1.0f, 5.0f); }, 0x200,
         [](const ChannelData& d) { return d.m3dMinDistance == -1.0f && d.m3dMaxDistance == 5.0f; }},
        {"surround extent only", [](ChannelData& d, auto&) { d.SetSurroundParameters(0.0f, 90.0f); }, 0x80000,
         [](const ChannelData& d) { return d.mSurroundExtent == 90.0f; }},
        {"tiny move", [](ChannelData& d, auto&) { d.SetPosition(Vector3(0.0005f, 0, 0)); }, 0,
         [](const ChannelData& d) { return d.mPosition.x == 0.0f; }},
        {"move", [](ChannelData& d, auto&) { d.SetPosition(Vector3(0, 0.01f, 0)); }, 0x20,
         [](const ChannelData& d) { return d.mPosition.y == 0.01f; }},
        {"bus", [](ChannelData& d, auto&) { d.SetBus(Symbol("music")); }, 0x400,
         [](const ChannelData& d) { return d.mBus == Symbol("music"); }},
        {"stop twice",
         [](ChannelData& d, auto&) {
             d.SetStopped();
             d.mDirtyFlags = 0;
             d.SetStopped();
         },
         0, [](const ChannelData& d) { return d.mbStopped; }},
        {"negative time, forced",
         [](ChannelData& d, ChannelTestClock& c) {
             c.Advance(2.0);
             d.SetTime(-1.0f, true);
         },
         0,
         [](const ChannelData& d) {
             return d.mTime == 0.0f && d.mEstimatedTime == 0.0f && d.mTimeStamp == 5000000;
         }},
        {"time within the window of the estimate",
         [](ChannelData& d, ChannelTestClock& c) {
             c.Advance(1.0);
             d.SetTime(1.2f, false);
         },
         0,
         [](const ChannelData& d) {
             return d.mTime == 1.2f && std::fabs(d.mEstimatedTime - 1.0f) < 1e-5f && d.mTimeStamp == 6000000;
         }},
        {"time within the window, forced",
         [](ChannelData& d, ChannelTestClock& c) {
             c.Advance(1.0);
             d.SetTime(1.2f, true);
         },
         0x4, [](const ChannelData& d) { return d.mTime == 1.2f && d.mEstimatedTime == 1.2f; }},
        {"time outside the window",
         [](ChannelData& d, ChannelTestClock& c) {
             c.Advance(1.0);
             d.SetTime(3.0f, false);
         },
         0x4, [](const ChannelData& d) { return d.mTime == 3.0f && d.mEstimatedTime == 3.0f; }},
        {"forced time equal to the request", [](ChannelData& d, ChannelTestClock&) { d.SetTime(0.0f, true); },
         0, [](const ChannelData& d) { return d.mEstimatedTime == 0.0f; }},
    };
    for (const Case& c : cases) {
        clock.ticks = 5000000;
        ChannelData data;
        ASSERT_EQ(data.mTimeStamp, 5000000u);
        c.change(data, clock);
        EXPECT_EQ(data.mDirtyFlags, c.flags) << c.what;
        EXPECT_TRUE(c.holds(data)) << c.what;
    }
}

TEST(SoundChannelEventParameters, OnlyChangedValuesAreListedOnce) {
    SoundSystemInternal::ChannelEventParameterData data;
    data.SetParameter(Symbol("Fresh"), 0.0f);  // equals the default it is inserted with
    EXPECT_TRUE(data.mChangedParameters.empty());
    EXPECT_EQ(data.mParameterValues.count(Symbol("Fresh")), 1u);

    data.SetParameter(Symbol("A"), 1.0f);
    data.SetParameter(Symbol("B"), 2.0f);
    data.SetParameter(Symbol("A"), 3.0f);
    EXPECT_EQ(data.mChangedParameters, (std::vector<Symbol>{Symbol("A"), Symbol("B")}));
    EXPECT_EQ(data.mParameterValues[Symbol("A")], 3.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    data.SetParameter(Symbol("N"), nan);
    data.ClearChangedParameters();
    data.SetParameter(Symbol("N"), nan);  // a NaN meets a NaN: no change
    EXPECT_TRUE(data.mChangedParameters.empty());
}

TEST(SoundSharedContext, WaveBankKeysOfIdsAreTheirDecimalWavName) {
    using Shared = SoundSystemInternal::Shared::Context;
    EXPECT_EQ(Shared::GetWaveBankMapKey(42u), Symbol("42.wav"));
    EXPECT_EQ(Shared::GetWaveBankMapKey(Symbol(), 42u), Symbol("42.wav"));
    EXPECT_EQ(Shared::GetWaveBankMapKey(Symbol("line.wav"), 42u), Symbol("line.wav"));
    EXPECT_EQ(Shared::GetWaveBankMapKey(4000000000u), Symbol("4000000000.wav"));
}

Ptr<SoundBankWaveMap> WaveMapOf(std::initializer_list<std::pair<const char*, float>> waves) {
    Ptr<SoundBankWaveMap> map(new SoundBankWaveMap);
    for (const auto& [key, seconds] : waves) map->mWaveMap[Symbol(key)].fLengthSeconds = seconds;
    return map;
}

TEST(SoundSharedContext, EntriesAreFoundInTheNamedBankFirstThenInAnyBank) {
    SoundSystemInternal::Shared::Context shared;
    // Two owners; which comes first in key order decides the fallback, so the test uses both orders.
    const Symbol first = std::min(Symbol("Alpha"), Symbol("Beta"));
    const Symbol second = std::max(Symbol("Alpha"), Symbol("Beta"));
    shared.mLoadedSoundBankWaveMaps[first].insert({nullptr, Symbol("empty bank")});
    shared.mLoadedSoundBankWaveMaps[first].insert({WaveMapOf({{"shared.wav", 1.0f}}), Symbol("first bank")});
    shared.mLoadedSoundBankWaveMaps[second].insert(
        {WaveMapOf({{"shared.wav", 2.0f}, {"only.wav", 3.0f}}), Symbol("second bank")});

    struct Case {
        Symbol bank;
        const char* key;
        float seconds;  // -1: not found
    };
    const Case cases[] = {
        {second, "shared.wav", 2.0f}, {first, "shared.wav", 1.0f}, {Symbol(), "shared.wav", 1.0f},
        {Symbol(), "only.wav", 3.0f}, {first, "only.wav", 3.0f},   {Symbol("Gamma"), "only.wav", 3.0f},
        {second, "none.wav", -1.0f},
    };
    for (const Case& c : cases) {
        const SoundBankWaveMapEntry* entry = shared.FindSoundBankEntry(c.bank, Symbol(c.key));
        EXPECT_EQ(entry ? entry->fLengthSeconds : -1.0f, c.seconds) << c.key;
    }
}

}  // namespace
