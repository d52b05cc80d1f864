#include "render/ZqEffectBufferContents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/LinearHeap.h"
#include "render/RenderDevice.h"
#include "scene/Camera.h"

namespace {

void FillCopyMatrix(float* out, const Matrix4& m) {
    std::memcpy(out, &m.m[0][0], sizeof(float) * 16);
}

// Column c of the matrix as a row of four.
void FillCopyColumn(float* out, const Matrix4& m, int c) {
    for (int r = 0; r < 4; ++r) out[r] = m.m[r][c];
}

void FillCopyColour(float* out, const Color& colour) {
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

void FillSet4(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// 1/v when v reaches the threshold, else the fallback.
float FillSafeInverse(float value, float threshold, float fallback) {
    return value >= threshold ? 1.0f / value : fallback;
}

float FillFloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The scene-tool rows by mode: diffuse, specular, enable, static, dynamic, light.
struct FillSceneToolRow {
    float mDiffuse[4];
    float mSpecular[4];
    float mEnable;
    float mStatic;
    float mDynamic;
    float mLight;
};
constexpr FillSceneToolRow kFillSceneToolRows[6] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 1, 0}, {{1, 1, 1, 1}, {1, 1, 1, 1}, 1, 1, 0, 0},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0, 1}, {{1, 1, 1, 1}, {0, 0, 0, 1}, 1, 1, 1, 0},
    {{0, 0, 0, 1}, {0, 0, 0, 0}, 1, 1, 1, 0}, {{1, 1, 1, 1}, {0, 0, 0, 0}, 1, 1, 1, 0},
};

}  // namespace

// ---- Camera.

void ZqEffectCameraUtil::GetParametersForCamera(ZqEffectCameraParams& params, Camera* camera) {
    if (camera == nullptr) return;
    params.mViewMatrix = camera->GetViewMatrix();
    params.mPrevViewMatrix = camera->GetPrevViewMatrix();
    params.mProjectionMatrix = camera->GetProjectionMatrix();
    if (camera->mbTransformDirty) camera->_UpdateCachedTransform();
    params.mCameraPosition = camera->mWorldPosition;
    params.mNearClip = camera->mNearClip;
    params.mFarClip = camera->mFarClip;
    params.mAspectRatio = camera->GetAspectRatio();
    params.mExposure = camera->mExposure;
    camera->GetAdjustedFOV(params.mHFOV, params.mVFOV);
}

void ZqEffectCameraUtil::SetParameters(ZqEffectParameter_BufferCamera& buffer,
                                       const ZqEffectCameraParams& params) {
    const float n = params.mNearClip;
    const float f = params.mFarClip;
    const float w = float(params.mTargetWidth);
    const float h = float(params.mTargetHeight);
    const float tH = std::tan(params.mHFOV * 0.5f);
    const float tV = std::tan(params.mVFOV * 0.5f);
    int gameWidth = 0;
    int gameHeight = 0;
    RenderDevice::GetGameResolution(gameWidth, gameHeight);

    FillCopyMatrix(buffer.sViewMatrix, params.mViewMatrix);
    FillCopyMatrix(buffer.sProjectionMatrix, params.mProjectionMatrix);
    FillCopyMatrix(buffer.sInvViewMatrix, params.mViewMatrix.GetInverse());
    FillCopyMatrix(buffer.sViewProjectionMatrix, params.mViewMatrix * params.mProjectionMatrix);
    FillCopyMatrix(buffer.sPrevViewProjectionMatrix, params.mPrevViewMatrix * params.mProjectionMatrix);
    FillCopyColumn(buffer.sTransposeViewZ, params.mViewMatrix, 2);
    buffer.sTanCameraHFOV = 2.0f * tH;
    buffer.sTanCameraVFOV = 2.0f * tV;
    buffer.sCameraAspectRatio = params.mAspectRatio;
    buffer.sCameraFar = f;
    buffer.sCameraPosition[0] = params.mCameraPosition.x;
    buffer.sCameraPosition[1] = params.mCameraPosition.y;
    buffer.sCameraPosition[2] = params.mCameraPosition.z;
    buffer.sSharpDetailFilter = f * 400.0f * tH / w;
    FillSet4(buffer.sViewport, float(params.mViewportX) / w, float(params.mViewportY) / h,
             float(params.mViewportWidth) / w, float(params.mViewportHeight) / h);
    FillSet4(buffer.sBackbufferParams, 1.0f / w, 1.0f / h, 1.0f / w, -1.0f / h);
    buffer.sInvGameSize[0] = 1.0f / float(gameWidth);
    buffer.sInvGameSize[1] = 1.0f / float(gameHeight);
    buffer.sCameraFilterSize[0] = 0.00125f / (2.0f * f * tH);
    buffer.sCameraFilterSize[1] = 0.00125f / (2.0f * f * tV);
    if (RenderDevice::mDepthFlip) {
        buffer.sUnprojectDepthParam[0] = 1.0f - f / (f - n);
        buffer.sUnprojectDepthParam[1] = n / (f - n);
    } else {
        buffer.sUnprojectDepthParam[0] = f / (f - n);
        buffer.sUnprojectDepthParam[1] = -n / (f - n);
    }
    buffer.sExposure = std::exp2(params.mExposure);
    buffer.sInvExposure = 1.0f / buffer.sExposure;
}

