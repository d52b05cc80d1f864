#pragma once

#include "foundation/memory/WeakPtr.h"

// The preload clock: seconds of scaled game time that the object cache manager advances every frame.
// Asynchronous preload requests state on it when they need an object (HandleObjectInfo::mNeededByTime,
// with the record holding the clock weakly), and the manager unloads first what a preload will want back
// soonest, or what a preload has already passed. mTimeCopy repeats mTime for readers outside the cache
// manager.
class PreloadTimer : public WeakPointerID {
public:
    float mTime = 0.0f;
    float mTimeCopy = 0.0f;

    void Advance(float seconds) {
        mTime += seconds;
        mTimeCopy = mTime;
    }
};
