#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "jobs/MainThreadWaitHook.h"
#include "platform/posix/Event.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ObjCacheMgr.h"
#include "resource/PreloadTimer.h"
#include "resource/preload/PreloadPackage.h"
#include "resource/ResourceDirectory.h"
#include "resource/SoundSystemInterface.h"
#include "sound/SoundEventData.h"
#include "stream/MetaStream.h"
#include "TestLocations.h"
#include "../support/OpenDescriptorCount.h"
#include "../support/RemoveEntry.h"

namespace {

std::string NodeName(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "n%d.alnode", index);
    return text;
}

// What the node type saw, for the checks.
std::atomic<int> gReads{0};          // reading phases (SerializeAsync in read mode)
std::atomic<int> gReadsDone{0};      // those that have asked for their dependency and returned
std::atomic<int> gLiveNodes{0};
std::atomic<bool> gHoldReads{false};  // reading phases wait while set
std::atomic<bool> gOutOfMemory{false};  // reading phases report out of memory while set
std::atomic<int32_t> gGatedValue{-1};     // the reading phase of the node with this value waits ...
std::atomic<bool> gGateOpen{false};       // ... until this is set
std::mutex gInstallLock;
std::vector<int32_t> gInstallOrder;  // mValue of each object whose main serialization ran
std::vector<int32_t> gDependencyNotReady;  // mValue of objects whose dependency was not loaded yet
std::atomic<int> gInstallsOffMain{0};  // main serializations that ran on another thread

const MetaClassDescription* NodeType();

// A resource that may refer to another one while it is read (mRef, a dependency of its load) and may
// load a third one synchronously in its main serialization (mMainRef).
struct Node {
    static constexpr auto kMetaTypeName = MetaName{"AlNode"};
    Node() { ++gLiveNodes; }
    ~Node() { --gLiveNodes; }
    int32_t mValue = 0;
    int32_t mRef = -1;
    int32_t mMainRef = -1;
    HandleBase mDependency;  // not stored

    static MetaOpResult SerializeAsync(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                       void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
        if (stream->IsWrite() || result != eMetaOpResultSuccess) return result;
        ++gReads;
        while (gHoldReads) std::this_thread::yield();
        if (gOutOfMemory) return eMetaOpResultOutOfMemory;
        auto* node = static_cast<Node*>(obj);
        if (node->mValue == gGatedValue) {
            MainThreadWaitScope slotGivenAway;  // a worker blocked this long hands its job slot on
            while (!gGateOpen) std::this_thread::yield();
        }
        if (node->mRef >= 0) {
            node->mDependency = HandleObjectInfoCache::smSingleton->RetrieveObject(
                ResourceAddress(Symbol(NodeName(node->mRef).c_str())), NodeType());
            if (HandleObjectInfo* info = node->mDependency.GetHandleObjectInfo()) info->LoadAsDependency(stream);
        }
        ++gReadsDone;
        return result;
    }
    static MetaOpResult SerializeMain(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                      void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        auto* node = static_cast<Node*>(obj);
        if (stream->IsRead()) {
            if (!Thread::IsMainThread()) ++gInstallsOffMain;
            if (node->mMainRef >= 0) {
                HandleBase other = HandleObjectInfoCache::smSingleton->RetrieveObject(
                    ResourceAddress(Symbol(NodeName(node->mMainRef).c_str())), NodeType());
                other.GetHandleObjectInfo()->Load(Ptr<Blowfish>());
            }
            std::lock_guard<std::mutex> guard(gInstallLock);
            gInstallOrder.push_back(node->mValue);
            HandleObjectInfo* dependency = node->mDependency.GetHandleObjectInfo();
            if (dependency != nullptr && !dependency->HasFlags(HandleObjectInfo::eLoaded))
                gDependencyNotReady.push_back(node->mValue);
        }
        return Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Node>(d, {.mpExtension = "alnode"}, META_MEMBER(Node, mValue, 0), META_MEMBER(Node, mRef, 0),
                           META_MEMBER(Node, mMainRef, 0), MetaOp{eMetaOpSerializeAsync, &SerializeAsync},
                           MetaOp{eMetaOpSerializeMain, &SerializeMain});
    }
};

