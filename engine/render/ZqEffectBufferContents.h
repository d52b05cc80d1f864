#pragma once
// The contents of the camera, scene, scene-tool, object, batch, skinning, shadow, simple, particle, brush and
// material-tool uniform buffers: one layout struct per buffer (a member per field at the field's scalar
// offset in the parameter-type table), its default contents, the input records of engine values and the
// fillers that compute a buffer from them. The fillers are pure: they write into memory the caller provides
// (a group's CPU data or staging memory of the frame update list) and never read the buffer, except that
// the scene-tool filler leaves the buffer alone for an unknown mode. The formulas are the contract with the
// shader programs; docs/render-parameters.md lists them.
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "render/ZqEffectParameterType.h"

class Camera;
class LinearHeap;

// The default contents of a buffer type (filled by ZqEffectParameterUtil::Initialize).
template <class Layout>
inline const Layout& ZqEffectBufferDefault(ZqEffectParameterType type) {
    return *reinterpret_cast<const Layout*>(ZqEffectParameterUtil::GetDesc(type)->mpDefaultData);
}

struct ZqEffectParameter_BufferCamera {
    float sViewProjectionMatrix[16];  // 0
    float sTransposeViewZ[4];         // 16
    float sTanCameraHFOV;             // 20
    float sTanCameraVFOV;
    float sCameraAspectRatio;
    float sCameraFar;
    float sCameraPosition[3];  // 24
    float sSharpDetailFilter;  // 27
    float sViewport[4];        // 28
    float sBackbufferParams[4];
    float sInvGameSize[2];  // 36
    float sCameraFilterSize[2];
    float sProjectionMatrix[16];          // 40
    float sViewMatrix[16];                // 56
    float sInvViewMatrix[16];             // 72
    float sPrevViewProjectionMatrix[16];  // 88
    float sUnprojectDepthParam[2];        // 104
    float sExposure;
    float sInvExposure;
    static const ZqEffectParameter_BufferCamera& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferCamera>(eEffectParameter_BufferCamera);
    }
};

struct ZqEffectParameter_BufferScene {
    float sColorPlaneColor[4];  // 0
    float sFogColor[4];         // 4
    float sShadowColor[3];      // 8
    float sBrushMipBias;        // 11
    float sFogParams[2];        // 12
    float sHDRRange;            // 14
    float mPad;
    static const ZqEffectParameter_BufferScene& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferScene>(eEffectParameter_BufferScene);
    }
};

struct ZqEffectParameter_BufferSceneTool {
    float sDebugDiffuseMaterialOverride[4];   // 0
    float sDebugSpecularMaterialOverride[4];  // 4
    float sDebugEnable;                       // 8
    float sDebugStaticLightScale;
    float sDebugDynamicLightScale;
    float sDebugDiffuseLightOverride;
    static const ZqEffectParameter_BufferSceneTool& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferSceneTool>(eEffectParameter_BufferSceneTool);
    }
};

struct ZqEffectParameter_BufferObject {
    float sWorldMatrix[12];      // 0: three float4
    float sPrevWorldMatrix[12];  // 12
    float sObjectAlpha;          // 24
    float sObjectMaterialTime;
    float sRecieveShadowsIntensity;
    float sRecieveShadowsDoublesided;
    float sObjectBrushNearDetailBias;  // 28
    float sObjectBrushFarDetailBias;
    float sObjectBrushScale;
    float sObjectBrushScaleByVertex;
    float sObjectRimBumpDepth;  // 32
    float mPad[3];              // never written
    static const ZqEffectParameter_BufferObject& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferObject>(eEffectParameter_BufferObject);
    }
};

struct ZqEffectParameter_BufferBatch {
    float sLightmapTransform[4];  // 0
    float sShadowmapTransform[4];
    float sTexCoordTransform0[4];
    float sTexCoordTransform1[4];
    float sTexCoordTransform2[4];
    float sTexCoordTransform3[4];
    float sBatchLightmapIntensity;  // 24
    float sBatchLightMapGamma;
    float sAlphaRef;
    float mPad;
    static const ZqEffectParameter_BufferBatch& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferBatch>(eEffectParameter_BufferBatch);
    }
};

// 64 bones of three float4 each; the low-end buffer is the first 28 bones of the same layout.
struct ZqEffectParameter_BufferSkinning {
    static constexpr int kBones = 64;
    static constexpr int kBonesLow = 28;
    float sSkinningMatrices[kBones * 12];
    static const ZqEffectParameter_BufferSkinning& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferSkinning>(eEffectParameter_BufferSkinning);
    }
};

struct ZqEffectParameter_BufferShadow {
    float sShadowDirection[3];  // 0
    float sShadowLightIntensity;
    float sShadowLightColor[4];   // 4
    float sShadowGutterColor[4];  // 8
    float sShadowMatrixRow0[4];   // 12
    float sShadowMatrixRow1[4];
    float sShadowMatrixRow2[4];
    float sShadowMatrixRow3[4];
    float sShadowPCFKernel[16];      // 28
    float sShadowTextureMatrix0[4];  // 44
    float sShadowTextureMatrix1[2];  // 48
    float sShadowMapOffset[2];
    float sShadowMapSize[2];  // 52
    float mPad[2];            // never written
    static const ZqEffectParameter_BufferShadow& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferShadow>(eEffectParameter_BufferShadow);
    }
};

