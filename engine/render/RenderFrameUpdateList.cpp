#include "render/RenderFrameUpdateList.h"

#include <new>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/Poison.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobOwnerBase.h"
#include "jobs/JobScheduler.h"
#include "render/GLThread.h"

namespace {

bool UpdateNoTexture(ZqTexture*) { return false; }
bool UpdateTrueTexture(ZqTexture*) { return true; }
void UpdateTextureFrame(ZqTexture*, uint32_t) {}
void UpdateTextureNothing(ZqTexture*) {}
bool UpdateTextureLevel(ZqTexture*, float) { return true; }
void UpdateTextureGradient(ZqTexture*, const Color&, const Color&, int) {}
void UpdateNothing() {}
void UpdateParameterFrame(ZqEffectParameterBuffer*, uint32_t) {}
bool UpdateParameterUpload(ZqEffectParameterBuffer&, const void*, uint32_t, uint32_t) { return true; }
// Runs go through the per-update function installed when the run is applied.
const RenderParameterUpdate* UpdateParameterRun(const RenderParameterUpdate* first,
                                                const RenderParameterUpdate* end) {
    bool (*const update)(ZqEffectParameterBuffer&, const void*, uint32_t, uint32_t) =
        RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffer;
    return RenderParameterUpdate::Walk(first, end, [update](const RenderParameterUpdate& r) {
        return update(*r.mpBuffer, r.GetData(), r.mSize, r.mOffset);
    });
}
void UpdateMeshFrame(ZqMeshBuffer*, uint32_t) {}
uint32_t UpdateMeshZero(ZqMeshBuffer*) { return 0; }
void UpdateMeshSetCount(ZqMeshBuffer*, uint32_t) {}
int32_t UpdateMeshUsage(ZqMeshBuffer*) { return 0; }
bool UpdateMeshNoPlatform(ZqMeshBuffer*) { return false; }
bool UpdateMeshUpload(ZqMeshBuffer&, uint32_t, const void*) { return true; }
void UpdateStateFrame(ZqMeshVertexState*, uint32_t) {}
void UpdateStateClear(ZqMeshVertexState*) {}
bool UpdateNotShuttingDown() { return false; }

// The size of the runs that entries and small staging blocks are bumped from: an eighth of a heap page,
// at most 16 KiB; runs are not used with pages too small to hold a useful one.
uint32_t FrameUpdateRunSize(int pageSize) {
    uint32_t size = pageSize > 0 ? uint32_t(pageSize) / 8 : 0;
    if (size > 0x4000) size = 0x4000;
    size &= ~15u;
    return size < 256 ? 0 : size;
}

// Whether the GPU buffer is created anew for `count` elements: it grows, or it is static.
bool IsGFXBufferReallocation(int32_t usage, uint32_t current, uint32_t count) {
    return usage == 0 || count > current;
}

}  // namespace

const RenderFrameUpdateServices RenderFrameUpdateServices::kDefaults = {
    &UpdateNoTexture,       &UpdateTrueTexture,     &UpdateTextureFrame,    &UpdateTextureNothing,
    &UpdateTrueTexture,     &UpdateTextureLevel,    &UpdateTextureLevel,    &UpdateTrueTexture,
    &UpdateNoTexture,       &UpdateTextureNothing,  &UpdateTextureNothing,  &UpdateTextureGradient,
    &UpdateNothing,         &UpdateParameterFrame,  &UpdateParameterUpload, &UpdateParameterRun,
    &UpdateMeshFrame,       &UpdateMeshZero,        &UpdateMeshSetCount,    &UpdateMeshZero,
    &UpdateMeshUsage,       &UpdateMeshNoPlatform,  &UpdateMeshUpload,      &UpdateStateFrame,
    &UpdateStateClear,      &UpdateNotShuttingDown,
};
RenderFrameUpdateServices RenderFrameUpdateServices::sServices = RenderFrameUpdateServices::kDefaults;

RenderFrameUpdateList::RenderFrameUpdateList(LinearHeap& heap, unsigned frameIndex)
    : mHeap(heap),
      mFrameIndex(frameIndex),
      mLargeBlockThreshold(uint32_t(heap.GetPageSize()) / 2),
      mRunSize(FrameUpdateRunSize(heap.GetPageSize())) {}

