#include "resource/ObjCacheMgr.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/GPool.h"
#include "foundation/memory/TempBuffer.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"

ObjCacheMgr* ObjCacheMgr::spGlobalObjCache = nullptr;

namespace {

using State = ObjCacheMgr::IncrementalManageMemoryState;

// The incremental step's bounds.
constexpr int32_t kTrimAt = 896;
constexpr int32_t kTrimCount = 32;
constexpr int32_t kVisitsPerStep = 32;
constexpr int32_t kStripes = 16;
constexpr int32_t kWindowSize = 64;
constexpr int32_t kWindowAdvance = 32;
constexpr int32_t kMaxExamined = 32;
constexpr int32_t kMaxUnloadsPerStep = 8;
// Objects used within this many frames are neither collected nor, while memory is needed, unloaded.
constexpr int32_t kRecentFrames = 30;
// A full reclaim keeps objects used within this many frames (or kept loaded) for its second list.
constexpr int32_t kFreshFrames = 2;

constexpr float kHeapFraction = 0.15f;
constexpr float kSingleStateFraction = 0.16f;
constexpr float kEmergencyFraction = 0.5f;
constexpr double kEmergencySeconds = 0.05;
constexpr double kReclaimIntervalSeconds = 5.0;
constexpr int kReclaimAttempts = 30;

HandleObjectInfoCache* Cache() { return HandleObjectInfoCache::smSingleton; }

// A full collection of the script state, so that the resources that only unreachable script values held can
// go. The state (and the hook, which it sets and clears) belongs to the main thread: a threshold check run by
// a load on another thread collects nothing.
void CollectScriptGarbage() {
    if (!Thread::IsMainThread()) return;
    if (ObjCacheMgr::ScriptCollectStep collect = ObjCacheMgr::spScriptGarbageCollect) collect(1);
}

uint32_t InfoFlags(const HandleObjectInfo* info) { return info->mFlags.load(std::memory_order_acquire); }

// Frames since the record's last use, as a signed difference of the frame counters.
int32_t AgeOf(const HandleObjectInfo* info) {
    uint32_t now = uint32_t(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed));
    return int32_t(now - uint32_t(info->mLastUsedFrame.load(std::memory_order_relaxed)));
}

bool PreloadHasPassed(const HandleObjectInfo* info) {
    float in = 0.0f;
    return info->GetPreloadTimeLeft(in) && in < 0.0f;
}

bool IsDialog(const HandleObjectInfo* info) {
    const MetaClassDescription* type = info->mpClassDescription;
    return type != nullptr && type->mpTypeName != nullptr && std::strcmp(type->mpTypeName, "Dlg") == 0;
}

bool FitsMode(const HandleObjectInfo* info, int32_t mode) {
    if (mode == State::eAll) return true;
    return ObjCacheMgr::IsVramObject(info) == (mode == State::eVramOnly);
}

// Copies into a list entry what the candidate order needs of its record, taking a count of the record's
// preload clock slot (and dropping the one the entry held).
void ReadCandidate(ObjCacheCandidate& entry) {
    const HandleObjectInfo* info = entry.mpInfo;
    entry.mLastUsedFrame = info->mLastUsedFrame.load(std::memory_order_relaxed);
    const HandleObjectInfo::PreloadCopy copy = info->CopyPreloadRequest(entry.mpTimerSlot);
    entry.mRequested = copy.mGiveUpTime;
    entry.mNeededBy = copy.mNeededByTime;
    if (copy.mpTimerSlot != entry.mpTimerSlot) {
        if (entry.mpTimerSlot) entry.mpTimerSlot->Release();
        entry.mpTimerSlot = copy.mpTimerSlot;
    }
}

// Drops the candidate list's hold on a record (and on its clock slot).
void ReleaseCandidate(ObjCacheCandidate& entry) {
    entry.mpInfo->SetFlag(HandleObjectInfo::eInReclaimList, false);
    entry.mpInfo->ModifyHandleCount(-1);
    if (entry.mpTimerSlot) entry.mpTimerSlot->Release();
    entry.mpTimerSlot = nullptr;
}

// Only the cache refers to the record and it holds nothing worth keeping.
bool IsRemovable(const HandleObjectInfo* info) {
    return (InfoFlags(info) & (HandleObjectInfo::eLoaded | HandleObjectInfo::eNotUnloadable)) == 0 &&
           info->mHandleCount.load(std::memory_order_acquire) == 1;
}