struct ZqEffectParameter_BufferParticle {
    float sTextureSheetParams[2];
    float sParticlePivotParams[2];
    static const ZqEffectParameter_BufferParticle& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferParticle>(eEffectParameter_BufferParticle);
    }
};

struct ZqEffectParameter_BufferSimple {
    float sSimpleColor[4];     // 0
    float sClipPlane[4];       // 4
    float sTextureMatrix0[4];  // 8
    float sTextureMatrix1[2];  // 12
    float sTextSmoothness;
    float sMipLevel;
    static const ZqEffectParameter_BufferSimple& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferSimple>(eEffectParameter_BufferSimple);
    }
};

struct ZqEffectParameter_BufferBrush {
    float sBrushNearDetail;  // 0
    float sBrushFarDetail;
    float sBrushFar;
    float sBrushInvFar;
    float sBrushOutlineThreshold;  // 4
    float sBrushOutlineColorThreshold;
    float sBrushOutlineFalloff;
    float sBrushOutlineScale;
    float sBrushNearScale;  // 8
    float sBrushFarScale;
    float sBrushFarRamp;
    float sBrushFarMaxScale;
    float sBrushFilterSize[2];  // 12
    float sBrushFilterMax[2];
    float sBrushOutlineSize;  // 16
    float sBrushFarScaleBoost;
    float mPad[2];  // never written
    static const ZqEffectParameter_BufferBrush& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferBrush>(eEffectParameter_BufferBrush);
    }
};

struct ZqEffectParameter_BufferMaterialTool {
    float sMaterialSelectedColor_Tool[4];
    static const ZqEffectParameter_BufferMaterialTool& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferMaterialTool>(
            eEffectParameter_BufferMaterialTool);
    }
};

static_assert(sizeof(ZqEffectParameter_BufferCamera) == 108 * 4);
static_assert(sizeof(ZqEffectParameter_BufferScene) == 16 * 4);
static_assert(sizeof(ZqEffectParameter_BufferSceneTool) == 12 * 4);
static_assert(sizeof(ZqEffectParameter_BufferObject) == 36 * 4);
static_assert(sizeof(ZqEffectParameter_BufferBatch) == 28 * 4);
static_assert(sizeof(ZqEffectParameter_BufferSkinning) == 768 * 4);
static_assert(sizeof(ZqEffectParameter_BufferShadow) == 56 * 4);
static_assert(sizeof(ZqEffectParameter_BufferParticle) == 4 * 4);
static_assert(sizeof(ZqEffectParameter_BufferSimple) == 16 * 4);
static_assert(sizeof(ZqEffectParameter_BufferBrush) == 20 * 4);
static_assert(sizeof(ZqEffectParameter_BufferMaterialTool) == 4 * 4);

// ---- Input records.

struct ZqEffectCameraParams {
    int32_t mViewportX = 0;
    int32_t mViewportY = 0;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    int32_t mSceneViewValues[2] = {};  // kept for the scene view; the camera buffer does not read them
    Matrix4 mViewMatrix;
    Matrix4 mPrevViewMatrix;
    Matrix4 mProjectionMatrix;
    Vector3 mCameraPosition;
    float mNearClip = 0.0f;
    float mFarClip = 0.0f;
    float mHFOV = 0.0f;  // radians
    float mVFOV = 0.0f;
    float mAspectRatio = 0.0f;
    float mExposure = 0.0f;  // stops
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
};

struct ZqEffectSceneParams {
    Color mFogColor;
    Color mColorPlaneColor;
    Color mShadowColor;  // red, green and blue are used
    float mFogStart = 0.0f;
    float mFogEnd = 0.0f;
    bool mbHDR = false;  // the scene draws post effects
    uint32_t mFlags = 0;  // the frame scene's flag word (RenderFrame::kFlag_*); the buffer does not read it
};

struct ZqEffectSceneToolParams {
    int32_t mMode = 0;  // 0 to 5; others leave the buffer alone
};

// A and B are the inverse world matrix and the previous world matrix: the previous world transform is A x B.
struct ZqEffectObjectParams {
    Matrix4 mPrevTransformA;
    Matrix4 mPrevTransformB;
    float mAlpha = 1.0f;
    float mRimBumpDepth = 0.0f;
    float mBrushScale = 0.0f;
    float mBrushNearDetailBias = 0.0f;
    float mBrushFarDetailBias = 0.0f;
    float mMaterialTime = 0.0f;
    float mReceiveShadowsIntensity = 0.0f;
    bool mbBrushScaleOffset = false;
    // Named by its effect: set, the shader does not scale the brush by the vertex. Mesh instances pass the
    // negation of their "scale by vertex" switch.
    bool mbNoScaleByVertex = false;
    bool mbReceiveShadowsDoubleSided = false;
};

