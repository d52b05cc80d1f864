// Render targets: the constant descriptions by quality, the frame context (temporary IDs, references, names),
// the frame list taking textures from the pool and giving them back, registered targets and the reattach
// list, the pool's idle freeing, and on the headless context a pooled target cleared through the device's
// target stack and a depth-only target without a stencil attachment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/GLRecorder.h"
#include "../support/GLTestContext.h"
#include "../support/GLTestHost.h"
#include "foundation/memory/LinearHeap.h"
#include "render/GFXResourceServices.h"
#include "render/GFXUtility.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"

namespace {

namespace TargetUtil = ZqRenderTargetUtil;
using TargetPool = ZqRenderTargetManager;

// The device's GL forms of the target formats, the game resolution, capabilities and the constant table as
// a test leaves them; every pooled texture is freed at the end.
class RenderTargetState {
public:
    RenderTargetState() {
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        std::memcpy(mFormats, RenderDevice::smGLSurfaceFormat, sizeof mFormats);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::smGLSurfaceFormat[eSurface_R16F] = {GL_HALF_FLOAT_ARB, GL_RED, GL_R16F};
        RenderDevice::smGLSurfaceFormat[eSurface_R32F] = {GL_FLOAT, GL_RED, GL_R32F};
        RenderDevice::smGLSurfaceFormat[eSurface_Depth24] = {GL_UNSIGNED_INT, GL_DEPTH_COMPONENT,
                                                             GL_DEPTH_COMPONENT24};
        RenderDevice::smGLSurfaceFormat[eSurface_DepthStencil32] = {
            GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_STENCIL_EXT, GL_DEPTH_STENCIL_EXT};
        RenderDevice::mGameWidth = 64;
        RenderDevice::mGameHeight = 32;
        RenderDevice::mRenderCaps = 0;
        TargetUtil::Initialize(eRenderQuality_1);
    }
    ~RenderTargetState() {
        TargetPool::FreeAllRenderTargets();
        std::memcpy(RenderDevice::smGLSurfaceFormat, mFormats, sizeof mFormats);
        RenderDevice::mGameWidth = mGameWidth;
        RenderDevice::mGameHeight = mGameHeight;
        RenderDevice::mRenderCaps = mCaps;
        RenderDevice::mClearColor = mClearColor;
        GFXResourceServices::sServices = GFXResourceServices::kDefaults;
        TargetUtil::Initialize(eRenderQuality_None);
    }

private:
    RenderDevice::GLSurfaceFormat mFormats[RenderDevice::kNumGLSurfaceFormats];
    int32_t mGameWidth = RenderDevice::mGameWidth;
    int32_t mGameHeight = RenderDevice::mGameHeight;
    uint32_t mCaps = RenderDevice::mRenderCaps;
    Color mClearColor = RenderDevice::mClearColor;
};

// Pool and list tests on a recording GL that reaches no driver.
class RenderTargets : public ::testing::Test {
protected:
    // The list of a frame whose context was built by `build`, reset for execution.
    template <class Build>
    ZqRenderTargetList Frame(Build build) {
        ZqRenderTargetContext context(mHeap);
        build(context);
        ZqRenderTargetList list;
        EXPECT_TRUE(TargetUtil::InitializeList(list, mHeap, context));
        EXPECT_TRUE(context.mTemporaries.IsEmpty());
        TargetUtil::ResetList(list);
        return list;
    }

    // The pooled textures go while the recorder still stands in for GL.
    void TearDown() override { TargetPool::FreeAllRenderTargets(); }