struct KeyContext {
    float mTotalTime;
    uint32_t mCurrentFrame;
};

// The key of a list entry, from the entry's copy of its record and the clocks as they are now.
void CandidateKey(const ObjCacheCandidate& entry, void* data, ObjCacheCandidateKey& key) {
    const KeyContext& context = *static_cast<const KeyContext*>(data);
    float in = 0.0f;
    bool hasPreload = false;
    if (entry.mNeededBy != HandleObjectInfo::kTimeNotAvailable && entry.mpTimerSlot != nullptr) {
        if (WeakPointerID* timer = entry.mpTimerSlot->mpObject.load(std::memory_order_acquire)) {
            in = entry.mNeededBy - static_cast<PreloadTimer*>(timer)->mTime;
            hasPreload = true;
        }
    }
    const int32_t age = int32_t(context.mCurrentFrame - uint32_t(entry.mLastUsedFrame));
    key = ObjCacheCandidateKey::Make(hasPreload, in, entry.mRequested, age, context.mTotalTime);
}

// The record at the head is still one the step may unload: nothing pins, locks or keeps it (keep-loaded
// counts only in an emergency or for dialogs, as when it was collected) and it is loaded. Its state may
// have changed since it was collected.
bool StillUnloadable(const HandleObjectInfo* info, const State& state) {
    return ObjCacheMgr::IsUnloadableNow(info) &&
           ((InfoFlags(info) & HandleObjectInfo::eKeepLoaded) == 0 || state.mbEmergency || IsDialog(info));
}

struct IncrementalVisit {
    State* mpState;
    uint32_t mLockFrame;
};

// The candidate test of the partial walk.
int IncrementalVisitor(HandleObjectInfo* info, void* data) {
    IncrementalVisit& visit = *static_cast<IncrementalVisit*>(data);
    State& state = *visit.mpState;
    const uint32_t flags = InfoFlags(info);
    constexpr uint32_t kExcluded = HandleObjectInfo::eNotUnloadable | HandleObjectInfo::eFlushWhenOnlyCached |
                                   HandleObjectInfo::eLoading | HandleObjectInfo::eInReclaimList;
    const bool candidate = (flags & kExcluded) == 0 &&
                           ((flags & HandleObjectInfo::eKeepLoaded) == 0 || state.mbEmergency || IsDialog(info)) &&
                           info->mLockCount.load(std::memory_order_acquire) < 1 &&
                           info->mpObject.load(std::memory_order_acquire) != nullptr &&
                           info->mLockFrame != visit.mLockFrame && AgeOf(info) > kRecentFrames &&
                           FitsMode(info, state.mMode);
    int code = HandleObjectInfoCache::eVisitContinue;
    if (candidate) {
        info->ModifyHandleCount(1);
        info->SetFlag(HandleObjectInfo::eInReclaimList, true);
        // Built whole (the copy taken for an entry that holds no slot yet), so that it goes to the list
        // from registers.
        const HandleObjectInfo::PreloadCopy copy = info->CopyPreloadRequest(nullptr);
        state.mCandidates.PushBack(ObjCacheCandidate{info, info->mLastUsedFrame.load(std::memory_order_relaxed),
                                                     copy.mGiveUpTime, copy.mNeededByTime, copy.mpTimerSlot});
    } else if (IsRemovable(info)) {
        code = HandleObjectInfoCache::eVisitRemoveContinue;
    }
    if (--state.mVisitBudget <= 0 || state.mCandidates.IsFull()) {
        code = code == HandleObjectInfoCache::eVisitRemoveContinue ? HandleObjectInfoCache::eVisitRemoveStop
                                                                   : HandleObjectInfoCache::eVisitStop;
    }
    return code;
}

// Pauses the scheduler's processing jobs (loads among them) for a scope, when a scheduler runs.
class PauseProcessingJobs {
public:
    PauseProcessingJobs() : mpScheduler(JobScheduler::Get()) {
        if (mpScheduler) mpScheduler->Pause(JobScheduler::eJobType_Processing);
    }
    ~PauseProcessingJobs() {
        if (mpScheduler) mpScheduler->Unpause(JobScheduler::eJobType_Processing);
    }
    PauseProcessingJobs(const PauseProcessingJobs&) = delete;
    PauseProcessingJobs& operator=(const PauseProcessingJobs&) = delete;

private:
    JobScheduler* mpScheduler;
};

uint32_t ClampTo32(uint64_t bytes) { return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes); }

