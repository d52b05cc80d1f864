#pragma once
// The effect cache's records and internal operations: shared by the cache, its package loader, its jobs and
// the tests. Everything here is allocated from the cache's heap and never freed one by one.
#include <atomic>
#include <cstdint>
#include <vector>

#include "containers/IntrusiveList.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Ptr.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobOwnerBase.h"
#include "render/GFXPlatform.h"
#include "render/ZqEffectCache.h"

class DataStream;
class String;
class ZqEffectParameterGroupStack;

// Program statuses; each of 0-6 has a list. Programs being evicted are busy: outside every list, neither
// looked up, submitted nor resubmitted until they are back (not built).
enum ZqEffectCacheProgramStatus : int32_t {
    eProgramStatus_None = -1,  // being set up, in no list
    eProgramStatus_Failed = 1,
    eProgramStatus_Evicting = 2,  // busy, in no list
    eProgramStatus_Building = 4,
    eProgramStatus_NotBuilt = 5,
    eProgramStatus_Built = 6,
    eProgramStatus_Count = 7,
};

struct ZqEffectCacheProgramKey {
    ZqEffectCacheProgram* mpProgram;
    uint32_t mKey;  // dynamic features, bit j for feature 31 + j
};

struct ZqEffectCacheBucketKey {
    uint64_t mKey;  // CRC-64 of a program name
    ZqEffectCacheBucket* mpBucket;
};

struct ZqEffectCacheBucket {
    ZqEffectCacheBucket* mpPrev = nullptr;
    ZqEffectCacheBucket* mpNext = nullptr;
    ZqEffectType mEffectType = eEffectType_None;
    ZqEffectStaticFeatures mStaticFeatures;  // always valid for type and quality
    ZqEffectQuality mQuality = eEffectQuality_None;
    uint64_t mMaterialCrc = 0;
    std::vector<ZqEffectCacheProgramKey> mProgramKeys;  // sorted by key after loading
    // mProgramKeys as an open-addressed table for the per-frame lookups (a slot with no program is free; at
    // most half of them are used; the first entry of a key that occurs twice), built again whenever the keys
    // change. Its program pointers are never null.
    std::vector<ZqEffectCacheProgramKey> mKeySlots;
};

struct ZqEffectCacheShader {
    ZqEffectCacheShader* mpPrev = nullptr;
    ZqEffectCacheShader* mpNext = nullptr;
    GFXPlatformShader* mpShader = nullptr;
    ZqEffectParameterTypes mParameters;
    uint32_t mShaderKind = 0;  // 0 vertex, 1 pixel
    uint32_t mCodeOffset = 0;
    uint32_t mCodeSize = 0;
    std::atomic<int32_t> mUserCount{0};  // built passes using the shader
    JobHandleBase mJob;                  // the pending creation job, or empty
};

struct ZqEffectCachePass {
    GFXPlatformProgram* mpProgram = nullptr;
    ZqEffectCacheShader* mpShaders[2] = {nullptr, nullptr};
    ZqEffectParameterTypes mParameters;
    ZqRenderStateBlock mRenderStateValues{ZqRenderStateBlock::kEmpty};
    ZqRenderStateBlock mRenderStateMask{ZqRenderStateBlock::kEmpty};
};

struct ZqEffectCacheSamplerState {
    uint32_t mSlot = 0;  // sampler parameter type - 16; larger values are ignored when drawing
    ZqSamplerStateBlock mValues{ZqSamplerStateBlock::kEmpty};
    ZqSamplerStateBlock mMask{ZqSamplerStateBlock::kEmpty};
};

struct ZqEffectCacheProgram : JobOwner<ZqEffectCacheProgram> {
    // Creation attempts that failed in a row; at kMaxFailures the program is given up (status 1 for good).
    static constexpr int32_t kMaxFailures = 3;

