// Late destruction of GPU resources: the released list of reference-counted resources and the per-thread
// lists of render resources, with the frame clock, the render thread and the update list as doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "render/GFXResourceServices.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderResource.h"

namespace {

// ---- Reference-counted resources ----

std::vector<std::string> sDeletedGFX;

struct NamedGFX : ZqGFXResource {
    explicit NamedGFX(std::string name) : mName(std::move(name)) {}
    ~NamedGFX() override { sDeletedGFX.push_back(mName); }
    std::string mName;
};

// A vertex state: owns a reference on each of its buffers and lets them go as it is deleted.
struct VertexStateDouble : NamedGFX {
    VertexStateDouble(NamedGFX* a, NamedGFX* b) : NamedGFX("state"), mBuffers{a, b} {
        a->ModifyRefCount(1);
        b->ModifyRefCount(1);
    }
    ~VertexStateDouble() override {
        for (NamedGFX* buffer : mBuffers) buffer->ModifyRefCount(-1);
    }
    NamedGFX* mBuffers[2];
};

NamedGFX* Released(const char* name, uint32_t frame, uint32_t gpuFrame) {
    auto* r = new NamedGFX(name);
    ZqGFXResourceUtil::SetUsedOnFrame(*r, frame);
    ZqGFXResourceUtil::SetGFXUsedOnFrame(*r, gpuFrame);
    r->ModifyRefCount(1);
    r->ModifyRefCount(-1);
    return r;
}

std::vector<std::string> ReleasedNames() {
    std::vector<std::string> names;
    const ZqGFXResourceList& list =
        ZqGFXResourceContext::mpResourceContext->mLists[ZqGFXResource::kListReleased];
    for (ZqGFXResource* r = list.GetHead(); r != nullptr; r = ZqGFXResourceList::Next(r))
        names.push_back(static_cast<NamedGFX*>(r)->mName);
    return names;
}

class GFXResourceLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        sDeletedGFX.clear();
        ZqGFXResourceUtil::Initialize();
    }
    void TearDown() override {
        ZqGFXResourceUtil::Shutdown();
        sDeletedGFX.clear();
    }
};

TEST_F(GFXResourceLifetime, ReleasedResourceWaitsForBothClocks) {
    struct Case {
        uint32_t frame, gpuFrame;
        bool deleted;
    };
    // Last used on frame 5 and GPU frame 3.
    for (const Case& c : {Case{4, 3, false}, Case{5, 2, false}, Case{5, 3, true}, Case{9, 9, true}}) {
        sDeletedGFX.clear();
        NamedGFX* r = Released("r", 5, 3);
        EXPECT_EQ(r->GetListIndex(), ZqGFXResource::kListReleased);
        ZqGFXResourceUtil::DestroyPendingResources(c.frame, c.gpuFrame);
        EXPECT_EQ(sDeletedGFX.size(), c.deleted ? 1u : 0u) << c.frame << " " << c.gpuFrame;
        ZqGFXResourceUtil::Reset();
    }
}

TEST_F(GFXResourceLifetime, FramesOnlyRise) {
    NamedGFX r("r");
    ZqGFXResourceUtil::SetUsedOnFrame(r, 8);
    ZqGFXResourceUtil::SetUsedOnFrame(r, 6);
    ZqGFXResourceUtil::SetGFXUsedOnFrame(r, 4);
    ZqGFXResourceUtil::SetGFXUsedOnFrame(r, 2);
    EXPECT_EQ(r.GetLastUsedFrame(), 8u);
    EXPECT_EQ(r.GetGFXUsedFrame(), 4u);
    ZqGFXResourceContext::mpResourceContext->mLists[ZqGFXResource::kListLive].Remove(&r);
}

