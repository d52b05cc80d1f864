#pragma once

#include <atomic>

#include "foundation/memory/WeakPtr.h"

// The preload clock: seconds of scaled game time that the object cache manager advances every frame.
// Asynchronous preload requests state on it when they need an object (a needed-by time, with the record
// holding the clock weakly: HandleObjectInfo::NotePreloadRequest), and the manager unloads first what a
// preload will want back soonest, or what a preload has already passed. mTime belongs to the thread that advances the clock;
// other threads (the sound cache's) read the copy, one word published whole on every step (relaxed: it
// orders nothing else).
class PreloadTimer : public WeakPointerID {
public:
    float mTime = 0.0f;

    void Advance(float seconds) {
        mTime += seconds;
        mTimeCopy.store(mTime, std::memory_order_relaxed);
    }
    // The clock as last advanced, for any thread.
    float Now() const { return mTimeCopy.load(std::memory_order_relaxed); }

private:
    std::atomic<float> mTimeCopy{0.0f};
};