    ZqEffectCacheProgram* mpPrev = nullptr;
    ZqEffectCacheProgram* mpNext = nullptr;
    Ptr<DataStream> mpPackageStream;
    ZqEffectCacheBucket* mpBucket = nullptr;
    ZqEffectDynamicFeatures mDynamicFeatures;
    ZqEffectParameterTypes mParameters;
    ZqEffectCachePass* mpPasses = nullptr;
    ZqEffectCacheSamplerState* mpSamplerStates = nullptr;
    int32_t mStatus = eProgramStatus_None;
    std::atomic<uint32_t> mLastUsedFrame{0};
    uint32_t mPassCount = 0;
    uint32_t mSamplerCount = 0;
    int32_t mFailures = 0;
};

struct ZqEffectCacheVertexState {
    GFXPlatformProgramInfo mProgramInfo;
    const ZqMeshVertexState* mpMeshState = nullptr;
    GFXPlatformVertexState* mpState = nullptr;
    uint32_t mLastUsedFrame = 0;
    uint32_t mKey = 0;
};

template <class T>
using ZqEffectCacheList = IntrusiveList<T>;

struct ZqEffectCacheContext {
    static constexpr int kHeapPageSize = 0x40000;
    static constexpr int kSpinCount = 4000;

    ZqEffectCacheContext();
    ~ZqEffectCacheContext();

    LinearHeap mHeap{kHeapPageSize};
    std::vector<ZqEffectCacheVertexState> mVertexStates;  // sorted by key, render thread only
    std::vector<ZqEffectCacheBucketKey> mBucketKeys;      // sorted by key (unsigned)
    ZqEffectCacheList<ZqEffectCacheBucket> mBuckets;
    ZqEffectCacheList<ZqEffectCacheProgram> mPrograms[eProgramStatus_Count];
    ZqEffectCacheList<ZqEffectCacheShader> mShaders;
    uint32_t mVertexStateCursor = 0;
    CriticalSection mHeapLock;
    CriticalSection mBucketLock;
    CriticalSection mProgramLock;
};

// The stored records of a package, as read and checked from its decoded content.
struct ZqEffectPackageShaderRecord {
    uint32_t mKind = 0;
    uint32_t mParameters[3] = {};
    uint32_t mCodeOffset = 0;
    uint32_t mCodeSize = 0;
    bool mbValid = true;  // code inside the content
};
struct ZqEffectPackagePassRecord {
    ZqRenderStateBlock mValues{ZqRenderStateBlock::kEmpty};
    ZqRenderStateBlock mMask{ZqRenderStateBlock::kEmpty};
    int32_t mShaders[2] = {-1, -1};
};
struct ZqEffectPackageProgramRecord {
    ZqEffectType mEffectType = eEffectType_None;
    ZqEffectFeatures mFeatures;
    uint64_t mMaterialCrc = 0;
    ZqEffectQuality mQuality = eEffectQuality_High;
    std::vector<ZqEffectCacheSamplerState> mSamplers;
    std::vector<ZqEffectPackagePassRecord> mPasses;
};
struct ZqEffectPackageContents {
    std::vector<ZqEffectPackageShaderRecord> mShaders;
    std::vector<ZqEffectPackageProgramRecord> mPrograms;  // the accepted ones, in file order
};

class ZqEffectCacheInternal {
public:
    static constexpr uint32_t kPackageMagic = 0x844FF3C8u;
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr uint32_t kShaderRecordSize = 24;
    static constexpr uint32_t kProgramHeadSize = 32;
    static constexpr uint32_t kSamplerEntrySize = 12;
    static constexpr uint32_t kPassSize = 32;
    static constexpr uint32_t kEvictAfterFrames = 600;
    static constexpr uint32_t kEvictProgramsPerFrame = 50;
    static constexpr size_t kVertexStateEvictThreshold = 512;
    static constexpr uint32_t kVertexStateStepsPerFrame = 32;
    static constexpr uint32_t kVertexStateIdleFrames = 120;
    static constexpr int kMaxWaitHandles = 16;

    static ZqEffectCacheContext* GetContext();
    static void SetResourcesInitialized(bool initialized);

