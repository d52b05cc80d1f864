#pragma once
// The filmic tone curve: a two-piece rational curve (toe below the pivot, shoulder above it) whose
// coefficients are computed once from the scene's black, white and pivot points and the shoulder and toe
// intensities, then evaluated per value. The post shaders evaluate the same curve from the same nine floats.
#include <cfloat>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"

struct RenderTonemapFilmicParams {
    float mBlack = 0.0f;
    float mWhite = 1.0f;
    float mPivot = 0.5f;
    float mShoulderIntensity = 0.5f;
    float mToeIntensity = 0.5f;
    bool mbSign = false;  // the second form of the curve (the scene stores it for a negative sign value)
};

// y = (a x + b) / (c x + d) with the toe coefficients below the cutoff, the shoulder ones from it on. A result
// whose cutoff is FLT_MAX is not computed yet.
struct RenderTonemapFilmicResult {
    static constexpr float kNotComputed = FLT_MAX;
    float mToeA = 0.0f, mToeB = 0.0f, mToeC = 0.0f, mToeD = 1.0f;
    float mShoulderA = 0.0f, mShoulderB = 0.0f, mShoulderC = 0.0f, mShoulderD = 1.0f;
    float mCutoff = kNotComputed;

    bool IsComputed() const { return mCutoff != kNotComputed; }
};

// Per channel: x red, y green, z blue.
struct RenderTonemapFilmicRGBParams {
    Vector3 mBlacks{0.0f, 0.0f, 0.0f};
    Vector3 mWhites{1.0f, 1.0f, 1.0f};
    Vector3 mPivots{0.5f, 0.5f, 0.5f};
    Vector3 mShoulderIntensities{0.5f, 0.5f, 0.5f};
    Vector3 mToeIntensities{0.5f, 0.5f, 0.5f};
    bool mbSigns[3] = {false, false, false};

    RenderTonemapFilmicParams GetChannel(int channel) const;
};

struct RenderTonemapFilmicRGBResults {
    RenderTonemapFilmicResult mResults[3];  // red, green, blue
};

namespace RenderTonemap {
constexpr float kMinSpan = 0.001f;       // pivot at least black + this, white at least pivot + this
constexpr float kMaxIntensity = 0.99f;   // shoulder and (1 - toe) intensities are clamped to [0, this]

void GetFilmicResult(RenderTonemapFilmicResult& result, const RenderTonemapFilmicParams& params);
void GetFilmicRGBResults(RenderTonemapFilmicRGBResults& results, const RenderTonemapFilmicRGBParams& params);

// The curve at x, clamped to [0, 1].
inline float MapValue(float x, const RenderTonemapFilmicResult& r) {
    const bool toe = x < r.mCutoff;
    const float a = toe ? r.mToeA : r.mShoulderA;
    const float b = toe ? r.mToeB : r.mShoulderB;
    const float c = toe ? r.mToeC : r.mShoulderC;
    const float d = toe ? r.mToeD : r.mShoulderD;
    const float y = (a * x + b) / (c * x + d);
    if (!(y > 0.0f)) return 0.0f;
    if (y - 1.0f >= 0.0f) return 1.0f;
    return y;
}
// Computes the result first when it is not computed yet.
float MapValue(float x, const RenderTonemapFilmicParams& params, RenderTonemapFilmicResult& result);

// Red, green and blue through their own curves; alpha is copied.
inline Color MapRGBValue(const Color& color, const RenderTonemapFilmicRGBResults& results) {
    return Color(MapValue(color.r, results.mResults[0]), MapValue(color.g, results.mResults[1]),
                 MapValue(color.b, results.mResults[2]), color.a);
}
// Computes all three channels first when the red channel's result is not computed yet.
Color MapRGBValue(const Color& color, const RenderTonemapFilmicRGBParams& params,
                  RenderTonemapFilmicRGBResults& results);
}  // namespace RenderTonemap
