// Binding parameter groups on the headless context: which provider is bound, the defaults, redundant-call
// elimination (recorded GL calls), parameter-buffer updates, and a program that draws a colour read from its
// group.
#include <cstring>
#include <vector>

#include "GFXPlatformSupport.h"
#include "foundation/memory/LinearHeap.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "render/ZqTexture_GL.h"

namespace {

// A 1x1 texture of one colour that frees its GL objects at the end of the test.
struct ParamTexture : ZqTexture_Mac {
    ~ParamTexture() override { InternalFree(); }
};

ZqTexture_Mac* sParamBlackTexture = nullptr;
ZqTextureBase* ParamBlackTexture(uint32_t) {
    return sParamBlackTexture;
}

ZqEffectParameterTypes ParamSet(std::initializer_list<int> types) {
    ZqEffectParameterTypes set;
    for (int t : types) set.Set(ZqEffectParameterType(t));
    return set;
}

class EffectParameterBindingOnContext : public GFXPlatformOnContext {
protected:
    void SetUp() override {
        GFXPlatformOnContext::SetUp();
        if (IsSkipped()) return;
        StartPlatform();
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        ZqEffectParameterUtil::Initialize();
        ZqGFXResourceUtil::Initialize();
        std::memcpy(mSavedFormats, RenderDevice::smGLSurfaceFormat, sizeof mSavedFormats);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    }
    void TearDown() override {
        if (mScope && mScope->Current()) {
            ZqEffectParameterUtil::spGetDefaultTexture = nullptr;
            ZqEffectParameterUtil::spGetInputTarget = nullptr;
            sParamBlackTexture = nullptr;
            ZqGFXResourceUtil::Shutdown();
            std::memcpy(RenderDevice::smGLSurfaceFormat, mSavedFormats, sizeof mSavedFormats);
        }
        GFXPlatformOnContext::TearDown();
    }
    bool MakeTexture(ParamTexture& texture) {
        ZqTextureBase::CreateParams params;
        params.mSurfaceFormat = eSurface_ARGB8;
        params.mWidth = params.mHeight = 1;
        params.mNumMipLevels = 1;
        return texture.InternalCreateTexture(params);
    }

