#include "render/ZqEffectPostUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Metrics.h"
#include "render/RenderTonemap.h"
#include "render/ZqEffectParameterType.h"

namespace {

// 1/v when v reaches the threshold, else the fallback.
float PbSafeInverse(float value, float threshold, float fallback) { return value >= threshold ? 1.0f / value : fallback; }

float PbFloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PbSet4(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

RenderTonemapFilmicParams PbFilmicParams(const ZqEffectPostFilmicCurve& c) {
    RenderTonemapFilmicParams p;
    p.mBlack = c.mBlackPoint;
    p.mWhite = c.mWhitePoint;
    p.mPivot = c.mPivot;
    p.mShoulderIntensity = c.mShoulderIntensity;
    p.mToeIntensity = c.mToeIntensity;
    p.mbSign = c.mbNegativeSign;
    return p;
}

RenderTonemapFilmicRGBParams PbFilmicRGBParams(const ZqEffectPostFilmicRGBCurve& c) {
    RenderTonemapFilmicRGBParams p;
    p.mBlacks = c.mBlackPoints;
    p.mWhites = c.mWhitePoints;
    p.mPivots = c.mPivots;
    p.mShoulderIntensities = c.mShoulderIntensities;
    p.mToeIntensities = c.mToeIntensities;
    for (int i = 0; i < 3; ++i) p.mbSigns[i] = c.mbNegativeSigns[i];
    return p;
}

// Toe (a, b, c, d) and shoulder minus toe, component-wise.
void PbSetCurve(float* toe, float* shoulder, float& cutoff, const RenderTonemapFilmicResult& r) {
    PbSet4(toe, r.mToeA, r.mToeB, r.mToeC, r.mToeD);
    PbSet4(shoulder, r.mShoulderA - r.mToeA, r.mShoulderB - r.mToeB, r.mShoulderC - r.mToeC, r.mShoulderD - r.mToeD);
    cutoff = r.mCutoff;
}

// Per coefficient k a float4 of (red, green, blue); the fourth components stay as they are.
void PbSetRGBCurves(float* toes, float* shoulders, float* cutoffs, const RenderTonemapFilmicRGBResults& results) {
    for (int c = 0; c < 3; ++c) {
        const RenderTonemapFilmicResult& r = results.mResults[c];
        const float toe[4] = {r.mToeA, r.mToeB, r.mToeC, r.mToeD};
        const float shoulder[4] = {r.mShoulderA, r.mShoulderB, r.mShoulderC, r.mShoulderD};
        for (int k = 0; k < 4; ++k) {
            toes[4 * k + c] = toe[k];
            shoulders[4 * k + c] = shoulder[k] - toe[k];
        }
        cutoffs[c] = r.mCutoff;
    }
}

// Weights 0..radius (truncated, at most kMaxGaussianRadius); nothing for a negative radius.
void PbSetGaussianWeights(float* weights, float radius) {
    if (!(radius >= 0.0f)) return;
    const int n = radius >= float(ZqEffectPostUtil::kMaxGaussianRadius) ? ZqEffectPostUtil::kMaxGaussianRadius
                                                                         : int(radius);
    for (int i = 0; i <= n; ++i) weights[i] = ZqEffectPostUtil::GaussianWeight(i);
}

}  // namespace

float ZqEffectPostUtil::GaussianWeight(int i) {
    const double exponent = -double(i * i) * double(0.0555555559694767f);
    return float(std::exp(exponent) * 0.13298076);
}

void ZqEffectPostUtil::SetParameters(ZqEffectParameter_BufferPost& b, const ZqEffectPostParams& p) {
    const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferPost);
    if (desc != nullptr && desc->mpDefaultData != nullptr)
        std::memcpy(&b, desc->mpDefaultData, sizeof b);
    else
        std::memset(&b, 0, sizeof b);

    const float W = float(p.mTargetWidth);
    const float H = float(p.mTargetHeight);
    PbSet4(b.sFxaaConsoleRcpFrameOpt, -0.5f / W, -0.5f / H, 0.5f / W, 0.5f / H);
    PbSet4(b.sFxaaConsoleRcpFrameOpt2, -2.0f / W, -2.0f / H, 2.0f / W, 2.0f / H);
    PbSet4(b.sFxaaConsole360RcpFrameOpt2, 8.0f / W, 8.0f / H, -4.0f / W, -4.0f / H);
    PbSet4(b.sFxaaConsole360ConstDir, 1.0f, -1.0f, 0.25f, -0.25f);

    const float g = p.mTonemap.mBlackPoint;
    const float h = p.mTonemap.mWhitePoint;
    const float f = p.mTonemapIntensity;
    if (f > 0.01f) {
        const float F = 1.0f / f;
        const float m = (F + h) / (h - g);
        PbSet4(b.sTonemapParams, m, F + h - h * m, 0.0f, F);
    } else {
        const float o = -g / (h - g);
        PbSet4(b.sTonemapParams, o, o, o, 1.0f / (h - g));
    }