uint64_t Scaled(float factor, uint64_t size, float fraction) { return uint64_t(factor * float(size) * fraction); }

uint32_t EstimatedVram(HandleObjectInfo* info) {
    uint32_t bytes = 0;
    void* object = info->mpObject.load(std::memory_order_acquire);
    if (object == nullptr || info->mpClassDescription == nullptr) return 0;
    PerformMetaOperation(object, info->mpClassDescription, nullptr, eMetaOpGetEstimatedVramUsage,
                         &Meta::MetaOperation_GetEstimatedVramUsage, &bytes);
    return bytes;
}

// Collects the reclaim lists of a full reclaim. Each entry holds a handle count until the reclaim ends.
struct ReclaimLists {
    enum Kind { eAllObjects, eHeapObjects, eVramObjects };

    Kind mKind;
    ObjCacheMgr::UnloadableHandleInfo* mpFirst;
    ObjCacheMgr::UnloadableHandleInfo* mpSecond;
    int mCapacity;
    int mFirstCount = 0;
    int mSecondCount = 0;
};

int ReclaimListVisitor(HandleObjectInfo* info, void* data) {
    ReclaimLists& lists = *static_cast<ReclaimLists*>(data);
    if (!ObjCacheMgr::IsUnloadableNow(info)) return HandleObjectInfoCache::eVisitContinue;
    const bool vram = ObjCacheMgr::IsVramObject(info);
    if (lists.mKind == ReclaimLists::eHeapObjects && vram) return HandleObjectInfoCache::eVisitContinue;
    if (lists.mKind == ReclaimLists::eVramObjects && !vram) return HandleObjectInfoCache::eVisitContinue;

    ObjCacheMgr::UnloadableHandleInfo entry{info, info->mLastUsedFrame.load(std::memory_order_relaxed),
                                            info->mHeapUsageKB * 1024u, 0};
    if (vram && lists.mKind != ReclaimLists::eHeapObjects) {
        uint32_t estimate = EstimatedVram(info);
        if (lists.mKind == ReclaimLists::eAllObjects) entry.mBytes += estimate;
        if (lists.mKind == ReclaimLists::eVramObjects) entry.mVramBytes = estimate;
    }
    const bool fresh = AgeOf(info) < kFreshFrames || (InfoFlags(info) & HandleObjectInfo::eKeepLoaded) != 0;
    if (fresh) {
        lists.mpSecond[lists.mSecondCount++] = entry;
    } else {
        lists.mpFirst[lists.mFirstCount++] = entry;
    }
    info->ModifyHandleCount(1);
    bool full = lists.mFirstCount == lists.mCapacity || lists.mSecondCount == lists.mCapacity;
    return full ? HandleObjectInfoCache::eVisitStop : HandleObjectInfoCache::eVisitContinue;
}

// Full-reclaim order: the most recently used first; equal frames, the smaller first.
bool CompareByUseThenBytes(const ObjCacheMgr::UnloadableHandleInfo& a, const ObjCacheMgr::UnloadableHandleInfo& b) {
    if (a.mLastUsedFrame != b.mLastUsedFrame) return a.mLastUsedFrame > b.mLastUsedFrame;
    return a.mBytes < b.mBytes;
}

bool CompareByUseThenVram(const ObjCacheMgr::UnloadableHandleInfo& a, const ObjCacheMgr::UnloadableHandleInfo& b) {
    if (a.mLastUsedFrame != b.mLastUsedFrame) return a.mLastUsedFrame > b.mLastUsedFrame;
    return a.mVramBytes < b.mVramBytes;
}

void ReleaseReclaimLists(ReclaimLists& lists) {
    for (int i = 0; i < lists.mFirstCount; ++i) lists.mpFirst[i].mpInfo->ModifyHandleCount(-1);
    for (int i = 0; i < lists.mSecondCount; ++i) lists.mpSecond[i].mpInfo->ModifyHandleCount(-1);
    lists.mFirstCount = lists.mSecondCount = 0;
}

struct OldVisit {
    int32_t mMinAge;
    bool mbOlderBatchesOnly;
};

