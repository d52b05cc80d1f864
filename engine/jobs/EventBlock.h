#pragma once

#include "platform/posix/Event.h"

// Eight manual-reset events, each made not signalled, addressed by index 0 to 7. The event pool hands
// them out one by one; the operations forward to the event of the given index (the caller checks it).
class EventBlock {
public:
    static constexpr int kEventCount = 8;

    // Blocks until event `i` is signalled.
    void Wait(int i) { mEvents[i].Wait(); }
    // Waits at most `milliseconds`; returns whether event `i` is signalled.
    bool TimedWait(int i, unsigned milliseconds) { return mEvents[i].TimedWait(milliseconds); }
    // Whether event `i` is signalled, without waiting.
    bool TryWait(int i) const { return mEvents[i].TryWait(); }
    void Signal(int i) { mEvents[i].Signal(); }
    void Reset(int i) { mEvents[i].Reset(); }

private:
    Event mEvents[kEventCount];
};
