#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "TestLocations.h"
#include "../support/ManualClock.h"

namespace {

// Objects whose live bytes the fake figures count as heap allocation, so unloads show in the figures.
struct CacheTestRes {
    static constexpr char kMetaTypeName[] = "ObjCacheTestRes";
    static inline std::atomic<int64_t> sLiveBytes{0};
    static constexpr int64_t kBytes = 1000;
    CacheTestRes() { sLiveBytes += kBytes; }
    CacheTestRes(const CacheTestRes&) : CacheTestRes() {}
    ~CacheTestRes() { sLiveBytes -= kBytes; }
};
struct CacheTestTexture : CacheTestRes {
    static constexpr char kMetaTypeName[] = "ObjCacheTestTexture";
};
struct CacheTestDialog : CacheTestRes {
    static constexpr char kMetaTypeName[] = "Dlg";
};

class FakeFigures : public ObjCacheMemoryFigures {
public:
    uint64_t GetHeapSize() override { return mHeapSize; }
    uint64_t GetHeapAllocated() override { return mBase + uint64_t(CacheTestRes::sLiveBytes.load()); }
    uint64_t GetVramSize() override { return mVramSize; }
    uint64_t GetVramAllocated() override { return mVramAllocated; }
    int PollLowMemoryWarnings() override { return std::exchange(mWarnings, 0); }

    uint64_t mHeapSize = 1000000;
    uint64_t mBase = 0;
    uint64_t mVramSize = 0;
    uint64_t mVramAllocated = 0;
    int mWarnings = 0;
};

constexpr int32_t kFrame = 1000;

// Stands in for the script runtime's collector while it lives: counts the collections asked for, notes the
// live object bytes at each, and frees `sFrees` bytes of the fake heap (what unreachable script values held).
struct ScriptCollections {
    static inline int sCalls = 0;
    static inline int sWrongModes = 0;
    static inline std::vector<int64_t> sLiveAtCall;
    static inline FakeFigures* spFigures = nullptr;
    static inline uint64_t sFrees = 0;

    explicit ScriptCollections(FakeFigures& figures) {
        sCalls = 0;
        sWrongModes = 0;
        sLiveAtCall.clear();
        spFigures = &figures;
        sFrees = 0;
        ObjCacheMgr::spScriptGarbageCollect = &Collect;
    }
    ~ScriptCollections() {
        ObjCacheMgr::spScriptGarbageCollect = nullptr;
        spFigures = nullptr;
    }
    static void Collect(int mode) {
        ++sCalls;
        sWrongModes += mode != 1;
        sLiveAtCall.push_back(CacheTestRes::sLiveBytes.load());
        spFigures->mBase -= std::min(spFigures->mBase, sFrees);
    }
};

class ObjCacheMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeStamp::SetTimeSource(&mClock);
        HandleObjectInfo::smCurrentFrame = kFrame;
        Metrics::mNumLowMemoryWarnings = 0;
        Metrics::mMemoryPressure = 0;
        Metrics::mFrameNum = 1;
        HandleObjectInfoCache::Create();
        mpMgr = new ObjCacheMgr(&mFigures);
    }
    void TearDown() override {
        mHandles.clear();
        delete mpMgr;
        HandleObjectInfoCache::Destroy();
        TimeStamp::SetTimeSource(nullptr);
        Metrics::mNumLowMemoryWarnings = 0;
        EXPECT_EQ(CacheTestRes::sLiveBytes.load(), 0);
    }

    template <class T = CacheTestRes>
    HandleObjectInfo* Add(const std::string& name, int32_t age) {
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), new T(),
            MetaClassDescription_Typed<T>::GetMetaClassDescription());
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        EXPECT_FALSE(handle.IsNotFound()) << name;
        info->mLastUsedFrame = kFrame - age;
        info->SetHeapUsage(CacheTestRes::kBytes);
        mHandles.push_back(handle);
        return info;
    }
    std::vector<HandleObjectInfo*> AddMany(const char* prefix, int count, int32_t age) {
        std::vector<HandleObjectInfo*> infos;
        for (int i = 0; i < count; ++i) infos.push_back(Add(prefix + std::to_string(i), age));
        return infos;
    }
    static int CountLoaded(const std::vector<HandleObjectInfo*>& infos) {
        int loaded = 0;
        for (HandleObjectInfo* info : infos) loaded += info->mpObject.load() != nullptr;
        return loaded;
    }
    // Memory is needed when free memory is below 15% (16% with one list) of the heap.
    void SetMemoryNeeded(bool needed) {
        mFigures.mBase = needed ? mFigures.mHeapSize - mFigures.mHeapSize / 10 : 0;
    }
    ObjCacheMgr::IncrementalManageMemoryState& Heap() { return mpMgr->GetHeapState(); }

    ManualClock mClock;
    FakeFigures mFigures;
    ObjCacheMgr* mpMgr = nullptr;
    std::vector<HandleBase> mHandles;
};

}  // namespace