    RenderTargetState mState;
    GLRecorder mRecorder{false};
    LinearHeap mHeap{0x10000};
};

int FreeCount() {
    return TargetPool::smFreeRenderTargets.GetCount();
}
int UsedCount() {
    return TargetPool::smUsedRenderTargets.GetCount();
}

TEST(RenderTargetNames, UsagesWithoutANameAreUnknown) {
    const std::pair<int, const char*> cases[] = {
        {-1, "eRenderTargetUsage_Unused"},
        {2, "eRenderTargetUsage_sRGBA8"},
        {8, "eRenderTargetUsage_RG16F"},
        {9, "Unknown"},
        {13, "Unknown"},
        {14, "eRenderTargetUsage_ShadowMap16"},
        {18, "eRenderTargetUsage_WriteOnlyDepthStencil"},
        {19, "eRenderTargetUsage_LinearDepth"},
        {25, "Unknown"},
        {-2, "Unknown"},
    };
    for (const auto& [usage, name] : cases)
        EXPECT_STREQ(ZqRenderTargetUsage_ToString(ZqRenderTargetUsage(usage)), name) << usage;
}

TEST(RenderTargetDescriptions, UsagesFollowTheQualityAndScalesTheConfiguration) {
    RenderTargetState state;
    struct Case {
        RenderQualityType mQuality;
        uint32_t mCaps;
        ZqRenderTargetConstantID mID;
        ZqRenderTargetUsage mUsage;
    };
    const Case cases[] = {
        {eRenderQuality_0, 0, eRenderTargetID_LinearDepth, eRenderTargetUsage_R32F},
        {eRenderQuality_1, 0, eRenderTargetID_LinearDepth, eRenderTargetUsage_R16F},
        {eRenderQuality_0, 0, eRenderTargetID_OutlineSrcQuarter, eRenderTargetUsage_RGBA8},
        {eRenderQuality_1, 0, eRenderTargetID_OutlineSrcQuarter, eRenderTargetUsage_R16F},
        {eRenderQuality_1, 0, eRenderTargetID_BackBufferHDR, eRenderTargetUsage_RGBA8},
        {eRenderQuality_1, 1u << 19, eRenderTargetID_BackBufferHDR, eRenderTargetUsage_RGBA16F},
        {eRenderQuality_1, 1u << 19, eRenderTargetID_GlowBlur1x, eRenderTargetUsage_RGBA8},
        {eRenderQuality_1, 1u << 19, eRenderTargetID_GlowBlur4x, eRenderTargetUsage_RGBA16F},
        {eRenderQuality_0, 0, eRenderTargetID_DepthBuffer, eRenderTargetUsage_DepthStencil},
    };
    for (const Case& c : cases) {
        RenderDevice::mRenderCaps = c.mCaps;
        TargetUtil::Initialize(c.mQuality);
        EXPECT_EQ(TargetUtil::GetDesc(c.mID).mUsage, c.mUsage) << c.mID << " at quality " << c.mQuality;
    }
    const ZqRenderTargetDesc& quarter = TargetUtil::GetDesc(eRenderTargetID_BackBufferQuarter);
    EXPECT_STREQ(quarter.mpName, "eRenderTargetID_BackBufferQuarter");
    EXPECT_EQ(quarter.mClear.mColor[3], 1.0f);
    EXPECT_EQ(TargetUtil::GetDesc(eRenderTargetID_SMAA_Blend).mSceneFlag, 0);
    EXPECT_EQ(TargetUtil::GetDesc(eRenderTargetID_Velocity).mSceneFlag, 1);

    // Without a render configuration the depth-of-field scales are those of the higher levels, whatever
    // quality the table is filled for; with one at level 0, the level-0 scales.
    TargetUtil::Initialize(eRenderQuality_0);
    EXPECT_EQ(TargetUtil::GetDesc(eRenderTargetID_NewDofNearH).mWidthScale, 0.25f);
    EXPECT_EQ(TargetUtil::GetDesc(eRenderTargetID_NewDofFarV1x).mHeightScale, 0.25f);
    int (*const platformType)() = RenderConfiguration::spGetPlatformType;
    RenderConfiguration::spGetPlatformType = [] { return 10; };  // a platform whose lowest quality is 0
    RenderConfiguration::Initialize();
    const RenderQualityType configured = RenderConfiguration::GetQuality();
    TargetUtil::Initialize(eRenderQuality_0);
    const ZqRenderTargetDesc nearH = TargetUtil::GetDesc(eRenderTargetID_NewDofNearH);
    RenderConfiguration::Shutdown();
    RenderConfiguration::spGetPlatformType = platformType;
    ASSERT_EQ(configured, eRenderQuality_0);
    EXPECT_EQ(nearH.mWidthScale, 0.5f);
    EXPECT_EQ(nearH.mHeightScale, 0.5f);

    // Sizes: game resolution x render scale x the description's scale, at a mip level.
    int width = 0, height = 0;
    TargetUtil::GetResolution(TargetUtil::GetDesc(eRenderTargetID_OutlineBlur1x), 100, 60, 0.9f, 1, width,
                              height);
    EXPECT_EQ(width, 11);  // truncate(100 x 0.9 x 0.25) = 22, halved
    EXPECT_EQ(height, 6);  // truncate(60 x 0.9 x 0.25) = 13, halved
}

TEST_F(RenderTargets, TheContextCountsReferencesAndNamesOnlyTemporaryTargets) {
    ZqRenderTargetContext context(mHeap);
    ZqRenderTargetClear clear;
    clear.mColor[1] = 0.5f;
    const ZqRenderTargetID first =
        TargetUtil::AllocateTemporaryTarget(context, 16, 8, eRenderTargetUsage_RGBA8, clear);
    ZqRenderTargetResult result;
    const ZqRenderTargetID registered =
        TargetUtil::RegisterTarget(context, result, 4, 4, eRenderTargetUsage_RGBA8, ZqRenderTargetClear());
    EXPECT_EQ(first, 40);
    EXPECT_EQ(registered, 41);
    EXPECT_EQ(result.mPendingCount.load(), 1);

    EXPECT_FALSE(TargetUtil::HasReferences(context, first));
    EXPECT_TRUE(TargetUtil::HasReferences(context, registered));  // a registered target holds one reference
    TargetUtil::AddReference(context, first);
    TargetUtil::AddReference(context, kRenderTargetID_None);
    TargetUtil::AddReference(context, 57);  // no record: ignored
    ZqRenderTargetIDSet set(eRenderTargetID_GBuffer0);
    set.SetRenderTarget(eRenderTargetID_GBuffer1, 2, 0);
    set.SetDepthTarget(eRenderTargetID_DepthBuffer);
    TargetUtil::AddReference(context, set);
    ZqRenderTargetReferences references;
    TargetUtil::AddReference(mHeap, references, context, eRenderTargetID_GBuffer0);
    EXPECT_TRUE(TargetUtil::HasReferences(context, first));
    EXPECT_FALSE(TargetUtil::HasReferences(context, 57));
    EXPECT_FALSE(TargetUtil::HasReferences(context, kRenderTargetID_None));
    EXPECT_FALSE(TargetUtil::HasReferences(context, eRenderTargetID_Velocity));
    EXPECT_EQ(context.mConstantReferences[eRenderTargetID_GBuffer0], 2);
    EXPECT_EQ(context.mConstantReferences[eRenderTargetID_DepthBuffer], 1);
    EXPECT_EQ(references.mList.GetCount(), 1);

    // Names go through a 1024-byte buffer onto the heap; constant IDs keep their description's name.
    TargetUtil::SetRenderTargetName(context, first, "shadow %d", 3);
    TargetUtil::SetRenderTargetName(context, eRenderTargetID_GBuffer0, "renamed");
    TargetUtil::SetRenderTargetName(context, registered, "%s", std::string(2000, 'x').c_str());
    EXPECT_STREQ(context.mTemporaries.GetHead()->mpName, "shadow 3");
    EXPECT_EQ(std::strlen(context.mTemporaries.GetTail()->mpName), 1023u);

    // Sizes: a constant's from the game resolution (64 x 32), a temporary's own, the set's maxima.
    int width = 0, height = 0;
    ASSERT_TRUE(TargetUtil::GetResolution(context, eRenderTargetID_BackBufferQuarter, 1, width, height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);
    ASSERT_TRUE(TargetUtil::GetResolution(context, first, 0, width, height));
    EXPECT_EQ(width, 16);
    EXPECT_FALSE(TargetUtil::GetResolution(context, 57, 0, width, height));
    EXPECT_FALSE(TargetUtil::GetResolution(context, kRenderTargetID_None, 0, width, height));
    ZqRenderTargetIDSet mixed(eRenderTargetID_OutlineBlur2x);  // 8 x 4
    mixed.SetRenderTarget(first, 1, 0);                        // 16 x 8
    mixed.SetRenderTarget(57, 2, 0);                           // skipped
    TargetUtil::GetResolution(context, mixed, width, height);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);

    // Finalizing moves the records into the list with their references, sizes and results.
    RenderDevice::mClearColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    ZqRenderTargetList list;
    ASSERT_TRUE(TargetUtil::InitializeList(list, mHeap, context));
    ASSERT_EQ(list.mCount, 42);
    EXPECT_TRUE(context.mTemporaries.IsEmpty());
    EXPECT_STREQ(list.mpEntries[first].mpName, "shadow 3");
    EXPECT_EQ(list.mpEntries[first].mReferenceCount, 1);
    EXPECT_EQ(list.mpEntries[first].mClear.mColor[1], 0.5f);
    EXPECT_EQ(list.mpEntries[registered].mpResult, &result);
    EXPECT_EQ(list.mpEntries[eRenderTargetID_GBuffer0].mReferenceCount, 2);
    EXPECT_EQ(list.mpEntries[eRenderTargetID_OutlineBlur1x].mWidth, 16u);
    // The back buffers clear to the device's colour, keeping their own alpha.
    const float* backClear = list.mpEntries[eRenderTargetID_BackBufferHDR].mClear.mColor;
    EXPECT_EQ((std::vector<float>{backClear[0], backClear[1], backClear[2], backClear[3]}),
              (std::vector<float>{0.25f, 0.5f, 0.75f, 0.0f}));
    EXPECT_EQ(list.mpEntries[eRenderTargetID_GBuffer0].mClear.mColor[2], 0.0f);
}

TEST_F(RenderTargets, PassesShareTexturesThatReturnToThePoolAfterTheirLastReference) {
    // Two passes write the back buffer in turn; a third pass draws into the G-buffer of the same usage and
    // size. Nothing references the velocity target.
    ZqRenderTargetList list = Frame([](ZqRenderTargetContext& context) {
        TargetUtil::AddReference(context, eRenderTargetID_BackBuffer);
        TargetUtil::AddReference(context, eRenderTargetID_BackBuffer);
        TargetUtil::AddReference(context, eRenderTargetID_GBuffer0);
    });
    ZqRenderTargetSet first;
    ZqRenderTargetClear clear;
    TargetUtil::GetOutputTargetSet(list, first, clear, ZqRenderTargetIDSet(eRenderTargetID_BackBuffer), 7);
    ASSERT_NE(first.mColor[0].mpTexture, nullptr);
    EXPECT_EQ(first.mWidth, 64);
    EXPECT_EQ(first.mHeight, 32);
    EXPECT_EQ(first.mColor[0].mpTexture->GetGFXBusyFrame(), 7u);
    EXPECT_EQ(first.mColor[0].mpTexture->mName, String("eRenderTargetID_BackBuffer"));
    TargetUtil::ReleaseReference(list, eRenderTargetID_BackBuffer);
    EXPECT_EQ(UsedCount(), 1);

    ZqTexture* second = TargetUtil::GetOutputTarget(list, eRenderTargetID_BackBuffer, 8);
    EXPECT_EQ(second, first.mColor[0].mpTexture);
    EXPECT_EQ(second->GetGFXBusyFrame(), 7u);  // an entry that has its output is not marked again
    TargetUtil::ReleaseReference(list, eRenderTargetID_BackBuffer);
    EXPECT_EQ(UsedCount(), 0);
    EXPECT_EQ(FreeCount(), 1);
    EXPECT_EQ(list.mpEntries[eRenderTargetID_BackBuffer].mpOutput, nullptr);

    ZqTexture* gbuffer = TargetUtil::GetOutputTarget(list, eRenderTargetID_GBuffer0, 8);
    EXPECT_EQ(gbuffer, second);
    EXPECT_EQ(gbuffer->mName, String("eRenderTargetID_GBuffer0"));
    EXPECT_EQ(mRecorder.CallsOf(GLEntryPointId::GenTextures).size(), 1u);
    EXPECT_EQ(list.mpEntries[eRenderTargetID_Velocity].mpOutput, nullptr);
    EXPECT_EQ(TargetUtil::GetOutputTarget(list, list.mCount, 8), nullptr);
    EXPECT_EQ(TargetUtil::GetInputTarget(list, -1), nullptr);
    TargetUtil::ReleaseReference(list, list.mCount);  // outside the list: ignored

    TargetUtil::ReleaseList(list);
    EXPECT_EQ(UsedCount(), 0);
    EXPECT_EQ(FreeCount(), 1);
}

// The game render builds its targets in a scratch heap it frees once the frame is finalized; the frame's list
// lives on until the frame has executed. A named target (a shadow map) keeps its name for the fetch.
TEST_F(RenderTargets, ANamedTargetKeepsItsNameAfterTheBuildingHeapIsFreed) {
    LinearHeap scratch(0x1000);
    ZqRenderTargetContext context(scratch);
    const ZqRenderTargetID shadow =
        TargetUtil::AllocateTemporaryTarget(context, 16, 16, eRenderTargetUsage_RGBA8, ZqRenderTargetClear());
    TargetUtil::AddReference(context, shadow);
    TargetUtil::SetRenderTargetName(context, shadow, "ShadowMap %s", "sun");
    ZqRenderTargetList list;
    ASSERT_TRUE(TargetUtil::InitializeList(list, mHeap, context));
    TargetUtil::ResetList(list);
    scratch.FreeAll();
    std::memset(scratch.InternalAllocate(0x800, 16), 'x', 0x800);  // the next frame builds over the same space
    ZqTexture* texture = TargetUtil::GetOutputTarget(list, shadow, 3);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mName, String("ShadowMap sun"));
    TargetUtil::ReleaseReference(list, shadow);
    TargetUtil::ReleaseList(list);
}

