// Uniform-buffer contents, parameter groups and stacks, and the parameter cache: plain memory, no GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ConsoleLineCapture.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/text/BinaryBuffer.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "scene/Camera.h"

namespace {

uint32_t ParamBitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The tables, the device switches the fillers read, put back afterwards.
class EffectParameterTables : public ::testing::Test {
protected:
    void SetUp() override {
        ZqEffectParameterUtil::Initialize();
        mSavedFlip = RenderDevice::mDepthFlip;
        mSavedGamma = RenderDevice::mRenderPrefs.mbGammaCorrect;
    }
    void TearDown() override {
        RenderDevice::mDepthFlip = mSavedFlip;
        RenderDevice::mRenderPrefs.mbGammaCorrect = mSavedGamma;
    }
    bool mSavedFlip = false;
    bool mSavedGamma = false;
};

// Every member of the layout structs sits at its field's offset in the parameter-type table.
TEST_F(EffectParameterTables, LayoutMembersSitAtTheirFieldOffsets) {
    struct Member {
        const char* mpName;
        size_t mByteOffset;
        ZqEffectParameterType mBuffer;
    };
#define VH_PARAM_MEMBER(Layout, name, type) \
    { #name, offsetof(Layout, name), type }
    const Member members[] = {
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sViewProjectionMatrix, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sTransposeViewZ, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sTanCameraHFOV, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sTanCameraVFOV, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sCameraAspectRatio, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sCameraFar, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sCameraPosition, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sSharpDetailFilter, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sViewport, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sBackbufferParams, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sInvGameSize, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sCameraFilterSize, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sProjectionMatrix, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sViewMatrix, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sInvViewMatrix, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sPrevViewProjectionMatrix,
                        eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sUnprojectDepthParam, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sExposure, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferCamera, sInvExposure, eEffectParameter_BufferCamera),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sColorPlaneColor, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sFogColor, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sShadowColor, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sBrushMipBias, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sFogParams, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferScene, sHDRRange, eEffectParameter_BufferScene),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugDiffuseMaterialOverride,
                        eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugSpecularMaterialOverride,
                        eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugEnable, eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugStaticLightScale,
                        eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugDynamicLightScale,
                        eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSceneTool, sDebugDiffuseLightOverride,
                        eEffectParameter_BufferSceneTool),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sWorldMatrix, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sPrevWorldMatrix, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectAlpha, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectMaterialTime, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sRecieveShadowsIntensity,
                        eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sRecieveShadowsDoublesided,
                        eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectBrushNearDetailBias,
                        eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectBrushFarDetailBias,
                        eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectBrushScale, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectBrushScaleByVertex,
                        eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferObject, sObjectRimBumpDepth, eEffectParameter_BufferObject),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sLightmapTransform, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sShadowmapTransform, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sTexCoordTransform0, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sTexCoordTransform3, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sBatchLightmapIntensity, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sBatchLightMapGamma, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBatch, sAlphaRef, eEffectParameter_BufferBatch),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowDirection, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowLightIntensity, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowLightColor, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowGutterColor, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowMatrixRow0, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowMatrixRow3, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowPCFKernel, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowTextureMatrix0, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowTextureMatrix1, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowMapOffset, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferShadow, sShadowMapSize, eEffectParameter_BufferShadow),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferParticle, sTextureSheetParams,
                        eEffectParameter_BufferParticle),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferParticle, sParticlePivotParams,
                        eEffectParameter_BufferParticle),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sSimpleColor, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sClipPlane, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sTextureMatrix0, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sTextureMatrix1, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sTextSmoothness, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferSimple, sMipLevel, eEffectParameter_BufferSimple),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushNearDetail, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFar, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushInvFar, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushOutlineThreshold, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushOutlineScale, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushNearScale, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFarRamp, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFarMaxScale, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFilterSize, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFilterMax, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushOutlineSize, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferBrush, sBrushFarScaleBoost, eEffectParameter_BufferBrush),
        VH_PARAM_MEMBER(ZqEffectParameter_BufferMaterialTool, sMaterialSelectedColor_Tool,
                        eEffectParameter_BufferMaterialTool),
    };
