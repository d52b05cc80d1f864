#pragma once
// A counter raised by every write that can change what plays or how it sounds: playback controllers (flags,
// time, contribution, volume, parents, fades and the frame step), scene time scales, the list of active
// scenes and the global time scale. A reader that recomputes something from those states every frame keeps
// the value it last saw and skips the work while it is unchanged. Main thread only.

#include <cstdint>

class PlaybackStateSignal {
public:
    static void Raise() { ++sCount; }
    static uint64_t Read() { return sCount; }

private:
    static constinit inline uint64_t sCount = 0;
};
