#include "foundation/Metrics.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>

#include "foundation/memory/StaticOrder.h"
#include "foundation/threads/Thread.h"

namespace {

class MonotonicTimeSource : public TimeSource {
public:
    uint64_t GetTicks() override {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    }
    // The coarse clock is the same clock as of its last tick, read without the hardware counter: it lags
    // the exact clock by up to a tick (more while ticks are late), so one resolution is added to centre it.
    uint64_t GetCoarseTicks() override {
        static const uint64_t resolution = []() -> uint64_t {
            timespec res;
            if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 0;
            return static_cast<uint64_t>(res.tv_sec) * 1000000000ull + static_cast<uint64_t>(res.tv_nsec);
        }();
        timespec now;
        if (resolution == 0 || resolution > 100000000ull || clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
            return GetTicks();
        return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec) + resolution;
    }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int milliseconds) override { Thread_Sleep(milliseconds); }
    int64_t GetCalendarSeconds() override {
        timeval now;
        gettimeofday(&now, nullptr);
        return static_cast<int64_t>(now.tv_sec);
    }
};

// Constant-initialised, so that the clock can be read at any point of the static construction (the boot
// time and the frame stamps below), and never destroyed, so that it can be read at any point of the end as
// well: threads still running when the process ends (sound, jobs, after a termination signal) and static
// destructors read it while the static objects go.
union LastingMonotonicSource {
    MonotonicTimeSource mSource;
    constexpr LastingMonotonicSource() : mSource() {}
    ~LastingMonotonicSource() {}
};
constinit LastingMonotonicSource gMonotonic;
constinit TimeSource* gpTimeSource = &gMonotonic.mSource;
constinit bool gTimebaseRead = false;

const TimeSource::Timebase& Timebase() {
    if (!gTimebaseRead) {
        TimeStamp::sTimebaseInfo = gpTimeSource->GetTimebase();
        if (TimeStamp::sTimebaseInfo.mNumer == 0 || TimeStamp::sTimebaseInfo.mDenom == 0)
            TimeStamp::sTimebaseInfo = {1, 1};
        gTimebaseRead = true;
    }
    return TimeStamp::sTimebaseInfo;
}

// Seconds since the last frame stamp, on the clock the metrics measure frames with.
float MeasureElapsed() {
    if (Metrics::mbUseTimeGetTime)
        return static_cast<float>(
                   static_cast<uint32_t>(TimeStamp::GetMilliseconds() - Metrics::mTimeGetTimeValue)) *
               0.001f;
    return static_cast<float>(static_cast<double>(TimeStamp::GetCycles() - Metrics::mFrameStamp) *
                              TimeStamp::SecondsPerCycle());
}

}  // namespace

constinit TimeSource::Timebase TimeStamp::sTimebaseInfo = {1, 1};

uint64_t sBootTime = 0;
VH_STATIC_GROUP(4) static StaticStep sReadBootTime([] { sBootTime = TimeStamp::GetCycles(); });

double TimeStamp::SecondsPerCycle() {
    const auto& tb = Timebase();
    return static_cast<double>(tb.mNumer) / static_cast<double>(tb.mDenom) * 1e-9;
}

uint64_t TimeStamp::CyclesPerSecond() {
    const auto& tb = Timebase();
    return static_cast<uint64_t>(static_cast<double>(tb.mDenom) * 1e9 / static_cast<double>(tb.mNumer));
}

uint64_t TimeStamp::GetCycles() {
    return gpTimeSource->GetTicks();
}

uint64_t TimeStamp::GetCoarseCycles() {
    return gpTimeSource->GetCoarseTicks();
}