TEST_F(ObjCacheMgrTest, ConstructionPublishesTheManagerAndNotFound) {
    EXPECT_EQ(ObjCacheMgr::spGlobalObjCache, mpMgr);
    EXPECT_FALSE(HandleBase::kNotFound.IsEmpty());
    EXPECT_EQ(mpMgr->GetVramState(), nullptr);
    EXPECT_EQ(mpMgr->GetLastWarningFrame(), -1);
    EXPECT_FLOAT_EQ(Heap().mFraction, 0.15f);
    EXPECT_EQ(Heap().mMode, ObjCacheMgr::IncrementalManageMemoryState::eAll);
}

TEST_F(ObjCacheMgrTest, StepUnloadsAtMostEightOfNine) {
    std::vector<HandleObjectInfo*> old = AddMany("old", 9, 200);
    SetMemoryNeeded(true);
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 8);
    EXPECT_EQ(CountLoaded(old), 1);
    EXPECT_EQ(Heap().mCandidates.Size(), 1);
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 1);
    EXPECT_EQ(CountLoaded(old), 0);
    // Taken candidates lose the list's mark and its handle count.
    for (HandleObjectInfo* info : old) {
        EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eInReclaimList));
        EXPECT_EQ(info->mHandleCount.load(), 2);  // the cache and the test's handle
    }
}

TEST_F(ObjCacheMgrTest, StepKeepsRecentlyUsedObjects) {
    std::vector<HandleObjectInfo*> recent = AddMany("recent", 5, 10);
    SetMemoryNeeded(true);
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    EXPECT_EQ(Heap().mCandidates.Size(), 0);
    EXPECT_EQ(CountLoaded(recent), 5);
}

TEST_F(ObjCacheMgrTest, RecentHeadStopsTheStepWhileMemoryIsNeeded) {
    std::vector<HandleObjectInfo*> old = AddMany("old", 3, 200);
    // Collected (and sorted) while memory is plentiful: nothing is unloaded.
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    ASSERT_EQ(Heap().mCandidates.Size(), 3);
    // The head was used again since; the next step sorts nothing (its window and stripe are empty)
    // and must stop at that head even though the others are old.
    Heap().mCandidates.Front()->mLastUsedFrame = kFrame - 10;
    SetMemoryNeeded(true);
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    EXPECT_EQ(CountLoaded(old), 3);
    // The following step sorts the window again: the two old ones come first and go.
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 2);
    EXPECT_EQ(CountLoaded(old), 1);
}