// Entries still queued when the frame goes give back what they hold outside the frame heap: the job
// references of handle waits and the async staging blocks.
RenderFrameUpdateList::~RenderFrameUpdateList() {
    for (Node* n = mJobHandleWaits.mpFirst; n != nullptr; n = n->mpNext)
        static_cast<JobHandleWait*>(n)->mHandle.~JobHandleBase();
    // Async blocks are only in chunks marked irregular.
    _ForEachQueuedParameterRecord(
        [this](ParameterUpdate& record) {
            if (record.mSize > mLargeBlockThreshold) _ReleaseBuffer(*reinterpret_cast<BufferData*>(&record + 1));
        },
        true);
    for (Node* n = mMeshUpdates.mpFirst; n != nullptr; n = n->mpNext)
        _ReleaseBuffer(static_cast<MeshUpdate*>(n)->mData);
}

// Bump allocation in the current run; `align` is a power of two of at most 16 (runs start 16-aligned).
inline void* RenderFrameUpdateList::_AllocateHeap(uint32_t size, uint32_t align) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mpRunCursor) + (align - 1)) & ~uintptr_t(align - 1);
    if (mpRunCursor != nullptr && size <= uintptr_t(mpRunEnd) - start) {
        mpRunCursor = reinterpret_cast<char*>(start + size);
        UnpoisonMemory(reinterpret_cast<void*>(start), size);
        return reinterpret_cast<void*>(start);
    }
    return _AllocateHeapSlow(size, align);
}

// A block larger than a quarter run comes from the heap directly; a smaller one starts a new run. When
// the heap has no room for a run, the block is still asked of it directly.
void* RenderFrameUpdateList::_AllocateHeapSlow(uint32_t size, uint32_t align) {
    if (uint64_t(size) * 4 > mRunSize) return mHeap.InternalAllocate(size, align);
    char* run = static_cast<char*>(mHeap.InternalAllocate(mRunSize, 16));
    if (run == nullptr) return mHeap.InternalAllocate(size, align);
    // What the list has not handed out stays poisoned, as the heap keeps its unused space.
    PoisonMemory(run, mRunSize);
    mpRunCursor = run;
    mpRunEnd = run + mRunSize;
    return _AllocateHeap(size, align);
}

void* RenderFrameUpdateList::AllocateFrameMemory(uint32_t size, uint32_t align) {
    return _AllocateHeap(size == 0 ? 1 : size, align);
}

void* RenderFrameUpdateList::_AllocateBuffer(BufferData& data, uint32_t size, uint32_t align) {
    if (size > mLargeBlockThreshold) {
        data.mpData = AsyncHeap::Allocate(size, align);
        data.mbAsync = true;
    } else {
        data.mpData = _AllocateHeap(size == 0 ? 1 : size, align);
        data.mbAsync = false;
    }
    return data.mpData;
}

void RenderFrameUpdateList::_ReleaseBuffer(BufferData& data) {
    if (data.mbAsync && data.mpData != nullptr) AsyncHeap::Free(data.mpData);
    data.mpData = nullptr;
    data.mbAsync = false;
}

int RenderFrameUpdateList::_SetFailedResult(RenderUpdateListResult& result) {
    result.mFailedHeapAllocationSize = uint32_t(Memory::GetFailedHeapAllocationSize());
    result.mFailedVramAllocationSize = uint32_t(Memory::GetFailedVramAllocationSize());
    return -1;
}

int RenderFrameUpdateList::_SetSuccessResult(RenderUpdateListResult& result) {
    result.mFailedHeapAllocationSize = 0;
    result.mFailedVramAllocationSize = 0;
    return 0;
}

template <class T>
T* RenderFrameUpdateList::NewEntry(List& list) {
    void* memory = _AllocateHeap(sizeof(T), 16);
    if (memory == nullptr) return nullptr;
    T* entry = new (memory) T;  // every producer sets each payload field
    Append(list, entry);
    return entry;
}

void RenderFrameUpdateList::Unlink(List& list, Node* node) {
    if (node->mpPrev != nullptr)
        node->mpPrev->mpNext = node->mpNext;
    else
        list.mpFirst = node->mpNext;
    if (node->mpNext != nullptr)
        node->mpNext->mpPrev = node->mpPrev;
    else
        list.mpLast = node->mpPrev;
    node->mpPrev = node->mpNext = nullptr;
    --list.mCount;
}

