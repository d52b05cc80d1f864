#pragma once

#include <cstdint>

// Base of the objects that the frame loop calls once per frame through PeriodicCall. Every live object is
// linked in Periodic::PeriodicList: construction puts it at the head (so the newest comes first),
// destruction unlinks it from wherever it is. Main thread only.
class Periodic {
public:
    struct List {
        int32_t mCount = 0;
        Periodic* mpHead = nullptr;
        Periodic* mpTail = nullptr;
    };
    // Zeros before any constructor runs, so periodic objects of the static data may link in at once.
    static List PeriodicList;

    Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;
    virtual ~Periodic();

    // The per-frame step.
    virtual void PeriodicCall() {}

    // Calls PeriodicCall of every live object, head to tail. A call may destroy its own object or any
    // other; an object made during the walk is linked at the head and waits for the next walk.
    static void CallAll();

    Periodic* mpPrev = nullptr;  // towards the head (newer)
    Periodic* mpNext = nullptr;  // towards the tail (older)
};
