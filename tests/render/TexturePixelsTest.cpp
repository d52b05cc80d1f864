// Texture resources on the headless context: a fixture written by `vhpack texture` (tests/render/data) is
// loaded through a handle, streamed by the frame update list on this thread (which holds the context and
// stands in for the render thread), drawn with nearest filtering and read back exactly. A stress test runs
// read completions on a thread of their own while the reads run on job workers.
#include <ftw.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/RemoveEntry.h"
#include "ConsoleLineCapture.h"
#include "GFXPlatformSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceDirectory.h"

namespace {

// Heaps, jobs and callbacks for streaming; put back afterwards as found.
class StreamingServices {
public:
    StreamingServices() {
        if (!AsyncHeap::IsInitialized()) {
            AsyncHeap::Initialize();
            mOwnHeap = true;
        }
        if (Memory::GetAsyncHeapAllocator() == nullptr) {
            Memory::Initialize();
            mOwnMemory = true;
        }
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobCallbacks::Initialize();
    }
    ~StreamingServices() {
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        Thread::Shutdown();
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }

private:
    bool mOwnHeap = false;
    bool mOwnMemory = false;
};

class TexturePixels : public GFXPlatformOnContext {
protected:
    void SetUp() override {
        GFXPlatformOnContext::SetUp();
        if (IsSkipped()) return;
        StartPlatform(false, RenderDevice::eRenderCap_TextureResidency);
        std::memcpy(mSavedFormats, RenderDevice::smGLSurfaceFormat, sizeof mSavedFormats);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
        mServices = std::make_unique<StreamingServices>();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mFolder = ResourceLocationFactory::CreateDirectory(Symbol("<TexturePixels>/"), String(VH_TEST_DATA_DIR), false);
        ASSERT_TRUE(mFolder);
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("render data"), 0, Ptr<ResourceLogicalLocation>(mFolder.get()));
    }
    void TearDown() override {
        if (mServices) {
            // Cached textures free their GL objects while the context is current.
            HandleBase::Shutdown();
            HandleObjectInfoCache::smSingleton->VisitCachedObjects(
                [](HandleObjectInfo* info, void*) {
                    info->Unload();
                    return int(HandleObjectInfoCache::eVisitRemoveContinue);
                },
                nullptr);
            HandleObjectInfoCache::Destroy();
            ResourceFinder::GetMasterLocator()->ClearSets();
            mFolder->ClearSets();
            mFolder = nullptr;
            ResourceDirectory::Shutdown();
            ZqTexture::spResourceUpdateList = nullptr;
            mServices.reset();
            std::memcpy(RenderDevice::smGLSurfaceFormat, mSavedFormats, sizeof mSavedFormats);
        }
        GFXPlatformOnContext::TearDown();
    }

    // Loads the fixture through a handle and streams all of it through a frame's update list.
    Handle<ZqTexture> LoadAndStream(const char* name) {
        LinearHeap heap(4096);
        RenderFrameUpdateList list(heap, 1);
        ZqTexture::spResourceUpdateList = &list;
        Handle<ZqTexture> handle;
        handle.SetObject(ResourceAddress(Symbol(name)), MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription());
        ZqTexture* texture = handle.GetObject();
        EXPECT_NE(texture, nullptr);
        if (texture == nullptr) return handle;
        EXPECT_TRUE(texture->IsStreaming());
        EXPECT_FALSE(texture->IsValidImmediate());
        RenderUpdateListResult result;
        EXPECT_EQ(list.BeginFrame(result, eRenderFrameWait_Block, 1), 0);
        list.EndFrame(1);
        ZqTexture::spResourceUpdateList = nullptr;
        EXPECT_TRUE(texture->IsFullyLoaded());
        EXPECT_TRUE(texture->IsValidImmediate());
        return handle;
    }