    RenderDevice::GLSurfaceFormat mSavedFormats[RenderDevice::kNumGLSurfaceFormats];
    LinearHeap mHeap{0x10000};
};

// The data pointers glUniform4fv was called with.
std::vector<const void*> ParamUniformSources(const GLRecorder& recorder) {
    std::vector<const void*> sources;
    for (const GLRecordedCall& call : recorder.CallsOf(GLEntryPointId::Uniform4fv))
        sources.push_back(reinterpret_cast<const void*>(uintptr_t(call.mArgs[2])));
    return sources;
}

std::vector<uint32_t> ParamBoundTextures(const GLRecorder& recorder) {
    std::vector<uint32_t> names;
    for (const GLRecordedCall& call : recorder.CallsOf(GLEntryPointId::BindTexture))
        names.push_back(uint32_t(call.mArgs[1]));
    return names;
}

TEST_F(EffectParameterBindingOnContext, TopmostProvidersAreBoundAndDefaultsFillTheRest) {
    // Camera word 16, object and batch word 0, samplers 16 (S0) and 17 (S1).
    GFXPlatformShader* vertex =
        MakeShader("attribute vec4 A0_0;\nuniform vec4 U0_16;\nvoid main(){gl_Position=A0_0+U0_16;}\n", false,
                   {1u << 0}, {{0, 108}});
    GFXPlatformShader* pixel = MakeShader(
        "uniform vec4 U3_0;\nuniform vec4 U4_0;\nuniform sampler2D S0;\nuniform sampler2D S1;\n"
        "void main(){gl_FragColor=U3_0+U4_0+texture2D(S0,vec2(0.5))+texture2D(S1,vec2(0.5));}\n",
        true, {(1u << 3) | (1u << 4) | (1u << 16) | (1u << 17)}, {{3, 36}, {4, 28}});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    ParamTexture lowerTexture, otherTexture, black;
    ASSERT_TRUE(MakeTexture(lowerTexture) && MakeTexture(otherTexture) && MakeTexture(black));
    sParamBlackTexture = &black;
    ZqEffectParameterUtil::spGetDefaultTexture = &ParamBlackTexture;

    const int s0 = eEffectParameter_SamplerDiffuseMap;
    const int s1 = s0 + 1;
    float upperObject[36] = {0.25f}, lowerObject[36] = {0.5f}, lowerBatch[28] = {0.75f};
    ZqEffectParameterGroupStack stack;
    ZqEffectParameterGroup* lower = stack.AllocateParameters(mHeap, ParamSet({3, 4, s0}));
    lower->SetBufferData(eEffectParameter_BufferObject, lowerObject, 36);
    lower->SetBufferData(eEffectParameter_BufferBatch, lowerBatch, 28);
    lower->SetTexture(ZqEffectParameterType(s0), &lowerTexture);
    ZqEffectParameterGroup* upper = stack.AllocateParameters(mHeap, ParamSet({3, 4, s0, s1}));
    upper->SetBufferData(eEffectParameter_BufferObject, upperObject, 36);
    upper->SetBufferData(eEffectParameter_BufferBatch, upperObject, 0);  // size 0: not a provider
    upper->SetTexture(ZqEffectParameterType(s0), nullptr);               // null texture: not a provider
    // s1 stays kind 0 in the upper group.

    ZqEffectParameterBoundState state;
    const ZqEffectParameterTypes needed = ParamSet({0, 3, 4, s0, s1});
    GFXPlatform::BindProgram(program);
    GLRecorder recorder;
    ZqEffectParameterUtil::BindEffectParameters(state, stack, needed);
    const std::vector<const void*> sources = ParamUniformSources(recorder);
    const float* cameraDefault = ZqEffectParameter_BufferCamera::Default().sTransposeViewZ;
    EXPECT_EQ(sources, (std::vector<const void*>{upperObject, lowerBatch, cameraDefault}));
    EXPECT_EQ(state.mBuffers[eEffectParameter_BufferCamera].mValue, 108u);
    EXPECT_EQ(ParamBoundTextures(recorder),
              (std::vector<uint32_t>{lowerTexture.mGLTexture, black.mGLTexture}));
    EXPECT_EQ(state.mSamplers[0].mpTexture, &lowerTexture);
    EXPECT_EQ(state.mSamplers[1].mpTexture, &black);

    // A material buffer without default: bound while a group provides it, an empty upload once it does not.
    float material[8] = {};
    ZqEffectParameterGroupStack withMaterial = stack;
    withMaterial.AllocateParameters(mHeap, ParamSet({eEffectParameter_BufferMaterialPixel}))
        ->SetBufferData(eEffectParameter_BufferMaterialPixel, material, 8);
    const ZqEffectParameterTypes neededMaterial = ParamSet({eEffectParameter_BufferMaterialPixel});
    ZqEffectParameterUtil::BindEffectParameters(state, withMaterial, neededMaterial);
    EXPECT_EQ(state.mBuffers[eEffectParameter_BufferMaterialPixel].mpPointer, material);
    ZqEffectParameterUtil::BindEffectParameters(state, stack, neededMaterial);
    EXPECT_EQ(state.mBuffers[eEffectParameter_BufferMaterialPixel].mpPointer, nullptr);
    EXPECT_EQ(state.mBuffers[eEffectParameter_BufferMaterialPixel].mValue, 0u);

    // The same stack again: nothing reaches GL.
    recorder.Clear();
    ZqEffectParameterUtil::BindEffectParameters(state, stack, needed);
    EXPECT_EQ(recorder.Names(), std::vector<std::string>{});

    // Without the lower group the batch buffer falls to its default contents; the object stays bound.
    ZqEffectParameterGroupStack alone;
    alone.PushParameters(mHeap, *upper);
    ZqEffectParameterUtil::BindEffectParameters(state, alone, needed);
    EXPECT_EQ(ParamUniformSources(recorder),
              std::vector<const void*>{
                  ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferBatch)->mpDefaultData});
    EXPECT_EQ(ParamBoundTextures(recorder), std::vector<uint32_t>{black.mGLTexture});

