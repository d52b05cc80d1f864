#pragma once

#include <cstdint>
#include <new>

#include "foundation/math/Color.h"
#include "foundation/memory/Poison.h"
#include "jobs/JobHandleBase.h"
#include "render/ZqEffectParameterType.h"

class LinearHeap;
class JobOwnerBase;
class ZqEffectParameterBuffer;
class ZqMeshBuffer;
class ZqMeshVertexState;
class ZqTexture;

// What BeginFrame reports on failure: the heap and video-memory allocation sizes that failed on the
// calling thread (both 0 on success). The render thread sums them to decide how much to reclaim.
struct RenderUpdateListResult {
    uint32_t mFailedHeapAllocationSize = 0;
    uint32_t mFailedVramAllocationSize = 0;
};

enum RenderFrameWaitMode : int32_t {
    eRenderFrameWait_Poll = 0,   // answer "not ready" as soon as a job or texture is still busy
    eRenderFrameWait_Block = 1,  // wait for everything
};

enum TextureStreamingPriority : int32_t {
    eTextureStreaming_Requested = 0,  // request a mip level
    eTextureStreaming_Required = 1,   // used this frame, a mip level required
    eTextureStreaming_Full = 2,       // used this frame, the full texture required
};

// A parameter update as the list queues it. Records are laid end to end, each followed by its staging
// bytes rounded up to 16, so a run of records is walked by position: `GetNext` is the record after this
// one's bytes. The parameter service is handed runs of such records; every record of a run has a buffer
// and its bytes inline (updates without a buffer or with a block above the list's threshold are not part
// of a run).
struct RenderParameterUpdate {
    ZqEffectParameterBuffer* mpBuffer;
    uint32_t mSize;
    uint32_t mOffset;

    const void* GetData() const { return this + 1; }
    const RenderParameterUpdate* GetNext() const { return this + 1 + ((uint64_t(mSize) + 15) >> 4); }

    // Calls `f(record)` for the records of [first, end) in order until it answers false; answers the record
    // it stopped at, `end` when every call succeeded. Records of one size, the usual case, are stepped over
    // by a stride kept in a register: the next address does not wait for the load of this record's size.
    template <class F>
    static const RenderParameterUpdate* Walk(const RenderParameterUpdate* first,
                                             const RenderParameterUpdate* end, F&& f) {
        const RenderParameterUpdate* r = first;
        while (r < end) {
            const uint32_t size = r->mSize;
            const uint64_t stride = 1 + ((uint64_t(size) + 15) >> 4);
            do {
                if (!f(*r)) return r;
                r += stride;
            } while (r < end && r->mSize == size);
        }
        return r;
    }
};

