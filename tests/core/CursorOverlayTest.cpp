// The play mode's overlay on the headless context with the game's shader package: the engine's cursor drawn
// through the game window's overlay entry, its records executed into a framebuffer and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../render/GFXPlatformSupport.h"
#include "../support/ObjectCacheSupport.h"
#include "core/GameWindow.h"
#include "foundation/memory/LinearHeap.h"
#include "input/InputMapper.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderOverlayParams.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Cursor.h"

namespace {

class CursorOverlay : public RenderJobsOnContext {
protected:
    void Start() {
        StartWithJobs(true);
        ZqRenderStateBlock::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        mPackage = testsupport::GamePackageBytes();
        ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
            *ZqEffectCacheInternal::GetContext(),
            DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack"));
        RenderUtility::Initialize();
        mbStarted = true;
    }
    void TearDown() override {
        if (mbStarted) {
            mpFrame.reset();
            mpList.reset();
            RenderUtility::Shutdown();
            ZqMeshUtil::Initialize();  // the base fixture shuts the mesh utility down
            RenderConfiguration::Shutdown();
            RenderConfiguration::spGetPlatformType = mPlatformType;
        }
        RenderJobsOnContext::TearDown();
    }
    // A frame with one view of an empty scene and the default passes.
    RenderSceneView* NewView(unsigned frameIndex) {
        mpFrame.reset();
        mpList = std::make_unique<RenderFrameUpdateList>(mFrameHeap, frameIndex);
        mpFrame = std::make_unique<RenderFrame>(mFrameHeap, frameIndex, *mpList);
        RenderViewParams params;
        RenderSceneView* view = mpFrame->PushView(*mpFrame->AllocateEmptyScene(), params);
        view->PushDefaultPasses(ZqRenderClear());
        return view;
    }
    static std::vector<ZqRenderInst*> Records(const RenderSceneView& view, ZqRenderPass pass = eRenderPass_Main_Alpha) {
        std::vector<ZqRenderInst*> records;
        for (ZqRenderInst* i = view.GetScenePass(pass)->mRenderInsts.GetHead(); i != nullptr; i = i->mpNext)
            records.insert(records.begin(), i);
        return records;
    }

