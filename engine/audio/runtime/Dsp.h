#pragma once
// The mixer's effects: a second-order Butterworth filter (low- or high-pass) and the reverb, a network of
// feedback combs and allpasses per output channel set from the twelve-value reverb record.

#include "audio/runtime/AudioRuntime.h"

#include <vector>

namespace AudioRuntime {

class Biquad {
public:
    // Butterworth (Q = 1/sqrt 2) at `cutoff` Hz for `rate`. A low-pass at 0 Hz or below passes nothing; a
    // cutoff at or above half the rate passes everything (low-pass) or nothing (high-pass).
    void Set(bool highPass, float cutoff, float rate);
    // Filters `frames` frames of two sides in place.
    void Process(float* left, float* right, int frames);
    void Reset();

private:
    float mB0 = 1, mB1 = 0, mB2 = 0, mA1 = 0, mA2 = 0;
    float mZ1[2] = {0, 0}, mZ2[2] = {0, 0};
};

class Reverb {
public:
    // Sizes the delay lines once (at the system's start); Configure only changes gains and lengths within.
    void Allocate(int rate);
    void Configure(const ReverbProperties& properties);
    // Adds the wet signal of the input sides to the output sides.
    void Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);

private:
    struct Line {
        std::vector<float> buffer;
        int length = 1, pos = 0;
        float feedback = 0, damp = 0, store = 0;
    };
    static constexpr int kCombs = 4;
    static constexpr int kAllpasses = 2;
    Line mCombs[2][kCombs];
    Line mAllpasses[2][kAllpasses];
    std::vector<float> mPreDelay[2];
    int mPreDelayLength = 1, mPreDelayPos = 0;
    float mWet = 0.5f;
    int mRate = kOutputRate;
};

}  // namespace AudioRuntime