// ---- Scene and scene tool.

void ZqEffectSceneUtil::SetParameters(ZqEffectParameter_BufferScene& buffer,
                                      const ZqEffectSceneParams& params) {
    FillCopyColour(buffer.sColorPlaneColor, params.mColorPlaneColor);
    FillCopyColour(buffer.sFogColor, params.mFogColor);
    buffer.sShadowColor[0] = params.mShadowColor.r;
    buffer.sShadowColor[1] = params.mShadowColor.g;
    buffer.sShadowColor[2] = params.mShadowColor.b;
    const float range = params.mFogEnd - params.mFogStart;
    buffer.sFogParams[0] = params.mFogStart;
    buffer.sFogParams[1] = range <= 0.000001f ? 1000000.0f : 1.0f / range;
    buffer.sHDRRange = params.mbHDR ? 6.0f : 1.0f;
    buffer.sBrushMipBias = -1.0f;
}

void ZqEffectSceneToolUtil::SetParameters(ZqEffectParameter_BufferSceneTool& buffer,
                                          const ZqEffectSceneToolParams& params) {
    if (params.mMode < 0 || params.mMode > 5) return;
    const FillSceneToolRow& row = kFillSceneToolRows[params.mMode];
    std::memcpy(buffer.sDebugDiffuseMaterialOverride, row.mDiffuse, sizeof row.mDiffuse);
    std::memcpy(buffer.sDebugSpecularMaterialOverride, row.mSpecular, sizeof row.mSpecular);
    buffer.sDebugEnable = row.mEnable;
    buffer.sDebugStaticLightScale = row.mStatic;
    buffer.sDebugDynamicLightScale = row.mDynamic;
    buffer.sDebugDiffuseLightOverride = row.mLight;
}

// ---- Object and batch.

void ZqEffectObjectUtil::SetParameters(ZqEffectParameter_BufferObject& buffer, const Matrix4& world,
                                       const ZqEffectObjectParams& params) {
    const Matrix4 previous = params.mPrevTransformA * params.mPrevTransformB;
    for (int c = 0; c < 3; ++c) {
        FillCopyColumn(buffer.sWorldMatrix + 4 * c, world, c);
        FillCopyColumn(buffer.sPrevWorldMatrix + 4 * c, previous, c);
    }
    buffer.sObjectAlpha = params.mAlpha;
    buffer.sObjectRimBumpDepth = params.mRimBumpDepth;
    buffer.sObjectMaterialTime = params.mMaterialTime;
    buffer.sRecieveShadowsIntensity = std::max(0.0f, params.mReceiveShadowsIntensity);
    buffer.sRecieveShadowsDoublesided = params.mbReceiveShadowsDoubleSided ? 1.0f : 0.0f;
    buffer.sObjectBrushScale =
        std::min(std::max(params.mBrushScale * 0.5f, 0.0f), 0.5f) + (params.mbBrushScaleOffset ? 0.5f : 0.0f);
    buffer.sObjectBrushNearDetailBias = 10.0f * params.mBrushNearDetailBias;
    buffer.sObjectBrushFarDetailBias = 10.0f * params.mBrushFarDetailBias;
    buffer.sObjectBrushScaleByVertex = params.mbNoScaleByVertex ? 0.0f : 1.0f;
}