    // Draws the texture over the whole 64 x 64 target with nearest filtering.
    void DrawNearest(ZqTexture* texture) {
        GFXPlatformShader* vertex = MakeShader(
            "attribute vec4 A0_0;\nvarying vec2 uv;\nvoid main(){uv=A0_0.xy*0.5+0.5;gl_Position=A0_0;}\n", false);
        GFXPlatformShader* pixel =
            MakeShader("uniform sampler2D S0;\nvarying vec2 uv;\nvoid main(){gl_FragColor=texture2D(S0,uv);}\n", true,
                       {1u << 16});
        GFXPlatformProgramParams programParams{vertex, pixel};
        GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
        ASSERT_NE(program, nullptr);
        {
            PositionGeometry quad(program, QuadCorners(-1, -1, 1, 1));
            ZqSamplerStateBlock nearest = ZqSamplerStateBlock::kDefault;
            nearest.InternalSetSamplerState(eSamplerState_Filtered, 0);
            GFXPlatform::BindProgram(program);
            GFXPlatform::BindProgramTexture(ZqEffectParameterType(eEffectParameter_FirstSampler), texture, nearest);
            GFXPlatformDrawParams draw;
            draw.mpVertexState = quad.mpState;
            draw.mRenderState = FlatState();
            draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
            draw.mPrimitiveCount = 1;
            GFXPlatform::Draw(draw);
        }
        GFXPlatform::DestroyProgram(program);
        GFXPlatform::DestroyShader(vertex);
        GFXPlatform::DestroyShader(pixel);
    }

    std::unique_ptr<StreamingServices> mServices;
    Ptr<ResourceConcreteLocation> mFolder;
    RenderDevice::GLSurfaceFormat mSavedFormats[RenderDevice::kNumGLSurfaceFormats];
};

TEST_F(TexturePixels, AStoredTextureStreamsInAndDrawsItsTexels) {
    Handle<ZqTexture> handle = LoadAndStream("TwoByTwo.d3dtx");
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mName, String("TwoByTwo.d3dtx"));
    DrawNearest(handle.GetObject());
    // Texel row 0 is the bottom row; each texel covers a 32 x 32 quarter.
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 32, {255, 0, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(32, 0, 32, 32, {0, 255, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 32, 32, 32, {0, 0, 255, 255}));
    EXPECT_TRUE(GLRectHasColor(32, 32, 32, 32, {51, 102, 153, 204}));
    GFXPlatform::EndFrame();
}

// A new texture quality unloads the cached textures, so that they are read again at that quality.
TEST_F(TexturePixels, ChangingTheTextureQualityUnloadsCachedTextures) {
    const int32_t saved = RenderDevice::smTextureQuality;
    Handle<ZqTexture> handle = LoadAndStream("TwoByTwo.d3dtx");
    ASSERT_TRUE(handle.Loaded());
    {
        ObjCacheMgr objects;
        RenderDevice::SetTextureQuality(saved + 1);
        EXPECT_FALSE(handle.Loaded());
        RenderDevice::SetTextureQuality(saved);
    }
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_TRUE(handle.GetObject()->IsStreaming());
}

// Files whose headers claim 16384 x 16384 with every level but hold only the 1 x 1 one: loading each through a
// handle fails with one console line naming it (then the cache's "load failed:" line, which names it too), and
// no GL texture is made; a sound texture still draws.
TEST_F(TexturePixels, TinyFilesClaimingHugeTexturesFailToLoad) {
    ConsoleLineCapture console;
    for (const char* name : {"room_floor.d3dtx", "room_wall.d3dtx", "table_wood.d3dtx"}) {
        SCOPED_TRACE(name);
        console.Clear();
        Handle<ZqTexture> handle;
        handle.SetObject(ResourceAddress(Symbol(name)), MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription());
        EXPECT_EQ(handle.GetObject(), nullptr);
        size_t naming = 0;
        for (const std::string& line : console.Lines()) naming += line.find(name) != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, 2u);
        ASSERT_FALSE(console.Lines().empty());
        EXPECT_EQ(console.Lines().back(), std::string("load failed: ") + name);
        EXPECT_EQ(console.Lines()[0].rfind(std::string("Texture \"") + name + "\" refused: ", 0), 0u)
            << console.Lines()[0];
    }

    Handle<ZqTexture> sound = LoadAndStream("TwoByTwo.d3dtx");
    ASSERT_NE(sound.GetObject(), nullptr);
    DrawNearest(sound.GetObject());
    EXPECT_TRUE(GLRectHasColor(32, 32, 32, 32, {51, 102, 153, 204}));
    GFXPlatform::EndFrame();
}

TEST_F(TexturePixels, ADXT1TextureDrawsItsBlocks) {
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) VH_MISSING_NEED() << "no DXT formats";
    Handle<ZqTexture> handle = LoadAndStream("Blocks.d3dtx");
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mSurfaceFormat, eSurface_DXT1);
    DrawNearest(handle.GetObject());
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 32, {255, 0, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(32, 0, 32, 32, {0, 0, 255, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 32, 32, 32, {0, 255, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(32, 32, 32, 32, {255, 255, 255, 255}));
    GFXPlatform::EndFrame();
}

}  // namespace
