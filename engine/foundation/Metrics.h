#pragma once

#include <cstdint>

// Where the engine's clocks come from: the monotonic tick counter with its timebase, sleeping, and
// the calendar time. The default source is CLOCK_MONOTONIC (one tick per nanosecond); tests install
// their own source to drive frame timing without real time passing.
class TimeSource {
public:
    struct Timebase {
        uint32_t mNumer;  // nanoseconds per tick = mNumer / mDenom
        uint32_t mDenom;
    };

    virtual ~TimeSource() = default;
    virtual uint64_t GetTicks() = 0;
    // The tick counter read more cheaply and less exactly, for the start of a long span (a second or more)
    // that is later measured with GetTicks: within a few milliseconds of what GetTicks would read at the
    // same moment. A source without a cheaper reading gives GetTicks.
    virtual uint64_t GetCoarseTicks() { return GetTicks(); }
    virtual Timebase GetTimebase() = 0;
    virtual void SleepMilliseconds(int milliseconds) = 0;
    virtual int64_t GetCalendarSeconds() = 0;
};

// Conversions over the tick counter's timebase.
class TimeStamp {
public:
    static double SecondsPerCycle();
    static uint64_t CyclesPerSecond();
    static void ResetAll() {}

    // The tick counter now.
    static uint64_t GetCycles();
    // The tick counter now, read cheaply for the start of a span (TimeSource::GetCoarseTicks).
    static uint64_t GetCoarseCycles();
    // The millisecond clock: the tick counter in milliseconds, truncated to 32 bits.
    static uint32_t GetMilliseconds();

    // Installs a time source (null restores the monotonic clock) and reads its timebase again.
    static void SetTimeSource(TimeSource* source);
    static TimeSource& GetTimeSource();

    static TimeSource::Timebase sTimebaseInfo;
};

// The tick counter when the process started (read while the engine's static data is built).
extern uint64_t sBootTime;

// Per-frame timing: how much game time a frame lasts, the frame-rate cap, averages and the
// low-memory pressure figure. Main thread only.
class Metrics {
public:
    static void Initialize();
    static void NewFrame(float minFrameTime);
    static void EndFrame();
    static uint32_t GetOSTime();
    static float GetTimeSinceLastFrame();
    static int64_t GetCurrentTimestamp();
    static void SetGPUFrameTime(float seconds) { mGPUFrameTime = seconds; }
    // mTotalTime as the last NewFrame left it, for threads other than the main thread (the render thread's
    // texture streaming), which must not read the main thread's fields.
    static float GetSharedTotalTime();

    static void LowMemoryWarning() { ++mNumLowMemoryWarnings; }
    static int GetLowMemoryWarningsThisFrame() { return mNumLowMemoryWarnings; }
    static int GetMemoryPressure() { return mMemoryPressure + mNumLowMemoryWarnings; }

    static void ScriptGarbageCollect(int freedObjects);
    static void ResetScriptGarbageCollectStats();
    static void ResetLoadStats();

    // Asked once per frame whether the application is paused; no platform layer answers yet, so
    // by default it is not.
    static bool (*smpIsApplicationPaused)();

    static constexpr int kNumAverageSamples = 64;
    static constexpr int kNumLowMemorySamples = 8;
    static constexpr int kNumLoadStats = 46;  // 184 bytes of 32-bit entries each

    static int32_t mFrameNum;
    static float mFrameTime;
    static float mActualFrameTime;
    static float mAverageFrameTime;
    static float mAverageSamples[kNumAverageSamples];
    static float mTotalTime;
    static float mScale;
    static float mFixedTimeStep;
    static float mMinFrameTime;
    static float mDelay;
    static float mNextFrameTime;
    static bool mbReset;
    static bool mbUseTimeGetTime;
    static uint32_t mTimeGetTimeValue;
    static uint64_t mFrameStamp;
    static float mGPUFrameTime;

    static int32_t mAnimatedValuesMixedPerFrame;
    static int32_t mAverageAnimatedValuesMixedPerFrame;
    static float mSoftwareSkinningTime;
    static float mSkelAnimFrameTime[2];
    static float mShadowFrameTime[2];
    static int32_t mSkelAnimFrameTimeIndex;
    static int32_t mShadowFrameTimeIndex;

    static uint32_t mMetaLoadTime[kNumLoadStats];
    static uint32_t mMetaLoadWritebackTime[kNumLoadStats];
    static uint32_t mMetaStreamReadTime[kNumLoadStats];
    static uint64_t mTotalMetaLoadTime;
    static uint64_t mTotalMetaLoadWritebackTime;
    static uint64_t mTotalMetaStreamReadTime;
    static int32_t mTrackTextureMetricsFrames;

    static uint32_t mScriptGCNum;
    static uint64_t mScriptGCStamp;
    static float mTotalScriptGCTime;
    static int32_t mTotalScriptGCFreedObjs;
    static float mAverageScriptGCFreedObjs;
    static float mAverageScriptGCInterval;

    static int32_t mNumLowMemoryWarnings;
    static int32_t mNumLowMemoryWarningsPerFrame[kNumLowMemorySamples];
    static int32_t mMemoryPressure;
};