void ZqEffectBatchUtil::SetParameters(ZqEffectParameter_BufferBatch& buffer,
                                      const ZqEffectBatchParams& params) {
    // Each transform (x, y, z, w) is stored as (z, w, x, y).
    const float* sources[6] = {params.mLightmapTransform,    params.mShadowmapTransform,
                               params.mTexCoordTransform[0], params.mTexCoordTransform[1],
                               params.mTexCoordTransform[2], params.mTexCoordTransform[3]};
    float* targets[6] = {buffer.sLightmapTransform,  buffer.sShadowmapTransform, buffer.sTexCoordTransform0,
                         buffer.sTexCoordTransform1, buffer.sTexCoordTransform2, buffer.sTexCoordTransform3};
    for (int i = 0; i < 6; ++i)
        FillSet4(targets[i], sources[i][2], sources[i][3], sources[i][0], sources[i][1]);
    buffer.sBatchLightmapIntensity = params.mLightmapIntensity;
    buffer.sAlphaRef = params.mAlphaRef;
    buffer.sBatchLightMapGamma = RenderDevice::mRenderPrefs.mbGammaCorrect ? 2.2f : 1.0f;
}

// ---- Skinning.

float* ZqEffectSkinningUtil::AllocateBuffer(LinearHeap& heap, uint32_t scalars) {
    return static_cast<float*>(heap.InternalAllocate(scalars * 4u, 16));
}

void ZqEffectSkinningUtil::SetBoneMatrix(float* buffer, int bone, const Matrix4& matrix) {
    float* out = buffer + 12 * bone;
    for (int c = 0; c < 3; ++c) FillCopyColumn(out + 4 * c, matrix, c);
}

void ZqEffectSkinningUtil::SetBonePalettes(float* buffer, const Matrix4* matrices, const int* indices,
                                           int count) {
    for (int k = 0; k < count; ++k) SetBoneMatrix(buffer, k, matrices[indices[k]]);
}

void ZqEffectSkinningUtil::SetBonePalettes(float* buffer, const Matrix4* matrices, int count) {
    for (int k = 0; k < count; ++k) SetBoneMatrix(buffer, k, matrices[k]);
}

void ZqEffectSkinningUtil::SetDefaultBonePalettes(float* buffer) {
    const Matrix4 identity;
    for (int k = 0; k < ZqEffectParameter_BufferSkinning::kBones; ++k) SetBoneMatrix(buffer, k, identity);
}

// ---- Shadow.

const uint32_t ZqEffectShadowUtil::kPCFKernelBits[16] = {
    0x80000000u, 0x39C00000u, 0xBA400000u, 0xAE0CCDE2u, 0x2ED334D4u, 0xBA900000u, 0x3AC00000u, 0x2D99A6A2u,
    0,           0,           0,           0,           0,           0,           0,           0};

void ZqEffectShadowUtil::SetParameters(ZqEffectParameter_BufferShadow& buffer,
                                       const ZqEffectShadowParams& params) {
    Matrix4 view;
    if (params.mpCamera != nullptr) view = params.mpCamera->GetViewMatrix();
    const Matrix4 shadow = view.GetInverse() * params.mShadowMatrix;
    float* rows[4] = {buffer.sShadowMatrixRow0, buffer.sShadowMatrixRow1, buffer.sShadowMatrixRow2,
                      buffer.sShadowMatrixRow3};
    for (int r = 0; r < 4; ++r) std::memcpy(rows[r], shadow.m[r], sizeof(float) * 4);
    const Vector3& d = params.mLightDirection;
    for (int c = 0; c < 3; ++c)
        buffer.sShadowDirection[c] = -(d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c]);
    buffer.sShadowLightIntensity = params.mLightIntensity;
    FillCopyColour(buffer.sShadowLightColor, params.mLightColor);
    FillCopyColour(buffer.sShadowGutterColor, params.mGutterColor);
    std::memcpy(buffer.sShadowTextureMatrix0, params.mTextureMatrixRow0, sizeof(float) * 4);
    std::memcpy(buffer.sShadowTextureMatrix1, params.mTextureMatrixRow1, sizeof(float) * 2);
    std::memcpy(buffer.sShadowMapOffset, params.mShadowMapOffset, sizeof(float) * 2);
    std::memcpy(buffer.sShadowMapSize, params.mShadowMapSize, sizeof(float) * 2);
    // The exact bit patterns, whatever the compiler would make of the values.
    std::memcpy(buffer.sShadowPCFKernel, kPCFKernelBits, sizeof kPCFKernelBits);
}