TEST_F(RenderTargets, AnEntryWhoseTextureCannotBeMadeTriesAgainOnItsNextFetch) {
    ZqRenderTargetID id = kRenderTargetID_None;
    ZqRenderTargetList list = Frame([&](ZqRenderTargetContext& context) {
        id = TargetUtil::AllocateTemporaryTarget(context, 8, 8, eRenderTargetUsage_Format38,
                                                 ZqRenderTargetClear());
        TargetUtil::AddReference(context, id);
    });
    ZqRenderTargetSet set;
    ZqRenderTargetClear clear;
    TargetUtil::GetOutputTargetSet(list, set, clear, ZqRenderTargetIDSet(id), 1);
    EXPECT_EQ(set.mColor[0].mpTexture, nullptr);
    EXPECT_EQ(set.mWidth, 0);
    EXPECT_EQ(list.mpEntries[id].mpOutput, nullptr);
    EXPECT_EQ(UsedCount() + FreeCount(), 0);
    // The device learns the format: the next fetch makes the texture.
    RenderDevice::smGLSurfaceFormat[38] = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    ZqTexture* texture = TargetUtil::GetOutputTarget(list, id, 2);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mSurfaceFormat, 38);
    TargetUtil::ReleaseList(list);
    EXPECT_EQ(FreeCount(), 1);
}