TEST_F(GFXResourceLifetime, DeletionThatReleasesMoreFreesAllInOneCall) {
    auto* a = new NamedGFX("a");
    auto* b = new NamedGFX("b");
    auto* state = new VertexStateDouble(a, b);
    state->ModifyRefCount(1);
    state->ModifyRefCount(-1);
    EXPECT_EQ(ReleasedNames(), std::vector<std::string>{"state"});
    ZqGFXResourceUtil::DestroyPendingResources(0, 0);
    EXPECT_EQ(sDeletedGFX, (std::vector<std::string>{"state", "a", "b"}));
    EXPECT_TRUE(ReleasedNames().empty());
    EXPECT_TRUE(ZqGFXResourceContext::mpResourceContext->mLists[ZqGFXResource::kListLive].IsEmpty());
}

TEST_F(GFXResourceLifetime, SurvivorsKeepTheirOrder) {
    Released("x", 9, 0);
    auto* buffer = new NamedGFX("late");
    ZqGFXResourceUtil::SetUsedOnFrame(*buffer, 9);
    auto* other = new NamedGFX("other");
    auto* state = new VertexStateDouble(buffer, other);
    state->ModifyRefCount(1);
    state->ModifyRefCount(-1);
    Released("y", 9, 0);
    ZqGFXResourceUtil::DestroyPendingResources(5, 5);
    EXPECT_EQ(sDeletedGFX, (std::vector<std::string>{"state", "other"}));
    EXPECT_EQ(ReleasedNames(), (std::vector<std::string>{"x", "y", "late"}));
    // A second release of a queued resource does not queue it twice.
    ZqGFXResource* head =
        ZqGFXResourceContext::mpResourceContext->mLists[ZqGFXResource::kListReleased].GetHead();
    head->ModifyRefCount(1);
    head->ModifyRefCount(-1);
    EXPECT_EQ(ReleasedNames().size(), 3u);
    ZqGFXResourceUtil::DestroyPendingResources(9, 0);
    EXPECT_EQ(sDeletedGFX.size(), 5u);
}

TEST_F(GFXResourceLifetime, EveryPatternOfGoingAndStaying) {
    // Lists of 1 to 7 released resources, every choice of which may go: the deleted ones go in list order
    // and the others stay in list order.
    for (int count = 1; count <= 7; ++count) {
        for (int mask = 0; mask < (1 << count); ++mask) {
            sDeletedGFX.clear();
            std::vector<std::string> going, staying;
            for (int i = 0; i < count; ++i) {
                const std::string name(1, static_cast<char>('a' + i));
                const bool goes = (mask >> i & 1) != 0;
                Released(name.c_str(), goes ? 1 : 9, 0);
                (goes ? going : staying).push_back(name);
            }
            ZqGFXResourceUtil::DestroyPendingResources(5, 0);
            ASSERT_EQ(sDeletedGFX, going) << count << " " << mask;
            ASSERT_EQ(ReleasedNames(), staying) << count << " " << mask;
            ASSERT_EQ(
                ZqGFXResourceContext::mpResourceContext->mLists[ZqGFXResource::kListReleased].GetCount(),
                static_cast<int>(staying.size()));
            ZqGFXResourceUtil::Reset();
        }
    }
}

TEST_F(GFXResourceLifetime, ShutdownDeletesReleasedDetachesLiveAndLaterReleasesDeleteAtOnce) {
    Released("gone", 9, 9);
    auto* kept = new NamedGFX("kept");
    kept->ModifyRefCount(1);
    ZqGFXResourceUtil::Shutdown();
    EXPECT_EQ(sDeletedGFX, std::vector<std::string>{"gone"});
    EXPECT_EQ(ZqGFXResourceContext::mpResourceContext, nullptr);
    EXPECT_EQ(kept->GetListIndex(), ZqGFXResource::kListNone);
    kept->ModifyRefCount(-1);
    EXPECT_EQ(sDeletedGFX, (std::vector<std::string>{"gone", "kept"}));
}

// ---- Render resources ----