// The list sorts by its own copies of the records; a record that became locked, kept loaded or drawn by
// the current frame since it was collected must still not be unloaded when it reaches the head.
TEST_F(ObjCacheMgrTest, HeadIsCheckedAgainWhenItIsTaken) {
    struct Case {
        const char* name;
        void (*change)(HandleObjectInfo*);
        void (*undo)(HandleObjectInfo*);
    } cases[] = {
        {"locked", [](HandleObjectInfo* i) { i->ModifyLockCount(1); }, [](HandleObjectInfo* i) { i->ModifyLockCount(-1); }},
        {"kept", [](HandleObjectInfo* i) { i->AttemptKeepLoaded(true); }, [](HandleObjectInfo* i) { i->AttemptKeepLoaded(false); }},
        {"drawn", [](HandleObjectInfo* i) { i->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load(); },
         [](HandleObjectInfo* i) { i->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load() - 1; }},
        {"pinned", [](HandleObjectInfo* i) { i->LockAsNotUnloadable(true); }, [](HandleObjectInfo* i) { i->LockAsNotUnloadable(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMemoryNeeded(false);
        HandleObjectInfo* changed = Add(std::string(c.name) + "_changed", 300);
        HandleObjectInfo* plain = Add(std::string(c.name) + "_plain", 200);
        EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
        ASSERT_EQ(Heap().mCandidates.Size(), 2);
        c.change(changed);
        SetMemoryNeeded(true);
        EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 1);
        EXPECT_NE(changed->mpObject.load(), nullptr);
        EXPECT_EQ(plain->mpObject.load(), nullptr);
        // Passed over, it leaves the list like a taken candidate.
        EXPECT_EQ(Heap().mCandidates.Size(), 0);
        EXPECT_FALSE(changed->HasFlags(HandleObjectInfo::eInReclaimList));
        EXPECT_EQ(changed->mHandleCount.load(), 2);
        c.undo(changed);
        mpMgr->FlushAll();
    }
}

// Sorting reads the preload clock, not the records: a candidate becomes due as the clock advances, and a
// clock that dies while candidates still name it counts as no preload time.
TEST_F(ObjCacheMgrTest, PreloadClocksAreReadWhenSorting) {
    auto* clock = new PreloadTimer();
    HandleObjectInfo* plain = Add("plain", 200);
    HandleObjectInfo* preloaded = Add("preloaded", 300);
    preloaded->NotePreloadRequest(20.0f, HandleObjectInfo::kTimeNotAvailable, 0, clock);
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    ASSERT_EQ(Heap().mCandidates.Size(), 2);
    EXPECT_EQ(Heap().mCandidates.Front(), plain);  // both old: the more recently used first

    clock->Advance(17.0f);  // due in 3 seconds
    Heap().mWindowStart = 0;
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    EXPECT_EQ(Heap().mCandidates.Front(), preloaded);

    delete clock;
    Heap().mWindowStart = 0;
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 0);
    EXPECT_EQ(Heap().mCandidates.Front(), plain);
    mpMgr->FlushIncrementalManager();
    preloaded->ClearPreloadRequest();
}

TEST_F(ObjCacheMgrTest, WithoutNeedOnlyPassedPreloadsAreUnloaded) {
    HandleObjectInfo* passed = Add("passed", 200);
    HandleObjectInfo* later = Add("later", 200);
    HandleObjectInfo* plain = Add("plain", 200);
    mpMgr->GetPreloadTimer().mTime = 10.0f;
    passed->NotePreloadRequest(5.0f, HandleObjectInfo::kTimeNotAvailable, 0, &mpMgr->GetPreloadTimer());
    later->NotePreloadRequest(12.0f, HandleObjectInfo::kTimeNotAvailable, 0, &mpMgr->GetPreloadTimer());
    EXPECT_EQ(mpMgr->_IncrementalManageMemory(Heap()), 1);
    EXPECT_EQ(passed->mpObject.load(), nullptr);
    EXPECT_NE(later->mpObject.load(), nullptr);
    EXPECT_NE(plain->mpObject.load(), nullptr);
}

TEST_F(ObjCacheMgrTest, KeepLoadedObjectsAndEmergencies) {
    MetaClassDescription_Typed<CacheTestTexture>::GetMetaClassDescription()->mClassFlags.fetch_or(
        eClassFlagVideoMemory);
    HandleObjectInfo* texture = Add<CacheTestTexture>("texture", 200);
    HandleObjectInfo* dialog = Add<CacheTestDialog>("dialog", 200);
    HandleObjectInfo* pinned = Add("pinned", 200);
    HandleObjectInfo* locked = Add("locked", 200);
    HandleObjectInfo* rendered = Add("rendered", 200);
    texture->AttemptKeepLoaded(true);
    dialog->AttemptKeepLoaded(true);
    pinned->LockAsNotUnloadable(true);
    locked->ModifyLockCount(1);
    rendered->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load();

    mpMgr->_IncrementalManageMemory(Heap());
    EXPECT_FALSE(texture->HasFlags(HandleObjectInfo::eInReclaimList));
    EXPECT_TRUE(dialog->HasFlags(HandleObjectInfo::eInReclaimList));
    EXPECT_FALSE(pinned->HasFlags(HandleObjectInfo::eInReclaimList));
    EXPECT_FALSE(locked->HasFlags(HandleObjectInfo::eInReclaimList));
    EXPECT_FALSE(rendered->HasFlags(HandleObjectInfo::eInReclaimList));

    // An emergency pass lets keep-loaded objects in; it frees what it can and stops (the clock stands still,
    // so only the end of the work ends it).
    SetMemoryNeeded(true);
    const uint64_t wanted = mpMgr->GetHeapFree() + CacheTestRes::kBytes;
    EXPECT_TRUE(mpMgr->EmergencyIncrementalReclaim(0.5f, wanted));
    EXPECT_EQ(texture->mpObject.load(), nullptr);
    EXPECT_EQ(dialog->mpObject.load(), nullptr);
    EXPECT_NE(pinned->mpObject.load(), nullptr);
    EXPECT_NE(locked->mpObject.load(), nullptr);
    EXPECT_NE(rendered->mpObject.load(), nullptr);
    EXPECT_FLOAT_EQ(Heap().mFraction, 0.15f);
    EXPECT_FALSE(Heap().mbEmergency);

    // A goal beyond reach ends once the cache has nothing left to give.
    EXPECT_FALSE(mpMgr->EmergencyIncrementalReclaim(0.5f, mFigures.mHeapSize * 2));
    locked->ModifyLockCount(-1);
}

TEST_F(ObjCacheMgrTest, FullReclaimOrderAndGoal) {
    HandleObjectInfo* older = Add("older", 100);
    HandleObjectInfo* newerBig = Add("newerBig", 50);
    HandleObjectInfo* newerSmall = Add("newerSmall", 50);
    HandleObjectInfo* fresh = Add("fresh", 1);
    newerBig->SetHeapUsage(5000);
    // The most recently used go first; of two used in the same frame, the smaller.
    EXPECT_TRUE(mpMgr->ReclaimMemory(CacheTestRes::kBytes / 2, HeapType(-1), nullptr, false));
    EXPECT_EQ(newerSmall->mpObject.load(), nullptr);
    EXPECT_NE(newerBig->mpObject.load(), nullptr);
    EXPECT_NE(older->mpObject.load(), nullptr);

    // Asked for more than exists: everything of the first list, the fresh object only when aggressive.
    EXPECT_FALSE(mpMgr->ReclaimMemory(1u << 30, HeapType(-1), nullptr, false));
    EXPECT_EQ(newerBig->mpObject.load(), nullptr);
    EXPECT_EQ(older->mpObject.load(), nullptr);
    EXPECT_NE(fresh->mpObject.load(), nullptr);
    mpMgr->ReclaimMemory(1u << 30, HeapType(-1), nullptr, true);
    EXPECT_EQ(fresh->mpObject.load(), nullptr);

    // Video reclaims need video statistics.
    EXPECT_TRUE(mpMgr->FlushVramToTarget(0, true));
}

TEST_F(ObjCacheMgrTest, FullReclaimRemovesRecordsOnlyTheCacheHolds) {
    Add("kept", 100);
    Add("dropped", 100);
    mHandles.pop_back();
    const int before = HandleObjectInfoCache::smSingleton->GetNumObjects();
    mpMgr->ReclaimMemory(1u << 30, HeapType(-1), nullptr, false);
    EXPECT_EQ(HandleObjectInfoCache::smSingleton->GetNumObjects(), before - 1);
}

TEST_F(ObjCacheMgrTest, ManageMemoryWaitsForWarningsOrFiveSeconds) {
    std::vector<HandleObjectInfo*> old = AddMany("old", 4, 200);
    mFigures.mBase = mFigures.mHeapSize - 50000;  // free 46000: below the low target of 100000
    mpMgr->ManageMemory(0);
    EXPECT_EQ(CountLoaded(old), 4);
    mClock.mTicks += 6000000000ull;
    mpMgr->ManageMemory(0);
    EXPECT_EQ(CountLoaded(old), 0);
}

TEST_F(ObjCacheMgrTest, WarningsRaiseTheTargetsOncePerFrame) {
    std::vector<HandleObjectInfo*> first = AddMany("first", 4, 200);
    Metrics::mNumLowMemoryWarnings = 1;
    // Free memory is ample, but a warning asks for 10% of the heap more than is free.
    mpMgr->ManageMemory(0);
    EXPECT_EQ(CountLoaded(first), 0);
    EXPECT_EQ(mpMgr->GetLastWarningFrame(), Metrics::mFrameNum);

    std::vector<HandleObjectInfo*> second = AddMany("second", 4, 200);
    mpMgr->ManageMemory(0);
    EXPECT_EQ(CountLoaded(second), 4);
    Metrics::mFrameNum += 1;
    mpMgr->ManageMemory(0);
    EXPECT_EQ(CountLoaded(second), 0);
}

// The script state is collected by every emergency heap pass, by the threshold check when that pass left
// the heap short (before its full reclaims, which then measure what the collection freed) and by ReclaimOld;
// a full reclaim asked for directly does not collect.
TEST_F(ObjCacheMgrTest, ScriptCollectionsWhereTheHeapIsShort) {
    ScriptCollections collections(mFigures);
    // Used 10 frames ago: the emergency pass leaves them, a full reclaim takes them.
    std::vector<HandleObjectInfo*> recent = AddMany("recent", 4, 10);
    const uint64_t size = mFigures.mHeapSize;
    const uint64_t short50k = size - 50000 - 4 * CacheTestRes::kBytes;  // free 50000: below the low 100000

    mFigures.mBase = short50k;
    mpMgr->ManageMemory(0);  // no warnings, under 5 s since the first check: nothing runs
    EXPECT_EQ(ScriptCollections::sCalls, 0);

    // Still short after the emergency pass: a second collection, then the reclaims.
    mClock.mTicks += 6000000000ull;
    mpMgr->ManageMemory(0);
    EXPECT_EQ(ScriptCollections::sCalls, 2);
    EXPECT_EQ(ScriptCollections::sLiveAtCall, (std::vector<int64_t>{4000, 4000}));
    EXPECT_EQ(CountLoaded(recent), 0);

    // A collection that frees enough (free reaches the high target) spares the loaded objects.
    std::vector<HandleObjectInfo*> spared = AddMany("spared", 4, 10);
    mFigures.mBase = short50k;
    ScriptCollections::sFrees = 200000;
    ScriptCollections::sCalls = 0;
    mClock.mTicks += 6000000000ull;
    mpMgr->ManageMemory(0);
    EXPECT_EQ(ScriptCollections::sCalls, 1);  // the emergency pass's; the heap is no longer short after it
    EXPECT_EQ(CountLoaded(spared), 4);
    ScriptCollections::sFrees = 0;

    // Direct calls: every emergency heap pass and ReclaimOld collect; a full reclaim does not.
    mFigures.mBase = 0;
    ScriptCollections::sCalls = 0;
    mpMgr->EmergencyIncrementalReclaim(0.5f, 0);
    EXPECT_EQ(ScriptCollections::sCalls, 1);
    mpMgr->ReclaimOld(100, false);
    EXPECT_EQ(ScriptCollections::sCalls, 2);
    mpMgr->ReclaimMemory(1u << 20, HeapType(-1), nullptr, false);
    EXPECT_EQ(ScriptCollections::sCalls, 2);
    EXPECT_EQ(ScriptCollections::sWrongModes, 0);
}

TEST_F(ObjCacheMgrTest, UpdateCacheTurnsSystemWarningsIntoFrameWarnings) {
    mFigures.mWarnings = 2;
    mpMgr->UpdateCache();
    EXPECT_EQ(Metrics::GetLowMemoryWarningsThisFrame(), 2);
}

TEST_F(ObjCacheMgrTest, VideoStateAppearsWithAVideoSize) {
    mpMgr->IncrementalManageMemory();
    EXPECT_EQ(mpMgr->GetVramState(), nullptr);
    EXPECT_FLOAT_EQ(Heap().mFraction, 0.16f);
    mFigures.mVramSize = 1 << 20;
    mpMgr->IncrementalManageMemory();
    ASSERT_NE(mpMgr->GetVramState(), nullptr);
    EXPECT_EQ(mpMgr->GetVramState()->mMode, ObjCacheMgr::IncrementalManageMemoryState::eVramOnly);
    EXPECT_EQ(Heap().mMode, ObjCacheMgr::IncrementalManageMemoryState::eHeapOnly);
    EXPECT_FLOAT_EQ(Heap().mFraction, 0.15f);
}

TEST_F(ObjCacheMgrTest, FlushAllLeavesLockedObjects) {
    HandleObjectInfo* locked = Add("locked", 200);
    locked->ModifyLockCount(1);
    Add("free", 200);
    Add("free2", 200);
    mpMgr->_IncrementalManageMemory(Heap());  // the free ones become candidates
    mHandles.clear();
    EXPECT_EQ(mpMgr->FlushAll(), 2);
    EXPECT_EQ(Heap().mCandidates.Size(), 0);
    EXPECT_NE(locked->mpObject.load(), nullptr);
    EXPECT_EQ(mpMgr->UnloadAllOfType(MetaClassDescription_Typed<CacheTestDialog>::GetMetaClassDescription()), 0);
    locked->ModifyLockCount(-1);
    EXPECT_EQ(mpMgr->UnloadAllOfType(MetaClassDescription_Typed<CacheTestRes>::GetMetaClassDescription()), 1);
}

TEST_F(ObjCacheMgrTest, EmbeddedObjects) {
    const MetaClassDescription* type = MetaClassDescription_Typed<CacheTestRes>::GetMetaClassDescription();
    auto* object = new CacheTestRes();
    HandleBase handle = mpMgr->AddEmbeddedCachedObject(Symbol("embedded"), object, type);
    ASSERT_FALSE(handle.IsNotFound());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_EQ(info->mpObject.load(), object);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    EXPECT_EQ(info->mLockCount.load(), 1);

    // Registering it again adds a lock and nothing else.
    HandleBase again = mpMgr->AddEmbeddedCachedObject(Symbol("embedded"), object, type);
    EXPECT_EQ(again.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->mLockCount.load(), 2);
    mpMgr->UncacheEmbeddedObject(info);

    mpMgr->UncacheEmbeddedObject(Symbol("not cached"));
    mpMgr->UncacheEmbeddedObject(Symbol("embedded"));
    EXPECT_EQ(info->mpObject.load(), nullptr);
    EXPECT_EQ(info->mLockCount.load(), 0);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNeedsLoad));
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    delete object;  // detaching leaves the object to its owner
}