TEST_F(RenderTargets, SwapTargetReadsWhatWasWrittenAndWritesAFreshTexture) {
    ZqRenderTargetList list = Frame([](ZqRenderTargetContext& context) {
        TargetUtil::AddReference(context, eRenderTargetID_DepthOfField);
    });
    ZqTexture* written = TargetUtil::GetOutputTarget(list, eRenderTargetID_DepthOfField, 1);
    ASSERT_NE(written, nullptr);
    // Only an output: it becomes the input and nothing goes back to the pool.
    TargetUtil::SwapTarget(list, eRenderTargetID_DepthOfField);
    const ZqRenderTargetList::Entry& entry = list.mpEntries[eRenderTargetID_DepthOfField];
    EXPECT_EQ(entry.mpInput, written);
    EXPECT_EQ(entry.mpOutput, nullptr);
    EXPECT_EQ(FreeCount(), 0);
    EXPECT_EQ(TargetUtil::GetInputTarget(list, eRenderTargetID_DepthOfField), written);

    ZqTexture* fresh = TargetUtil::GetOutputTarget(list, eRenderTargetID_DepthOfField, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, written);
    // Both held: the swap gives the former input back to the pool as the new output.
    TargetUtil::SwapTarget(list, eRenderTargetID_DepthOfField);
    EXPECT_EQ(entry.mpInput, fresh);
    EXPECT_EQ(entry.mpOutput, nullptr);
    EXPECT_EQ(FreeCount(), 1);
    EXPECT_EQ(TargetUtil::GetOutputTarget(list, eRenderTargetID_DepthOfField, 2), written);

    TargetUtil::ReleaseReference(list, eRenderTargetID_DepthOfField);
    EXPECT_EQ(UsedCount(), 0);
    EXPECT_EQ(FreeCount(), 2);
}