    // A reset forgets everything: the next bind sends all again. A render target resolves through the hook.
    ZqEffectParameterUtil::ResetBinding(state);
    lower->SetRenderTarget(ZqEffectParameterType(s0), 40);
    static ParamTexture* sTarget = nullptr;
    sTarget = &otherTexture;
    ZqEffectParameterUtil::spGetInputTarget = [](void*, int32_t id) -> ZqTextureBase* {
        return id == 40 ? sTarget : nullptr;
    };
    recorder.Clear();
    ZqEffectParameterUtil::BindEffectParameters(state, stack, needed);
    EXPECT_EQ(ParamUniformSources(recorder).size(), 3u);
    EXPECT_EQ(state.mSamplers[0].mpTexture, &otherTexture);
    EXPECT_EQ(state.mSamplers[1].mpTexture, &black);
    // The platform still has the black texture on its unit: only the target reaches GL.
    EXPECT_EQ(ParamBoundTextures(recorder), std::vector<uint32_t>{otherTexture.mGLTexture});

    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

TEST_F(EffectParameterBindingOnContext, SamplerOverridesMergeUnderTheirMask) {
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel = MakeShader(
        "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2D(S0,vec2(0.5));}\n", true, {1u << 16});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    ParamTexture texture;
    ASSERT_TRUE(MakeTexture(texture));
    texture.mSamplerState = ZqSamplerStateBlock::kDefault;
    texture.mSamplerState.InternalSetSamplerState(eSamplerState_WrapU, eSamplerWrap_Repeat);
    texture.mSamplerState.InternalSetSamplerState(eSamplerState_WrapV, eSamplerWrap_Repeat);
    ZqEffectParameterGroupStack stack;
    const auto s0 = ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap);
    stack.AllocateParameters(mHeap, ParamSet({s0}))->SetTexture(s0, &texture);

    ZqEffectParameterBoundState state;
    // The program overrides wrap U to clamp; wrap V's override value is ignored (not in the mask).
    state.mSamplers[0].mOverrideValues.InternalSetSamplerState(eSamplerState_WrapU, eSamplerWrap_Clamp);
    state.mSamplers[0].mOverrideValues.InternalSetSamplerState(eSamplerState_WrapV, eSamplerWrap_Border);
    state.mSamplers[0].mOverrideMask.SetStateMask(eSamplerState_WrapU);
    GFXPlatform::BindProgram(program);
    GLRecorder recorder;
    ZqEffectParameterUtil::BindEffectParameters(state, stack, ParamSet({s0}));
    std::vector<int> wrapS, wrapT;
    for (const GLRecordedCall& call : recorder.CallsOf(GLEntryPointId::TexParameteri)) {
        if (call.mArgs[1] == GL_TEXTURE_WRAP_S) wrapS.push_back(int(call.mArgs[2]));
        if (call.mArgs[1] == GL_TEXTURE_WRAP_T) wrapT.push_back(int(call.mArgs[2]));
    }
    EXPECT_EQ(wrapS, std::vector<int>{GL_CLAMP_TO_EDGE});
    EXPECT_EQ(wrapT, std::vector<int>{GL_REPEAT});

    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

TEST_F(EffectParameterBindingOnContext, UpdatesCreateThePlatformBufferOnce) {
    const float object[36] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                              19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    auto* whole = new ZqEffectParameterBuffer();
    whole->ModifyRefCount(1);
    ZqEffectParameterUtil::InitializeForType(*whole, eEffectParameter_BufferObject,
                                             eGFXPlatformUsage_Dynamic);
    ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*whole, object, 144, 0));
    ASSERT_NE(whole->mpGFXBuffer, nullptr);
    EXPECT_EQ(whole->mpCPUCopy, nullptr);
    EXPECT_EQ(std::memcmp(GFXPlatform::GetBufferCPUMemory(whole->mpGFXBuffer), object, 144), 0);

    auto* part = new ZqEffectParameterBuffer();
    part->ModifyRefCount(1);
    ZqEffectParameterUtil::InitializeForType(*part, eEffectParameter_BufferObject, eGFXPlatformUsage_Dynamic);
    ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*part, object, 132, 0));
    const auto* memory = static_cast<const float*>(GFXPlatform::GetBufferCPUMemory(part->mpGFXBuffer));
    EXPECT_EQ(std::memcmp(memory, object, 132), 0);
    // A later update writes into the same platform buffer.
    GFXPlatformBuffer* platform = part->mpGFXBuffer;
    ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*part, object, 8, 33 * 4));
    EXPECT_EQ(part->mpGFXBuffer, platform);
    EXPECT_EQ(memory[33], 1.0f);
    EXPECT_EQ(memory[34], 2.0f);
    whole->ModifyRefCount(-1);
    part->ModifyRefCount(-1);
}