TEST_F(ObjCacheMgrTest, LookupsAndDeletes) {
    EXPECT_TRUE(mpMgr->RetrieveObject(ResourceAddressString("nothing.zzznotatype")).IsNotFound());
    EXPECT_TRUE(mpMgr->AddCachedObject(Ptr<HandleObjectInfo>()).IsEmpty());
    EXPECT_FALSE(mpMgr->UnloadCachedObject(nullptr));
    EXPECT_FALSE(mpMgr->IsFlushable(nullptr));
    HandleBase empty;
    EXPECT_FALSE(mpMgr->FlushCachedObject(empty));
    EXPECT_FALSE(mpMgr->DeleteCachedObject(empty));
    EXPECT_FALSE(mpMgr->CopyCachedObject(empty, ResourceAddressString("vhcache:copy")));

    // A record without a location is deleted from the cache without asking any location.
    HandleObjectInfo* info = Add("doomed", 200);
    const ResourceAddress address(Symbol("doomed"), ResourceAddress::kCache);
    EXPECT_TRUE(mpMgr->ExistObject(address));
    mHandles.clear();
    EXPECT_TRUE(mpMgr->DeleteCachedObject(address));
    EXPECT_FALSE(mpMgr->ExistObject(address));
    (void)info;
}

TEST_F(ObjCacheMgrTest, ShutdownUnloadsAndRemovesEverything) {
    HandleObjectInfo* pinned = Add("pinned", 200);
    pinned->LockAsNotUnloadable(true);
    Add("plain", 0);
    mpMgr->_IncrementalManageMemory(Heap());
    mHandles.clear();
    delete mpMgr;
    mpMgr = nullptr;
    EXPECT_EQ(ObjCacheMgr::spGlobalObjCache, nullptr);
    EXPECT_EQ(CacheTestRes::sLiveBytes.load(), 0);
    EXPECT_EQ(HandleObjectInfoCache::smSingleton->GetNumObjects(), 0);
}

