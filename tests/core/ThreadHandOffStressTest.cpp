// What one thread hands another while both run: each case starts the other side (the render thread, a
// sound cache's update loop, a walk of the object cache), changes on this thread what that side reads, and
// stops it. The checks are ThreadSanitizer's (the tsan preset): a race or a lock-order inversion fails the
// program there; in the other builds the cases only show that nothing breaks or hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "audio/SoundCache.h"
#include "eventlog/EventLog.h"
#include "eventlog/EventLoggerImpl.h"
#include "foundation/math/Color.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderThread.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "stream/DataStreamFactory.h"

namespace {

constexpr int kSteps = 400;

// The render thread with a device that draws nothing: its overlay passes still build and finish their frames.
namespace handoffrender {
void Nothing() {}
bool Execute(RenderFrame*, RenderFrame*) {
    return true;
}
int Prepare(RenderFrameUpdateList&, RenderUpdateListResult&, RenderFrameWaitMode, unsigned) {
    return 0;
}
void End(RenderFrameUpdateList& list, unsigned index) {
    list.EndFrame(index);
}
void Release(unsigned, unsigned) {}
unsigned Completed() {
    return 0;
}
bool Separate() {
    return false;
}
void Reclaim(uint64_t) {}

RenderThreadServices sSaved{};
bool sSavedSwitch = true;

void Start() {
    ZqEffectParameterUtil::Initialize();
    sSaved = RenderThreadServices::sServices;
    RenderThreadServices::sServices = {&Nothing, &Nothing,   &Nothing,  &Execute, &Prepare, &End,
                                       &Release, &Completed, &Separate, &Reclaim, &Reclaim};
    sSavedSwitch = gMultithreadRenderEnable.load();
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();
    RenderThread::StartOverlayPasses();
}

// The descriptions of the constant targets and the clear colour change between frames, as a quality switch
// from a script or a changed preference does.
void Step(int i) {
    ZqRenderTargetUtil::Initialize(i % 2 == 0 ? eRenderQuality_0 : eRenderQuality_1);
    RenderDevice::SetClearColor(Color(float(i % 3) * 0.5f, 0.25f, 0.0f));
    if (!RenderThread::BeginFrame()) return;
    RenderThread::EndFrame();
    RenderThread::SubmitCurrentFrame();
}

void Stop() {
    RenderThread::Shutdown();
    gMultithreadRenderEnable = sSavedSwitch;
    RenderThreadServices::sServices = sSaved;
    ZqRenderTargetUtil::Initialize(eRenderQuality_None);
    RenderDevice::SetClearColor(Color(0.0f, 0.0f, 0.0f));
}
}  // namespace handoffrender

// The object cache manager's preload clock, advanced by the game's frames, read by the sound cache's thread
// when it lets go of preloads whose hold has passed.
namespace handoffpreload {
ObjCacheMgr* sManager = nullptr;
SoundSystemInternal::SoundCache* sSounds = nullptr;
bool sMadeCache = false;

void Start() {
    sMadeCache = HandleObjectInfoCache::smSingleton == nullptr;
    HandleObjectInfoCache::Create();
    sManager = new ObjCacheMgr();
    ObjCacheMgr::spGlobalObjCache = sManager;
    sSounds = new SoundSystemInternal::SoundCache(nullptr);
}
void Step(int) {
    sManager->GetPreloadTimer().Advance(0.01f);
}
void Read() {
    sSounds->Update();
}
void Stop() {
    delete sSounds;
    sSounds = nullptr;
    ObjCacheMgr::spGlobalObjCache = nullptr;
    delete sManager;
    sManager = nullptr;
    if (sMadeCache) HandleObjectInfoCache::Destroy();
}
}  // namespace handoffpreload

// Two records in different buckets; a visitor of either finds the other, as a set's destructor run by an
// unload reaches the records of its embedded sets. Both threads walk the cache.
namespace handoffcache {
HandleBase sLow, sHigh;
bool sMadeCache = false;

Symbol NameInBucket(int bucket) {
    for (int i = 0;; ++i) {
        const Symbol name(("handoff" + std::to_string(i) + ".prop").c_str());
        if (HandleObjectInfoCache::_GetIndex(name) == bucket) return name;
    }
}

int Visit(HandleObjectInfo* info, void*) {
    HandleObjectInfoCache& cache = *HandleObjectInfoCache::smSingleton;
    if (info == sLow.GetHandleObjectInfo()) {
        HandleBase other = cache.FindCachedObject(ResourceAddress(sHigh.GetHandleObjectInfo()->mObjectName));
    } else if (info == sHigh.GetHandleObjectInfo()) {
        HandleBase other = cache.FindCachedObject(ResourceAddress(sLow.GetHandleObjectInfo()->mObjectName));
    }
    return HandleObjectInfoCache::eVisitContinue;
}

void Start() {
    sMadeCache = HandleObjectInfoCache::smSingleton == nullptr;
    HandleObjectInfoCache::Create();
    HandleObjectInfoCache& cache = *HandleObjectInfoCache::smSingleton;
    sLow = cache.RetrieveObject(ResourceAddress(NameInBucket(1)), nullptr);
    sHigh = cache.RetrieveObject(ResourceAddress(NameInBucket(6)), nullptr);
}
void Walk() {
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&Visit, nullptr);
}
void Step(int) {
    Walk();
}
void Stop() {
    sLow.Clear();
    sHigh.Clear();
    if (sMadeCache) HandleObjectInfoCache::Destroy();
}
}  // namespace handoffcache