#undef VH_PARAM_MEMBER
    for (const Member& member : members) {
        const ZqEffectParameterFieldDesc* field =
            ZqEffectParameterUtil::GetBufferFieldDesc(ZqEffectParameterUtil::GetFieldByName(member.mpName));
        ASSERT_NE(field, nullptr) << member.mpName;
        EXPECT_EQ(field->mBuffer, member.mBuffer) << member.mpName;
        EXPECT_EQ(field->mOffset * 4, member.mByteOffset) << member.mpName;
    }
    // The defaults the binding falls back on are the table's.
    EXPECT_EQ(ZqEffectParameter_BufferCamera::Default().sViewMatrix[5], 1.0f);
    EXPECT_EQ(ZqEffectParameter_BufferCamera::Default().sExposure, 0.0f);
    EXPECT_EQ(ZqEffectParameter_BufferScene::Default().sFogColor[3], 1.0f);
    EXPECT_EQ(ZqEffectParameter_BufferShadow::Default().sShadowGutterColor[3], 1.0f);
}

TEST_F(EffectParameterTables, FillersFollowTheirFormulas) {
    auto camera = [](float nearClip, float farClip, float exposure, bool flip) {
        RenderDevice::mDepthFlip = flip;
        ZqEffectCameraParams params;
        params.mNearClip = nearClip;
        params.mFarClip = farClip;
        params.mExposure = exposure;
        params.mHFOV = params.mVFOV = 1.0f;
        params.mTargetWidth = 640;
        params.mTargetHeight = 480;
        ZqEffectParameter_BufferCamera buffer{};
        ZqEffectCameraUtil::SetParameters(buffer, params);
        RenderDevice::mDepthFlip = false;
        return buffer;
    };
    auto scene = [](float fogStart, float fogEnd) {
        ZqEffectSceneParams params;
        params.mFogStart = fogStart;
        params.mFogEnd = fogEnd;
        ZqEffectParameter_BufferScene buffer{};
        ZqEffectSceneUtil::SetParameters(buffer, params);
        return buffer;
    };
    auto object = [](float brushScale, bool offset, bool noScaleByVertex) {
        ZqEffectObjectParams params;
        params.mBrushScale = brushScale;
        params.mbBrushScaleOffset = offset;
        params.mbNoScaleByVertex = noScaleByVertex;
        params.mReceiveShadowsIntensity = -2.0f;
        ZqEffectParameter_BufferObject buffer{};
        ZqEffectObjectUtil::SetParameters(buffer, Matrix4(), params);
        return buffer;
    };
    auto brush = [](float distanceScale, bool focal, float focalFactor) {
        ZqEffectBrushParams params;
        params.mFarPlane = 3.0f;
        params.mFarPlaneRamp = 0.0f;
        params.mDistanceScale = distanceScale;
        params.mbFocalFactor = focal;
        params.mFocalFactor = focalFactor;
        params.mTargetWidth = 640;
        params.mTargetHeight = 320;
        ZqEffectParameter_BufferBrush buffer{};
        ZqEffectBrushUtil::SetParameters(buffer, params);
        return buffer;
    };
    auto batch = [](bool gamma) {
        RenderDevice::mRenderPrefs.mbGammaCorrect = gamma;
        ZqEffectBatchParams params;
        const float t[4] = {1, 2, 3, 4};
        std::memcpy(params.mTexCoordTransform[2], t, sizeof t);
        ZqEffectParameter_BufferBatch buffer{};
        ZqEffectBatchUtil::SetParameters(buffer, params);
        RenderDevice::mRenderPrefs.mbGammaCorrect = false;
        return buffer;
    };
    struct Case {
        const char* mpWhat;
        std::function<float()> mActual;
        float mExpected;
    };
    const Case cases[] = {
        {"unproject x", [&] { return camera(1, 101, 0, false).sUnprojectDepthParam[0]; }, 1.01f},
        {"unproject y", [&] { return camera(1, 101, 0, false).sUnprojectDepthParam[1]; }, -0.01f},
        {"flipped unproject x", [&] { return camera(1, 101, 0, true).sUnprojectDepthParam[0]; }, -0.01f},
        {"flipped unproject y", [&] { return camera(1, 101, 0, true).sUnprojectDepthParam[1]; }, 0.01f},
        {"exposure 0", [&] { return camera(1, 101, 0, false).sExposure; }, 1.0f},
        {"inverse exposure 0", [&] { return camera(1, 101, 0, false).sInvExposure; }, 1.0f},
        {"exposure -1", [&] { return camera(1, 101, -1, false).sExposure; }, 0.5f},
        {"inverse exposure -1", [&] { return camera(1, 101, -1, false).sInvExposure; }, 2.0f},
        {"backbuffer -1/H", [&] { return camera(1, 101, 0, false).sBackbufferParams[3]; }, -1.0f / 480.0f},
        {"fog start", [&] { return scene(10, 10).sFogParams[0]; }, 10.0f},
        {"fog of no range", [&] { return scene(10, 10).sFogParams[1]; }, 1000000.0f},
        {"fog range", [&] { return scene(10, 14).sFogParams[1]; }, 0.25f},
        {"brush mip bias", [&] { return scene(0, 1).sBrushMipBias; }, -1.0f},
        {"brush scale 3 with offset", [&] { return object(3, true, false).sObjectBrushScale; }, 1.0f},
        {"brush scale -1 without", [&] { return object(-1, false, false).sObjectBrushScale; }, 0.0f},
        {"scale by vertex", [&] { return object(0, false, false).sObjectBrushScaleByVertex; }, 1.0f},
        {"no scale by vertex", [&] { return object(0, false, true).sObjectBrushScaleByVertex; }, 0.0f},
        {"shadow intensity floor", [&] { return object(0, false, false).sRecieveShadowsIntensity; }, 0.0f},
        {"brush far at scale 0", [&] { return brush(0, false, 0).sBrushFar; }, 3000000.0f},
        {"brush inverse far", [&] { return brush(2, false, 0).sBrushInvFar; }, 2.0f / 3.0f},
        {"brush ramp floor", [&] { return brush(2, false, 0).sBrushFarRamp; }, 2000000.0f},
        {"brush focal fallback", [&] { return brush(0.001f, true, 0).sBrushFarRamp; }, 1000.0f * 999.99994f},
        {"brush filter max", [&] { return brush(1, false, 0).sBrushFilterMax[1]; }, 1.0f},
        {"batch swizzle z", [&] { return batch(false).sTexCoordTransform2[0]; }, 3.0f},
        {"batch swizzle y", [&] { return batch(false).sTexCoordTransform2[3]; }, 2.0f},
        {"batch gamma", [&] { return batch(true).sBatchLightMapGamma; }, 2.2f},
        {"batch no gamma", [&] { return batch(false).sBatchLightMapGamma; }, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.mActual(), c.mExpected, std::fabs(c.mExpected) * 1e-5f) << c.mpWhat;
}

TEST_F(EffectParameterTables, CameraParametersComeFromTheCamera) {
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(101.0f);
    camera.SetAspectRatio(2.0f);
    camera.SetExposure(-1.0f);
    camera.SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f));
    ZqEffectCameraParams params;
    params.mTargetWidth = 64;
    params.mTargetHeight = 32;
    ZqEffectCameraUtil::GetParametersForCamera(params, &camera);
    EXPECT_EQ(params.mNearClip, 1.0f);
    EXPECT_EQ(params.mFarClip, 101.0f);
    EXPECT_EQ(params.mAspectRatio, 2.0f);
    EXPECT_EQ(params.mExposure, -1.0f);
    EXPECT_EQ(params.mCameraPosition.z, 3.0f);
    EXPECT_EQ(params.mTargetWidth, 64);  // left to the caller
    float hfov = 0.0f, vfov = 0.0f;
    camera.GetAdjustedFOV(hfov, vfov);
    EXPECT_EQ(params.mHFOV, hfov);
    EXPECT_EQ(std::memcmp(&params.mViewMatrix, &camera.GetViewMatrix(), sizeof(Matrix4)), 0);

    ZqEffectParameter_BufferCamera buffer{};
    ZqEffectCameraUtil::SetParameters(buffer, params);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(buffer.sTransposeViewZ[r], params.mViewMatrix.m[r][2]) << r;
    EXPECT_NEAR(buffer.sTanCameraHFOV, 2.0f * std::tan(hfov * 0.5f), 1e-6f);
    EXPECT_EQ(buffer.sCameraPosition[1], 2.0f);
    // The inverse view times the view is the identity.
    Matrix4 inverse;
    std::memcpy(&inverse.m[0][0], buffer.sInvViewMatrix, sizeof(float) * 16);
    EXPECT_TRUE((inverse * params.mViewMatrix).IsIdentity(1e-4f));
}