    RenderTonemapFilmicResult nearCurve, farCurve;
    RenderTonemap::GetFilmicResult(nearCurve, PbFilmicParams(p.mTonemap));
    RenderTonemap::GetFilmicResult(farCurve, PbFilmicParams(p.mTonemapFar));
    PbSetCurve(b.sTonemapToeCoeff, b.sTonemapShoulderCoeff, b.sTonemapCutoff, nearCurve);
    PbSetCurve(b.sTonemapFarToeCoeff, b.sTonemapFarShoulderCoeff, b.sTonemapFarCutoff, farCurve);
    RenderTonemapFilmicRGBResults nearRGB, farRGB;
    RenderTonemap::GetFilmicRGBResults(nearRGB, PbFilmicRGBParams(p.mTonemapRGB));
    RenderTonemap::GetFilmicRGBResults(farRGB, PbFilmicRGBParams(p.mTonemapRGBFar));
    PbSetRGBCurves(b.sTonemapRGBToeCoeffs, b.sTonemapRGBShoulderCoeffs, b.sTonemapRGBCutoffs, nearRGB);
    PbSetRGBCurves(b.sTonemapRGBFarToeCoeffs, b.sTonemapRGBFarShoulderCoeffs, b.sTonemapRGBFarCutoffs, farRGB);
    // The white points fill all four scalars of their vector: the RGB field's three and the single one after.
    const float farWhite = p.mTonemapFar.mWhitePoint;
    for (int i = 0; i < 3; ++i) {
        b.sTonemapRGBWhitePoint[i] = h;
        b.sTonemapRGBFarWhitePoint[i] = farWhite;
    }
    b.sTonemapWhitePoint = h;
    b.sTonemapFarWhitePoint = farWhite;

    const float levelSpan = p.mLevelsWhite - p.mLevelsBlack;
    b.sLevelScalar = 1.0f / levelSpan;
    b.sLevelAdder = -p.mLevelsBlack / levelSpan;
    b.sLevelIntensity = PbSafeInverse(p.mLevelsIntensity, 0.01f, 100.0f);
    b.sBloomThreshold = p.mBloomThreshold;
    b.sBloomIntensity = p.mBloomIntensity;
    b.sScreenSpaceDepthScale = p.mScreenSpaceDepthScale;
    b.sScreenSpaceDepthOffset = p.mScreenSpaceDepthOffset;

    const float s = p.mFarClip;
    const float sInv = PbSafeInverse(s, 0.000001f, 1000000.0f);
    b.sDepthOfFieldNear = (p.mDOFNear + p.mDOFFocusNear) * sInv;
    b.sDepthOfFieldFar = (p.mDOFFar + p.mDOFFocusFar) * sInv;
    float nearRamp = s / std::max(p.mDOFNearFalloff, 0.000001f);
    float farRamp = s / std::max(p.mDOFFarFalloff, 0.000001f);
    if (p.mbFOVAdjust) {
        const float focal = PbSafeInverse(p.mFocalFactor, 0.001f, PbFloatFromBits(0x4479FFFFu));
        nearRamp *= focal;
        farRamp *= focal;
    }
    b.sDepthOfFieldNearRamp = nearRamp;
    b.sDepthOfFieldFarRamp = farRamp;
    b.sDepthOfFieldNearMax = p.mDOFNearMax;
    b.sDepthOfFieldFarMax = p.mDOFFarMax;
    b.sDepthOfFieldVignetteMax = p.mDOFVignetteMax;
    b.sDofResolutionFraction = p.mQualityFactorA;
    b.sDofFarResolutionFraction = p.mQualityFactorB;
    b.sDofNearBlurRadiusPixels = p.mDOFKernelSize;
    b.sDofInvNearBlurRadiusPixels = p.mDOFInvKernelSize;
    b.sDofMaxCocRadiusPixels = p.mDOFKernelBase;
    b.sDofFarRadiusRescale = p.mDOFKernelRatio;
    b.sDofDebug = p.mDOFDebug;
    b.sZRange = p.mZRange;
    b.sZNearClip = p.mZNearClip;
    b.sDofNearBlurryPlaneZ = p.mNearBlurryPlaneZ;
    b.sDofNearSharpPlaneZ = p.mNearSharpPlaneZ;
    b.sDofFarSharpPlaneZ = p.mFarSharpPlaneZ;
    b.sDofFarBlurryPlaneZ = p.mFarBlurryPlaneZ;
    b.sDofNearScale = p.mNearBlurScale;
    b.sDofFarScale = p.mFarBlurScale;
    b.sDofCoverageBoost = p.mDOFCoverageBoost;
    b.sDofFarBlurRadius = p.mQualityBlurWidth;
    PbSetGaussianWeights(b.sGaussianWeights, p.mDOFKernelBase);
    PbSetGaussianWeights(b.sDofFarGaussianWeights, p.mQualityBlurWidth);

    PbSet4(b.sVignetteTint, p.mVignetteTint.r, p.mVignetteTint.g, p.mVignetteTint.b, p.mVignetteTint.a);
    b.sVignetteFalloff = p.mVignetteFalloff;
    b.sVignetteStart = p.mVignetteCenter;
    b.sVignetteRange = std::max(p.mVignetteCorners - p.mVignetteCenter, 0.0f);

    PbSet4(b.sRadialBlurTint, p.mRadialBlurTint.r, p.mRadialBlurTint.g, p.mRadialBlurTint.b, p.mRadialBlurTint.a);
    b.sRadialBlurInRadius = p.mRadialBlurInRadius;
    b.sRadialBlurInvDeltaRadius =
        PbSafeInverse(p.mRadialBlurOutRadius - p.mRadialBlurInRadius, 0.000001f, 1000000.0f);
    b.sRadialBlurIntensity = p.mRadialBlurIntensity;
    b.sRadialBlurScale = p.mRadialBlurScale;

    const float t = Metrics::mFrameTime;
    b.sMotionBlurScale = 60.0f * t >= 0.000001f ? (1.0f / 60.0f) / t : 1000000.0f;
    b.sMotionBlurIntensity = p.mMotionBlurIntensity;
}