struct ClockDouble {
    static inline std::atomic<uint32_t> sCurrent{0};
    static inline std::atomic<uint32_t> sCompleted{0};
    static inline std::atomic<int> sWaits{0};
    static inline std::atomic<bool> sRenderThread{true};
    static inline std::atomic<uint32_t> sBuilding{0};  // the frame the main thread builds
    static uint32_t Current() { return sCurrent; }
    static uint32_t Building() { return sBuilding; }
    static uint32_t Completed(bool) { return sCompleted; }
    static bool Finished(uint32_t index, bool) { return index >= sCurrent || sCompleted >= index; }
    static void Wait(uint32_t index) {
        if (!Finished(index, true)) ++sWaits;
        sCompleted = std::max<uint32_t>(sCompleted, index);
    }
    static bool RenderThreadRuns() { return sRenderThread; }
};

// The update list of a frame: its number and the functions queued for the render thread.
struct UpdateListDouble {
    uint32_t mFrame = 0;
    std::vector<std::pair<bool (*)(void*), void*>> mQueued;
};
uint32_t UpdateListFrame(RenderFrameUpdateList& list) {
    return reinterpret_cast<UpdateListDouble&>(list).mFrame;
}
void UpdateListExecute(RenderFrameUpdateList& list, bool (*fn)(void*), void* data) {
    reinterpret_cast<UpdateListDouble&>(list).mQueued.emplace_back(fn, data);
}

std::mutex sEventsLock;
std::vector<std::string> sEvents;
void Record(const std::string& event) {
    std::lock_guard<std::mutex> guard(sEventsLock);
    sEvents.push_back(event);
}

struct TracedResource : ZqRenderResource {
    explicit TracedResource(std::string name, uint32_t flags = 0) : mName(std::move(name)) { mFlags = flags; }
    ~TracedResource() override { Record(mName + " deleted"); }
    void OnDestroyFromMainThread() override { Record(mName + " main"); }
    void OnDestroyFromRenderThread() override { Record(mName + " render"); }
    void OnDevicePreReset() override {
        Record(mName + " pre");
        if (mpMakeDuringReset != nullptr) *mpMakeDuringReset = new TracedResource(mName + ".child");
    }
    void OnDevicePostReset() override { Record(mName + " post"); }
    std::string mName;
    TracedResource** mpMakeDuringReset = nullptr;
};

// Runs fn on an engine thread of the given type and waits for it.
template <class Fn>
void RunOnThread(ThreadType type, Fn fn) {
    ThreadParams params;
    params.mName = "RenderResourceTest";
    params.mThreadType = type;
    params.mpUserData = &fn;
    params.mpEntryFunction = [](void* data) {
        (*static_cast<Fn*>(data))();
        return 0;
    };
    Thread* thread = Thread::Create(params);
    thread->Wait();
    delete thread;
}

constexpr ThreadType kWorkerType = 5;

class RenderResourceLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = GFXResourceServices::sServices;
        GFXResourceServices& s = GFXResourceServices::sServices;
        s.mpGetCurrentFrameIndex = &ClockDouble::Current;
        s.mpGetCompletedFrameIndex = &ClockDouble::Completed;
        s.mpIsFrameFinished = &ClockDouble::Finished;
        s.mpWaitFrameFinished = &ClockDouble::Wait;
        s.mpIsRenderThreadInitialized = &ClockDouble::RenderThreadRuns;
        s.mpGetBuildingFrame = &ClockDouble::Building;
        s.mpGetUpdateListFrame = &UpdateListFrame;
        s.mpExecuteOnUpdateList = &UpdateListExecute;
        ClockDouble::sCurrent = 10;
        ClockDouble::sCompleted = 4;
        ClockDouble::sWaits = 0;
        ClockDouble::sRenderThread = true;
        ClockDouble::sBuilding = 0;
        sEvents.clear();
        ZqRenderResource::Initialize();
    }
    void TearDown() override {
        ZqRenderResource::Manager* manager = ZqRenderResource::_GetManager();
        for (const ZqRenderResource::List& list : manager->mLists) EXPECT_TRUE(list.IsEmpty());
        ZqRenderResource::Shutdown();
        GFXResourceServices::sServices = mSaved;
        sEvents.clear();
    }
    static const ZqRenderResource::List& ListOf(ZqRenderResource::RenderResourceList which) {
        return ZqRenderResource::_GetManager()->mLists[which];
    }
    GFXResourceServices mSaved{};
};