TEST_F(EffectParameterTables, SceneToolModesShadowKernelAndBones) {
    ZqEffectParameter_BufferSceneTool tool;
    std::memset(&tool, 0x5A, sizeof tool);
    const ZqEffectParameter_BufferSceneTool before = tool;
    ZqEffectSceneToolUtil::SetParameters(tool, {7});
    EXPECT_EQ(std::memcmp(&tool, &before, sizeof tool), 0);
    ZqEffectSceneToolUtil::SetParameters(tool, {3});
    EXPECT_EQ(tool.sDebugSpecularMaterialOverride[3], 1.0f);
    EXPECT_EQ(tool.sDebugSpecularMaterialOverride[0], 0.0f);
    EXPECT_EQ(tool.sDebugDynamicLightScale, 1.0f);
    ZqEffectSceneToolUtil::SetParameters(tool, {2});
    EXPECT_EQ(tool.sDebugDiffuseLightOverride, 1.0f);
    EXPECT_EQ(tool.sDebugStaticLightScale, 0.0f);

    // The kernel's exact bit patterns; the padding after the size stays untouched.
    ZqEffectParameter_BufferShadow shadow;
    std::memset(&shadow, 0x5A, sizeof shadow);
    ZqEffectShadowParams params;
    params.mLightDirection = Vector3(0, 0, 1);
    ZqEffectShadowUtil::SetParameters(shadow, params);
    const uint32_t kernel[16] = {0x80000000u, 0x39C00000u, 0xBA400000u, 0xAE0CCDE2u,
                                 0x2ED334D4u, 0xBA900000u, 0x3AC00000u, 0x2D99A6A2u,
                                 0,           0,           0,           0,
                                 0,           0,           0,           0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ParamBitsOf(shadow.sShadowPCFKernel[i]), kernel[i]) << i;
    EXPECT_EQ(ParamBitsOf(shadow.mPad[0]), 0x5A5A5A5Au);
    EXPECT_EQ(shadow.sShadowDirection[2], -1.0f);

    // Default palettes followed by skinning with bones 0..63 leave a vertex where it is.
    std::vector<float> bones(ZqEffectSkinningUtil::GetBufferScalarSize(64), 7.0f);
    ZqEffectSkinningUtil::SetDefaultBonePalettes(bones.data());
    const float vertex[4] = {1.5f, -2.0f, 3.25f, 1.0f};
    for (int bone = 0; bone < 64; ++bone) {
        for (int row = 0; row < 3; ++row) {
            const float* r = &bones[size_t(bone) * 12 + size_t(row) * 4];
            EXPECT_EQ(r[0] * vertex[0] + r[1] * vertex[1] + r[2] * vertex[2] + r[3] * vertex[3], vertex[row]);
        }
    }
    // A palette takes columns as rows: the translation lands in the fourth component.
    Matrix4 moved;
    moved.m[3][0] = 5.0f;
    const Matrix4 palette[2] = {Matrix4(), moved};
    const int indices[1] = {1};
    ZqEffectSkinningUtil::SetBonePalettes(bones.data(), palette, indices, 1);
    EXPECT_EQ(bones[3], 5.0f);
}

