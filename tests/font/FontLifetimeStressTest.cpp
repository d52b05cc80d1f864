// Fonts and textures unloaded while the frames that draw them are in flight: the real render thread and
// render-resource manager, a device double whose "drawing" reads every resource a frame recorded, and a main
// thread that unloads what it just drew (directly, in the reclaim after a failed frame, and through a worker
// thread, as the object cache and the loaders do). A resource read after it was freed is counted (and shows
// under AddressSanitizer and ThreadSanitizer). Run alone: test_font --gtest_filter='FontLifetimeStress.*'.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "font/Font.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "render/GFXResourceServices.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture.h"

namespace {

// What is alive, and what each main frame draws: (the resource that must be alive, the object read).
struct LifetimeStressState {
    std::mutex mMutex;
    std::set<const void*> mLive;
    std::map<const RenderFrame*, std::vector<std::pair<const void*, const ZqTexture*>>> mDraws;
    std::set<uint32_t> mFailing;  // frame indices whose list fails once
    std::atomic<int> mDeadReads{0};
    std::atomic<int> mReads{0};
    std::atomic<int> mFailures{0};
    std::vector<ZqRenderResource*> mReclaimable;  // unloaded by the next reclaim
};
LifetimeStressState* gStress = nullptr;

void StressForget(const void* resource) {
    std::lock_guard<std::mutex> lock(gStress->mMutex);
    gStress->mLive.erase(resource);
}

struct StressFont : Font {
    StressFont() {
        mTexturePages.Push_Back();
        mTexturePages.Push_Back();
        std::lock_guard<std::mutex> lock(gStress->mMutex);
        gStress->mLive.insert(this);
    }
    ~StressFont() override { StressForget(this); }
};
struct StressTexture : ZqTexture {
    StressTexture() {
        std::lock_guard<std::mutex> lock(gStress->mMutex);
        gStress->mLive.insert(this);
    }
    ~StressTexture() override { StressForget(this); }
};

// Reads what a draw reads of a texture, after checking that its owner is still alive.
void StressRead(const void* owner, const ZqTexture* texture) {
    bool live;
    {
        std::lock_guard<std::mutex> lock(gStress->mMutex);
        live = gStress->mLive.count(owner) != 0;
    }
    if (!live) {
        ++gStress->mDeadReads;
        return;
    }
    // What a draw reads: the texture's size and its stamps.
    volatile bool empty = texture->IsEmpty();
    volatile uint32_t used = texture->GetLastUsedFrame();
    (void)empty;
    (void)used;
    ++gStress->mReads;
}

// The device: executing a main frame draws everything it recorded (a retained frame is drawn again).
struct LifetimeStressDevice {
    static void Nothing() {}
    static bool Execute(RenderFrame* frame, RenderFrame*) {
        std::vector<std::pair<const void*, const ZqTexture*>> draws;
        {
            std::lock_guard<std::mutex> lock(gStress->mMutex);
            auto it = gStress->mDraws.find(frame);
            if (it != gStress->mDraws.end()) draws = it->second;
        }
        for (const auto& [owner, texture] : draws) StressRead(owner, texture);
        return true;
    }
    static int Prepare(RenderFrameUpdateList& list, RenderUpdateListResult& result, RenderFrameWaitMode mode,
                       unsigned index) {
        {
            std::lock_guard<std::mutex> lock(gStress->mMutex);
            if (gStress->mFailing.erase(index) != 0) {
                ++gStress->mFailures;
                result.mFailedVramAllocationSize = 4096;
                return -1;
            }
        }
        return list.BeginFrame(result, mode, index);
    }
    static void End(RenderFrameUpdateList& list, unsigned index) { list.EndFrame(index); }
    static void Release(unsigned frame, unsigned gpuFrame) {
        ZqGFXResourceUtil::DestroyPendingResources(frame, gpuFrame);
        ZqRenderResource::DeletePendingFromRenderThread(frame, gpuFrame);
    }
    static unsigned Completed() { return 0; }
    static bool Separate() { return true; }
    // The reclaim after a failed frame unloads what the failed frames drew, on the main thread.
    static void Reclaim(uint64_t) {
        std::vector<ZqRenderResource*> doomed;
        {
            std::lock_guard<std::mutex> lock(gStress->mMutex);
            doomed.swap(gStress->mReclaimable);
        }
        for (ZqRenderResource* r : doomed) ZqRenderResource::Destroy(r);
    }
};

// A loader thread that is handed resources to destroy (they reach the main thread's list first).
class StressUnloader {
public:
    StressUnloader() {
        ThreadParams params;
        params.mName = "StressUnloader";
        params.mThreadType = 7;
        params.mpUserData = this;
        params.mpEntryFunction = [](void* data) {
            static_cast<StressUnloader*>(data)->Run();
            return 0;
        };
        mpThread = Thread::Create(params);
    }
    ~StressUnloader() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_one();
        mpThread->Wait();
        delete mpThread;
    }
    void Hand(ZqRenderResource* resource) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.push_back(resource);
        }
        mWake.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            std::vector<ZqRenderResource*> batch;
            batch.swap(mQueue);
            lock.unlock();
            for (ZqRenderResource* r : batch) ZqRenderResource::Destroy(r);
            lock.lock();
            if (mStop && mQueue.empty()) return;
        }
    }
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<ZqRenderResource*> mQueue;
    bool mStop = false;
    Thread* mpThread = nullptr;
};