TEST_F(RenderResourceLifetime, DestroyOfNullDoesNothing) {
    ZqRenderResource::Destroy(nullptr);
    RunOnThread(ZqRenderResource::kThreadType_Render, [] { ZqRenderResource::Destroy(nullptr); });
    RunOnThread(kWorkerType, [] { ZqRenderResource::Destroy(nullptr); });
    EXPECT_TRUE(sEvents.empty());
}

TEST_F(RenderResourceLifetime, MainThreadDestroyByFlag) {
    // Needing no GPU wait: deleted inside Destroy, after the main-thread hook.
    auto* system = new TracedResource("system", ZqRenderResource::kFlag_NoGPUWait);
    EXPECT_EQ(system->GetListIndex(), ZqRenderResource::eList_Live);
    ZqRenderResource::Destroy(system);
    EXPECT_EQ(sEvents, (std::vector<std::string>{"system main", "system deleted"}));
    EXPECT_TRUE(ListOf(ZqRenderResource::eList_Live).IsEmpty());

    // Otherwise it waits in list 2 for the render thread, and goes once both clocks allow.
    sEvents.clear();
    auto* texture = new TracedResource("texture");
    ZqRenderResource::SetUsedOnFrame(texture, 6);
    ZqRenderResource::SetGFXBusyOnFrame(texture, 4u);
    ZqRenderResource::Destroy(texture);
    EXPECT_EQ(texture->GetFlags(), ZqRenderResource::kFlag_DestroyRequested);
    EXPECT_EQ(texture->GetListIndex(), ZqRenderResource::eList_PendingRenderThread);
    ZqRenderResource::DeletePendingFromRenderThread(5, 4);
    ZqRenderResource::DeletePendingFromRenderThread(6, 3);
    EXPECT_EQ(ListOf(ZqRenderResource::eList_PendingRenderThread).GetCount(), 1);
    ZqRenderResource::DeletePendingFromRenderThread(6, 4);
    EXPECT_EQ(sEvents, (std::vector<std::string>{"texture main", "texture render", "texture deleted"}));
    EXPECT_EQ(ClockDouble::sWaits, 0);  // what it found complete is not waited for
}

TEST_F(RenderResourceLifetime, WorkerDestroyOnlyLinksUntilTheMainThreadUpdates) {
    auto* font = new TracedResource("font");
    RunOnThread(kWorkerType, [font] { ZqRenderResource::Destroy(font); });
    EXPECT_TRUE(sEvents.empty());
    EXPECT_EQ(font->GetFlags(), 0u);
    EXPECT_EQ(font->GetListIndex(), ZqRenderResource::eList_PendingMainThread);
    EXPECT_EQ(ListOf(ZqRenderResource::eList_PendingMainThread).GetCount(), 1);

    auto* page = new TracedResource("page", ZqRenderResource::kFlag_NoGPUWait);
    RunOnThread(kWorkerType, [page] { ZqRenderResource::Destroy(page); });
    ZqRenderResource::UpdateDestroyedResources();
    EXPECT_EQ(font->GetFlags(), ZqRenderResource::kFlag_DestroyRequested);
    EXPECT_EQ(font->GetListIndex(), ZqRenderResource::eList_PendingRenderThread);
    EXPECT_EQ(sEvents, (std::vector<std::string>{"font main", "page main", "page deleted"}));
    ZqRenderResource::DeletePendingFromRenderThread(0, 0);
    EXPECT_EQ(sEvents.back(), "font deleted");
}