// ---- Groups and stacks.

ZqEffectParameterTypes ParamTypes(std::initializer_list<ZqEffectParameterType> types) {
    ZqEffectParameterTypes set;
    for (ZqEffectParameterType t : types) set.Set(t);
    return set;
}

TEST_F(EffectParameterTables, GroupLayoutFollowsTheSlotRules) {
    LinearHeap heap(0x10000);
    const auto diffuse = ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap);
    const ZqEffectParameterTypes set =
        ParamTypes({eEffectParameter_BufferObject, diffuse, eEffectParameter_BufferCamera});
    ZqEffectParameterGroupHeader header;
    const uint32_t bytes = ZqEffectParameterGroup::InitializeHeader(header, set);
    // Entries (one word each) padded to 16 bytes, then each slot on a 16-byte boundary.
    const uint32_t bufferSlot = (sizeof(ZqEffectParameterBufferSlot) + 15) / 16 * 16;
    EXPECT_EQ(header.mStorageStart * 4, 16u);
    EXPECT_EQ(header.mParameterOffset[eEffectParameter_BufferCamera], 0);
    EXPECT_EQ(uint32_t(header.mParameterOffset[eEffectParameter_BufferObject]) * 4, bufferSlot);
    EXPECT_EQ(uint32_t(header.mParameterOffset[diffuse]) * 4, 2 * bufferSlot);
    EXPECT_EQ(bytes, 16 + 2 * bufferSlot + sizeof(ZqEffectParameterSamplerSlot));
    EXPECT_EQ(header.mParameterOffset[eEffectParameter_BufferScene], -1);

    ZqEffectParameterGroup group;
    ASSERT_TRUE(group.Initialize(heap, set));
    ASSERT_EQ(group.GetParameterCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(group.GetParameterByIndex(i)) % 16, 0u) << i;
        EXPECT_EQ(group.GetParameterStorage(i), eEffectParameterStorage_None);
    }
    EXPECT_EQ(group.GetParameterType(2), diffuse);
    EXPECT_EQ(group.GetIndexForParameter(eEffectParameter_BufferObject), 1);

    // Setters of absent types do nothing; a copy refers to the same things and is 16-byte aligned.
    float data[4] = {};
    group.SetBufferData(eEffectParameter_BufferScene, data, 4);
    group.SetBufferData(eEffectParameter_BufferObject, data, 4);
    EXPECT_EQ(group.GetParameterBufferData(eEffectParameter_BufferScene), nullptr);
    heap.InternalAllocate(4, 4);
    ZqEffectParameterGroup copy;
    ASSERT_TRUE(copy.Initialize(heap, group));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.GetEntries()) % 16, 0u);
    EXPECT_EQ(copy.GetParameterBufferData(eEffectParameter_BufferObject), data);

    // A group that outlives frames lives in a binary buffer the same way.
    BinaryBuffer block;
    ZqEffectParameterGroup lasting;
    ASSERT_TRUE(lasting.Initialize(block, set));
    EXPECT_EQ(uint32_t(block.mDataSize), bytes);
    EXPECT_EQ(lasting.GetIndexForParameter(diffuse), 2);

    // An empty set answers null and -1 everywhere.
    ZqEffectParameterGroup empty;
    ASSERT_TRUE(empty.Initialize(heap, ZqEffectParameterTypes()));
    EXPECT_EQ(empty.GetParameterCount(), 0);
    EXPECT_EQ(empty.GetIndexForParameter(eEffectParameter_BufferCamera), -1);
    EXPECT_EQ(empty.GetParameterByType(eEffectParameter_BufferCamera), nullptr);
    EXPECT_EQ(empty.GetParameterBufferData(eEffectParameter_BufferCamera), nullptr);

    // A one-parameter group.
    ZqEffectParameterGroup single;
    ASSERT_TRUE(single.InitializeForType(heap, eEffectParameter_BufferSimple));
    EXPECT_EQ(single.GetParameterCount(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(single.GetParameterByType(eEffectParameter_BufferSimple)) -
                  reinterpret_cast<uintptr_t>(single.GetEntries()),
              16u);
}

