#pragma once
// The post-effect values of one view (levels, tone curves, bloom, depth of field, vignette, radial and
// motion blur) as the frame gathers them from the scene and the camera, and the filler of the post buffer.
// Until the post buffer's layout is built the filler writes the buffer's default contents.
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"

struct ZqEffectPostFilmicCurve {
    float mBlackPoint = 0.0f;
    float mWhitePoint = 1.0f;
    float mPivot = 0.0f;
    float mShoulderIntensity = 0.0f;
    float mToeIntensity = 0.0f;
    bool mbNegativeSign = false;
};

struct ZqEffectPostFilmicRGBCurve {
    Vector3 mBlackPoints;
    Vector3 mWhitePoints{1.0f, 1.0f, 1.0f};
    Vector3 mPivots;
    Vector3 mShoulderIntensities;
    Vector3 mToeIntensities;
    bool mbNegativeSigns[3] = {false, false, false};
};

struct ZqEffectPostParams {
    float mScreenSpaceDepthScale = 1.0f;
    float mScreenSpaceDepthOffset = 0.0f;
    float mLevelsWhite = 0.0f;
    float mLevelsBlack = 0.0f;
    float mLevelsIntensity = 0.0f;
    float mTonemapIntensity = 0.0f;
    ZqEffectPostFilmicCurve mTonemap;
    ZqEffectPostFilmicCurve mTonemapFar;
    ZqEffectPostFilmicRGBCurve mTonemapRGB;
    ZqEffectPostFilmicRGBCurve mTonemapRGBFar;
    float mBloomThreshold = 0.0f;
    float mBloomIntensity = 0.0f;
    // Depth of field; all 0 while it is off.
    float mDOFNear = 0.0f;
    float mDOFFar = 0.0f;
    float mDOFFocusNear = 0.0f;
    float mDOFFocusFar = 0.0f;
    float mDOFNearFalloff = 0.0f;
    float mDOFFarFalloff = 0.0f;
    float mDOFNearMax = 0.0f;
    float mDOFFarMax = 0.0f;
    float mDOFKernelSize = 0.0f;  // pixels
    float mDOFInvKernelSize = 0.0f;
    float mDOFKernelBase = 0.0f;  // 5.0
    float mDOFKernelRatio = 0.0f;
    float mDOFDebug = 0.0f;
    float mZRange = 0.0f;  // far clip - near clip
    float mZNearClip = 0.0f;
    float mNearBlurryPlaneZ = 0.0f;  // the four focus planes, negated
    float mNearSharpPlaneZ = 0.0f;
    float mFarSharpPlaneZ = 0.0f;
    float mFarBlurryPlaneZ = 0.0f;
    float mNearBlurScale = 0.0f;
    float mFarBlurScale = 0.0f;
    float mDOFVignetteMax = 0.0f;
    float mQualityFactorA = 1.0f;  // 1.0 at quality 0, else 0.5
    Color mVignetteTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mVignetteFalloff = 0.0f;
    float mVignetteCenter = 0.0f;
    float mVignetteCorners = 0.0f;
    Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 0.0f};  // alpha: the tint's intensity
    float mRadialBlurInRadius = 0.0f;
    float mRadialBlurOutRadius = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    float mFarClip = 0.0f;
    float mFocalFactor = 0.0f;  // 0.5 / tan(horizontal field of view / 2)
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    bool mbFOVAdjust = false;
    float mMotionBlurIntensity = 0.0f;
    float mQualityFactorB = 0.5f;  // 0.5 at quality 0, else 1.0
    float mDOFCoverageBoost = 0.0f;
    float mQualityBlurWidth = 4.0f;  // 4.0 at quality 0, else 2.0
};

class ZqEffectPostUtil {
public:
    // `buffer` holds the post buffer's scalars.
    static void SetParameters(float* buffer, const ZqEffectPostParams& params);
};