// The objects whose owners land later (textures, parameter buffers, mesh buffers and vertex states) are
// reached through these plain functions, one group per kind. Each owner installs its group when it
// starts; tests install recording doubles. The defaults describe a renderer that has none of these
// objects: nothing streams, every upload succeeds without doing anything, buffers hold 0 elements.
struct RenderFrameUpdateServices {
    // Textures.
    bool (*mpTextureIsStreaming)(ZqTexture* texture);
    bool (*mpTextureIsEmpty)(ZqTexture* texture);
    void (*mpTextureSetUsedOnFrame)(ZqTexture* texture, uint32_t frame);
    void (*mpTextureUseForRenderingThisFrame)(ZqTexture* texture);
    bool (*mpTextureSetRequireFullTexture)(ZqTexture* texture);
    bool (*mpTextureSetRequiredMipLevel)(ZqTexture* texture, float level);
    bool (*mpTextureSetRequestedMipLevel)(ZqTexture* texture, float level);
    bool (*mpTextureIsValidImmediate)(ZqTexture* texture);
    bool (*mpTextureIsAsyncLoading)(ZqTexture* texture);
    void (*mpTextureFinishAsyncLoading)(ZqTexture* texture);
    void (*mpTextureResumeAsyncLoading)(ZqTexture* texture);
    void (*mpTextureCreateHorizontalGradient)(ZqTexture* texture, const Color& first, const Color& second,
                                              int width);
    void (*mpAdvanceRenderFrame)();
    // Parameter buffers.
    void (*mpParameterBufferSetUsedOnFrame)(ZqEffectParameterBuffer* buffer, uint32_t frame);
    bool (*mpUpdateParameterGFXBuffer)(ZqEffectParameterBuffer& buffer, const void* data, uint32_t size,
                                       uint32_t offset);
    // A run of consecutive updates (see RenderParameterUpdate), uploaded in order; answers the record that
    // failed (which stays queued with all after it) or `end`. The default walks the run through
    // mpUpdateParameterGFXBuffer, which also takes each update kept out of runs.
    const RenderParameterUpdate* (*mpUpdateParameterGFXBuffers)(const RenderParameterUpdate* first,
                                                                const RenderParameterUpdate* end);
    // Mesh buffers and vertex states.
    void (*mpMeshBufferSetUsedOnFrame)(ZqMeshBuffer* buffer, uint32_t frame);
    uint32_t (*mpMeshBufferGetCount)(ZqMeshBuffer* buffer);
    void (*mpMeshBufferSetCount)(ZqMeshBuffer* buffer, uint32_t count);
    uint32_t (*mpMeshBufferGetStride)(ZqMeshBuffer* buffer);
    int32_t (*mpMeshBufferGetUsage)(ZqMeshBuffer* buffer);
    bool (*mpMeshBufferHasPlatformBuffer)(ZqMeshBuffer* buffer);
    bool (*mpUpdateMeshGFXBuffer)(ZqMeshBuffer& buffer, uint32_t count, const void* data);
    void (*mpVertexStateSetUsedOnFrame)(ZqMeshVertexState* state, uint32_t frame);
    // Drops the vertex-array objects that reference the state's old buffers.
    void (*mpClearGFXVertexState)(ZqMeshVertexState* state);
    // The block-mode wait gives up when this answers true (the engine is shutting down).
    bool (*mpIsShuttingDown)();

    static RenderFrameUpdateServices sServices;
    static const RenderFrameUpdateServices kDefaults;
};

// The channel through which the thread that builds a render frame hands uploads, texture streaming and
// waits to the thread holding the context. Producers append entries and receive staging memory to fill;
// the render thread applies everything in BeginFrame and finishes streaming in EndFrame. The list and its
// entries live on the frame's heap; staging blocks larger than half a heap page come from the async heap
// and are freed one by one as they are uploaded. No lock: producers run on one thread, the consumer on
// the render thread after the frame was handed over.
//
// Entries and small staging blocks are bumped out of runs that the list takes from the frame heap a
// few kilobytes at a time, so that a request costs a few stores rather than a call into the heap.
// Like every entry, a run belongs to the heap context that was current when the list took it.
class RenderFrameUpdateList {
public:
    struct BufferData {
        void* mpData = nullptr;
        bool mbAsync = false;
    };

    struct Node {
        Node* mpPrev = nullptr;
        Node* mpNext = nullptr;
    };
    struct List {
        int32_t mCount = 0;
        Node* mpFirst = nullptr;
        Node* mpLast = nullptr;
    };

    // Parameter updates are most of a frame's entries, so they are queued apart: records laid end to end in
    // chunks of their own, in the order staged. A record is followed by its staging bytes (a block of at
    // most the threshold, rounded up to 16) or, for a larger block, by that block's BufferData. The
    // queue's order, head and tail are the chunks' order and the record positions; no record is linked.
    // A chunk without irregular records (no buffer, or a block above the threshold) goes to the parameter
    // service as one run.
    using ParameterUpdate = RenderParameterUpdate;
    struct alignas(16) ParameterChunk {
        ParameterChunk* mpNext;
        char* mpEnd;  // the end of its records once a later chunk was started
        bool mbIrregular;
        char* Records() { return reinterpret_cast<char*>(this + 1); }
    };
    struct MeshUpdate : Node {
        ZqMeshBuffer* mpBuffer;
        ZqMeshVertexState* mpResetState;
        BufferData mData;
        uint32_t mCount;
    };
    struct TextureStreaming : Node {
        ZqTexture* mpTexture;
        TextureStreamingPriority mPriority;
        float mMipLevel;
    };
    struct ToonTexture : Node {
        ZqTexture* mpTexture;
        Color mFirst;
        Color mSecond;
        int32_t mWidth;
    };
    struct JobHandleWait : Node {
        JobHandleBase mHandle;
        bool mbWait;
    };
    using ResubmitCallback = bool (*)(JobOwnerBase* owner, void* data);
    struct JobOwnerWait : Node {
        JobOwnerBase* mpOwner;
        ResubmitCallback mpResubmit;
        void* mpData;
    };
    struct Callback : Node {
        bool (*mpFunction)(void*);
        void* mpData;
    };