// Before the parameter tables are filled every class record is zero: a layout then is refused (an empty
// group, no division by the zero alignment) and reported.
TEST_F(EffectParameterTables, AGroupLaidOutBeforeTheTablesIsRefusedAndReported) {
    std::vector<ZqEffectParameterClassDesc> saved;
    for (int c = 0; c < eEffectParameterClass_Count; ++c) {
        auto* record = const_cast<ZqEffectParameterClassDesc*>(
            ZqEffectParameterUtil::GetClassDesc(ZqEffectParameterClass(c)));
        saved.push_back(*record);
        std::memset(static_cast<void*>(record), 0, sizeof *record);
    }
    {
        ConsoleLineCapture console;
        const ZqEffectParameterTypes set = ParamTypes({eEffectParameter_BufferObject, eEffectParameter_BufferCamera});
        ZqEffectParameterGroupHeader header;
        EXPECT_EQ(ZqEffectParameterGroup::InitializeHeader(header, set), 0u);
        EXPECT_EQ(header.mParameterCount, 0u);
        EXPECT_EQ(header.mParameterOffset[eEffectParameter_BufferCamera], -1);
        LinearHeap heap(0x1000);
        ZqEffectParameterGroup group;
        ASSERT_TRUE(group.Initialize(heap, set));
        EXPECT_EQ(group.GetParameterCount(), 0);
        EXPECT_EQ(group.GetParameterByType(eEffectParameter_BufferCamera), nullptr);
        ASSERT_EQ(console.Lines().size(), 2u);
        EXPECT_NE(console.Lines()[0].find("before the parameter tables exist"), std::string::npos) << console.Lines()[0];
    }
    for (int c = 0; c < eEffectParameterClass_Count; ++c)
        *const_cast<ZqEffectParameterClassDesc*>(ZqEffectParameterUtil::GetClassDesc(ZqEffectParameterClass(c))) =
            saved[size_t(c)];
}

std::vector<const ZqEffectParameterGroup*> ParamStackOrder(const ZqEffectParameterGroupStack& stack) {
    std::vector<const ZqEffectParameterGroup*> order;
    for (const ZqEffectParameterGroupStack* link = &stack; link != nullptr; link = link->mpRest)
        if (link->mpTop != nullptr) order.push_back(link->mpTop);
    return order;
}