// A frame may hold a resource without stamping it: released while frame 9 is built, it stays until frame 9
// has executed, whichever thread released it and however long ago it was last stamped.
TEST_F(RenderResourceLifetime, AReleasedResourceWaitsForTheFrameBeingBuiltWhenReleased) {
    ClockDouble::sBuilding = 9;
    auto* mainReleased = new TracedResource("main");
    ZqRenderResource::SetUsedOnFrame(mainReleased, 3);
    ZqRenderResource::Destroy(mainReleased);
    EXPECT_EQ(mainReleased->GetLastUsedFrame(), 9u);
    auto* workerReleased = new TracedResource("worker");
    RunOnThread(kWorkerType, [workerReleased] { ZqRenderResource::Destroy(workerReleased); });
    EXPECT_EQ(workerReleased->GetLastUsedFrame(), 0u);  // the worker knows no frame
    ClockDouble::sBuilding = 10;
    ZqRenderResource::UpdateDestroyedResources();  // the main thread takes it on while building frame 10
    EXPECT_EQ(workerReleased->GetLastUsedFrame(), 10u);
    // A stamp newer than the release frame still counts.
    ClockDouble::sBuilding = 11;
    auto* stamped = new TracedResource("stamped");
    ZqRenderResource::SetUsedOnFrame(stamped, 12);
    ZqRenderResource::Destroy(stamped);
    sEvents.clear();
    ZqRenderResource::DeletePendingFromRenderThread(8, 4);
    EXPECT_TRUE(sEvents.empty());
    ZqRenderResource::DeletePendingFromRenderThread(9, 4);
    EXPECT_EQ(sEvents, (std::vector<std::string>{"main render", "main deleted"}));
    ZqRenderResource::DeletePendingFromRenderThread(11, 4);
    EXPECT_EQ(sEvents.back(), "worker deleted");
    ZqRenderResource::DeletePendingFromRenderThread(12, 4);
    EXPECT_EQ(sEvents.back(), "stamped deleted");
}

// An owner of embedded resources (a font and its pages): frames stamp the pages, and the owner goes only
// once both clocks have passed the newest page.
struct OwnerDouble : TracedResource {
    OwnerDouble() : TracedResource("owner"), mPages{TracedResource("page0"), TracedResource("page1")} {}
    void RaiseToOwnedFrames(uint32_t& lastUsed, uint32_t& gfxBusy) const override {
        for (const TracedResource& page : mPages) {
            lastUsed = std::max(lastUsed, page.GetLastUsedFrame());
            gfxBusy = std::max(gfxBusy, page.GetGFXBusyFrame());
        }
    }
    TracedResource mPages[2];
};

TEST_F(RenderResourceLifetime, AnOwnerGoesOnlyOnceTheFramesOfWhatItOwnsAreDone) {
    ClockDouble::sBuilding = 3;
    auto* owner = new OwnerDouble;
    ZqRenderResource::SetUsedOnFrame(&owner->mPages[0], 5);
    ZqRenderResource::SetUsedOnFrame(&owner->mPages[1], 7);
    ZqRenderResource::SetGFXBusyOnFrame(&owner->mPages[0], 6u);
    ZqRenderResource::Destroy(owner);
    sEvents.clear();
    const struct {
        uint32_t frame, gpuFrame;
        bool deleted;
    } passes[] = {{6, 9, false}, {7, 5, false}, {7, 6, true}};
    for (const auto& pass : passes) {
        ZqRenderResource::DeletePendingFromRenderThread(pass.frame, pass.gpuFrame);
        EXPECT_EQ(!sEvents.empty() && sEvents.back() == "owner deleted", pass.deleted)
            << pass.frame << ", " << pass.gpuFrame;
    }
}

TEST_F(RenderResourceLifetime, RenderThreadOrNoRenderThreadDeletesAtOnce) {
    auto* busy = new TracedResource("busy");
    ZqRenderResource::SetGFXBusyOnFrame(busy, 8u);
    RunOnThread(ZqRenderResource::kThreadType_Render, [busy] { ZqRenderResource::Destroy(busy); });
    EXPECT_EQ(sEvents, std::vector<std::string>{"busy deleted"});
    EXPECT_EQ(ClockDouble::sWaits, 1);  // GPU frame 8 had not completed

    ClockDouble::sRenderThread = false;
    auto* idle = new TracedResource("idle", ZqRenderResource::kFlag_NoGPUWait);
    ZqRenderResource::SetGFXBusyOnFrame(idle, 9u);
    ZqRenderResource::Destroy(idle);
    EXPECT_EQ(sEvents.back(), "idle deleted");
    EXPECT_EQ(ClockDouble::sWaits, 1);
}