int ReclaimOldVisitor(HandleObjectInfo* info, void* data) {
    const OldVisit& visit = *static_cast<const OldVisit*>(data);
    const bool skipped = (InfoFlags(info) & HandleObjectInfo::eKeepLoaded) != 0 && !IsDialog(info);
    if (!skipped && ObjCacheMgr::IsUnloadableNow(info) && AgeOf(info) >= visit.mMinAge &&
        (!visit.mbOlderBatchesOnly ||
         info->GetPreloadBatch() < HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed))) {
        info->Unload();
    }
    return IsRemovable(info) ? HandleObjectInfoCache::eVisitRemoveContinue : HandleObjectInfoCache::eVisitContinue;
}

// The hooks the handle records call into.
void ManageMemoryHook(unsigned extraPressure) {
    if (ObjCacheMgr::spGlobalObjCache) ObjCacheMgr::spGlobalObjCache->ManageMemory(extraPressure);
}

HandleObjectInfo* AddEmbeddedHook(const Symbol& name, void* object, const MetaClassDescription* type) {
    if (!ObjCacheMgr::spGlobalObjCache) return HandleObjectInfo::DefaultAddEmbeddedCachedObject(name, object, type);
    HandleBase handle = ObjCacheMgr::spGlobalObjCache->AddEmbeddedCachedObject(name, object, type);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info) info->ModifyHandleCount(1);
    return info;
}

void UncacheEmbeddedHook(const Symbol& name) {
    if (ObjCacheMgr::spGlobalObjCache) {
        ObjCacheMgr::spGlobalObjCache->UncacheEmbeddedObject(name);
    } else {
        HandleObjectInfo::DefaultUncacheEmbeddedObject(name);
    }
}

const HandleObjectInfo::CacheManagerHooks kManagerHooks = {&ManageMemoryHook, &AddEmbeddedHook,
                                                           &UncacheEmbeddedHook};

}  // namespace

ObjCacheMgr::ObjCacheMgr(ObjCacheMemoryFigures* figures) {
    mHeapState.mFraction = kHeapFraction;
    mHeapState.mMode = IncrementalManageMemoryState::eAll;
    SetMemoryFigures(figures);
    spGlobalObjCache = this;
    HandleBase::Initialize();
    HandleObjectInfo::SetCacheManagerHooks(&kManagerHooks);
}

ObjCacheMgr::~ObjCacheMgr() {
    HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
    HandleBase::Shutdown();
    HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
    if (HandleObjectInfoCache* cache = Cache()) {
        cache->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->LockAsNotUnloadable(false);
                return int(HandleObjectInfoCache::eVisitContinue);
            },
            nullptr);
    }
    FlushIncrementalManager();
    while (UnloadAllPass(nullptr) > 0) {
    }
    FlushUnused();
    delete mpVramState;
    mpVramState = nullptr;
    HandleObjectInfo::SetCacheManagerHooks(nullptr);
    delete mpSystemFigures;
    if (spGlobalObjCache == this) spGlobalObjCache = nullptr;
}

void ObjCacheMgr::SetMemoryFigures(ObjCacheMemoryFigures* figures) {
    if (figures == nullptr) {
        if (mpSystemFigures == nullptr) mpSystemFigures = new SystemMemoryFigures();
        figures = mpSystemFigures;
    }
    mpFigures = figures;
}

bool ObjCacheMgr::IsUnloadableNow(const HandleObjectInfo* info) {
    constexpr uint32_t kBlocking =
        HandleObjectInfo::eNotUnloadable | HandleObjectInfo::eFlushWhenOnlyCached | HandleObjectInfo::eLoading;
    return (InfoFlags(info) & kBlocking) == 0 && info->mLockCount.load(std::memory_order_acquire) <= 0 &&
           info->mpObject.load(std::memory_order_acquire) != nullptr &&
           info->mLockFrame != HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed);
}

bool ObjCacheMgr::IsVramObject(const HandleObjectInfo* info) {
    const MetaClassDescription* type = info->mpClassDescription;
    return type != nullptr && (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagVideoMemory) != 0;
}

// ---- Memory measures.

uint64_t ObjCacheMgr::GetHeapSize(HeapType) { return mpFigures->GetHeapSize(); }

uint64_t ObjCacheMgr::GetHeapAllocated(HeapType) {
    uint64_t allocated = mpFigures->GetHeapAllocated();
    if (mpFigures->GetVramSize() == 0) allocated += mpFigures->GetVramAllocated();
    return allocated;
}

uint64_t ObjCacheMgr::GetHeapFree(HeapType heap) {
    uint64_t size = GetHeapSize(heap);
    uint64_t allocated = GetHeapAllocated(heap);
    return std::max(size, allocated) - allocated;
}