TEST_F(EffectParameterTables, StacksKeepOrderAndBufferGroupsLayOutTheirData) {
    LinearHeap heap(0x10000);
    ZqEffectParameterGroup g1, g2, g3;
    ZqEffectParameterGroupStack lower;
    ASSERT_TRUE(lower.PushParameters(heap, g1));
    ASSERT_TRUE(lower.PushParameters(heap, g2));
    ZqEffectParameterGroupStack upper;
    ASSERT_TRUE(upper.PushParameters(heap, g3));
    const ZqEffectParameterGroupStack before = upper;
    ASSERT_TRUE(upper.PushParameters(heap, lower));
    EXPECT_EQ(ParamStackOrder(upper), (std::vector<const ZqEffectParameterGroup*>{&g2, &g1, &g3}));
    EXPECT_EQ(ParamStackOrder(before), (std::vector<const ZqEffectParameterGroup*>{&g3}));
    // Pushing an empty stack changes nothing.
    ZqEffectParameterGroupStack none;
    ASSERT_TRUE(upper.PushParameters(heap, none));
    EXPECT_EQ(ParamStackOrder(upper).size(), 3u);

    const auto diffuse = ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap);
    ZqEffectParameterGroupStack stack;
    ZqEffectParameterGroup* group = stack.AllocateParametersWithBuffer(
        heap, ParamTypes({eEffectParameter_BufferObject, eEffectParameter_BufferLights, diffuse}));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(stack.mpTop, group);
    auto* object = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
    auto* lights = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferLights));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(lights - object, 36);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    const auto* objectSlot = static_cast<const ZqEffectParameterBufferSlot*>(
        group->GetParameterByType(eEffectParameter_BufferObject));
    const auto* lightsSlot = static_cast<const ZqEffectParameterBufferSlot*>(
        group->GetParameterByType(eEffectParameter_BufferLights));
    EXPECT_EQ(objectSlot->mValue + lightsSlot->mValue, 192u);
    EXPECT_EQ(lightsSlot->mValue, 156u);
    EXPECT_EQ(group->GetParameterStorage(group->GetIndexForParameter(diffuse)), eEffectParameterStorage_None);

    // A copy pushed on the stack has its own block.
    ASSERT_TRUE(stack.PushParametersCopy(heap, *group));
    EXPECT_NE(stack.mpTop, group);
    EXPECT_NE(stack.mpTop->GetEntries(), group->GetEntries());
    EXPECT_EQ(stack.mpTop->GetParameterBufferData(eEffectParameter_BufferLights), lights);

    // The pointers a group holds to its own memory: the entry table, then the data of each kind-2 entry.
    void** pointers[4] = {};
    ASSERT_EQ(group->GetInternalPointers(pointers, 4), 3);
    EXPECT_EQ(*pointers[0], static_cast<const void*>(group->GetEntries()));
    EXPECT_EQ(*pointers[1], static_cast<void*>(object));
    EXPECT_EQ(*pointers[2], static_cast<void*>(lights));
    EXPECT_EQ(group->GetInternalPointers(pointers, 1), 3);  // counted past the room given
    EXPECT_EQ(ZqEffectParameterGroup().GetInternalPointers(pointers, 4), 0);

    // Texture records: kinds 3 and 4 are set, anything else clears the entry.
    ZqEffectParameterTextures textures;
    textures.SetRenderTarget(diffuse, 41);
    ZqEffectParameterTypes samplers;
    textures.SetParameters(samplers);
    EXPECT_EQ(samplers.Count(), 1);
    group->SetTextures(textures);
    EXPECT_EQ(group->GetParameterStorage(2), eEffectParameterStorage_RenderTarget);
    EXPECT_EQ(static_cast<ZqEffectParameterSamplerSlot*>(group->GetParameterByIndex(2))->mRenderTarget, 41);
    group->SetTextures(ZqEffectParameterTextures());
    EXPECT_EQ(group->GetParameterStorage(2), eEffectParameterStorage_None);
}

// ---- The parameter cache.