    static void* AllocateHeap(ZqEffectCacheContext& context, uint32_t size, uint32_t alignment);
    static bool AllocateProgramMemory(ZqEffectCacheContext& context, ZqEffectCacheProgram& program);
    static uint64_t GetBucketKey(ZqEffectType type, const ZqEffectStaticFeatures& features, ZqEffectQuality quality,
                                 uint64_t materialCrc);
    // The same key computed afresh (GetBucketKey answers recent keys from a per-thread memo).
    static uint64_t ComputeBucketKey(ZqEffectType type, const ZqEffectStaticFeatures& features,
                                     ZqEffectQuality quality, uint64_t materialCrc);
    static ZqEffectCacheBucket* GetBucket(ZqEffectCacheContext& context, ZqEffectType type,
                                          const ZqEffectCacheParams& params, bool create);
    static uint32_t GetProgramKey(const ZqEffectDynamicFeatures& features) { return features.mWords[0]; }
    static ZqEffectCacheProgram* FindProgram(ZqEffectCacheContext& context, ZqEffectCacheBucket& bucket,
                                             uint32_t key);
    static ZqEffectCacheProgram* GetProgram(ZqEffectCacheContext& context, const ZqEffectCacheRef& ref,
                                            const ZqEffectDynamicFeatures& features, bool create);
    // GetProgram's work under the program lock: the lookup with its reduction, and a built program moved to
    // the tail of the use order.
    static ZqEffectCacheProgram* FindAndMoveProgram(ZqEffectCacheContext& context, ZqEffectCacheBucket& bucket,
                                                    const ZqEffectDynamicFeatures& features);
    // Called by GetProgram with its answer once its own hold of the program lock is over (tests let another
    // thread run there); null: nothing.
    static inline void (*spAfterGetProgram)(ZqEffectCacheProgram* program) = nullptr;
    // Sorts the bucket's program keys and builds their table again.
    static void SortProgramKeys(ZqEffectCacheContext& context, ZqEffectCacheBucket& bucket);
    static void SetProgramStatus(ZqEffectCacheContext& context, ZqEffectCacheProgram& program, int32_t status);
    static bool SubmitCreationJob(ZqEffectCacheContext& context, ZqEffectCacheProgram& program);
    // One handle for every job of `handles`, combined in chunks of kMaxWaitHandles.
    static JobHandleBase CombineWaits(const JobHandleBase* handles, size_t count);
    static GFXPlatformVertexState* GetGFXVertexState(ZqEffectCacheContext& context, const ZqMeshVertexState& state,
                                                     GFXPlatformProgram* program, unsigned frame);

    // Reads and checks the tables of a package's decoded content. False when the package is refused; a
    // refused record is left out. Each refusal writes one console line naming the package and the field
    // (and, when `error` is given, the last one lands there).
    static bool ReadPackageContents(const Ptr<DataStream>& content, const char* packageName,
                                    ZqEffectPackageContents& contents, String* error = nullptr);
    // Reads one package (a container stream) into the cache; false when nothing was loaded.
    static bool LoadPackage(ZqEffectCacheContext& context, const Ptr<DataStream>& stream,
                            const char* packageName = "");

    // One draw of a program's pass, as Draw does for a render instance.
    struct DrawCall {
        const ZqEffectParameterGroupStack* mpParameters = nullptr;
        ZqRenderStateBlock mRenderState;
        const ZqMeshVertexState* mpVertexState = nullptr;
        ZqEffectCacheVariantRef mVariant;
        uint32_t mPass = 0;
        uint32_t mStartIndex = 0;
        uint32_t mPrimitiveCount = 0;
        uint32_t mInstanceCount = 0;
        GFXPlatformPrimitiveType mPrimitiveType = eGFXPlatformPrimitive_None;
        uint32_t mMinIndex = 0;
        uint32_t mMaxIndex = 0;
    };
    static bool DrawPass(const DrawCall& call, const ZqEffectDrawParams& params);

    // The frame update list's hook for a waited program whose job failed: submits it again (true) unless
    // it was given up or is busy.
    static bool ProgramResubmitFailedJob(JobOwnerBase* owner, void* context);
};