uint64_t ObjCacheMgr::GetVramSize() { return mpFigures->GetVramSize(); }

uint64_t ObjCacheMgr::GetVramAllocated() { return GetVramSize() != 0 ? mpFigures->GetVramAllocated() : 0; }

uint64_t ObjCacheMgr::GetVramFree() {
    uint64_t size = GetVramSize();
    uint64_t allocated = GetVramAllocated();
    return std::max(size, allocated) - allocated;
}

// ---- Incremental management.

void ObjCacheMgr::IncrementalManageMemory() {
    mPreloadTimer.Advance(Metrics::mFrameTime * Metrics::mScale);
    if (mpVramState == nullptr) {
        if (GetVramSize() != 0) {
            mpVramState = new IncrementalManageMemoryState();
            mpVramState->mFraction = kHeapFraction;
            mpVramState->mMode = IncrementalManageMemoryState::eVramOnly;
            mHeapState.mMode = IncrementalManageMemoryState::eHeapOnly;
            mHeapState.mFraction = kHeapFraction;
        } else {
            mHeapState.mMode = IncrementalManageMemoryState::eAll;
            mHeapState.mFraction = kSingleStateFraction;
        }
    }
    _IncrementalManageMemory(mHeapState);
    if (mpVramState) _IncrementalManageMemory(*mpVramState);
}

int ObjCacheMgr::_IncrementalManageMemory(IncrementalManageMemoryState& state) {
    ObjCacheCandidateRing& ring = state.mCandidates;

    // Trim the newest entries of a list that has grown too long.
    if (ring.Size() >= kTrimAt) {
        // The sorts may have moved any record to the tail; the releases are atomic and would meet their
        // misses one at a time, so ask for all the records first.
        for (int32_t i = 0; i < kTrimCount; ++i) __builtin_prefetch(ring.At(ring.Size() - 1 - i).mpInfo, 1);
        for (int32_t i = 0; i < kTrimCount; ++i) {
            ObjCacheCandidate entry = ring.PopBack();
            if (entry.mpInfo) ReleaseCandidate(entry);
        }
    }

    // Collect: walk on through the cache.
    HandleObjectInfoCache* cache = Cache();
    if (ring.Size() < kTrimAt && cache != nullptr) {
        state.mVisitBudget = kVisitsPerStep;
        IncrementalVisit visit{&state, HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed)};
        if (cache->VisitSomeCachedObjects(&state.mWalk, &IncrementalVisitor, &visit)) {
            state.mWalk = HandleObjectInfoCache::VisitSomeState();
        }
    }

    // Two partial sorts: one stripe of every 16th entry, one window of 64 entries.
    // The keys come from the entries' copies: sorting reads no record.
    KeyContext context{Metrics::mTotalTime,
                       uint32_t(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed))};
    const int32_t phase = state.mStripePhase % kStripes;
    const int32_t n = ring.Size();
    const int32_t end = n - ((n - phase) % kStripes);
    if (phase < end && end < n) ObjCacheSortCandidates(ring, phase, end, kStripes, &CandidateKey, &context);
    state.mStripePhase = (phase + 1) % kStripes;

    const int32_t from = std::min(state.mWindowStart, n);
    const int32_t to = std::min(state.mWindowStart + kWindowSize, n);
    if (from < to) {
        ObjCacheSortCandidates(ring, from, to, 1, &CandidateKey, &context);
        state.mWindowStart += kWindowAdvance;
    } else {
        state.mWindowStart = 0;
    }

    bool needed = false;
    if (state.mMode == IncrementalManageMemoryState::eHeapOnly || state.mMode == IncrementalManageMemoryState::eAll) {
        needed = GetHeapFree() < uint64_t(float(GetHeapSize()) * state.mFraction);
    } else if (state.mMode == IncrementalManageMemoryState::eVramOnly) {
        needed = GetVramFree() < uint64_t(float(GetVramSize()) * state.mFraction);
    }

    int unloaded = 0;
    for (int32_t examined = 0; examined < kMaxExamined && unloaded < kMaxUnloadsPerStep && !ring.IsEmpty();
         ++examined) {
        // The head is acted upon: it is read afresh, and its entry's copy renewed when it stays, so the
        // next sorts place it by what it is now.
        HandleObjectInfo* head = ring.Front();
        const bool passed = PreloadHasPassed(head);
        if (needed ? (AgeOf(head) <= kRecentFrames && !passed) : !passed) {
            ReadCandidate(ring.At(0));
            break;
        }
        ObjCacheCandidate entry = ring.PopFront();
        if (StillUnloadable(head, state) && head->Unload()) ++unloaded;
        ReleaseCandidate(entry);
        state.mStripePhase = state.mStripePhase < 1 ? ObjCacheCandidateRing::kCapacity - 1 : state.mStripePhase - 1;
        if (state.mWindowStart != 0) --state.mWindowStart;
    }
    return unloaded;
}