class EffectParameterCacheTest : public EffectParameterTables {
protected:
    void SetUp() override {
        EffectParameterTables::SetUp();
        ZqGFXResourceUtil::Initialize();
        ZqEffectParameterCache::Initialize();
        mpCache = ZqEffectParameterCache::Get();
        mHeap.PushContext();
        mpList = new RenderFrameUpdateList(mHeap, 1);
        ASSERT_TRUE(mGroup.Initialize(mHeap, ParamTypes({eEffectParameter_BufferBatch})));
    }
    void TearDown() override {
        delete mpList;
        mHeap.PopContext();
        ZqEffectParameterCache::spIndexRecord = &ZqEffectParameterCache::IndexRecord;
        ZqEffectParameterCache::Shutdown();
        ZqGFXResourceUtil::Shutdown();
        EffectParameterTables::TearDown();
    }
    static ZqEffectBatchParams Batch(float value) {
        ZqEffectBatchParams params;
        params.mLightmapIntensity = value;
        return params;
    }
    int32_t Count(ZqEffectParameterCacheRef ref) const {
        return mpCache->GetBatchCache()
            .mPagesById[size_t(ZqEffectParameterCache::RefPage(ref))]
            ->mRefCount[ZqEffectParameterCache::RefSlot(ref)];
    }
    int Writes() const { return mpList->GetPendingParameterUpdates(); }

    LinearHeap mHeap{0x40000};
    RenderFrameUpdateList* mpList = nullptr;
    ZqEffectParameterCache* mpCache = nullptr;
    ZqEffectParameterGroup mGroup;
};

TEST_F(EffectParameterCacheTest, IdenticalRecordsShareASlotWrittenOnce) {
    ZqEffectParameterCacheRef a = -1, b = -1;
    mpCache->SetBatchParameters(a, mGroup, *mpList, Batch(0.5f));
    mpCache->SetBatchParameters(b, mGroup, *mpList, Batch(0.5f));
    EXPECT_EQ(a, b);
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(Writes(), 1);
    // The group points at the page buffer at the slot's scalar offset.
    const auto* slot = static_cast<const ZqEffectParameterBufferSlot*>(
        mGroup.GetParameterByType(eEffectParameter_BufferBatch));
    EXPECT_EQ(mGroup.GetParameterStorage(0), eEffectParameterStorage_Buffer);
    EXPECT_EQ(slot->mpPointer, mpCache->GetBatchCache().mpFirstPage->mpBuffer);
    EXPECT_EQ(slot->mValue, uint32_t(ZqEffectParameterCache::RefSlot(a)) * 28u);

    // A shared slot goes 2 -> 1 -> 2 without a write; a sole user frees and retakes it with a write.
    mpCache->SetBatchParameters(b, mGroup, *mpList, Batch(0.5f));
    EXPECT_EQ(b, a);
    EXPECT_EQ(Writes(), 1);
    mpCache->ReleaseBatchReference(b);
    EXPECT_EQ(b, -1);
    mpCache->SetBatchParameters(a, mGroup, *mpList, Batch(0.5f));
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(Writes(), 2);

    // Released to zero, a slot is free: the next distinct record takes it.
    const ZqEffectParameterCacheRef freed = a;
    mpCache->ReleaseBatchReference(a);
    ZqEffectParameterCacheRef c = -1;
    mpCache->SetBatchParameters(c, mGroup, *mpList, Batch(2.0f));
    EXPECT_EQ(c, freed);
    // -1 and unknown pages change nothing.
    ZqEffectParameterCacheRef none = -1;
    mpCache->ReleaseBatchReference(none);
    ZqEffectParameterCacheRef unknown = 7;
    mpCache->ReleaseBatchReference(unknown);
    EXPECT_EQ(unknown, -1);
    EXPECT_EQ(Count(c), 1);

    // A group marks its buffers used on a frame, and stages new contents for a buffer entry through the list.
    mGroup.SetUsedOnFrame(9);
    EXPECT_EQ(mpCache->GetBatchCache().mpFirstPage->mpBuffer->GetLastUsedFrame(), 9u);
    void* staging = mGroup.UpdateParameterBufferData(*mpList, eEffectParameter_BufferBatch, 112);
    ASSERT_NE(staging, nullptr);
    ZqEffectBatchUtil::SetParameters(*static_cast<ZqEffectParameter_BufferBatch*>(staging), Batch(2.0f));
    EXPECT_EQ(Writes(), 4);
    EXPECT_EQ(mGroup.UpdateParameterBufferData(*mpList, eEffectParameter_BufferScene, 64), nullptr);

    // The staged contents reach the page buffer through the update list (no GL here: its CPU copy).
    RenderUpdateListResult result;
    ASSERT_EQ(mpList->BeginFrame(result, eRenderFrameWait_Block, 1), 0);
    const ZqEffectParameterBuffer* buffer = mpCache->GetBatchCache().mpFirstPage->mpBuffer;
    ASSERT_NE(buffer->mpCPUCopy, nullptr);
    EXPECT_EQ(buffer->mSize, 256u * 28u);
    const float* contents =
        static_cast<const float*>(buffer->mpCPUCopy) + ZqEffectParameterCache::RefSlot(c) * 28;
    EXPECT_EQ(contents[24], 2.0f);
    EXPECT_EQ(contents[25], 1.0f);  // gamma off
}