    static constexpr int kStatTypeCount = 16;

    RenderFrameUpdateList(LinearHeap& heap, unsigned frameIndex);
    ~RenderFrameUpdateList();
    RenderFrameUpdateList(const RenderFrameUpdateList&) = delete;
    RenderFrameUpdateList& operator=(const RenderFrameUpdateList&) = delete;

    // Producer side.
    // A block that fits the current parameter chunk with its record is staged inline (the common case: the
    // record, the cursor and the byte count; a stamp when the buffer differs from the last one); everything
    // else takes _UpdateParameterBuffer. The space left in a chunk is always below the threshold, so the
    // one capacity check also sends every block above it there.
    void* UpdateParameterBuffer(ZqEffectParameterBuffer* buffer, unsigned offset, unsigned size,
                                ZqEffectParameterType type) {
        char* const start = mpParameterCursor;
        const uint64_t bytes = sizeof(ParameterUpdate) + ((uint64_t(size) + 15) & ~uint64_t(15));
        if (bytes > uintptr_t(mpParameterLimit) - uintptr_t(start)) [[unlikely]]
            return _UpdateParameterBuffer(buffer, offset, size, type);
        mpParameterCursor = start + bytes;
        UnpoisonMemory(start, size_t(bytes));
        auto* record = reinterpret_cast<ParameterUpdate*>(start);
        *record = ParameterUpdate{buffer, size, offset};
        if (buffer != mpStampedBuffer) _StampParameterBuffer(buffer);
        _CountParameterBytes(size, type);
        return record + 1;
    }
    // `count` 0 stages the buffer's current element count.
    void* UpdateMeshBuffer(ZqMeshVertexState& state, ZqMeshBuffer* buffer, unsigned count);
    void UpdateTextureStreaming(ZqTexture* texture, TextureStreamingPriority priority, float mipLevel);
    void CancelTextureStreaming(ZqTexture* texture);
    void InitializeToonTexture(ZqTexture* texture, const Color& first, const Color& second, int width);
    // The frame waits for the job(s) before it applies anything below; a job that finished with a result
    // other than success fails the frame (its staged buffers are not uploaded).
    void WaitForJobHandle(const JobHandleBase& handle, bool wait);
    // `size` bytes of the frame's heap, `align` (a power of two, at most 16) aligned; they live as long as
    // the frame. Null when the heap has no room.
    void* AllocateFrameMemory(uint32_t size, uint32_t align);
    void WaitForJobOwner(JobOwnerBase& owner, ResubmitCallback resubmit, void* data);
    void Execute(bool (*fn)(void*), void* data);

    // Consumer side: 0 everything applied, 1 not ready (poll mode; call again), -1 failure. A call that
    // returns early resumes where it stopped on the next call.
    int BeginFrame(RenderUpdateListResult& result, RenderFrameWaitMode mode, unsigned frameIndex);
    void EndFrame(unsigned frameIndex);
    void ResubmitFailedJobs();
    void Verify() {}