void ObjCacheMgr::FlushIncrementalManager() {
    _FlushIncrementalManager(mHeapState);
    if (mpVramState) _FlushIncrementalManager(*mpVramState);
}

void ObjCacheMgr::_FlushIncrementalManager(IncrementalManageMemoryState& state) {
    while (!state.mCandidates.IsEmpty()) {
        ObjCacheCandidate entry = state.mCandidates.PopFront();
        ReleaseCandidate(entry);
    }
    state.mCandidates.Clear();
}

// ---- The threshold check.

void ObjCacheMgr::UpdateCache() {
    for (int warnings = mpFigures->PollLowMemoryWarnings(); warnings > 0; --warnings) Metrics::LowMemoryWarning();
    ManageMemory(0);
}

void ObjCacheMgr::ManageMemory(unsigned extraPressure) {
    if (mManageDepth > 0) return;
    struct Depth {
        int32_t& mDepth;
        explicit Depth(int32_t& depth) : mDepth(depth) { ++mDepth; }
        ~Depth() { --mDepth; }
    } depth(mManageDepth);

    const int warnings = Metrics::GetLowMemoryWarningsThisFrame();
    const int pressure = Metrics::GetMemoryPressure() + int(extraPressure);
    const float factor = float(pressure + 1);
    const uint64_t heapSize = GetHeapSize();
    const uint64_t vramSize = GetVramSize();

    uint64_t heapLow = Scaled(factor, heapSize, 0.1f);
    uint64_t heapHigh = Scaled(factor, heapSize, 0.2f);
    uint64_t vramLow = Scaled(factor, vramSize, 0.1f);
    uint64_t vramHigh = Scaled(factor, vramSize, 0.3f);

    if (warnings > 0 && Metrics::mFrameNum != mLastWarningFrame) {
        heapLow = std::max(GetHeapFree() + Scaled(1.0f, heapSize, 0.1f), heapLow);
        heapHigh = std::max(heapLow, heapHigh);
        if (vramSize != 0) {
            vramLow = std::max(GetVramFree() + Scaled(1.0f, vramSize, 0.1f), vramLow);
            vramHigh = std::max(vramLow, vramHigh);
        }
        mLastWarningFrame = Metrics::mFrameNum;
    }

    const uint64_t now = TimeStamp::GetCycles();
    if (mManageHeapTimer == 0) mManageHeapTimer = now;
    if (mManageVramTimer == 0) mManageVramTimer = now;
    const uint64_t interval = uint64_t(kReclaimIntervalSeconds * double(TimeStamp::CyclesPerSecond()));
    const bool heapActive = extraPressure > 0 || warnings > 0 || now - mManageHeapTimer > interval;
    const bool vramActive = extraPressure > 0 || warnings > 0 || now - mManageVramTimer > interval;
    const bool aggressive = warnings > 1 && pressure > 10;

    if (heapActive && GetHeapFree() < heapLow) {
        EmergencyIncrementalReclaim(kEmergencyFraction, heapHigh);
        if (GetHeapFree() < heapLow) {
            CollectScriptGarbage();
            Console_Printf("Received %d low memory warnings this frame, current memory pressure is %d\n", warnings,
                           pressure);
            if (GetHeapFree() < heapHigh) {
                for (int attempt = 0; attempt < kReclaimAttempts; ++attempt) {
                    const uint64_t allocated = GetHeapAllocated();
                    const uint64_t amount = std::min(allocated, heapHigh);
                    if (amount == 0) break;
                    if (ReclaimMemory(amount, HeapType(-1), nullptr, aggressive)) break;
                    if (GetHeapAllocated() == allocated || GetHeapFree() >= heapHigh) break;
                }
            }
            mManageHeapTimer = TimeStamp::GetCycles();
        }
    }

    if (vramSize != 0) {
        if (vramActive && GetVramFree() < vramLow && mpVramState != nullptr) {
            EmergencyIncrementalVramReclaim(kEmergencyFraction, vramHigh);
        }
        if (vramActive && GetVramFree() < vramLow) {
            if (GetVramFree() < vramHigh) {
                for (int attempt = 0; attempt < kReclaimAttempts; ++attempt) {
                    if (GetVramSize() == 0) break;
                    const uint64_t allocated = GetVramAllocated();
                    const uint64_t amount = std::min(allocated, vramHigh);
                    if (amount == 0) break;
                    if (ReclaimVram(amount, aggressive)) break;
                    if (GetVramAllocated() == allocated || GetVramFree() >= vramHigh) break;
                }
            }
            mManageVramTimer = TimeStamp::GetCycles();
        }
    }
}