TEST_F(RenderTargets, RegisteredTargetsLeaveThePoolWithTheirResultAndComeBackByReattaching) {
    ZqRenderTargetResult result;
    ZqRenderTargetID id = kRenderTargetID_None;
    ZqRenderTargetReferences references;
    ZqRenderTargetList list = Frame([&](ZqRenderTargetContext& context) {
        id = TargetUtil::RegisterTarget(context, result, 8, 8, eRenderTargetUsage_RGBA8,
                                        ZqRenderTargetClear());
        TargetUtil::AddReference(mHeap, references, context, id);
        TargetUtil::AddReference(mHeap, references, context, eRenderTargetID_LinearDepth);
    });
    ZqTexture* texture = TargetUtil::GetOutputTarget(list, id, 3);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(TargetUtil::GetOutputTarget(list, eRenderTargetID_LinearDepth, 3), nullptr);
    // The pass's references run out; the registration's own keeps the texture.
    TargetUtil::ReleaseReferences(references, list);
    EXPECT_EQ(UsedCount(), 1);
    EXPECT_EQ(FreeCount(), 1);
    EXPECT_EQ(result.mPendingCount.load(), 1);

    TargetUtil::ReleaseList(list);
    EXPECT_EQ(result.mPendingCount.load(), 0);
    ASSERT_NE(result.mpRenderTarget, nullptr);
    EXPECT_EQ(result.mpRenderTarget->mpTexture, texture);
    EXPECT_EQ(UsedCount(), 0);
    EXPECT_EQ(FreeCount(), 1);

    TargetPool::ReattachRenderTarget(result.mpRenderTarget);
    TargetPool::ReattachRenderTarget(nullptr);
    EXPECT_EQ(TargetPool::smReattachRenderTargets.GetCount(), 1);
    TargetPool::BeginFrame(3);
    EXPECT_EQ(TargetPool::smReattachRenderTargets.GetCount(), 0);
    EXPECT_EQ(FreeCount(), 2);
    EXPECT_EQ(TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, String(), 1), texture);
}