TEST(EffectParameterBufferCopy, WithoutUniformBuffersAnUpdateWritesTheCPUCopy) {
    ZqGFXResourceUtil::Initialize();
    auto* buffer = new ZqEffectParameterBuffer();
    buffer->ModifyRefCount(1);
    ZqEffectParameterUtil::Initialize(*buffer, 8, eGFXPlatformUsage_Dynamic);
    const float values[4] = {1, 2, 3, 4};
    ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*buffer, values, 16, 16));
    ASSERT_NE(buffer->mpCPUCopy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->mpCPUCopy) % 16, 0u);
    EXPECT_EQ(static_cast<const float*>(buffer->mpCPUCopy)[4], 1.0f);
    // A write past the end is cut at the buffer's end.
    ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*buffer, values, 16, 24));
    EXPECT_EQ(static_cast<const float*>(buffer->mpCPUCopy)[7], 2.0f);
    EXPECT_EQ(buffer->mpGFXBuffer, nullptr);
    buffer->ModifyRefCount(-1);
    ZqGFXResourceUtil::Shutdown();
}

TEST_F(EffectParameterBindingOnContext, AProgramDrawsTheObjectColourOfItsGroup) {
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel =
        MakeShader("uniform vec4 U3_24;\nvoid main(){gl_FragColor=U3_24;}\n", true, {1u << 3}, {{3, 36}});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    {
        // The colour sits in a parameter buffer holding the scene and object buffers side by side.
        auto* buffer = new ZqEffectParameterBuffer();
        buffer->ModifyRefCount(1);
        ZqEffectParameterBufferOffsets offsets;
        const ZqEffectParameterTypes types =
            ParamSet({eEffectParameter_BufferScene, eEffectParameter_BufferObject});
        const uint32_t scalars =
            ZqEffectParameterUtil::InitializeForTypes(*buffer, types, offsets, eGFXPlatformUsage_Dynamic);
        ASSERT_EQ(scalars, 52u);
        std::vector<float> contents(scalars, 0.0f);
        const float colour[4] = {51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f};
        std::memcpy(&contents[size_t(offsets.mOffset[eEffectParameter_BufferObject]) + 24], colour,
                    sizeof colour);
        ASSERT_TRUE(ZqEffectParameterUtil::UpdateGFXBuffer(*buffer, contents.data(), scalars * 4, 0));

        ZqEffectParameterGroupStack stack;
        stack.AllocateParameters(mHeap, types)->AddBuffer(buffer, offsets);
        // A clear-coloured quad covers the left half only; the rest keeps the clear colour.
        PositionGeometry quad(program, QuadCorners(-1, -1, 0, 1));
        gGL.ClearColor(0, 0, 0, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ZqEffectParameterBoundState state;
        state.mPlatformFrame = 3;
        GFXPlatform::BindProgram(program);
        ZqEffectParameterUtil::BindEffectParameters(state, stack, ParamSet({eEffectParameter_BufferObject}));
        EXPECT_EQ(buffer->GetGFXUsedFrame(), 3u);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = quad.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
        draw.mPrimitiveCount = 1;
        GFXPlatform::Draw(draw);
        EXPECT_TRUE(GLRectHasColor(0, 0, 32, 64, GLTestColor{51, 102, 204, 255}, 0));
        EXPECT_TRUE(GLRectHasColor(32, 0, 32, 64, GLTestColor{0, 0, 0, 255}, 0));
        buffer->ModifyRefCount(-1);
    }
    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

}  // namespace