// ---- Emergency passes.

void ObjCacheMgr::RunEmergencySteps(IncrementalManageMemoryState& state, float fraction, uint64_t wantedFree,
                                    bool vram) {
    auto freeNow = [&] { return vram ? GetVramFree() : GetHeapFree(); };
    const uint64_t start = TimeStamp::GetCycles();
    const uint64_t limit = uint64_t(kEmergencySeconds * double(TimeStamp::CyclesPerSecond()));
    // Beyond the time cap, the pass also ends once the steps have walked the whole cache (and let the list
    // fill and trim) without unloading anything: more steps could not free more.
    const int fruitlessLimit = (Cache() ? Cache()->GetNumObjects() : 0) / kVisitsPerStep + 2 * kTrimAt / kTrimCount;

    const float savedFraction = state.mFraction;
    state.mFraction = fraction;
    state.mbEmergency = true;
    uint64_t free = freeNow();
    int steps = 0;
    int fruitless = 0;
    while (free < wantedFree && TimeStamp::GetCycles() - start < limit) {
        fruitless = _IncrementalManageMemory(state) > 0 ? 0 : fruitless + 1;
        if (fruitless > fruitlessLimit) break;
        if (++steps % 10 == 0) free = freeNow();
    }
    state.mFraction = savedFraction;
    state.mbEmergency = false;
}

bool ObjCacheMgr::EmergencyIncrementalReclaim(float fraction, uint64_t wantedFree) {
    if (!Thread::IsMainThread()) return false;
    CollectScriptGarbage();
    if (GetHeapFree() < wantedFree) {
        PauseProcessingJobs pause;
        if (spMoviePlayersManageMemory != nullptr) spMoviePlayersManageMemory();
        GPool::ManageMemory();
        DataStreamFactory::ReclaimMemory(ClampTo32(wantedFree));
    }
    RunEmergencySteps(mHeapState, fraction, wantedFree, false);
    return GetHeapFree() > wantedFree;
}

bool ObjCacheMgr::EmergencyIncrementalVramReclaim(float fraction, uint64_t wantedFree) {
    if (!Thread::IsMainThread() || mpVramState == nullptr) return false;
    RunEmergencySteps(*mpVramState, fraction, wantedFree, true);
    return GetVramFree() > wantedFree;
}

bool ObjCacheMgr::EmergencyReclaimMemory(uint64_t bytes) {
    if (!Thread::IsMainThread()) return false;
    const uint64_t allocated = GetHeapAllocated();
    if (!EmergencyIncrementalReclaim(kEmergencyFraction, allocated > bytes ? allocated - bytes : 0)) {
        ReclaimMemory(bytes, HeapType(-1), nullptr, true);
    }
    return true;
}

// ---- Full reclaims.

void ObjCacheMgr::UnloadList(UnloadableHandleInfo* list, int count, bool vram, uint64_t goal) {
    for (int i = 0; i < count; ++i) {
        list[i].mpInfo->Unload();
        if (vram) {
            if (GetVramSize() == 0 || GetVramAllocated() <= goal) break;
        } else if (GetHeapAllocated() <= goal) {
            break;
        }
    }
}

