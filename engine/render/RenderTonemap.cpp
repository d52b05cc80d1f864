#include "render/RenderTonemap.h"

namespace {

// x clamped to [0, 0.99]; the upper test is x - 0.99 >= 0 so that 0.99 itself is used exactly.
float TonemapClampIntensity(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x - RenderTonemap::kMaxIntensity >= 0.0f) return RenderTonemap::kMaxIntensity;
    return x;
}

}  // namespace

RenderTonemapFilmicParams RenderTonemapFilmicRGBParams::GetChannel(int channel) const {
    auto pick = [channel](const Vector3& v) { return channel == 0 ? v.x : channel == 1 ? v.y : v.z; };
    RenderTonemapFilmicParams p;
    p.mBlack = pick(mBlacks);
    p.mWhite = pick(mWhites);
    p.mPivot = pick(mPivots);
    p.mShoulderIntensity = pick(mShoulderIntensities);
    p.mToeIntensity = pick(mToeIntensities);
    p.mbSign = mbSigns[channel];
    return p;
}

namespace RenderTonemap {

void GetFilmicResult(RenderTonemapFilmicResult& r, const RenderTonemapFilmicParams& params) {
    const float B = params.mBlack > 0.0f ? params.mBlack : 0.0f;
    const float P = params.mPivot - (B + kMinSpan) >= 0.0f ? params.mPivot : B + kMinSpan;
    const float W = params.mWhite - (P + kMinSpan) >= 0.0f ? params.mWhite : P + kMinSpan;
    const float T = TonemapClampIntensity(1.0f - params.mToeIntensity);
    const float S = TonemapClampIntensity(params.mShoulderIntensity);
    r.mCutoff = P;
    if (!params.mbSign) {
        const float k = (P - B) * (1.0f - T) / ((W - P) * (1.0f - S) + (P - B) * (1.0f - T));
        r.mToeA = k * (1.0f - T);
        r.mToeB = -(1.0f - T) * B * k;
        r.mToeC = -T;
        r.mToeD = P - (1.0f - T) * B;
        r.mShoulderA = k * S + (1.0f - k);
        r.mShoulderB = -(k * P) - (1.0f - k) * P + (1.0f - S) * W * k;
        r.mShoulderC = S;
        r.mShoulderD = (1.0f - S) * W - P;
    } else {
        const float k = (P - B) * (1.0f - S) / ((W - P) * (1.0f - T) + (P - B) * (1.0f - S));
        r.mToeA = k;
        r.mToeB = -B * k;
        r.mToeC = T;
        r.mToeD = (1.0f - T) * P - B;
        r.mShoulderA = (1.0f - k) * (1.0f - S) - k * S;
        r.mShoulderB = k * (W - (1.0f - S) * P) - (1.0f - S) * P * (1.0f - k);
        r.mShoulderC = -S;
        r.mShoulderD = W - (1.0f - S) * P;
    }
}

void GetFilmicRGBResults(RenderTonemapFilmicRGBResults& results, const RenderTonemapFilmicRGBParams& params) {
    for (int c = 0; c < 3; ++c) GetFilmicResult(results.mResults[c], params.GetChannel(c));
}

float MapValue(float x, const RenderTonemapFilmicParams& params, RenderTonemapFilmicResult& result) {
    if (!result.IsComputed()) GetFilmicResult(result, params);
    return MapValue(x, result);
}

Color MapRGBValue(const Color& color, const RenderTonemapFilmicRGBParams& params,
                  RenderTonemapFilmicRGBResults& results) {
    if (!results.mResults[0].IsComputed()) GetFilmicRGBResults(results, params);
    return MapRGBValue(color, results);
}

}  // namespace RenderTonemap