TEST_F(RenderResourceLifetime, BusyFrameFromTheUpdateList) {
    TracedResource texture("texture");
    UpdateListDouble list;
    list.mFrame = 7;
    ZqRenderResource::SetGFXBusyOnFrame(&texture, reinterpret_cast<RenderFrameUpdateList&>(list));
    EXPECT_EQ(texture.GetLastUsedFrame(), 7u);
    EXPECT_EQ(texture.GetGFXBusyFrame(), 0u);
    ASSERT_EQ(list.mQueued.size(), 1u);
    ClockDouble::sCurrent = 12;
    EXPECT_TRUE(list.mQueued[0].first(list.mQueued[0].second));  // the render thread executes the list
    EXPECT_EQ(texture.GetGFXBusyFrame(), 12u);
    ClockDouble::sCurrent = 13;
    EXPECT_TRUE(texture.IsGFXBusyThisFrame());
    ClockDouble::sCompleted = 12;
    EXPECT_FALSE(texture.IsGFXBusyThisFrame());
    ZqRenderResource::SetUsedOnFrame(&texture, 3);
    EXPECT_EQ(texture.GetLastUsedFrame(), 7u);
    sEvents.clear();
}

TEST_F(RenderResourceLifetime, ResourceMadeDuringResetGetsNoHookAndEndsLive) {
    auto* device = new TracedResource("device");
    TracedResource* child = nullptr;
    device->mpMakeDuringReset = &child;
    ZqRenderResource::DevicePreReset();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(sEvents, std::vector<std::string>{"device pre"});
    EXPECT_EQ(child->GetListIndex(), ZqRenderResource::eList_Live);
    EXPECT_TRUE(ListOf(ZqRenderResource::eList_LiveDuringReset).IsEmpty());
    EXPECT_EQ(ListOf(ZqRenderResource::eList_Live).GetTail(), child);
    device->mpMakeDuringReset = nullptr;
    ZqRenderResource::DevicePostReset();
    EXPECT_EQ(sEvents, (std::vector<std::string>{"device pre", "device post", "device.child post"}));
    delete child;
    delete device;
}

TEST_F(RenderResourceLifetime, ListOperations) {
    ZqRenderResource::Manager& manager = *ZqRenderResource::_GetManager();
    auto* a = new TracedResource("a");
    auto* b = new TracedResource("b");
    ZqRenderResource::List mine;
    ZqRenderResource::_SwapList(manager, mine, ZqRenderResource::eList_Live);
    EXPECT_EQ(mine.GetCount(), 2);
    EXPECT_EQ(a->GetListIndex(), ZqRenderResource::eList_None);
    EXPECT_TRUE(ListOf(ZqRenderResource::eList_Live).IsEmpty());
    ZqRenderResource::_AppendList(manager, mine, ZqRenderResource::eList_PendingMainThread);
    EXPECT_TRUE(mine.IsEmpty());
    EXPECT_EQ(b->GetListIndex(), ZqRenderResource::eList_PendingMainThread);
    EXPECT_EQ(ListOf(ZqRenderResource::eList_PendingMainThread).GetHead(), a);
    a->_QueueForDestruction();
    EXPECT_EQ(a->GetFlags(), ZqRenderResource::kFlag_DestroyRequested);
    delete a;  // leaves its list
    delete b;
    EXPECT_TRUE(ListOf(ZqRenderResource::eList_PendingMainThread).IsEmpty());
}

// ---- Both kinds under load ----

std::atomic<int> sStressDeleted{0};
struct StressGFX : ZqGFXResource {
    ~StressGFX() override { ++sStressDeleted; }
};
struct StressRender : ZqRenderResource {
    explicit StressRender(bool system) {
        if (system) mFlags = kFlag_NoGPUWait;
    }
    ~StressRender() override { ++sStressDeleted; }
};

