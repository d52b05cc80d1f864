#pragma once
// The post-effect values of one view (levels, tone curves, bloom, depth of field, vignette, radial and
// motion blur) as the frame gathers them from the scene and the camera, the layout of the post buffer
// ("BufferPost", 184 scalars) and its filler. The formulas are the contract with the post shaders;
// docs/render-parameters.md lists them.
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "render/ZqEffectBufferContents.h"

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
    float mDOFNear = 0.0f;  // focus near
    float mDOFFar = 0.0f;   // focus far
    float mDOFFocusNear = 0.0f;  // near offset (the auto-focus range when it is on)
    float mDOFFocusFar = 0.0f;   // far offset
    float mDOFNearFalloff = 0.0f;  // near ramp
    float mDOFFarFalloff = 0.0f;   // far ramp
    float mDOFNearMax = 0.0f;
    float mDOFFarMax = 0.0f;
    float mDOFKernelSize = 0.0f;  // near blur radius, pixels
    float mDOFInvKernelSize = 0.0f;
    float mDOFKernelBase = 0.0f;  // maximum circle-of-confusion radius, pixels (5.0)
    float mDOFKernelRatio = 0.0f;  // far radius rescale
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
    float mQualityFactorA = 1.0f;  // depth-of-field resolution fraction: 1.0 at quality 0, else 0.5
    Color mVignetteTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mVignetteFalloff = 0.0f;
    float mVignetteCenter = 0.0f;   // start
    float mVignetteCorners = 0.0f;  // end
    Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 0.0f};  // alpha: the tint's intensity
    float mRadialBlurInRadius = 0.0f;
    float mRadialBlurOutRadius = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    float mFarClip = 0.0f;  // the distance scale of the depth-of-field planes
    float mFocalFactor = 0.0f;  // 0.5 / tan(horizontal field of view / 2)
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    bool mbFOVAdjust = false;  // the ramps are divided by the focal factor
    float mMotionBlurIntensity = 0.0f;
    float mQualityFactorB = 0.5f;  // far resolution fraction: 0.5 at quality 0, else 1.0
    float mDOFCoverageBoost = 0.0f;
    float mQualityBlurWidth = 4.0f;  // far blur radius, pixels: 4.0 at quality 0, else 2.0
};

struct ZqEffectParameter_BufferPost {
    float sFxaaConsoleRcpFrameOpt[4];  // 0
    float sFxaaConsoleRcpFrameOpt2[4];
    float sFxaaConsole360RcpFrameOpt2[4];
    float sFxaaConsole360ConstDir[4];
    float sTonemapParams[4];  // 16
    float sTonemapToeCoeff[4];
    float sTonemapShoulderCoeff[4];
    float sTonemapFarToeCoeff[4];
    float sTonemapFarShoulderCoeff[4];  // 32
    float sTonemapCutoff;               // 36
    float sTonemapFarCutoff;
    float sBloomThreshold;
    float sBloomIntensity;
    float sLevelScalar;  // 40
    float sLevelAdder;
    float sLevelIntensity;
    float sScreenSpaceDepthOffset;
    float sDepthOfFieldNear;  // 44
    float sDepthOfFieldFar;
    float sDepthOfFieldNearRamp;
    float sDepthOfFieldFarRamp;
    float sDepthOfFieldNearMax;  // 48
    float sDepthOfFieldFarMax;
    float sDepthOfFieldVignetteMax;
    float sDofResolutionFraction;
    float sDofNearBlurRadiusPixels;  // 52
    float sDofInvNearBlurRadiusPixels;
    float sZRange;
    float sDofMaxCocRadiusPixels;
    float sDofFarRadiusRescale;  // 56
    float sDofDebug;
    float sDofNearBlurryPlaneZ;
    float sDofNearSharpPlaneZ;
    float sDofFarSharpPlaneZ;  // 60
    float sDofFarBlurryPlaneZ;
    float sDofNearScale;
    float sDofFarScale;
    float sVignetteTint[4];    // 64
    float sRadialBlurTint[4];  // 68
    float sRadialBlurInRadius;  // 72
    float sRadialBlurInvDeltaRadius;
    float sRadialBlurIntensity;
    float sRadialBlurScale;
    float sTonemapRGBToeCoeffs[16];       // 76: four float4, (red, green, blue, unused)
    float sTonemapRGBShoulderCoeffs[16];  // 92
    float sTonemapRGBCutoffs[4];          // 108
    float sTonemapRGBFarCutoffs[4];       // 112
    float sTonemapRGBFarToeCoeffs[16];    // 116
    float sTonemapRGBFarShoulderCoeffs[16];  // 132
    float sTonemapRGBWhitePoint[3];          // 148
    float sTonemapWhitePoint;
    float sTonemapRGBFarWhitePoint[3];  // 152
    float sTonemapFarWhitePoint;
    float sVignetteStart;  // 156
    float sVignetteRange;
    float sVignetteFalloff;
    float sMotionBlurScale;
    float sMotionBlurIntensity;  // 160
    float sScreenSpaceDepthScale;
    float sDofFarResolutionFraction;
    float sDofCoverageBoost;
    float sGaussianWeights[8];        // 164
    float sDofFarGaussianWeights[8];  // 172
    float sDofFarBlurRadius;          // 180
    float sZNearClip;
    float sDofStrength;  // never written by the filler
    float mPad;
    static const ZqEffectParameter_BufferPost& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferPost>(eEffectParameter_BufferPost);
    }
};
static_assert(sizeof(ZqEffectParameter_BufferPost) == 184 * 4);

class ZqEffectPostUtil {
public:
    // The Gaussian weights written per array: radii above 7 write 8 weights, never past the array.
    static constexpr int kMaxGaussianRadius = 7;

    // Writes every field but sDofStrength over the buffer's defaults (zeros before the parameter tables
    // exist).
    static void SetParameters(ZqEffectParameter_BufferPost& buffer, const ZqEffectPostParams& params);
    // exp(-i^2 / 18) x 0.13298076 (a normal density with standard deviation 3).
    static float GaussianWeight(int i);
};