const MetaClassDescription* NodeType() {
    return MetaClassDescription_Typed<Node>::GetMetaClassDescription();
}

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// Ends the run when a test does not finish in time: a load that never ends would otherwise hang it.
class Watchdog {
public:
    void Start(unsigned milliseconds) {
        mThread = std::thread([this, milliseconds] {
            if (!mDone.TimedWait(milliseconds)) {
                std::fprintf(stderr, "asynchronous load test did not finish within the guard\n");
                std::abort();
            }
        });
    }
    void Stop() {
        mDone.Signal();
        if (mThread.joinable()) mThread.join();
    }

private:
    Event mDone;
    std::thread mThread;
};

// A folder location, the handle cache, the main-thread queues, a job scheduler and the loader, fresh per test.
class AsyncLoadTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();  // the test thread is the main thread
    }
    void SetUp() override {
        mWatchdog.Start(60000);
        LocationTest::SetUp();
        char folder[] = "/tmp/vh-asyncload-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mFolder = ResourceLocationFactory::CreateDirectory(Symbol("<AsyncLoadTest>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mFolder);
        mMade.push_back(mFolder.get());
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(mFolder.get()));
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        AsyncLoadManager::Create();
        gReads = 0;
        gReadsDone = 0;
        gHoldReads = false;
        gOutOfMemory = false;
        gGatedValue = -1;
        gGateOpen = false;
        gInstallOrder.clear();
        gDependencyNotReady.clear();
        gInstallsOffMain = 0;
    }
    void TearDown() override {
        gHoldReads = false;
        gGateOpen = true;
        AsyncLoadManager::Destroy();
        MainThreadActions::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
        mFolder = nullptr;
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        EXPECT_EQ(gLiveNodes, 0);
        mWatchdog.Stop();
    }

    // Writes node `index` (value = index) through the default Save.
    void WriteNode(int index, int32_t ref = -1, int32_t mainRef = -1) {
        const std::string name = NodeName(index);
        if (!mFolder->HasResource(Symbol(name.c_str()))) {
            ASSERT_TRUE(mFolder->Create(String(name.c_str()), eResourceAccess_Write));
        }
        Node node;
        node.mValue = index;
        node.mRef = ref;
        node.mMainRef = mainRef;
        Meta::SaveInfo save;
        save.mResourceName = Symbol(name.c_str());
        save.mpLocation = mFolder;
        ASSERT_EQ(PerformMetaOperation(&node, NodeType(), nullptr, eMetaOpSave, &Meta::MetaOperation_Save, &save),
                  eMetaOpResultSuccess);
    }
    HandleBase Retrieve(int index) {
        return HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(Symbol(NodeName(index).c_str())),
                                                                 NodeType());
    }
    static AsyncLoadManager& Loader() { return *AsyncLoadManager::smSingleton; }
    static Node* ObjectOf(const HandleBase& handle) {
        return static_cast<Node*>(handle.GetHandleObjectInfo()->mpObject.load());
    }
    static size_t InstallPosition(int32_t value) {
        return static_cast<size_t>(std::find(gInstallOrder.begin(), gInstallOrder.end(), value) - gInstallOrder.begin());
    }
    // Waits (without running main phases) until the loader has `queued` loads ready and `active` still
    // reading or waiting. The watchdog bounds it.
    static void AwaitState(int32_t queued, int32_t active) {
        while (Loader().GetMainQueueCount() != queued || Loader().GetActiveLoadCount() != active)
            std::this_thread::yield();
    }
    // Waits until the record's load has been read and waits only for the one load that is queued, once
    // `reads` reads have asked for their dependencies: a count of 1 before that is the load's own read,
    // not started or still running.
    static void AwaitWaitingForTheQueuedLoad(HandleObjectInfo* info, int reads) {
        while (gReadsDone != reads || Loader().GetMainQueueCount() != 1 ||
               info->mpAsyncLoadInfo->mPendingCount.load() != 1)
            std::this_thread::yield();
    }

    std::string mRoot;
    Ptr<ResourceConcreteLocation> mFolder;
    Watchdog mWatchdog;
};