TEST_F(EffectParameterCacheTest, TheRecordAfterAFullPageOpensPageOne) {
    std::vector<ZqEffectParameterCacheRef> refs(257, -1);
    for (int i = 0; i < 257; ++i)
        mpCache->SetBatchParameters(refs[size_t(i)], mGroup, *mpList, Batch(float(i)));
    EXPECT_EQ(mpCache->GetBatchCache().mPageCount, 2);
    EXPECT_EQ(ZqEffectParameterCache::RefPage(refs[255]), 0);
    EXPECT_EQ(ZqEffectParameterCache::RefSlot(refs[255]), 255);
    EXPECT_EQ(ZqEffectParameterCache::RefPage(refs[256]), 1);
    EXPECT_EQ(ZqEffectParameterCache::RefSlot(refs[256]), 0);
    // A slot freed on page 0 is taken before page 1's free slots.
    mpCache->ReleaseBatchReference(refs[10]);
    ZqEffectParameterCacheRef next = -1;
    mpCache->SetBatchParameters(next, mGroup, *mpList, Batch(1000.0f));
    EXPECT_EQ(ZqEffectParameterCache::RefPage(next), 0);
    EXPECT_EQ(ZqEffectParameterCache::RefSlot(next), 10);
}

TEST_F(EffectParameterCacheTest, RecordsWithOneHashTakeDifferentSlots) {
    ZqEffectParameterCache::spIndexRecord = [](const void*, uint32_t) { return 7u; };
    ZqEffectParameterCacheRef a = -1, b = -1, c = -1;
    mpCache->SetBatchParameters(a, mGroup, *mpList, Batch(1.0f));
    mpCache->SetBatchParameters(b, mGroup, *mpList, Batch(2.0f));
    mpCache->SetBatchParameters(c, mGroup, *mpList, Batch(2.0f));
    EXPECT_NE(a, b);
    EXPECT_EQ(b, c);
    EXPECT_EQ(Writes(), 2);
    // Each used slot keeps its record's content key, whatever the entries are looked up by.
    const ZqEffectParameterCache::BufferPage& page = *mpCache->GetBatchCache().mpFirstPage;
    const ZqEffectBatchParams two = Batch(2.0f);
    EXPECT_EQ(page.mKey[ZqEffectParameterCache::RefSlot(b)], ZqEffectParameterCache::HashRecord(&two, sizeof two));
    // Releasing one of the colliding slots leaves the other findable.
    const int16_t slotOfA = ZqEffectParameterCache::RefSlot(a);
    mpCache->ReleaseBatchReference(a);
    ZqEffectParameterCacheRef d = -1;
    mpCache->SetBatchParameters(d, mGroup, *mpList, Batch(2.0f));
    EXPECT_EQ(d, b);
    EXPECT_EQ(Count(b), 3);
    EXPECT_EQ(page.mKey[slotOfA], 0u);

    // The material-tool cache works the same on its own pages.
    ZqEffectParameterGroup tool;
    ASSERT_TRUE(tool.Initialize(mHeap, ParamTypes({eEffectParameter_BufferMaterialTool})));
    ZqEffectParameterCacheRef t = -1;
    mpCache->SetMaterialToolParameters(t, tool, *mpList, ZqEffectMaterialToolParams{Color(1, 0, 0, 1)});
    EXPECT_EQ(t, 0);
    EXPECT_EQ(mpCache->GetMaterialToolCache().mpFirstPage->mpBuffer->mSize, 1024u);
    mpCache->ReleaseMaterialToolReference(t);
}

TEST(EffectParameterHash, ContentKeyIsFnv1WithSeedZero) {
    EXPECT_EQ(ZqEffectParameterCache::HashRecord("", 0), 0u);
    const uint8_t bytes[2] = {1, 2};
    EXPECT_EQ(ZqEffectParameterCache::HashRecord(bytes, 2), (1u * 16777619u) ^ 2u);
}

}  // namespace