// A streaming texture whose streaming the other thread ends, as the render thread does when the last region
// arrived or a read failed, while this thread's frames ask whether it still streams.
namespace handofftexture {
ZqTexture* sTexture = nullptr;
Ptr<DataStream> sStream;
std::atomic<int> sStreaming{0};

void Start() {
    sTexture = new ZqTexture();
    sTexture->mWidth = sTexture->mHeight = 4;
    sTexture->mNumMipLevels = 1;
    *sTexture->mRegionHeaders.Push_Back() = {0, 0, 1, 64, 0};
    sTexture->mPendingRegionEnd = 1;  // every region read: the next read ends the streaming
    sStream = DataStreamFactory::CreateNullStream(Symbol("handoff.d3dtx"));
}
void Step(int) {
    if (sTexture->IsStreaming()) sStreaming.fetch_add(1, std::memory_order_relaxed);
}
void Read() {
    sTexture->SetDataStream(sStream);
    sTexture->_BeginAsyncRead();
}
void Stop() {
    delete sTexture;
    sTexture = nullptr;
    sStream = nullptr;
}
}  // namespace handofftexture

// The event logger's lock before a bucket lock (a script making a log finds and adds its storage under it),
// and a walk whose visitor unloads, which logs: a delivery under the walk's bucket locks took them the other
// way round. Both orders come from this thread (the logger keeps no events of threads without engine storage).
namespace handofflog {
HandleBase sRecord;
EventLog* sSink = nullptr;  // a sink that keeps nothing: events are delivered
bool sMadeCache = false;
const Symbol kName("handofflog.prop");

int Unload(HandleObjectInfo* info, void*) {
    if (info == sRecord.GetHandleObjectInfo()) info->Unload();
    return HandleObjectInfoCache::eVisitContinue;
}

void Start() {
    sMadeCache = HandleObjectInfoCache::smSingleton == nullptr;
    HandleObjectInfoCache::Create();
    EventLoggerImpl::Install(1);
    sSink = new EventLog(true);
    sRecord = HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(kName), nullptr);
}
void Step(int i) {
    HandleObjectInfoCache& cache = *HandleObjectInfoCache::smSingleton;
    if (i % 2 == 0) {
        EventLoggerImpl::LoggerLockScope lock;
        HandleBase found = cache.FindCachedObject(ResourceAddress(kName));
    } else {
        cache.VisitCachedObjects(&Unload, nullptr);
    }
}
void Stop() {
    sRecord.Clear();
    delete sSink;
    sSink = nullptr;
    EventLoggerImpl::Remove();
    if (sMadeCache) HandleObjectInfoCache::Destroy();
}
}  // namespace handofflog

struct HandOffCase {
    const char* mName;
    void (*mStart)();
    void (*mStep)(int i);  // this thread's change
    void (*mRead)();  // the other thread's side, looped until the steps end (null: a thread of the engine's)
    void (*mStop)();
};

const HandOffCase kCases[] = {
    {"RenderTargetDescriptionsWhileTheRenderThreadDraws", &handoffrender::Start, &handoffrender::Step,
     nullptr, &handoffrender::Stop},
    {"PreloadClockWhileTheSoundCacheExpiresHolds", &handoffpreload::Start, &handoffpreload::Step,
     &handoffpreload::Read, &handoffpreload::Stop},
    {"CacheWalksWhoseVisitorsReachOtherBuckets", &handoffcache::Start, &handoffcache::Step,
     &handoffcache::Walk, &handoffcache::Stop},
    {"TextureStreamEndedWhileFramesAskIfItStreams", &handofftexture::Start, &handofftexture::Step,
     &handofftexture::Read, &handofftexture::Stop},
    {"LoggerLockBeforeBucketLocksWhileWalksUnload", &handofflog::Start, &handofflog::Step, nullptr,
     &handofflog::Stop},
};

void PrintTo(const HandOffCase& c, std::ostream* out) {
    *out << c.mName;
}

class ThreadHandOff : public ::testing::TestWithParam<HandOffCase> {};

TEST_P(ThreadHandOff, BothSidesRunClean) {
    const HandOffCase& c = GetParam();
    c.mStart();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread other;
    if (c.mRead != nullptr) {
        other = std::thread([&] {
            while (!done.load(std::memory_order_acquire)) {
                c.mRead();
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // The other side runs before the changes begin.
        while (reads.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    }
    for (int i = 0; i < kSteps; ++i) c.mStep(i);
    done.store(true, std::memory_order_release);
    if (other.joinable()) other.join();
    c.mStop();
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadHandOff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HandOffCase>& info) { return info.param.mName; });

}  // namespace