TEST_F(RenderTargets, ThePoolMatchesExactlyAndFreesTexturesIdleForTenGPUFrames) {
    ZqTexture* a = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, String("a"), 1);
    ZqTexture* b = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, String("b"), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Pooled textures are render targets: clamped, and filtered as their usage says.
    EXPECT_EQ(a->mResourceUsage, 3);
    EXPECT_EQ(a->mCreateTag, 1);
    EXPECT_EQ(a->mSamplerState.InternalGetSamplerState(eSamplerState_WrapU), 0u);
    EXPECT_EQ(a->mSamplerState.InternalGetSamplerState(eSamplerState_Filtered), 1u);
    EXPECT_TRUE(TargetPool::ReleaseRenderTarget(b));
    EXPECT_TRUE(TargetPool::ReleaseRenderTarget(a));
    EXPECT_FALSE(TargetPool::ReleaseRenderTarget(a));
    EXPECT_EQ(TargetPool::DetachRenderTarget(a), nullptr);
    // The texture released longest ago comes first; usage, size and mip count must all match.
    EXPECT_EQ(TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, String(), 1), b);
    ZqTexture* other = TargetPool::GetRenderTarget(eRenderTargetUsage_sRGBA8, 16, 16, String(), 1);
    ZqTexture* smaller = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 8, String(), 1);
    ZqTexture* mipped = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, String(), 2);
    for (ZqTexture* texture : {other, smaller, mipped}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture, a);
    }
    EXPECT_EQ(mipped->mNumMipLevels, 2u);
    ZqTexture* linear = TargetPool::GetRenderTarget(eRenderTargetUsage_R32F, 4, 4, String(), 1);
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->mSurfaceFormat, eSurface_R32F);
    EXPECT_EQ(linear->mSamplerState.InternalGetSamplerState(eSamplerState_Filtered), 0u);
    // A format the device cannot make gives nothing and pools nothing.
    EXPECT_EQ(TargetPool::GetRenderTarget(eRenderTargetUsage_Format38, 4, 4, String(), 1), nullptr);
    EXPECT_EQ(UsedCount(), 5);
    TargetPool::FreeAllRenderTargets();
    EXPECT_EQ(UsedCount() + FreeCount(), 0);

    // Idle frames: a texture last busy on GPU frame 100 survives frame 109 and goes at frame 110, unless
    // the GPU still uses it.
    static bool sStillBusy;
    sStillBusy = false;
    GFXResourceServices::sServices.mpIsFrameFinished = [](uint32_t, bool) { return !sStillBusy; };
    TargetPool::_InitializeRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, 1);
    ASSERT_EQ(FreeCount(), 1);
    ZqRenderResource::SetGFXBusyOnFrame(TargetPool::smFreeRenderTargets.GetHead()->mpTexture, 100u);
    TargetPool::BeginFrame(109);
    EXPECT_EQ(FreeCount(), 1);
    sStillBusy = true;
    TargetPool::BeginFrame(110);
    EXPECT_EQ(FreeCount(), 1);
    sStillBusy = false;
    TargetPool::BeginFrame(110);
    EXPECT_EQ(FreeCount(), 0);
    // Frame numbers wrap: busy on 0xFFFFFFFE is 2 frames old at frame 0.
    TargetPool::_InitializeRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, 1);
    ZqRenderResource::SetGFXBusyOnFrame(TargetPool::smFreeRenderTargets.GetHead()->mpTexture, 0xFFFFFFFEu);
    TargetPool::BeginFrame(0);
    EXPECT_EQ(FreeCount(), 1);
    TargetPool::_InitializeRenderTarget(eRenderTargetUsage_Format38, 8, 8, 1);
    EXPECT_EQ(FreeCount(), 1);
}