// ---- Producers.

void RenderFrameUpdateList::_StampParameterBuffer(ZqEffectParameterBuffer* buffer) {
    if (buffer == nullptr) {
        mpParameterLastChunk->mbIrregular = true;
        return;
    }
    RenderFrameUpdateServices::sServices.mpParameterBufferSetUsedOnFrame(buffer, mFrameIndex);
    mpStampedBuffer = buffer;
}

// A parameter chunk is a run (an eighth of a page at most) or exactly one record, so what a chunk has left
// is always below the threshold (half a page) and a block above it never passes the inline check.
static_assert(sizeof(RenderFrameUpdateList::ParameterChunk) % 16 == 0, "records start 16-aligned");

// The inline path's other cases: a block above the threshold (its record holds the async block's
// BufferData and marks its chunk) and a record that starts a chunk. A chunk is a run's size, or just the
// record's when that is more than a quarter run or the heap has no room for a run. Null, with nothing
// queued and nothing stamped, when the heap has no room at all.
void* RenderFrameUpdateList::_UpdateParameterBuffer(ZqEffectParameterBuffer* buffer, unsigned offset,
                                                    unsigned size, ZqEffectParameterType type) {
    const uint32_t bytes = _ParameterRecordBytes(size);
    char* start = mpParameterCursor;
    if (bytes > uintptr_t(mpParameterLimit) - uintptr_t(start)) {
        const uint64_t needed = uint64_t(sizeof(ParameterChunk)) + bytes;
        uint64_t chunkBytes = needed * 4 > mRunSize ? needed : mRunSize;
        if (chunkBytes > UINT32_MAX) return nullptr;
        auto* chunk = static_cast<ParameterChunk*>(mHeap.InternalAllocate(uint32_t(chunkBytes), 16));
        if (chunk == nullptr && chunkBytes > needed) {  // no room for a run: a chunk of just this record
            chunkBytes = needed;
            chunk = static_cast<ParameterChunk*>(mHeap.InternalAllocate(uint32_t(chunkBytes), 16));
        }
        if (chunk == nullptr) return nullptr;
        // What the list has not handed out stays poisoned, as the heap keeps its unused space.
        PoisonMemory(chunk, size_t(chunkBytes));
        UnpoisonMemory(chunk, sizeof(ParameterChunk));
        chunk->mpNext = nullptr;
        chunk->mpEnd = nullptr;
        chunk->mbIrregular = false;
        start = chunk->Records();
        if (mpParameterLastChunk != nullptr) {
            mpParameterLastChunk->mpEnd = mpParameterCursor;
            mpParameterLastChunk->mpNext = chunk;
        } else {
            mpParameterHeadChunk = chunk;
            mpParameterHead = start;
        }
        mpParameterLastChunk = chunk;
        mpParameterLimit = reinterpret_cast<char*>(chunk) + chunkBytes;
    }
    UnpoisonMemory(start, bytes);
    void* staging = start + sizeof(ParameterUpdate);
    if (size > mLargeBlockThreshold) {
        staging = _AllocateBuffer(*new (staging) BufferData, size, 16);
        if (staging == nullptr) return nullptr;  // the async heap refused: nothing queued
        mpParameterLastChunk->mbIrregular = true;
    }
    mpParameterCursor = start + bytes;
    *reinterpret_cast<ParameterUpdate*>(start) = ParameterUpdate{buffer, size, offset};
    if (buffer != mpStampedBuffer) _StampParameterBuffer(buffer);
    _CountParameterBytes(size, type);
    return staging;
}

uint64_t RenderFrameUpdateList::GetParameterBytes() const {
    uint64_t total = 0;
    for (uint64_t bytes : mParameterTypeBytes) total += bytes;
    return total;
}

int RenderFrameUpdateList::GetPendingParameterUpdates() const {
    int count = 0;
    _ForEachQueuedParameterRecord([&count](const ParameterUpdate&) { ++count; });
    return count;
}