TEST_F(AsyncLoadTest, LoadsInTheBackgroundAndInstallsInUpdate) {
    WriteNode(1);
    HandleBase handle = Retrieve(1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_TRUE(info->LoadAsync(0.0f));
    EXPECT_TRUE(info->IsAsyncLoading());
    AwaitState(1, 0);
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoaded));  // installed only by the main thread
    Loader().Update();
    EXPECT_FALSE(info->IsAsyncLoading());
    ASSERT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(ObjectOf(handle)->mValue, 1);
    EXPECT_EQ(gReads, 1);
    EXPECT_EQ(info->mHandleCount, 2);  // the cache's and ours: the request gave its count back
    // A loaded record is refused and nothing more is read.
    EXPECT_FALSE(Loader().LoadAsync(info, 1, 0.0f, -1.0f, 0));
}

TEST_F(AsyncLoadTest, SecondRequestMakesNoSecondJobButMakesTheLoadEarlier) {
    WriteNode(1);
    HandleBase handle = Retrieve(1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    gHoldReads = true;
    Metrics::mTotalTime = 100.0f;
    ASSERT_TRUE(Loader().LoadAsync(info, 1, 10.0f, 20.0f, 0));
    AsyncLoadInfo* request = info->mpAsyncLoadInfo;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(info->GetNeededByTime(), 110.0f);
    EXPECT_EQ(info->GetGiveUpTime(), 120.0f);
    ASSERT_TRUE(Loader().LoadAsync(info, 5, 2.0f, -1.0f, 3));
    EXPECT_EQ(info->mpAsyncLoadInfo, request);
    EXPECT_EQ(request->mTime, 102.0f);
    EXPECT_EQ(request->mPriority, 5);
    EXPECT_EQ(info->GetNeededByTime(), 102.0f);
    EXPECT_EQ(info->GetGiveUpTime(), HandleObjectInfo::kTimeNotAvailable);
    EXPECT_EQ(info->GetPreloadBatch(), HandleObjectInfo::smCurrentPreloadBatch + 3);
    // A later, less urgent request changes neither.
    ASSERT_TRUE(Loader().LoadAsync(info, 0, 50.0f, -1.0f, 0));
    EXPECT_EQ(request->mTime, 102.0f);
    EXPECT_EQ(request->mPriority, 5);
    gHoldReads = false;
    Loader().Wait(info);
    Metrics::mTotalTime = 0.0f;
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(gReads, 1);
    EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
}

TEST_F(AsyncLoadTest, RefusedRequestsChangeNothing) {
    WriteNode(1);
    HandleBase handle = Retrieve(1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    info->NoteLoadFailed();
    EXPECT_FALSE(Loader().LoadAsync(info, 1, 0.0f, -1.0f, 5));
    EXPECT_EQ(info->mpAsyncLoadInfo, nullptr);
    EXPECT_EQ(info->GetPreloadBatch(), 0);
    EXPECT_FALSE(Loader().LoadAsync(HandleBase::kNotFound.GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
    EXPECT_FALSE(Loader().LoadAsync(nullptr, 1, 0.0f, -1.0f, 0));
    EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
}

TEST_F(AsyncLoadTest, FailedReadMarksTheRecordFailed) {
    HandleBase missing = Retrieve(7);  // no such resource
    ASSERT_TRUE(Loader().LoadAsync(missing.GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
    Loader().Wait(missing.GetHandleObjectInfo());
    EXPECT_TRUE(missing.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_FALSE(missing.GetHandleObjectInfo()->IsAsyncLoading());
}

TEST_F(AsyncLoadTest, OutOfMemoryLeavesTheRecordLoadable) {
    WriteNode(1);
    HandleBase handle = Retrieve(1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    gOutOfMemory = true;
    ASSERT_TRUE(info->LoadAsync(0.0f));
    Loader().Wait(info);
    gOutOfMemory = false;
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded));
    EXPECT_EQ(gLiveNodes, 0);  // the half-read object was destroyed
    EXPECT_TRUE(info->Load(Ptr<Blowfish>()));
    EXPECT_EQ(ObjectOf(handle)->mValue, 1);
}

// A sound system that records the preloads it is asked for.
class RecordingSoundSystem : public SoundSystemInternal::SoundSystemInternalInterface {
public:
    bool GetEventLength(const Symbol&, float*) override { return false; }
    Symbol GetEventDisplayName(const Symbol&) override { return Symbol(); }
    void QueueSoundDataForPreload(int, const Symbol&, const Symbol&, float, float) override { ++mDataPreloads; }
    void QueueSoundEventDataForPreload(int batch, const Symbol& name, float start, float end) override {
        ++mEventPreloads;
        mBatch = batch;
        mName = name;
        mStart = start;
        mEnd = end;
    }
    void WaitForPreloads() override { ++mWaits; }
    bool ScheduleEventForChoreInst(const Symbol&, void*) override { return false; }

    int mDataPreloads = 0;
    int mEventPreloads = 0;
    int mWaits = 0;
    int mBatch = 0;
    Symbol mName;
    float mStart = 0.0f;
    float mEnd = 0.0f;
};

TEST_F(AsyncLoadTest, SoundTypesGoToTheSoundSystemNotToTheLoader) {
    RecordingSoundSystem sound;
    SoundSystemInternal::SoundSystemInternalInterface::Set(&sound);
    const MetaClassDescription* eventType = MetaClassDescription_Typed<SoundEventData>::GetMetaClassDescription();
    const ResourceAddress address(Symbol("boom.soundeventdata"));
    AsyncLoadManager::Batch batch;
    Loader().LoadAsync(batch, address, eventType, 1, 2.0f, -1.0f, 3, false);
    EXPECT_TRUE(batch.mHandles.empty());
    EXPECT_EQ(sound.mEventPreloads, 1);
    EXPECT_EQ(sound.mBatch, HandleObjectInfo::smCurrentPreloadBatch + 3);
    EXPECT_EQ(sound.mName, Symbol("boom.soundeventdata"));
    EXPECT_EQ(sound.mStart, 2.0f);
    EXPECT_EQ(sound.mEnd, -1.0f);
    Loader().LoadAsync(batch, address, eventType, 1, 2.0f, -1.0f, 3, true);  // sound preloads left out
    EXPECT_EQ(sound.mEventPreloads, 1);
    EXPECT_FALSE(Loader().LoadAsync(address, eventType, 1, 0.0f, -1.0f, 0));
    EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
    Loader().Wait(batch);
    EXPECT_EQ(sound.mWaits, 1);
    SoundSystemInternal::SoundSystemInternalInterface::Set(nullptr);
}

TEST_F(AsyncLoadTest, SynchronousLoadWaitsForThePendingLoad) {
    WriteNode(1);
    HandleBase handle = Retrieve(1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_TRUE(info->LoadAsync(0.0f));
    ASSERT_TRUE(info->Load(Ptr<Blowfish>()));
    EXPECT_FALSE(info->IsAsyncLoading());
    EXPECT_EQ(gReads, 1);  // the background read was used, not a second one
    EXPECT_EQ(ObjectOf(handle)->mValue, 1);
}

TEST_F(AsyncLoadTest, DependenciesAreInstalledBeforeTheirDependents) {
    // 1 -> 2 -> 3, and 4 -> 3 (a diamond's join), 5 alone.
    WriteNode(1, 2);
    WriteNode(2, 3);
    WriteNode(3);
    WriteNode(4, 3);
    WriteNode(5);
    AsyncLoadManager::Batch batch;
    for (int i : {1, 4, 5})
        Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(i).c_str())), NodeType(), 1, 5.0f, -1.0f, 0, false);
    EXPECT_EQ(batch.mHandles.size(), 3u);
    Loader().Wait(batch);
    for (int i = 1; i <= 5; ++i) {
        HandleBase handle = Retrieve(i);
        ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << i;
        EXPECT_EQ(ObjectOf(handle)->mValue, i);
    }
    EXPECT_EQ(gReads, 5);  // node 3 was read once for both of its dependents
    ASSERT_EQ(gInstallOrder.size(), 5u);
    EXPECT_LT(InstallPosition(3), InstallPosition(2));
    EXPECT_LT(InstallPosition(2), InstallPosition(1));
    EXPECT_LT(InstallPosition(3), InstallPosition(4));
    EXPECT_TRUE(gDependencyNotReady.empty());
    // A dependency is due a millisecond before the load that needs it.
    EXPECT_FLOAT_EQ(Retrieve(2).GetHandleObjectInfo()->GetNeededByTime(), 5.0f - 0.001f);
    // (Node 3 may be installed before node 2's read asks for it; node 4's read asks at 5 - 0.001 too.)
    EXPECT_LE(Retrieve(3).GetHandleObjectInfo()->GetNeededByTime(), 5.0f - 0.001f);
}

TEST_F(AsyncLoadTest, DependencyCyclesEnd) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> nodes;  // (index, ref)
    };
    const Case cases[] = {
        {"refers to itself", {{1, 1}}},
        {"two refer to each other", {{1, 2}, {2, 1}}},
        {"a ring of three", {{1, 2}, {2, 3}, {3, 1}}},
        {"a ring entered from outside", {{1, 2}, {2, 3}, {3, 2}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh names each round: records of earlier rounds are loaded already.
        const int base = 10 * ++round;
        for (auto [index, ref] : c.nodes) WriteNode(base + index, base + ref);
        AsyncLoadManager::Batch batch;
        Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(base + 1).c_str())), NodeType(), 1, 0.0f, -1.0f, 0,
                           false);
        Loader().Wait(batch);
        for (auto [index, ref] : c.nodes) {
            HandleBase handle = Retrieve(base + index);
            Loader().Wait(handle.GetHandleObjectInfo());
            EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << index;
        }
        EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
        EXPECT_EQ(Loader().GetMainQueueCount(), 0);
    }
}

TEST_F(AsyncLoadTest, MainPhaseThatLoadsAResourceWaitingForItDoesNotHang) {
    // 2 refers to 1 while it is read; 1 loads 2 synchronously in its main phase.
    WriteNode(1, -1, 2);
    WriteNode(2, 1);
    HandleBase first = Retrieve(1);
    HandleBase second = Retrieve(2);
    ASSERT_TRUE(Loader().LoadAsync(first.GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
    ASSERT_TRUE(Loader().LoadAsync(second.GetHandleObjectInfo(), 1, 1.0f, -1.0f, 0));
    AwaitWaitingForTheQueuedLoad(second.GetHandleObjectInfo(), 2);  // 1 is ready, 2 waits for 1
    Loader().Update();
    EXPECT_TRUE(first.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(second.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_FALSE(second.GetHandleObjectInfo()->IsAsyncLoading());
    EXPECT_EQ(ObjectOf(second)->mValue, 2);
}

TEST_F(AsyncLoadTest, DestructionWithPendingLoadsEndsAndReleasesEverything) {
    // A load waiting for a dependency whose main phase is queued: destruction cancels the dependency
    // and must release the load that waits for it.
    WriteNode(1, 2);
    WriteNode(2);
    for (int i = 3; i < 20; ++i) WriteNode(i);
    HandleBase first = Retrieve(1);
    ASSERT_TRUE(Loader().LoadAsync(first.GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
    AwaitWaitingForTheQueuedLoad(first.GetHandleObjectInfo(), 2);
    std::vector<HandleBase> others;
    for (int i = 3; i < 20; ++i) {
        others.push_back(Retrieve(i));
        ASSERT_TRUE(Loader().LoadAsync(others.back().GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
    }
    AsyncLoadManager::Destroy();
    for (int i = 1; i < 20; ++i) {
        HandleBase handle = Retrieve(i);
        EXPECT_FALSE(handle.GetHandleObjectInfo()->IsAsyncLoading()) << i;
        EXPECT_FALSE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoadFailed))
            << i;
        EXPECT_EQ(handle.GetHandleObjectInfo()->mHandleCount, i == 2 ? 2 : 3) << i;  // the cache, the loop's, ours
    }
    // Without the loader a dereference loads synchronously.
    EXPECT_TRUE(first.GetHandleObjectInfo()->Load(Ptr<Blowfish>()));
    EXPECT_EQ(ObjectOf(first)->mValue, 1);
}

TEST_F(AsyncLoadTest, WaitForABatchFinishesItsPendingLoads) {
    for (int i = 0; i < 50; ++i) WriteNode(i, i > 0 ? (i - 1) / 2 : -1);
    AsyncLoadManager::Batch batch;
    for (int i = 49; i >= 25; --i)
        Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(i).c_str())), NodeType(), 1, 0.0f, -1.0f, 0, false);
    Loader().Wait(batch);
    for (const HandleBase& handle : batch.mHandles)
        EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(gDependencyNotReady.empty());
    // A batch request for a record already in memory makes no request but marks it for the batch.
    HandleObjectInfo* loaded = batch.mHandles.front().GetHandleObjectInfo();
    HandleObjectInfo::smCurrentFrame = 42;
    Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(49).c_str())), NodeType(), 1, 3.0f, -1.0f, 2, false);
    EXPECT_FALSE(loaded->IsAsyncLoading());
    EXPECT_EQ(loaded->mLastUsedFrame, 42);
    EXPECT_EQ(loaded->GetPreloadBatch(), HandleObjectInfo::smCurrentPreloadBatch + 2);
    HandleObjectInfo::smCurrentFrame = 0;
}

TEST_F(AsyncLoadTest, ScenePreloadIsOneLoaderBatchAndItsWaitLoadsEverything) {
    constexpr int kNodes = 12;
    PreloadPackage::RuntimeDataScene scene;
    for (int i = 0; i < kNodes; ++i) {
        WriteNode(i);
        PreloadPackage::ResourceKey key;
        key.mResourceName = Symbol(NodeName(i).c_str());
        key.mMetaClassDescriptionCrc = NodeType()->mHash;
        scene.mResources.Push_Back(key);
    }
    // Reads held: each resource has exactly one pending background request, made with the batch's
    // priority (-1, not waiting), time (base 0 + delay) and preload-batch offset.
    gHoldReads = true;
    scene.PreloadScene(4.0f, 2, false, false, false);
    std::vector<AsyncLoadInfo*> requests;
    for (int i = 0; i < kNodes; ++i) {
        HandleObjectInfo* info = Retrieve(i).GetHandleObjectInfo();
        ASSERT_TRUE(info->IsAsyncLoading()) << i;
        EXPECT_EQ(info->mpAsyncLoadInfo->mPriority, -1);
        EXPECT_EQ(info->mpAsyncLoadInfo->mTime, 4.0f);
        EXPECT_EQ(info->GetPreloadBatch(), HandleObjectInfo::smCurrentPreloadBatch + 2);
        requests.push_back(info->mpAsyncLoadInfo);
    }
    EXPECT_EQ(std::set<AsyncLoadInfo*>(requests.begin(), requests.end()).size(), static_cast<size_t>(kNodes));
    // Waiting makes the same requests urgent (no second request) and returns with everything installed
    // by the loader: every resource read once, in the background.
    gHoldReads = false;
    scene.PreloadScene(0.0f, 0, false, true, false);
    for (int i = 0; i < kNodes; ++i) {
        HandleBase handle = Retrieve(i);
        ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << i;
        EXPECT_FALSE(handle.GetHandleObjectInfo()->IsAsyncLoading());
        EXPECT_EQ(ObjectOf(handle)->mValue, i);
    }
    EXPECT_EQ(gReads, kNodes);
    EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
    EXPECT_EQ(Loader().GetMainQueueCount(), 0);
}

TEST_F(AsyncLoadTest, WaitingPreloadsOffTheMainThreadLeaveInstallingToIt) {
    // Two threads preload overlapping scenes and wait, while the main thread runs its frame work; every
    // object is still installed by the main thread.
    constexpr int kNodes = 40;
    constexpr int kThreads = 2;
    for (int i = 0; i < kNodes; ++i) WriteNode(i);
    std::vector<PreloadPackage::RuntimeDataScene> scenes(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = t * kNodes / 4; i < kNodes; i += 1 + t) {
            PreloadPackage::ResourceKey key;
            key.mResourceName = Symbol(NodeName(i).c_str());
            key.mMetaClassDescriptionCrc = NodeType()->mHash;
            scenes[t].mResources.Push_Back(key);
        }
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            scenes[t].PreloadScene(0.0f, 0, false, true, false);
            ++done;
        });
    while (done.load() != kThreads) {
        Loader().Update();
        MainThreadActions::UpdateMainQueue(16);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    Loader().Update();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < scenes[t].mResources.GetSize(); ++i) {
            HandleBase handle = HandleObjectInfoCache::smSingleton->RetrieveObject(
                ResourceAddress(scenes[t].mResources[i].mResourceName), NodeType());
            EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << t << " " << i;
        }
    EXPECT_EQ(gInstallsOffMain, 0);
    EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
}