// Threads give records back while the render thread starts frames; every record ends in the free list once.
TEST(RenderTargetReattach, RecordsGivenBackFromManyThreadsAllReachThePool) {
    RenderTargetState state;
    RenderThread::Initialize();  // its lock of type 0 guards the pool
    ASSERT_NE(RenderThread::GetLock(eRenderThreadLock_RenderTarget), nullptr);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::unique_ptr<ZqRenderTarget>> records;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        records.push_back(std::make_unique<ZqRenderTarget>(new ZqTexture(), eRenderTargetUsage_RGBA8));
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                TargetPool::ReattachRenderTarget(records[t * kPerThread + i].get());
            done.fetch_add(1);
        });
    }
    // Frame 0: every record was busy on frame 0, so none is idle long enough to be freed.
    while (done.load() < kThreads) TargetPool::BeginFrame(0);
    for (std::thread& thread : threads) thread.join();
    TargetPool::BeginFrame(0);
    RenderThread::Shutdown();
    EXPECT_EQ(FreeCount(), kThreads * kPerThread);
    EXPECT_EQ(TargetPool::smReattachRenderTargets.GetCount(), 0);
    for (std::unique_ptr<ZqRenderTarget>& record : records) (void)record.release();  // the pool owns them
}

// On the headless context: the device up with its target stack, pooled textures as real GL textures.
class RenderTargetsOnContext : public ::testing::Test {
protected:
    void TearDown() override {
        TargetPool::FreeAllRenderTargets();
        GFXUtility::Shutdown();
        RenderDevice::Shutdown();
        mHost.reset();
        mScope.reset();
    }
    bool Start() {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) return false;
        mHost = std::make_unique<GLTestHost>();
        return RenderDevice::Initialize(0);
    }

    RenderTargetState mState;
    std::unique_ptr<ScopedGLTestContext> mScope;
    std::unique_ptr<GLTestHost> mHost;
};