// Workers take and drop handles to the records while the main thread runs incremental steps and full
// reclaims over them: the candidate list's counts and the workers' must never free a record early.
TEST_F(ObjCacheMgrTest, StressHandlesWhileManaging) {
    std::vector<HandleObjectInfo*> infos = AddMany("shared", 64, 200);
    std::vector<ResourceAddress> addresses;
    for (int i = 0; i < 64; ++i) {
        addresses.emplace_back(Symbol(("shared" + std::to_string(i)).c_str()), ResourceAddress::kCache);
    }
    SetMemoryNeeded(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; !stop.load(); ++round) {
                HandleBase handle = HandleObjectInfoCache::smSingleton->FindCachedObject(addresses[(round * 7 + w) % 64]);
                HandleBase copy = handle;
                copy.Clear();
            }
        });
    }
    for (int step = 0; step < 200; ++step) {
        for (HandleObjectInfo* info : infos) info->mLastUsedFrame = kFrame - 200;
        mpMgr->_IncrementalManageMemory(Heap());
        if (step % 50 == 0) mpMgr->ReclaimMemory(1u << 20, HeapType(-1), nullptr, true);
    }
    stop = true;
    for (std::thread& worker : workers) worker.join();
    mpMgr->FlushIncrementalManager();
    for (HandleObjectInfo* info : infos) EXPECT_EQ(info->mHandleCount.load(), 2);
}