void* RenderFrameUpdateList::UpdateMeshBuffer(ZqMeshVertexState& state, ZqMeshBuffer* buffer, unsigned count) {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    const uint32_t current = s.mpMeshBufferGetCount(buffer);
    if (count == 0) count = current;
    const uint32_t stride = s.mpMeshBufferGetStride(buffer);
    s.mpMeshBufferSetUsedOnFrame(buffer, mFrameIndex);
    auto* entry = NewEntry<MeshUpdate>(mMeshUpdates);
    if (entry == nullptr) return nullptr;
    entry->mpBuffer = buffer;
    entry->mpResetState = nullptr;
    entry->mCount = count;
    if (IsGFXBufferReallocation(s.mpMeshBufferGetUsage(buffer), current, count)) {
        s.mpVertexStateSetUsedOnFrame(&state, mFrameIndex);
        entry->mpResetState = &state;
        s.mpMeshBufferSetCount(buffer, count);
    } else {
        s.mpMeshBufferSetCount(buffer, count > current ? count : current);
    }
    return _AllocateBuffer(entry->mData, count * stride, 16);
}

void RenderFrameUpdateList::UpdateTextureStreaming(ZqTexture* texture, TextureStreamingPriority priority,
                                                   float mipLevel) {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    if (texture == nullptr || !s.mpTextureIsStreaming(texture) || s.mpTextureIsEmpty(texture)) return;
    s.mpTextureSetUsedOnFrame(texture, mFrameIndex);
    auto* entry = NewEntry<TextureStreaming>(mStreamingRequests);
    if (entry == nullptr) return;
    entry->mpTexture = texture;
    entry->mPriority = priority;
    entry->mMipLevel = mipLevel;
}

void RenderFrameUpdateList::CancelTextureStreaming(ZqTexture* texture) {
    Node* n = mStreamingRequests.mpFirst;
    while (n != nullptr) {
        Node* next = n->mpNext;
        if (static_cast<TextureStreaming*>(n)->mpTexture == texture) Unlink(mStreamingRequests, n);
        n = next;
    }
}

void RenderFrameUpdateList::InitializeToonTexture(ZqTexture* texture, const Color& first, const Color& second,
                                                  int width) {
    RenderFrameUpdateServices::sServices.mpTextureSetUsedOnFrame(texture, mFrameIndex);
    auto* entry = NewEntry<ToonTexture>(mToonTextures);
    if (entry == nullptr) return;
    entry->mpTexture = texture;
    entry->mFirst = first;
    entry->mSecond = second;
    entry->mWidth = width;
}

void RenderFrameUpdateList::WaitForJobHandle(const JobHandleBase& handle, bool wait) {
    auto* entry = NewEntry<JobHandleWait>(mJobHandleWaits);
    if (entry == nullptr) return;
    entry->mHandle = handle;
    entry->mbWait = wait;
}

void RenderFrameUpdateList::WaitForJobOwner(JobOwnerBase& owner, ResubmitCallback resubmit, void* data) {
    auto* entry = NewEntry<JobOwnerWait>(mJobOwnerWaits);
    if (entry == nullptr) return;
    entry->mpOwner = &owner;
    entry->mpResubmit = resubmit;
    entry->mpData = data;
}

void RenderFrameUpdateList::Execute(bool (*fn)(void*), void* data) {
    auto* entry = NewEntry<Callback>(mCallbacks);
    if (entry == nullptr) return;
    entry->mpFunction = fn;
    entry->mpData = data;
}

// ---- Consumer.

// Block mode: waits until the texture is ready, backing off from spinning to short sleeps and letting the
// render thread's loading callbacks and queued GL work run meanwhile. False when the engine shuts down.
bool RenderFrameUpdateList::WaitForTexture(ZqTexture* texture) {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    for (int attempt = 0;; ++attempt) {
        if (s.mpTextureIsEmpty(texture) || (s.mpTextureIsValidImmediate(texture) && !s.mpTextureIsAsyncLoading(texture)))
            return true;
        if (s.mpIsShuttingDown()) return false;
        if (attempt < 1000) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            Thread_Sleep(attempt < 1020 ? 0 : 1);
        }
        if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(1);
        GLThread::Serve();
    }
}