// ---- Simple, particle, material tool.

void ZqEffectSimpleUtil::SetParameters(ZqEffectParameter_BufferSimple& buffer, const Color& colour,
                                       const Plane& plane) {
    FillCopyColour(buffer.sSimpleColor, colour);
    FillSet4(buffer.sClipPlane, plane.mNormal.x, plane.mNormal.y, plane.mNormal.z, plane.mD);
    FillSet4(buffer.sTextureMatrix0, 1.0f, 0.0f, 0.0f, 1.0f);
    buffer.sTextureMatrix1[0] = 0.0f;
    buffer.sTextureMatrix1[1] = 0.0f;
    buffer.sTextSmoothness = 0.0f;
    buffer.sMipLevel = 0.0f;
}

void ZqEffectSimpleUtil::SetParameters(ZqEffectParameter_BufferSimple& buffer,
                                       const ZqEffectSimpleParams& params) {
    FillCopyColour(buffer.sSimpleColor, params.mColor);
    const Plane& plane = params.mClipPlane;
    FillSet4(buffer.sClipPlane, plane.mNormal.x, plane.mNormal.y, plane.mNormal.z, plane.mD);
    std::memcpy(buffer.sTextureMatrix0, params.mTextureMatrixRow0, sizeof(float) * 4);
    std::memcpy(buffer.sTextureMatrix1, params.mTextureMatrixRow1, sizeof(float) * 2);
    buffer.sTextSmoothness = params.mTextSmoothness;
    buffer.sMipLevel = params.mMipLevel;
}

void ZqEffectParticleUtil::SetParameters(ZqEffectParameter_BufferParticle& buffer,
                                         const ZqEffectParticleParams& params) {
    std::memcpy(buffer.sTextureSheetParams, params.mTextureSheetParams, sizeof(float) * 2);
    std::memcpy(buffer.sParticlePivotParams, params.mPivotParams, sizeof(float) * 2);
}

void ZqEffectMaterialToolUtil::SetParameters(ZqEffectParameter_BufferMaterialTool& buffer,
                                             const ZqEffectMaterialToolParams& params) {
    FillCopyColour(buffer.sMaterialSelectedColor_Tool, params.mSelectedColor);
}

// ---- Brush.

void ZqEffectBrushUtil::SetParameters(ZqEffectParameter_BufferBrush& buffer,
                                      const ZqEffectBrushParams& params) {
    const float s = params.mDistanceScale;
    buffer.sBrushOutlineSize = 2.0f * params.mOutlineSize;
    buffer.sBrushOutlineThreshold = 0.1f * params.mOutlineThreshold;
    buffer.sBrushOutlineColorThreshold = params.mOutlineColorThreshold;
    buffer.sBrushOutlineFalloff = params.mOutlineFalloff;
    buffer.sBrushOutlineScale = params.mOutlineScale;
    buffer.sBrushNearScale = params.mNearScale;
    buffer.sBrushNearDetail = 10.0f * params.mNearDetail;
    buffer.sBrushFarScale = params.mFarScale;
    buffer.sBrushFarDetail = 10.0f * params.mFarDetail;
    buffer.sBrushFarMaxScale = params.mFarMaxScale;
    buffer.sBrushFarScaleBoost = 5.0f * params.mFarScaleBoost;
    buffer.sBrushFar = params.mFarPlane * FillSafeInverse(s, 0.000001f, 1000000.0f);
    buffer.sBrushInvFar = FillSafeInverse(buffer.sBrushFar, 0.000001f, 1000000.0f);
    const float ramp = params.mFarPlaneRamp >= 0.000001f ? params.mFarPlaneRamp : 0.000001f;
    float farRamp = s / ramp;
    if (params.mbFocalFactor)
        farRamp *= FillSafeInverse(params.mFocalFactor, 0.001f, FillFloatFromBits(0x4479FFFFu));
    buffer.sBrushFarRamp = farRamp;
    const float tH = std::tan(params.mHFOV * 0.5f);
    const float tV = std::tan(params.mVFOV * 0.5f);
    buffer.sBrushFilterSize[0] = 0.4f / (2.0f * tH * s);
    buffer.sBrushFilterSize[1] = 0.4f / (2.0f * tV * s);
    buffer.sBrushFilterMax[0] = 320.0f / float(params.mTargetWidth);
    buffer.sBrushFilterMax[1] = 320.0f / float(params.mTargetHeight);
}