// Plenty of free memory: the object cache's steps rank candidates and unload only passed preloads.
class PlentifulFigures : public ObjCacheMemoryFigures {
public:
    uint64_t GetHeapSize() override { return 1ull << 32; }
    uint64_t GetHeapAllocated() override { return 1ull << 20; }
    uint64_t GetVramSize() override { return 0; }
    uint64_t GetVramAllocated() override { return 0; }
    int PollLowMemoryWarnings() override { return 0; }
};

TEST_F(AsyncLoadTest, PreloadRequestsOfOtherThreadsMeetTheMainThreadsLoadsUnloadsAndCacheSteps) {
    // Batch preload requests on two threads state their times and the object cache's clock on the same
    // records that the main thread loads, unloads and ranks in the cache's steps, which copy those fields
    // and count on the clock's weak pointer slot. A lost or doubled count shows at the end as a slot count
    // other than the clock's own (ThreadSanitizer sees the unguarded writes themselves).
    constexpr int kNodes = 16;
    constexpr int kThreads = 2;
    constexpr int kRounds = 150;
    PlentifulFigures figures;
    auto* manager = new ObjCacheMgr(&figures);
    PreloadTimer& clock = manager->GetPreloadTimer();
    const int32_t frame = HandleObjectInfo::smCurrentFrame;
    std::vector<HandleBase> handles;
    for (int i = 0; i < kNodes; ++i) {
        WriteNode(i);
        handles.push_back(Retrieve(i));
        HandleObjectInfo* info = handles.back().GetHandleObjectInfo();
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
        ASSERT_TRUE(info->Load(Ptr<Blowfish>()));
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                AsyncLoadManager::Batch batch;
                for (int i = 0; i < kNodes; ++i)
                    Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(i).c_str())), NodeType(), t,
                                       0.5f * float(i % 3), i % 2 != 0 ? 1.0f : -1.0f, t, false);
            }
            --running;
        });
    for (int step = 0; running > 0; ++step) {
        // One record unloaded or loaded again; the loaded ones used by a load, which clears their clock.
        HandleObjectInfo* info = handles[step % kNodes].GetHandleObjectInfo();
        if (step % 2 != 0)
            info->Unload();
        else
            info->Load(Ptr<Blowfish>());
        for (const HandleBase& handle : handles)
            if (handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded))
                handle.GetHandleObjectInfo()->Load(Ptr<Blowfish>());
        HandleObjectInfo::smCurrentFrame += 100;  // every record old enough to be a candidate
        clock.Advance(0.25f);
        manager->_IncrementalManageMemory(manager->GetHeapState());
        Loader().Update();
    }
    for (std::thread& thread : threads) thread.join();
    while (Loader().GetActiveLoadCount() != 0 || Loader().GetMainQueueCount() != 0) Loader().Update();
    manager->FlushIncrementalManager();
    for (const HandleBase& handle : handles) handle.GetHandleObjectInfo()->ClearPreloadRequest();
    WeakPointerSlot* slot = clock.mpWeakPtrSlot.load();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->mCount.load(), 1);  // the clock's own: no record or candidate holds it any more
    handles.clear();
    delete manager;
    HandleObjectInfo::smCurrentFrame = frame;
}