#define START_TARGET_CONTEXT_OR_END() \
    if (!Start()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)"

TEST_F(RenderTargetsOnContext, APushedTargetClearsToItsColourAndThePopLeavesTheFirstIntact) {
    START_TARGET_CONTEXT_OR_END();
    ZqTexture* first = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, String("first"), 1);
    ZqTexture* second = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, String("second"), 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->mGLTexture, 0u);
    ZqRenderClear red;
    red.mColor[0] = 1.0f;
    red.mColor[3] = 1.0f;
    red.mbClearColor = true;
    ZqRenderClear blue;
    blue.mColor[2] = 51.0f / 255.0f;
    blue.mColor[3] = 1.0f;
    blue.mbClearColor = true;

    RenderDevice::PushRenderTarget(ZqRenderTargetSet(first, 0), red);
    EXPECT_TRUE(GLRectHasColor(0, 0, 16, 16, {255, 0, 0, 255}));
    RenderDevice::PushRenderTarget(ZqRenderTargetSet(second, 0), blue);
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget().mWidth, 8);
    EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, {0, 0, 51, 255}));
    RenderDevice::PopRenderTarget();
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget().mColor[0].mpTexture, first);
    EXPECT_TRUE(GLRectHasColor(0, 0, 16, 16, {255, 0, 0, 255}));
    RenderDevice::PopRenderTarget();
}

TEST_F(RenderTargetsOnContext, ADepthOnlyTargetGetsNoStencilAttachment) {
    START_TARGET_CONTEXT_OR_END();
    ZqTexture* color = TargetPool::GetRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, String(), 1);
    ZqTexture* depth = TargetPool::GetRenderTarget(eRenderTargetUsage_Depth, 8, 8, String(), 1);
    ZqTexture* depthStencil = TargetPool::GetRenderTarget(eRenderTargetUsage_DepthStencil, 8, 8, String(), 1);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depthStencil, nullptr);
    ZqRenderClear clear;
    clear.mbClearDepth = clear.mbClearStencil = true;
    const auto attachment = [](GLenum point) {
        GLint name = -1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
        return name;
    };

    ZqRenderTargetSet depthOnly(color, 0);
    depthOnly.SetDepthTarget(depth);
    RenderDevice::PushRenderTarget(depthOnly, clear);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachment(GL_DEPTH_ATTACHMENT), GLint(depth->mGLTexture));
    EXPECT_EQ(attachment(GL_STENCIL_ATTACHMENT), 0);
    GLint stencilBits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_EQ(stencilBits, 0);
    RenderDevice::PopRenderTarget();

    ZqRenderTargetSet withStencil(color, 0);
    withStencil.SetDepthTarget(depthStencil);
    RenderDevice::PushRenderTarget(withStencil, clear);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachment(GL_STENCIL_ATTACHMENT), GLint(depthStencil->mGLTexture));
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_EQ(stencilBits, 8);
    RenderDevice::PopRenderTarget();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