TEST_F(RenderResourceLifetime, StressEveryResourceDeletedOnce) {
    ZqGFXResourceUtil::Initialize();
    constexpr int kWorkers = 3;
    constexpr int kPerWorker = 400;
    sStressDeleted = 0;
    std::atomic<uint32_t> frame{1};
    std::atomic<int> workersDone{0};
    std::atomic<bool> renderStop{false};

    // The "render" thread: both destruction passes, with the frame before the newest and the completed GPU
    // frame, then the GPU catches up.
    ThreadParams renderParams;
    renderParams.mName = "StressRender";
    renderParams.mThreadType = ZqRenderResource::kThreadType_Render;
    struct RenderState {
        std::atomic<uint32_t>* frame;
        std::atomic<bool>* stop;
    } renderState{&frame, &renderStop};
    renderParams.mpUserData = &renderState;
    renderParams.mpEntryFunction = [](void* data) {
        auto* s = static_cast<RenderState*>(data);
        while (!s->stop->load()) {
            const uint32_t f = s->frame->load();
            const uint32_t gpu = ClockDouble::sCompleted.load();
            ZqGFXResourceUtil::DestroyPendingResources(f - 1, gpu);
            ZqRenderResource::DeletePendingFromRenderThread(f - 1, gpu);
            ClockDouble::sCurrent = f;
            ClockDouble::sCompleted = f - 1;
        }
        return 0;
    };
    Thread* render = Thread::Create(renderParams);

    std::vector<Thread*> workers;
    struct WorkerState {
        std::atomic<uint32_t>* frame;
        std::atomic<int>* done;
        int seed;
    };
    std::vector<WorkerState> states;
    states.reserve(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        states.push_back({&frame, &workersDone, w});
        ThreadParams params;
        params.mName = "StressWorker";
        params.mThreadType = kWorkerType;
        params.mpUserData = &states.back();
        params.mpEntryFunction = [](void* data) {
            auto* s = static_cast<WorkerState*>(data);
            for (int i = 0; i < kPerWorker; ++i) {
                const uint32_t f = s->frame->load();
                auto* gfx = new StressGFX();
                gfx->ModifyRefCount(2);
                ZqGFXResourceUtil::SetUsedOnFrame(*gfx, f);
                gfx->ModifyRefCount(-1);
                gfx->ModifyRefCount(-1);
                auto* resource = new StressRender((i + s->seed) % 3 == 0);
                ZqRenderResource::SetUsedOnFrame(resource, f);
                ZqRenderResource::Destroy(resource);
            }
            ++*s->done;
            return 0;
        };
        workers.push_back(Thread::Create(params));
    }

    // The main thread builds frames and finishes worker destructions; it destroys resources of its own too.
    int mainMade = 0;
    while (workersDone.load() < kWorkers) {
        ZqRenderResource::UpdateDestroyedResources();
        auto* mine = new StressRender(mainMade % 2 == 0);
        ZqRenderResource::SetUsedOnFrame(mine, frame.load());
        ZqRenderResource::Destroy(mine);
        ++mainMade;
        ++frame;
    }
    for (Thread* worker : workers) {
        worker->Wait();
        delete worker;
    }
    ZqRenderResource::UpdateDestroyedResources();
    frame += 2;
    // Let the render thread run passes until everything has gone.
    const int expected = kWorkers * kPerWorker * 2 + mainMade;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sStressDeleted.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    renderStop = true;
    render->Wait();
    delete render;

    EXPECT_EQ(sStressDeleted.load(), expected);
    EXPECT_TRUE(ZqGFXResourceContext::mpResourceContext->mLists[0].IsEmpty());
    EXPECT_TRUE(ZqGFXResourceContext::mpResourceContext->mLists[1].IsEmpty());
    ZqGFXResourceUtil::Shutdown();
    EXPECT_EQ(sStressDeleted.load(), expected);  // nothing was left for shutdown
}

}  // namespace