TEST_F(AsyncLoadTest, ThreadsRequestingLoadsTogether) {
    constexpr int kNodes = 120;
    constexpr int kThreads = 4;
    for (int i = 0; i < kNodes; ++i) WriteNode(i, i > 0 ? i / 2 : -1);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = t; i < kNodes; i += 2)
                    Loader().LoadAsync(ResourceAddress(Symbol(NodeName(i).c_str())), NodeType(), t, 0.0f, -1.0f, 0);
            --running;
        });
    }
    while (running > 0) Loader().Update();
    for (std::thread& thread : threads) thread.join();
    while (Loader().GetActiveLoadCount() != 0 || Loader().GetMainQueueCount() != 0) Loader().Update();
    for (int i = 0; i < kNodes; ++i) {
        HandleBase handle = Retrieve(i);
        ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << i;
        EXPECT_EQ(ObjectOf(handle)->mValue, i);
    }
    EXPECT_EQ(gReads, kNodes);  // each resource read once
    EXPECT_TRUE(gDependencyNotReady.empty());
}

TEST_F(AsyncLoadTest, MainThreadBlockedInAWaitWakesForLoadsAndRequestsOfOtherThreads) {
    // The main thread waits for a load whose read is held until three other threads are done. They
    // request overlapping trees of loads at once (dependencies found while reading), which complete on
    // the workers and are installed by the blocked wait as they come; once the loader is quiet each asks
    // the main thread for one more resource that nothing else loads, so only its request can wake the
    // wait. Rounds use fresh resources; the watchdog turns a lost wake-up into a failure.
    constexpr int kNodes = 60;
    constexpr int kThreads = 3;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int base = 100 * (round + 1);
        for (int i = 0; i < kNodes; ++i) WriteNode(base + i, i > 0 ? base + i / 2 : -1);
        const int gate = base + kNodes;
        for (int i = 0; i <= kThreads; ++i) WriteNode(gate + i);
        gGatedValue = gate;
        gGateOpen = false;
        HandleBase gated = Retrieve(gate);
        ASSERT_TRUE(Loader().LoadAsync(gated.GetHandleObjectInfo(), 1, 0.0f, -1.0f, 0));
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = kNodes - 1 - t; i >= 0; i -= 1 + t)
                    Loader().LoadAsync(ResourceAddress(Symbol(NodeName(base + i).c_str())), NodeType(), t, 0.0f,
                                       -1.0f, 0);
                while (Loader().GetActiveLoadCount() != 1 || Loader().GetMainQueueCount() != 0)
                    std::this_thread::yield();  // only the held load is left
                Retrieve(gate + 1 + t).GetHandleObjectInfo()->EnsureIsLoaded();
                if (++done == kThreads) gGateOpen = true;
            });
        Loader().Wait(gated.GetHandleObjectInfo());
        for (std::thread& thread : threads) thread.join();
        for (int i = 0; i <= kThreads; ++i)
            EXPECT_TRUE(Retrieve(gate + i).GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << i;
        for (int i = 0; i < kNodes; ++i) {
            HandleBase handle = Retrieve(base + i);
            ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded)) << i;
            EXPECT_EQ(ObjectOf(handle)->mValue, base + i);
        }
        EXPECT_EQ(Loader().GetActiveLoadCount(), 0);
        EXPECT_EQ(Loader().GetMainQueueCount(), 0);
    }
    EXPECT_EQ(gReads, kRounds * (kNodes + kThreads + 1));  // each resource read once
    EXPECT_EQ(gInstallsOffMain, 0);
    EXPECT_TRUE(gDependencyNotReady.empty());
}