class FontLifetimeStress : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        ZqEffectParameterUtil::Initialize();  // the frames' global parameters
        ZqRenderResource::Initialize();
        ZqGFXResourceUtil::Initialize();
        gStress = &mState;
        mSavedRender = RenderThreadServices::sServices;
        RenderThreadServices::sServices = {
            &LifetimeStressDevice::Nothing,  &LifetimeStressDevice::Nothing, &LifetimeStressDevice::Nothing,
            &LifetimeStressDevice::Execute,  &LifetimeStressDevice::Prepare, &LifetimeStressDevice::End,
            &LifetimeStressDevice::Release,  &LifetimeStressDevice::Completed, &LifetimeStressDevice::Separate,
            &LifetimeStressDevice::Reclaim,  &LifetimeStressDevice::Reclaim};
        mSavedSwitch = gMultithreadRenderEnable.load();
        gMultithreadRenderEnable = true;
    }
    void TearDown() override {
        RenderThread::Shutdown();
        gMultithreadRenderEnable = mSavedSwitch;
        RenderThreadServices::sServices = mSavedRender;
        ZqGFXResourceUtil::Shutdown();
        ZqRenderResource::Shutdown();
        gStress = nullptr;
    }
    LifetimeStressState mState;
    RenderThreadServices mSavedRender{};
    bool mSavedSwitch = true;
};

// A frame's draw of a font: its pages stamped as text drawing stamps them, each page read when the list is
// applied (through a callback on the update list) and when the frame executes.
bool ReadQueuedPage(void* data) {
    auto* draw = static_cast<std::pair<const void*, const ZqTexture*>*>(data);
    StressRead(draw->first, draw->second);
    return true;
}

TEST_F(FontLifetimeStress, FontsAndTexturesUnloadedWhileFramesDrawAreFreedOnlyAfterTheirLastFrame) {
    constexpr int kFrames = 300;
    RenderThread::Initialize();
    StressUnloader unloader;
    std::vector<StressFont*> fonts;
    std::vector<StressTexture*> textures;
    for (int frame = 0; frame < kFrames; ++frame) {
        while (fonts.size() < 3) fonts.push_back(new StressFont);
        while (textures.size() < 3) textures.push_back(new StressTexture);
        ASSERT_TRUE(RenderThread::BeginFrame());
        RenderFrame* built = RenderThread::GetCurrentFrame();
        RenderFrameUpdateList& list = *RenderThread::GetCurrentResourceUpdateList();
        const uint32_t index = RenderThread::GetCurrentFrameIndex();
        std::vector<std::pair<const void*, const ZqTexture*>> draws;
        for (StressFont* font : fonts) {
            for (int p = 0; p < font->mTexturePages.GetSize(); ++p) {
                ZqTexture* page = &font->mTexturePages[p];
                ZqRenderResource::SetGFXBusyOnFrame(page, list);
                auto* queued = static_cast<std::pair<const void*, const ZqTexture*>*>(
                    list.AllocateFrameMemory(sizeof(std::pair<const void*, const ZqTexture*>), 8));
                ASSERT_NE(queued, nullptr);
                *queued = {font, page};
                list.Execute(&ReadQueuedPage, queued);
                draws.emplace_back(font, page);
            }
        }
        // Textures: one stamped by its draw, the others only recorded by the frame (a raw pointer).
        for (size_t t = 0; t < textures.size(); ++t) {
            if (t == 0) ZqRenderResource::SetUsedOnFrame(textures[t], index);
            draws.emplace_back(textures[t], textures[t]);
        }
        {
            std::lock_guard<std::mutex> lock(mState.mMutex);
            mState.mDraws[built] = std::move(draws);
            if (frame % 7 == 3) mState.mFailing.insert(index);
        }
        RenderThread::EndFrame();

        // Unloads, as the cache does, of what this frame and frames in flight draw.
        bool fontToo = true;
        switch (frame % 4) {
            case 0:  // directly on the main thread
                ZqRenderResource::Destroy(fonts.front());
                ZqRenderResource::Destroy(textures.back());
                break;
            case 1: {  // by the reclaim after the next failed frame
                std::lock_guard<std::mutex> lock(mState.mMutex);
                mState.mReclaimable.push_back(fonts.front());
                mState.mReclaimable.push_back(textures.back());
                break;
            }
            case 2:  // on a loader thread
                unloader.Hand(fonts.front());
                unloader.Hand(textures.back());
                break;
            default:
                ZqRenderResource::Destroy(textures.back());
                fontToo = false;
                break;
        }
        if (fontToo) fonts.erase(fonts.begin());
        textures.pop_back();
        RenderThread::SubmitCurrentFrame();
    }
    RenderThread::SubmitCurrentFrame();
    RenderThread::FinishFrame();
    LifetimeStressDevice::Reclaim(0);
    for (StressFont* font : fonts) ZqRenderResource::Destroy(font);
    for (StressTexture* texture : textures) ZqRenderResource::Destroy(texture);
    RenderThread::Shutdown();  // frees everything still pending

    EXPECT_EQ(mState.mDeadReads.load(), 0) << "reads of freed fonts or textures";
    EXPECT_GT(mState.mReads.load(), kFrames);
    EXPECT_GT(mState.mFailures.load(), 0);
    std::lock_guard<std::mutex> lock(mState.mMutex);
    EXPECT_TRUE(mState.mLive.empty()) << mState.mLive.size() << " resources were never freed";
}

}  // namespace