bool ObjCacheMgr::ReclaimMemory(uint64_t bytes, HeapType heap, const MetaClassDescription*, bool aggressive) {
    PauseProcessingJobs pause;
    if (spDestroyPendingRenderResources != nullptr) spDestroyPendingRenderResources();
    const uint64_t before = GetHeapAllocated(heap);
    if (spMoviePlayersManageMemory != nullptr) spMoviePlayersManageMemory();
    if (GetVramSize() == 0 && spRenderGeometryReclaimMemory != nullptr)
        spRenderGeometryReclaimMemory(int(ClampTo32(bytes)));
    GPool::ManageMemory();
    DataStreamFactory::ReclaimMemory(ClampTo32(bytes));

    bytes = std::min(bytes, GetHeapAllocated(heap));
    const bool reachedAtOnce = before < bytes;
    // A goal already reached still unloads the first entry, as every reclaim does.
    const uint64_t goal = reachedAtOnce ? UINT64_MAX : before - bytes;

    HandleObjectInfoCache* cache = Cache();
    const int capacity = cache ? cache->GetNumObjects() : 0;
    if (capacity > 0) {
        TempBuffer buffer;
        auto* entries = static_cast<UnloadableHandleInfo*>(
            buffer.Allocate(int(2 * size_t(capacity) * sizeof(UnloadableHandleInfo)), alignof(UnloadableHandleInfo)));
        if (entries != nullptr) {
            ReclaimLists lists{GetVramSize() == 0 ? ReclaimLists::eAllObjects : ReclaimLists::eHeapObjects, entries,
                               entries + capacity, capacity};
            cache->VisitCachedObjects(&ReclaimListVisitor, &lists);
            std::sort(lists.mpFirst, lists.mpFirst + lists.mFirstCount, &CompareByUseThenBytes);
            UnloadList(lists.mpFirst, lists.mFirstCount, false, goal);
            if (aggressive && GetHeapAllocated(heap) > goal) {
                std::sort(lists.mpSecond, lists.mpSecond + lists.mSecondCount, &CompareByUseThenBytes);
                UnloadList(lists.mpSecond, lists.mSecondCount, false, goal);
            }
            ReleaseReclaimLists(lists);
        }
    }
    FlushUnused();
    return reachedAtOnce || GetHeapAllocated(heap) < goal;
}

bool ObjCacheMgr::ReclaimVram(uint64_t bytes, bool aggressive) {
    if (spDestroyPendingRenderResources != nullptr) spDestroyPendingRenderResources();
    if (spRenderGeometryReclaimMemory != nullptr) spRenderGeometryReclaimMemory(int(ClampTo32(bytes)));
    const uint64_t allocated = GetVramAllocated();
    const uint64_t goal = std::max(allocated, bytes) - bytes;
    HandleObjectInfoCache* cache = Cache();
    const int capacity = cache ? cache->GetNumObjects() : 0;
    if (capacity > 0) {
        TempBuffer buffer;
        auto* entries = static_cast<UnloadableHandleInfo*>(
            buffer.Allocate(int(2 * size_t(capacity) * sizeof(UnloadableHandleInfo)), alignof(UnloadableHandleInfo)));
        if (entries != nullptr) {
            ReclaimLists lists{ReclaimLists::eVramObjects, entries, entries + capacity, capacity};
            cache->VisitCachedObjects(&ReclaimListVisitor, &lists);
            std::sort(lists.mpFirst, lists.mpFirst + lists.mFirstCount, &CompareByUseThenVram);
            UnloadList(lists.mpFirst, lists.mFirstCount, true, goal);
            if (aggressive && GetVramSize() != 0 && GetVramAllocated() > goal) {
                std::sort(lists.mpSecond, lists.mpSecond + lists.mSecondCount, &CompareByUseThenVram);
                UnloadList(lists.mpSecond, lists.mSecondCount, true, goal);
            }
            ReleaseReclaimLists(lists);
        }
    }
    return GetVramAllocated() < goal;
}

bool ObjCacheMgr::FlushToTarget(uint64_t allocatedTarget, HeapType heap, const MetaClassDescription*,
                                bool aggressive) {
    const uint64_t allocated = GetHeapAllocated(heap);
    if (allocated > allocatedTarget) return ReclaimMemory(allocated - allocatedTarget, heap, nullptr, aggressive);
    return true;
}

bool ObjCacheMgr::FlushVramToTarget(uint64_t allocatedTarget, bool aggressive) {
    if (GetVramSize() == 0) return true;
    const uint64_t allocated = GetVramAllocated();
    if (allocated > allocatedTarget) return ReclaimVram(allocated - allocatedTarget, aggressive);
    return true;
}

void ObjCacheMgr::ReclaimOld(int minAgeFrames, bool olderBatchesOnly) {
    CollectScriptGarbage();
    {
        PauseProcessingJobs pause;
        GPool::ManageMemory();
    }
    if (HandleObjectInfoCache* cache = Cache()) {
        OldVisit visit{minAgeFrames, olderBatchesOnly};
        cache->VisitCachedObjects(&ReclaimOldVisitor, &visit);
    }
}