TEST_F(AsyncLoadTest, DestructionRightAfterAWaitLeavesNoFileOpen) {
    // A finished load's request (its meta stream, the file it holds open) is deleted by a job on a worker,
    // one job per pass of Update. Rounds of loads requested by several threads while the main thread
    // installs them, then waited for as one batch, each round ended by destroying the loader at once: its
    // destruction waits for those jobs, so every file the round opened is closed when it returns.
    constexpr int kNodes = 40;
    constexpr int kThreads = 3;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int base = 100 * (round + 1);
        for (int i = 0; i < kNodes; ++i) WriteNode(base + i, i > 0 ? base + i / 2 : -1);
        const size_t open = OpenDescriptorCount();
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < kNodes; i += kThreads)
                    Loader().LoadAsync(ResourceAddress(Symbol(NodeName(base + i).c_str())), NodeType(), 1, 0.0f,
                                       -1.0f, 0);
                --running;
            });
        while (running > 0) Loader().Update();
        for (std::thread& thread : threads) thread.join();
        AsyncLoadManager::Batch batch;
        for (int i = 0; i < kNodes; ++i)
            Loader().LoadAsync(batch, ResourceAddress(Symbol(NodeName(base + i).c_str())), NodeType(), 1, 0.0f, -1.0f,
                               0, true);
        Loader().Wait(batch);
        AsyncLoadManager::Destroy();
        EXPECT_EQ(OpenDescriptorCount(), open);
        for (const HandleBase& handle : batch.mHandles)
            EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
        AsyncLoadManager::Create();
    }
    EXPECT_EQ(gReads, kRounds * kNodes);  // each resource read once
    EXPECT_TRUE(gDependencyNotReady.empty());
}

}  // namespace