uint32_t TimeStamp::GetMilliseconds() {
    const auto& tb = Timebase();
    const double ms = static_cast<double>(GetCycles()) * tb.mNumer / tb.mDenom * 1e-6;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void TimeStamp::SetTimeSource(TimeSource* source) {
    gpTimeSource = source ? source : &gMonotonic.mSource;
    gTimebaseRead = false;
}

TimeSource& TimeStamp::GetTimeSource() {
    return *gpTimeSource;
}

bool (*Metrics::smpIsApplicationPaused)() = nullptr;

namespace {
// The total time for other threads: one word, stored whole by the main thread at every frame.
constinit std::atomic<float> sSharedTotalTime{0.0f};
}  // namespace

float Metrics::GetSharedTotalTime() {
    return sSharedTotalTime.load(std::memory_order_relaxed);
}

int32_t Metrics::mFrameNum = 0;
float Metrics::mFrameTime = 0.0f;
float Metrics::mActualFrameTime = 0.0f;
float Metrics::mAverageFrameTime = 0.0f;
float Metrics::mAverageSamples[kNumAverageSamples] = {};
float Metrics::mTotalTime = 0.0f;
float Metrics::mScale = 1.0f;
float Metrics::mFixedTimeStep = 0.0f;
float Metrics::mMinFrameTime = 0.0f;
float Metrics::mDelay = 0.0f;
float Metrics::mNextFrameTime = -1.0f;
bool Metrics::mbReset = true;
bool Metrics::mbUseTimeGetTime = true;
uint32_t Metrics::mTimeGetTimeValue = 0;
uint64_t Metrics::mFrameStamp = 0;
float Metrics::mGPUFrameTime = 0.0f;
int32_t Metrics::mAnimatedValuesMixedPerFrame = 0;
int32_t Metrics::mAverageAnimatedValuesMixedPerFrame = 0;
float Metrics::mSoftwareSkinningTime = 0.0f;
float Metrics::mSkelAnimFrameTime[2] = {};
float Metrics::mShadowFrameTime[2] = {};
int32_t Metrics::mSkelAnimFrameTimeIndex = 0;
int32_t Metrics::mShadowFrameTimeIndex = 0;
uint32_t Metrics::mMetaLoadTime[kNumLoadStats] = {};
uint32_t Metrics::mMetaLoadWritebackTime[kNumLoadStats] = {};
uint32_t Metrics::mMetaStreamReadTime[kNumLoadStats] = {};
uint64_t Metrics::mTotalMetaLoadTime = 0;
uint64_t Metrics::mTotalMetaLoadWritebackTime = 0;
uint64_t Metrics::mTotalMetaStreamReadTime = 0;
int32_t Metrics::mTrackTextureMetricsFrames = 0;
uint32_t Metrics::mScriptGCNum = 0;
uint64_t Metrics::mScriptGCStamp = 0;
// Both stamps start at the clock's reading when the static data reaches them.
VH_STATIC_GROUP(7) static StaticStep sReadMetricStamps([] {
    Metrics::mFrameStamp = TimeStamp::GetCycles();
    Metrics::mScriptGCStamp = TimeStamp::GetCycles();
});
float Metrics::mTotalScriptGCTime = 0.0f;
int32_t Metrics::mTotalScriptGCFreedObjs = 0;
float Metrics::mAverageScriptGCFreedObjs = 0.0f;
float Metrics::mAverageScriptGCInterval = 0.0f;
int32_t Metrics::mNumLowMemoryWarnings = 0;
int32_t Metrics::mNumLowMemoryWarningsPerFrame[kNumLowMemorySamples] = {};
int32_t Metrics::mMemoryPressure = 0;

void Metrics::Initialize() {
    mTimeGetTimeValue = TimeStamp::GetMilliseconds();
}

void Metrics::NewFrame(float minFrameTime) {
    ++mFrameNum;
    TimeSource& clock = TimeStamp::GetTimeSource();
    if (mDelay > 0.0f) clock.SleepMilliseconds(static_cast<int>(mDelay * 1000.0f));

    float elapsed = MeasureElapsed();
    while (elapsed < minFrameTime) {
        int wait = static_cast<int>((minFrameTime - elapsed) * 1000.0f) - 10;
        if (wait <= 0) wait = 1;
        if (wait > 50) {
            elapsed = minFrameTime;
            break;
        }
        clock.SleepMilliseconds(wait);
        elapsed = MeasureElapsed();
    }
    mTimeGetTimeValue = TimeStamp::GetMilliseconds();
    mFrameStamp = TimeStamp::GetCycles();

    mActualFrameTime = elapsed - mDelay;
    float t = mActualFrameTime;
    if (t > 5.0f)
        t = 0.0f;
    else if (t > 0.1f)
        t = 0.1f;
    if (mNextFrameTime >= -1e-6f) t = mNextFrameTime;
    mNextFrameTime = -1.0f;

    t *= mScale;
    if (smpIsApplicationPaused && smpIsApplicationPaused()) t = 0.0f;
    if (mFixedTimeStep > 0.0f) t = mFixedTimeStep;
    mFrameTime = t;

    if (t > 0.0f) {
        if (mbReset) {
            for (float& sample : mAverageSamples) sample = 0.0f;
            mbReset = false;
        } else {
            mAverageSamples[mFrameNum % kNumAverageSamples] = t;
            float sum = 0.0f;
            int count = 0;
            for (float sample : mAverageSamples) {
                if (sample > 0.0f) {
                    sum += sample;
                    ++count;
                }
            }
            mAverageFrameTime = count ? sum / static_cast<float>(count) : 0.0f;
        }
        mTotalTime += t;
    }
    sSharedTotalTime.store(mTotalTime, std::memory_order_relaxed);

    if (mAverageAnimatedValuesMixedPerFrame == 0)
        mAverageAnimatedValuesMixedPerFrame = mAnimatedValuesMixedPerFrame;
    else
        mAverageAnimatedValuesMixedPerFrame =
            (mAverageAnimatedValuesMixedPerFrame + mAnimatedValuesMixedPerFrame) / 2;
    mAnimatedValuesMixedPerFrame = 0;
    mSoftwareSkinningTime = 0.0f;
    mSkelAnimFrameTime[mSkelAnimFrameTimeIndex] = 0.0f;
    mShadowFrameTime[mShadowFrameTimeIndex] = 0.0f;
}

void Metrics::EndFrame() {
    mNumLowMemoryWarningsPerFrame[mFrameNum % kNumLowMemorySamples] = mNumLowMemoryWarnings;
    mNumLowMemoryWarnings = 0;
    int32_t sum = 0;
    for (int32_t n : mNumLowMemoryWarningsPerFrame) sum += n;
    mMemoryPressure = sum;
    mSkelAnimFrameTimeIndex ^= 1;
    mShadowFrameTimeIndex ^= 1;
}

uint32_t Metrics::GetOSTime() {
    return TimeStamp::GetMilliseconds();
}

float Metrics::GetTimeSinceLastFrame() {
    const float elapsed = MeasureElapsed();
    return elapsed > 0.0f ? elapsed : 0.0f;
}

int64_t Metrics::GetCurrentTimestamp() {
    return TimeStamp::GetTimeSource().GetCalendarSeconds();
}

void Metrics::ScriptGarbageCollect(int freedObjects) {
    ++mScriptGCNum;
    const uint64_t now = TimeStamp::GetCycles();
    mTotalScriptGCTime +=
        static_cast<float>(static_cast<double>(now - mScriptGCStamp) * TimeStamp::SecondsPerCycle());
    mScriptGCStamp = now;
    mTotalScriptGCFreedObjs += freedObjects;
    mAverageScriptGCFreedObjs =
        static_cast<float>(mTotalScriptGCFreedObjs) / static_cast<float>(mScriptGCNum);
    mAverageScriptGCInterval = mTotalScriptGCTime / static_cast<float>(mScriptGCNum);
}

void Metrics::ResetScriptGarbageCollectStats() {
    mScriptGCNum = 0;
    mTotalScriptGCTime = 0.0f;
    mTotalScriptGCFreedObjs = 0;
    mAverageScriptGCFreedObjs = 0.0f;
    mAverageScriptGCInterval = 0.0f;
}

void Metrics::ResetLoadStats() {
    for (int i = 0; i < kNumLoadStats; ++i) {
        mMetaLoadTime[i] = 0;
        mMetaLoadWritebackTime[i] = 0;
        mMetaStreamReadTime[i] = 0;
    }
    mTotalMetaLoadTime = 0;
    mTotalMetaLoadWritebackTime = 0;
    mTotalMetaStreamReadTime = 0;
}