int RenderFrameUpdateList::BeginFrame(RenderUpdateListResult& result, RenderFrameWaitMode mode, unsigned) {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    const bool block = mode == eRenderFrameWait_Block;

    // 1. Streaming requests start and move to the in-flight list.
    while (Node* n = mStreamingRequests.mpFirst) {
        auto* e = static_cast<TextureStreaming*>(n);
        if (e->mpTexture != nullptr) {
            bool ok;
            switch (e->mPriority) {
                case eTextureStreaming_Full:
                    s.mpTextureUseForRenderingThisFrame(e->mpTexture);
                    ok = s.mpTextureSetRequireFullTexture(e->mpTexture);
                    break;
                case eTextureStreaming_Required:
                    s.mpTextureUseForRenderingThisFrame(e->mpTexture);
                    ok = s.mpTextureSetRequiredMipLevel(e->mpTexture, e->mMipLevel);
                    break;
                default:
                    ok = s.mpTextureSetRequestedMipLevel(e->mpTexture, e->mMipLevel);
                    break;
            }
            if (!ok) return _SetFailedResult(result);
            Unlink(mStreamingRequests, n);
            Append(mTexturesInFlight, n);
        } else {
            Unlink(mStreamingRequests, n);
        }
    }

    // 2. Job owners.
    while (Node* n = mJobOwnerWaits.mpFirst) {
        auto* e = static_cast<JobOwnerWait*>(n);
        if (block)
            e->mpOwner->WaitJob();
        else if (!e->mpOwner->IsJobFinished())
            return 1;
        Unlink(mJobOwnerWaits, n);
        if (e->mpOwner->GetJobResult() != eJobResult_Success && e->mpResubmit != nullptr)
            Append(mFailedJobOwnerWaits, n);
    }

    // 3. Job handles.
    while (Node* n = mJobHandleWaits.mpFirst) {
        auto* e = static_cast<JobHandleWait*>(n);
        if (!JobHandleBase::IsFinished(e->mHandle)) {
            if (!block && !e->mbWait) return 1;
            if (JobScheduler* scheduler = JobScheduler::Get()) scheduler->Wait(e->mHandle, nullptr);
        }
        const JobResult jobResult = JobHandleBase::GetResult(e->mHandle);
        e->mHandle.Reset();
        Unlink(mJobHandleWaits, n);
        // What a failed job was to write (skinned vertices ...) is not uploaded.
        if (jobResult != eJobResult_Success) return _SetFailedResult(result);
    }

    // 4. Textures in flight are checked, not consumed.
    for (Node* n = mTexturesInFlight.mpFirst; n != nullptr; n = n->mpNext) {
        ZqTexture* texture = static_cast<TextureStreaming*>(n)->mpTexture;
        if (texture == nullptr || s.mpTextureIsEmpty(texture) ||
            (s.mpTextureIsValidImmediate(texture) && !s.mpTextureIsAsyncLoading(texture)))
            continue;
        if (!block) return 1;
        if (!WaitForTexture(texture)) return -1;
    }

    // 5. A failed job with a resubmit callback fails the frame.
    if (mFailedJobOwnerWaits.mCount != 0) return -1;

    // 6. Toon textures.
    while (Node* n = mToonTextures.mpFirst) {
        auto* e = static_cast<ToonTexture*>(n);
        if (e->mpTexture != nullptr) s.mpTextureCreateHorizontalGradient(e->mpTexture, e->mFirst, e->mSecond, e->mWidth);
        Unlink(mToonTextures, n);
    }

    // 7. Parameter buffers.
    if (_ApplyParameterUpdates() != 0) return _SetFailedResult(result);

    // 8. Mesh buffers; a reallocated buffer first drops the vertex arrays that reference its old storage.
    while (Node* n = mMeshUpdates.mpFirst) {
        auto* e = static_cast<MeshUpdate*>(n);
        if (e->mpResetState != nullptr && s.mpMeshBufferHasPlatformBuffer(e->mpBuffer)) {
            s.mpClearGFXVertexState(e->mpResetState);
            e->mpResetState = nullptr;
        }
        if (!s.mpUpdateMeshGFXBuffer(*e->mpBuffer, e->mCount, e->mData.mpData)) return _SetFailedResult(result);
        _ReleaseBuffer(e->mData);
        Unlink(mMeshUpdates, n);
    }

    // 9. Callbacks.
    while (Node* n = mCallbacks.mpFirst) {
        auto* e = static_cast<Callback*>(n);
        if (!e->mpFunction(e->mpData)) return _SetFailedResult(result);
        Unlink(mCallbacks, n);
    }

    return _SetSuccessResult(result);
}