    unsigned GetFrameIndex() const { return mFrameIndex; }
    uint32_t GetLargeBlockThreshold() const { return mLargeBlockThreshold; }
    // The two running totals grow alike; both are the sum of the per-type counts (type -1 included).
    uint64_t GetParameterBytes() const;
    uint64_t GetParameterBytesTotal() const { return GetParameterBytes(); }
    uint32_t GetParameterBytesOfType(int type) const { return uint32_t(mParameterTypeBytes[type + 1]); }
    int GetPendingParameterUpdates() const;
    int GetPendingMeshUpdates() const { return mMeshUpdates.mCount; }
    int GetPendingStreamingRequests() const { return mStreamingRequests.mCount; }
    int GetTexturesInFlight() const { return mTexturesInFlight.mCount; }
    int GetPendingJobOwnerWaits() const { return mJobOwnerWaits.mCount; }
    int GetFailedJobOwnerWaits() const { return mFailedJobOwnerWaits.mCount; }
    int GetPendingCallbacks() const { return mCallbacks.mCount; }

private:
    // Called once the record is queued, for a buffer other than the one this list stamped last: stamps it
    // with the frame index. Stamps only ever raise a buffer's frame, so runs of updates to one buffer (the
    // slots of a parameter cache's page) make one call. A null buffer is not stamped; it marks its chunk.
    void _StampParameterBuffer(ZqEffectParameterBuffer* buffer);
    // The bytes a parameter record takes in its chunk: the record, then its staging block rounded up to 16,
    // or the BufferData of a block above the threshold.
    uint32_t _ParameterRecordBytes(uint32_t size) const {
        return uint32_t(sizeof(ParameterUpdate)) +
               (size > mLargeBlockThreshold ? uint32_t(sizeof(BufferData)) : (size + 15) & ~15u);
    }
    // Byte counts are kept per type only (slot 0 for type -1): one addition per staged block.
    void _CountParameterBytes(uint32_t size, ZqEffectParameterType type) {
        if (uint32_t(type + 1) <= uint32_t(kStatTypeCount)) mParameterTypeBytes[type + 1] += size;
    }
    void* _AllocateHeap(uint32_t size, uint32_t align);
    void* _AllocateHeapSlow(uint32_t size, uint32_t align);
    void* _AllocateBuffer(BufferData& data, uint32_t size, uint32_t align);
    static void _ReleaseBuffer(BufferData& data);
    static int _SetFailedResult(RenderUpdateListResult& result);
    static int _SetSuccessResult(RenderUpdateListResult& result);
    template <class T>
    T* NewEntry(List& list);
    void* _UpdateParameterBuffer(ZqEffectParameterBuffer* buffer, unsigned offset, unsigned size,
                                 ZqEffectParameterType type);
    int _ApplyParameterUpdates();
    char* _ApplyParameterRun(char* first, char* end);
    char* _ApplyIrregularParameterChunk(char* first, char* end);
    // Calls `f` with each parameter record still queued, in order (only those of irregular chunks when
    // `irregularOnly`).
    template <class F>
    void _ForEachQueuedParameterRecord(F&& f, bool irregularOnly = false) const {
        for (ParameterChunk* chunk = mpParameterHeadChunk; chunk != nullptr; chunk = chunk->mpNext) {
            if (irregularOnly && !chunk->mbIrregular) continue;
            char* p = chunk == mpParameterHeadChunk ? mpParameterHead : chunk->Records();
            char* const end = chunk == mpParameterLastChunk ? mpParameterCursor : chunk->mpEnd;
            for (; p < end; p += _ParameterRecordBytes(reinterpret_cast<ParameterUpdate*>(p)->mSize))
                f(*reinterpret_cast<ParameterUpdate*>(p));
        }
    }
    static void Append(List& list, Node* node) {
        node->mpNext = nullptr;
        node->mpPrev = list.mpLast;
        if (list.mpLast != nullptr)
            list.mpLast->mpNext = node;
        else
            list.mpFirst = node;
        list.mpLast = node;
        ++list.mCount;
    }
    static void Unlink(List& list, Node* node);
    bool WaitForTexture(ZqTexture* texture);

    LinearHeap& mHeap;
    uint32_t mFrameIndex;
    // The parameter queue: the chunk of the first pending record and that record (both null before the
    // first record), the last chunk, the end of its records and the end of its space.
    ParameterChunk* mpParameterHeadChunk = nullptr;
    char* mpParameterHead = nullptr;
    ParameterChunk* mpParameterLastChunk = nullptr;
    char* mpParameterCursor = nullptr;
    char* mpParameterLimit = nullptr;
    List mMeshUpdates;
    List mStreamingRequests;
    List mTexturesInFlight;
    List mToonTextures;
    List mJobHandleWaits;
    List mJobOwnerWaits;
    List mFailedJobOwnerWaits;
    List mCallbacks;
    uint32_t mLargeBlockThreshold;
    uint64_t mParameterTypeBytes[kStatTypeCount + 1] = {};  // [0]: type -1
    // The run being bumped: the next free byte and the run's end (both null before the first run).
    char* mpRunCursor = nullptr;
    char* mpRunEnd = nullptr;
    uint32_t mRunSize;  // 0: every block comes from the heap directly
    // The buffer stamped last; the list itself before the first stamp, so that no buffer (null included)
    // matches it.
    const void* mpStampedBuffer = this;
};
