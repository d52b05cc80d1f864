#pragma once

#include <cstddef>

// How often the shell shows a box to the player (the sign-in and text boxes, message alerts): a game
// that asks for box after box, in a loop or every frame, gets a few and then refusals until the player
// has had a quiet while. At most kMaxBoxes boxes open within any kPeriodSeconds; a refused request does
// not count. Times are seconds on a monotonic clock, given by the caller. Main thread only.
class BoxPacing {
public:
    static constexpr size_t kMaxBoxes = 4;
    static constexpr double kPeriodSeconds = 30.0;

    // True when a box may open now; it is then counted.
    bool Allow(double now);
    // Forgets every counted box.
    void Reset() { mCount = 0; }

    // The monotonic clock the shell uses, in seconds.
    static double Now();

private:
    double mOpened[kMaxBoxes] = {};  // open times, oldest first
    size_t mCount = 0;
};