// Uploads the queued parameter records in order, a chunk without irregular records as one run; the head
// moves past each chunk applied and stops at a failing record, which stays the head (-1). The pass only
// reads the records, apart from releasing async blocks.
int RenderFrameUpdateList::_ApplyParameterUpdates() {
    ParameterChunk* chunk = mpParameterHeadChunk;
    if (chunk == nullptr) return 0;
    char* p = mpParameterHead;
    for (;;) {
        char* const end = chunk == mpParameterLastChunk ? mpParameterCursor : chunk->mpEnd;
        char* const stop =
            chunk->mbIrregular ? _ApplyIrregularParameterChunk(p, end) : _ApplyParameterRun(p, end);
        if (stop != end) {
            mpParameterHeadChunk = chunk;
            mpParameterHead = stop;
            return -1;
        }
        if (chunk == mpParameterLastChunk) break;
        chunk = chunk->mpNext;
        p = chunk->Records();
    }
    mpParameterHeadChunk = chunk;
    mpParameterHead = mpParameterCursor;
    return 0;
}

// Hands [first, end), regular records only, to the service; answers where it stopped.
char* RenderFrameUpdateList::_ApplyParameterRun(char* first, char* end) {
    if (first == end) return end;
    const RenderParameterUpdate* stop = RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffers(
        reinterpret_cast<const RenderParameterUpdate*>(first),
        reinterpret_cast<const RenderParameterUpdate*>(end));
    return reinterpret_cast<char*>(const_cast<RenderParameterUpdate*>(stop));
}

// A chunk with irregular records: the regular ones between them go as runs; an update without a buffer is
// dropped (its async block with it); an async block goes alone and is freed once uploaded.
char* RenderFrameUpdateList::_ApplyIrregularParameterChunk(char* first, char* end) {
    const uint32_t threshold = mLargeBlockThreshold;
    char* p = first;
    while (p < end) {
        char* q = p;
        for (; q < end; q += _ParameterRecordBytes(reinterpret_cast<ParameterUpdate*>(q)->mSize)) {
            auto* record = reinterpret_cast<ParameterUpdate*>(q);
            if (record->mpBuffer == nullptr || record->mSize > threshold) break;
        }
        if (char* const stop = _ApplyParameterRun(p, q); stop != q) return stop;
        if (q == end) break;
        auto* record = reinterpret_cast<ParameterUpdate*>(q);
        auto* large = record->mSize > threshold ? reinterpret_cast<BufferData*>(record + 1) : nullptr;
        const void* data = large != nullptr ? large->mpData : record + 1;
        if (record->mpBuffer != nullptr && !RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffer(
                                               *record->mpBuffer, data, record->mSize, record->mOffset))
            return q;
        if (large != nullptr) _ReleaseBuffer(*large);
        p = q + _ParameterRecordBytes(record->mSize);
    }
    return end;
}

void RenderFrameUpdateList::EndFrame(unsigned) {
    RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
    s.mpAdvanceRenderFrame();
    while (Node* n = mTexturesInFlight.mpFirst) {
        auto* e = static_cast<TextureStreaming*>(n);
        if (e->mpTexture != nullptr) {
            if (e->mPriority == eTextureStreaming_Full)
                s.mpTextureFinishAsyncLoading(e->mpTexture);
            else
                s.mpTextureResumeAsyncLoading(e->mpTexture);
        }
        Unlink(mTexturesInFlight, n);
    }
}

void RenderFrameUpdateList::ResubmitFailedJobs() {
    while (Node* n = mFailedJobOwnerWaits.mpFirst) {
        auto* e = static_cast<JobOwnerWait*>(n);
        Unlink(mFailedJobOwnerWaits, n);
        if (!e->mpOwner->IsJobFinished())
            Append(mJobOwnerWaits, n);
        else if (e->mpResubmit != nullptr && e->mpResubmit(e->mpOwner, e->mpData))
            Append(mJobOwnerWaits, n);
    }
}