TEST_F(ObjCacheMgrTest, CopyAndDeleteThroughALocation) {
    auto* location = new MemoryLocation("objcache", {"held.obj"});
    HandleObjectInfo* held = Add("held.obj", 200);
    HandleObjectInfo* stray = Add("stray.obj", 200);
    held->SetLocation(location);
    stray->SetLocation(location);

    // Onto its own location and name: nothing to do.
    const int records = HandleObjectInfoCache::smSingleton->GetNumObjects();
    EXPECT_TRUE(mpMgr->CopyCachedObject(mHandles[0], ResourceAddressString("/mem/objcache/held.obj")));
    EXPECT_EQ(HandleObjectInfoCache::smSingleton->GetNumObjects(), records);
    // Into the cache only: a new object (default-constructed, as nothing can be read), pinned.
    EXPECT_TRUE(mpMgr->CopyCachedObject(mHandles[0], ResourceAddressString("vhcache:copy.obj")));
    HandleBase copy = mpMgr->FindCachedObject(ResourceAddress(Symbol("copy.obj"), ResourceAddress::kCache));
    ASSERT_FALSE(copy.IsNotFound());
    EXPECT_NE(copy.GetHandleObjectInfo()->mpObject.load(), nullptr);
    EXPECT_TRUE(copy.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
    // To a location that does not exist: refused.
    EXPECT_FALSE(mpMgr->CopyCachedObject(mHandles[0], ResourceAddressString("/mem/nowhere/held.obj")));

    // A location that refuses the deletion leaves the object loaded and cached.
    HandleBase strayHandle = mHandles[1];
    EXPECT_FALSE(mpMgr->DeleteCachedObject(strayHandle));
    EXPECT_TRUE(strayHandle.IsEmpty());
    EXPECT_NE(stray->mpObject.load(), nullptr);
    // One that deletes it: the record goes once nothing else holds it.
    mHandles.erase(mHandles.begin());
    const ResourceAddress heldAddress(Symbol("held.obj"), ResourceAddress::kCache);
    EXPECT_TRUE(mpMgr->DeleteCachedObject(heldAddress));
    EXPECT_FALSE(location->HasResource(Symbol("held.obj")));
    EXPECT_FALSE(mpMgr->ExistObject(heldAddress));

    copy.GetHandleObjectInfo()->LockAsNotUnloadable(false);
    copy.Clear();
    stray->SetLocation(nullptr);
    mHandles.clear();
    mpMgr->FlushAll();
    location->ClearSets();
    delete location;
}

TEST_F(ObjCacheMgrTest, ReclaimOldTakesOldObjectsOfOlderBatches) {
    HandleObjectInfo::smCurrentPreloadBatch = 5;
    HandleObjectInfo* oldBatch = Add("oldBatch", 300);
    HandleObjectInfo* currentBatch = Add("currentBatch", 300);
    HandleObjectInfo* young = Add("young", 20);
    HandleObjectInfo* kept = Add("kept", 300);
    HandleObjectInfo* keptDialog = Add<CacheTestDialog>("keptDialog", 300);
    constexpr float kNone = HandleObjectInfo::kTimeNotAvailable;
    for (HandleObjectInfo* info : {oldBatch, young, kept, keptDialog}) info->NotePreloadRequest(kNone, kNone, 3, nullptr);
    currentBatch->NotePreloadRequest(kNone, kNone, 5, nullptr);
    kept->AttemptKeepLoaded(true);
    keptDialog->AttemptKeepLoaded(true);

    mpMgr->ReclaimOld(100, true);
    EXPECT_EQ(oldBatch->mpObject.load(), nullptr);
    EXPECT_NE(currentBatch->mpObject.load(), nullptr);
    EXPECT_NE(young->mpObject.load(), nullptr);
    EXPECT_NE(kept->mpObject.load(), nullptr);
    EXPECT_EQ(keptDialog->mpObject.load(), nullptr);

    mpMgr->ReclaimOld(100, false);
    EXPECT_EQ(currentBatch->mpObject.load(), nullptr);
    EXPECT_NE(young->mpObject.load(), nullptr);
    HandleObjectInfo::smCurrentPreloadBatch = 1;
}

TEST_F(ObjCacheMgrTest, EmergencyPassesRunOnlyOnTheMainThread) {
    // The first thread to ask becomes the main thread: make sure that is this one, also when the test
    // runs alone in its process.
    ASSERT_TRUE(Thread::IsMainThread());
    std::vector<HandleObjectInfo*> old = AddMany("old", 3, 200);
    SetMemoryNeeded(true);
    bool heap = true, vram = true, reclaim = true;
    ScriptCollections collections(mFigures);
    std::thread worker([&] {
        heap = mpMgr->EmergencyIncrementalReclaim(0.5f, 0);
        vram = mpMgr->EmergencyIncrementalVramReclaim(0.5f, 0);
        reclaim = mpMgr->EmergencyReclaimMemory(1u << 20);
        mpMgr->ReclaimOld(1000000, false);  // nothing is that old
    });
    worker.join();
    EXPECT_EQ(ScriptCollections::sCalls, 0) << "the script state is the main thread's";
    EXPECT_FALSE(heap);
    EXPECT_FALSE(vram);
    EXPECT_FALSE(reclaim);
    EXPECT_EQ(CountLoaded(old), 3);
    EXPECT_TRUE(mpMgr->EmergencyReclaimMemory(2 * CacheTestRes::kBytes));
    EXPECT_EQ(CountLoaded(old), 0);
}