    bool mbStarted = false;
    int (*mPlatformType)() = nullptr;
    std::vector<uint8_t> mPackage;
    LinearHeap mFrameHeap{1 << 20};
    std::unique_ptr<RenderFrameUpdateList> mpList;
    std::unique_ptr<RenderFrame> mpFrame;
};

// The game window's overlay draws the cursor over the whole device: its image at the size it is given, the
// image's hot spot at the pointer. The hot spot (texel (5, 3) of a 16 x 16 image, red; the rest green, its
// last column transparent) is the offset (-5, 3): the image's left edge is drawn at the pointer's x plus the
// offset's x, its top at the pointer's y less the offset's y. A pointer off the device draws at its edge.
// The game area's view gets nothing. GL rows count from the bottom of the 64 x 48 device.
TEST_F(CursorOverlay, TheOverlayDrawsTheCursorWithItsHotSpotAtThePointer) {
    Start();
    RenderDevice::GLSurfaceFormat savedFormat = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    const int saved[4] = {RenderDevice::mDeviceWidth, RenderDevice::mDeviceHeight, RenderDevice::mGameWidth,
                          RenderDevice::mGameHeight};
    RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 64;
    RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 48;
    const bool savedMapping = InputMapper::smbInputMappingEnabled;
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    const bool madeCursors = Cursor::GetCursorCount() == 0;
    Cursor::Initialize();
    {
        const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        auto* image = static_cast<ZqTexture*>(textureType->New());
        ZqTextureBase::CreateParams create;
        create.mSurfaceFormat = eSurface_ARGB8;
        create.mWidth = create.mHeight = 16;
        create.mNumMipLevels = 1;
        ASSERT_TRUE(image->CreateTexture(create));
        ZqTextureBase::LockParams lockParams;
        lockParams.mbWriteAccess = true;
        ZqTextureBase::LockContext lock;
        auto* texels = static_cast<uint8_t*>(image->Lock(lock, lockParams));
        ASSERT_NE(texels, nullptr);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column) {
                const uint32_t texel = column == 15 ? 0x00FFFFFFu : row == 3 && column == 5 ? 0xFFFF0000u : 0xFF00FF00u;
                std::memcpy(texels + size_t(row) * size_t(lock.mPitch) + size_t(column) * 4, &texel, 4);
            }
        image->Unlock(lock);
        image->mSamplerState.mData = 0x11;  // repeat, unfiltered: one level is complete
        const Handle<ZqTexture> texture(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("cursor_test.d3dtx")), image, textureType));

        Cursor* cursor = Cursor::GetDefaultCursor();
        const HandleBase savedTexture = cursor->GetTexture();
        const bool savedDraw = cursor->GetDraw();
        const float savedSize = cursor->GetSize();
        float savedX = 0.0f, savedY = 0.0f;
        cursor->GetOffset(&savedX, &savedY);
        const Vector2I savedPos = cursor->GetPosition();
        cursor->SetTexture(texture);
        cursor->SetSize(16.0f);
        cursor->SetOffset(-5.0f, 3.0f);
        cursor->SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        cursor->SetDraw(true);

        class OverlayWindow : public GameWindow {};
        OverlayWindow window;
        window.mDeviceRect.right = 64;
        window.mDeviceRect.bottom = 48;
        const GLTestColor clear{0, 0, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
        struct Case {
            Vector2I pointer;
            int left, top;  // where the image's top-left lands (device pixels from the top left)
        };
        const Case cases[] = {{{30, 20}, 25, 17}, {{-10, 20}, -5, 17}, {{30, 60}, 25, 45}};
        unsigned frameIndex = 11;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "pointer " << c.pointer.x << "," << c.pointer.y);
            cursor->SetPositionNoNotify(c.pointer);
            RenderSceneView* full = NewView(frameIndex++);
            RenderViewParams gameParams;
            RenderSceneView* game = mpFrame->PushView(*mpFrame->AllocateEmptyScene(), gameParams);
            game->PushDefaultPasses(ZqRenderClear());
            RenderOverlayParams overlay;
            overlay.mpGameView = game;
            overlay.mpFullView = full;
            GameWindow::smpGameWin->RenderOverlay(overlay);
            EXPECT_EQ(Records(*game).size(), 0u);
            const std::vector<ZqRenderInst*> records = Records(*full);
            ASSERT_EQ(records.size(), 1u);
            RenderUpdateListResult result;
            for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, mpFrame->mFrameIndex) != 0 && tries < 10;
                 ++tries)
                mpList->ResubmitFailedJobs();
            const GLColorTarget target(64, 48);
            gGL.ClearColor(0, 0, 1, 1);
            gGL.Clear(GL_COLOR_BUFFER_BIT);
            ZqRenderInstManager manager;
            for (ZqRenderInst* inst : records) manager.AddRenderInst(inst);
            ZqEffectParameterBoundState bound;
            ZqEffectDrawParams draw;
            draw.mpBoundState = &bound;
            manager.Execute(mFrameHeap, draw);
            mpList->EndFrame(mpFrame->mFrameIndex);
            // Device pixel (x, y) from the top left as a GL rectangle.
            auto at = [](int x, int y, int w = 1, int h = 1) { return std::array<int, 4>{x, 48 - y - h, w, h}; };
            auto has = [&](std::array<int, 4> r, GLTestColor colour) {
                return GLRectHasColor(r[0], r[1], r[2], r[3], colour, 2);
            };
            const int hotX = std::min(std::max(c.pointer.x, 0), 64), hotY = std::min(std::max(c.pointer.y, 0), 48);
            if (hotY < 48) {
                EXPECT_TRUE(has(at(hotX, hotY), red)) << "the hot spot";
            }
            const int left = std::max(c.left, 0), top = c.top;
            EXPECT_TRUE(has(at(left, top, 1, 3), green)) << "the image's left edge";
            EXPECT_TRUE(has(at(c.left + 14, top, 1, std::min(16, 48 - top)), green)) << "its last opaque column";
            EXPECT_TRUE(has(at(c.left + 15, top, 1, std::min(16, 48 - top)), clear)) << "its transparent column";
            if (top > 0) {
                EXPECT_TRUE(has(at(left, top - 1, 14, 1), clear)) << "above it";
            }
            if (c.left > 0) {
                EXPECT_TRUE(has(at(c.left - 1, top, 1, std::min(16, 48 - top)), clear)) << "left of it";
            }
        }
        cursor->SetTexture(savedTexture);
        cursor->SetDraw(savedDraw);
        cursor->SetSize(savedSize);
        cursor->SetOffset(savedX, savedY);
        cursor->SetPositionNoNotify(savedPos);
    }
    if (madeCursors) Cursor::Shutdown();
    HandleBase::Shutdown();
    testsupport::EmptyAndDestroyObjectCache();
    ResourceFinder::Shutdown();
    InputMapper::EnableInputMapping(savedMapping);
    RenderDevice::mDeviceWidth = saved[0];
    RenderDevice::mDeviceHeight = saved[1];
    RenderDevice::mGameWidth = saved[2];
    RenderDevice::mGameHeight = saved[3];
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = savedFormat;
}

}  // namespace