// Hashed as bytes by the parameter cache: 26 four-byte values, no padding.
struct ZqEffectBatchParams {
    float mLightmapTransform[4] = {};
    float mShadowmapTransform[4] = {};
    float mTexCoordTransform[4][4] = {};
    float mLightmapIntensity = 0.0f;
    float mAlphaRef = 0.0f;
};
static_assert(sizeof(ZqEffectBatchParams) == 104);

struct ZqEffectShadowParams {
    Camera* mpCamera = nullptr;
    Matrix4 mShadowMatrix;
    float mTextureMatrixRow0[4] = {};
    float mTextureMatrixRow1[2] = {};
    Vector3 mLightDirection;  // world space
    float mShadowMapOffset[2] = {};
    float mShadowMapSize[2] = {};
    Color mLightColor;
    Color mGutterColor;
    float mLightIntensity = 0.0f;
};

struct ZqEffectSimpleParams {
    float mTextureMatrixRow0[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mTextureMatrixRow1[2] = {};
    Color mColor;
    Plane mClipPlane;
    float mTextSmoothness = 0.0f;
    float mMipLevel = 0.0f;
};

struct ZqEffectParticleParams {
    float mTextureSheetParams[2] = {};
    float mPivotParams[2] = {};
};

struct ZqEffectMaterialToolParams {
    Color mSelectedColor;
};
static_assert(sizeof(ZqEffectMaterialToolParams) == 16);

struct ZqEffectBrushParams {
    float mOutlineSize = 0.0f;
    float mOutlineThreshold = 0.0f;
    float mOutlineColorThreshold = 0.0f;
    float mOutlineFalloff = 0.0f;
    float mOutlineScale = 0.0f;
    float mFarPlane = 0.0f;
    float mFarPlaneRamp = 0.0f;
    float mNearScale = 0.0f;
    float mNearDetail = 0.0f;
    float mFarScale = 0.0f;
    float mFarDetail = 0.0f;
    float mFarMaxScale = 0.0f;
    float mFarScaleBoost = 0.0f;
    float mDistanceScale = 0.0f;  // the frame passes the camera's far clip
    float mFocalFactor = 0.0f;    // 0.5 / tan(horizontal field of view / 2)
    float mHFOV = 0.0f;
    float mVFOV = 0.0f;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    bool mbFocalFactor = false;
};

// ---- Fillers.

class ZqEffectCameraUtil {
public:
    // Matrices, cached position (brought up to date first), clips, aspect ratio, exposure and the adjusted
    // fields of view of the camera; viewport, scene-view values and target size stay as the caller set them.
    static void GetParametersForCamera(ZqEffectCameraParams& params, Camera* camera);
    static void SetParameters(ZqEffectParameter_BufferCamera& buffer, const ZqEffectCameraParams& params);
};

class ZqEffectSceneUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferScene& buffer, const ZqEffectSceneParams& params);
};

class ZqEffectSceneToolUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferSceneTool& buffer,
                              const ZqEffectSceneToolParams& params);
};

class ZqEffectObjectUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferObject& buffer, const Matrix4& world,
                              const ZqEffectObjectParams& params);
};

class ZqEffectBatchUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferBatch& buffer, const ZqEffectBatchParams& params);
};

class ZqEffectSkinningUtil {
public:
    static uint32_t GetBufferScalarSize(int bones) { return 12u * uint32_t(bones); }
    // scalars x 4 bytes from the heap, 16-byte aligned; null without memory.
    static float* AllocateBuffer(LinearHeap& heap, uint32_t scalars);
    // Bone i takes columns 0, 1 and 2 of the matrix, each as a row.
    static void SetBoneMatrix(float* buffer, int bone, const Matrix4& matrix);
    static void SetBonePalettes(float* buffer, const Matrix4* matrices, const int* indices, int count);
    static void SetBonePalettes(float* buffer, const Matrix4* matrices, int count);
    // All 64 bones of the full buffer become identity.
    static void SetDefaultBonePalettes(float* buffer);
};

class ZqEffectShadowUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferShadow& buffer, const ZqEffectShadowParams& params);
    // The bit patterns of the PCF kernel, as written.
    static const uint32_t kPCFKernelBits[16];
};

class ZqEffectSimpleUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferSimple& buffer, const Color& colour,
                              const Plane& plane);
    static void SetParameters(ZqEffectParameter_BufferSimple& buffer, const ZqEffectSimpleParams& params);
};

class ZqEffectParticleUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferParticle& buffer, const ZqEffectParticleParams& params);
};

class ZqEffectMaterialToolUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferMaterialTool& buffer,
                              const ZqEffectMaterialToolParams& params);
};

class ZqEffectBrushUtil {
public:
    static void SetParameters(ZqEffectParameter_BufferBrush& buffer, const ZqEffectBrushParams& params);
};
