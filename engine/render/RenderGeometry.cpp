#include "render/RenderGeometry.h"

#include <new>

#include "foundation/memory/GPool.h"
#include "render/GFXResourceServices.h"
#include "render/RenderFrameUpdateList.h"
#include "resource/ObjCacheMgr.h"

namespace {

ZqMeshVertexState* GeometryNoState() { return nullptr; }
void GeometryReleaseState(ZqMeshVertexState*) {}
ZqMeshBuffer* GeometryNoVertexBuffer(ZqMeshVertexState&, uint32_t, const ZqMeshBufferFormatEntry*, uint32_t,
                                     GFXPlatformResourceUsage, GFXPlatformVertexFrequency) {
    return nullptr;
}
ZqMeshBuffer* GeometryNoIndexBuffer(uint32_t, GFXPlatformIndexFormat, GFXPlatformResourceUsage) { return nullptr; }
void GeometryReleaseBuffer(ZqMeshBuffer*) {}
void GeometrySetIndexBuffer(ZqMeshVertexState&, ZqMeshBuffer*) {}
ZqMeshBuffer* GeometryGetIndexBuffer(ZqMeshVertexState&) { return nullptr; }
ZqMeshBuffer* GeometryGetVertexBuffer(ZqMeshVertexState&, int) { return nullptr; }
ZqMeshBuffer* GeometryNoQuadBuffer() { return nullptr; }
void GeometryMergeNothing(ZqMeshVertexState&) {}
// FNV-1a over the entries' three fields.
uint32_t GeometryHashFormat(const ZqMeshBufferFormatEntry* entries, uint32_t count) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t words[3] = {entries[i].mFormat, entries[i].mAttribute, entries[i].mAttributeIndex};
        for (int32_t w : words)
            for (int b = 0; b < 4; ++b) hash = (hash ^ ((uint32_t(w) >> (8 * b)) & 0xFF)) * 16777619u;
    }
    return hash;
}
void* GeometryNoMemory(ZqMeshBuffer&) { return nullptr; }
bool GeometryNoUpload(ZqMeshBuffer&) { return false; }
uint32_t GeometryCurrentFrame() { return GFXResourceServices::sServices.mpGetCurrentFrameIndex(); }

GPool* DrawDataPool() {
    static GPool* pool = GPool::GetGlobalGPoolForSize(int(sizeof(DynamicDrawData)));
    return pool;
}

DynamicDrawData* NewDrawData() {
    GPool* pool = DrawDataPool();
    void* memory = pool != nullptr ? pool->Alloc(sizeof(DynamicDrawData), "DynamicDrawData")
                                   : ::operator new(sizeof(DynamicDrawData), std::nothrow);
    return memory != nullptr ? new (memory) DynamicDrawData() : nullptr;
}

void PushBack(DynamicDrawDataList& list, DynamicDrawData* record) {
    record->mpNext = nullptr;
    record->mpPrev = list.mpLast;
    if (list.mpLast != nullptr)
        list.mpLast->mpNext = record;
    else
        list.mpFirst = record;
    list.mpLast = record;
    ++list.mCount;
}

void Unlink(DynamicDrawDataList& list, DynamicDrawData* record) {
    if (record->mpPrev != nullptr)
        record->mpPrev->mpNext = record->mpNext;
    else
        list.mpFirst = record->mpNext;
    if (record->mpNext != nullptr)
        record->mpNext->mpPrev = record->mpPrev;
    else
        list.mpLast = record->mpPrev;
    record->mpPrev = record->mpNext = nullptr;
    --list.mCount;
}

// Takes the whole of `from` off and returns its first record (the records stay chained).
DynamicDrawData* TakeAll(DynamicDrawDataList& from) {
    DynamicDrawData* first = from.mpFirst;
    from = DynamicDrawDataList();
    return first;
}

// The object cache reaches the reclaim step through its hook, filled while this file is initialised.
[[maybe_unused]] const bool sGeometryReclaimHookFilled =
    (ObjCacheMgr::spRenderGeometryReclaimMemory = &RenderGeometry::ReclaimMemory, true);

}  // namespace

const RenderGeometryServices RenderGeometryServices::kDefaults = {
    &GeometryNoState,        &GeometryReleaseState,   &GeometryNoVertexBuffer, &GeometryNoIndexBuffer,
    &GeometryReleaseBuffer,  &GeometrySetIndexBuffer, &GeometryGetIndexBuffer, &GeometryGetVertexBuffer,
    &GeometryNoQuadBuffer,   &GeometryMergeNothing,   &GeometryHashFormat,     &GeometryNoMemory,
    &GeometryNoUpload,       &GeometryCurrentFrame,
};
RenderGeometryServices RenderGeometryServices::sServices = RenderGeometryServices::kDefaults;

DynamicGeometryManager* RenderGeometry::spManager = nullptr;

void RenderGeometry::Initialize() {
    if (spManager != nullptr) return;
    auto* manager = new DynamicGeometryManager();
    InitializeCriticalSectionAndSpinCount(&manager->mLock, 4000);
    spManager = manager;
}

void RenderGeometry::Shutdown() {
    if (spManager == nullptr) return;
    Reset();
    DeleteCriticalSection(&spManager->mLock);
    delete spManager;
    spManager = nullptr;
}

void RenderGeometry::Reset() {
    if (spManager == nullptr) return;
    DynamicDrawData* first;
    {
        CriticalSectionGuard guard(&spManager->mLock);
        first = TakeAll(spManager->mFreeList);
    }
    while (first != nullptr) {
        DynamicDrawData* next = first->mpNext;
        DestroyRecord(first);
        first = next;
    }
}

void RenderGeometry::DestroyRecord(DynamicDrawData* record) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (record->mpVertexBuffer != nullptr) s.mpReleaseBuffer(record->mpVertexBuffer);
    if (record->mpIndexBuffer != nullptr) s.mpReleaseBuffer(record->mpIndexBuffer);
    if (record->mpVertexState != nullptr) s.mpReleaseVertexState(record->mpVertexState);
    record->~DynamicDrawData();
    GPool* pool = DrawDataPool();
    if (pool == nullptr || !pool->Free(record)) ::operator delete(record);
}

void RenderGeometry::EndFrame(unsigned frameIndex) {
    if (spManager == nullptr) return;
    FreeUnusedData(frameIndex, kReuseAge);
    spManager->mFrameCounter.fetch_add(1, std::memory_order_acq_rel);
}

int RenderGeometry::ReclaimMemory(int) {
    if (spManager != nullptr) FreeUnusedData(RenderGeometryServices::sServices.mpGetCurrentFrameIndex(), kReclaimAge);
    return 0;
}

void RenderGeometry::FreeUnusedData(uint32_t frameIndex, uint32_t age) {
    DynamicDrawDataList dead;
    {
        CriticalSectionGuard guard(&spManager->mLock);
        DynamicDrawData* record = spManager->mFreeList.mpFirst;
        while (record != nullptr) {
            DynamicDrawData* next = record->mpNext;
            if (int32_t(frameIndex - record->mLastUsedFrame) >= int32_t(age)) {
                Unlink(spManager->mFreeList, record);
                PushBack(dead, record);
            }
            record = next;
        }
    }
    DynamicDrawData* record = dead.mpFirst;
    while (record != nullptr) {
        DynamicDrawData* next = record->mpNext;
        DestroyRecord(record);
        record = next;
    }
}

void RenderGeometry::Reset(RenderDynamicGeometry& geometry) {
    if (geometry.mpFirst == nullptr) return;
    if (spManager == nullptr) {
        // No pool to return to: the records go.
        DynamicDrawData* record = TakeAll(geometry);
        while (record != nullptr) {
            DynamicDrawData* next = record->mpNext;
            DestroyRecord(record);
            record = next;
        }
        return;
    }
    const uint32_t counter = spManager->mFrameCounter.load(std::memory_order_acquire);
    for (DynamicDrawData* r = geometry.mpFirst; r != nullptr; r = r->mpNext) r->mReleaseStamp = counter;
    CriticalSectionGuard guard(&spManager->mLock);
    DynamicDrawDataList& free = spManager->mFreeList;
    if (free.mpLast == nullptr) {
        free = geometry;
    } else {
        free.mpLast->mpNext = geometry.mpFirst;
        geometry.mpFirst->mpPrev = free.mpLast;
        free.mpLast = geometry.mpLast;
        free.mCount += geometry.mCount;
    }
    static_cast<DynamicDrawDataList&>(geometry) = DynamicDrawDataList();
}

bool RenderGeometry::PrepareDynamicDraw(RenderDynamicGeometry& geometry, RenderFrameUpdateList& list,
                                        RenderDynamicDrawResult& result, const RenderDynamicDrawParams& params) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    DynamicDrawData* best = nullptr;
    if (spManager != nullptr) {
        const uint32_t counter = spManager->mFrameCounter.load(std::memory_order_acquire);
        CriticalSectionGuard guard(&spManager->mLock);
        uint32_t bestCapacity = 0xFFFFFF;
        for (DynamicDrawData* r = spManager->mFreeList.mpFirst; r != nullptr; r = r->mpNext) {
            if (r->mReleaseStamp + 1 < counter && r->mVertexCapacity >= params.mVertexCount &&
                r->mIndexCapacity >= params.mIndexCount && r->mFormatHash == params.mFormatHash &&
                r->mIndexType == params.mIndexType && r->mFrequency == params.mFrequency &&
                r->mVertexCapacity <= bestCapacity) {
                best = r;
                bestCapacity = r->mVertexCapacity;
            }
        }
        if (best != nullptr) Unlink(spManager->mFreeList, best);
    }

    if (best == nullptr) {
        ZqMeshVertexState* state = s.mpCreateVertexState();
        best = NewDrawData();
        if (best == nullptr) {
            if (state != nullptr) s.mpReleaseVertexState(state);
            result = RenderDynamicDrawResult();
            return true;
        }
        best->mpVertexState = state;
        best->mIndexType = params.mIndexType;
        best->mFrequency = params.mFrequency;
        best->mFormatHash = params.mFormatHash;
        best->mVertexCapacity = CapacityFor(params.mVertexCount);
        best->mIndexCapacity = CapacityFor(params.mIndexCount);
        if (state != nullptr) {
            best->mpVertexBuffer = s.mpCreateVertexBuffer(*state, best->mVertexCapacity, params.mpFormat,
                                                          params.mFormatCount, eGFXPlatformUsage_DynamicFrequent,
                                                          params.mFrequency);
            if (params.mIndexType == eRenderIndex_Own) {
                best->mpIndexBuffer = s.mpCreateIndexBuffer(best->mIndexCapacity, eGFXPlatformIndexFormat_U16,
                                                            eGFXPlatformUsage_DynamicFrequent);
                s.mpSetIndexBuffer(*state, best->mpIndexBuffer);
            } else if (params.mIndexType == eRenderIndex_Quads) {
                s.mpSetIndexBuffer(*state, s.mpGetQuadIndexBuffer());
            }
            if (params.mFrequency == eGFXPlatformVertexFrequency_Instance) s.mpMergeQuadCorners(*state);
        }
    }

    PushBack(geometry, best);
    best->mLastUsedFrame = list.GetFrameIndex();
    RenderFrameUpdateServices& u = RenderFrameUpdateServices::sServices;
    u.mpVertexStateSetUsedOnFrame(best->mpVertexState, list.GetFrameIndex());

    result = RenderDynamicDrawResult();
    result.mpVertexState = best->mpVertexState;
    if (best->mpVertexState != nullptr && best->mpVertexBuffer != nullptr) {
        result.mpVertexData = list.UpdateMeshBuffer(*best->mpVertexState, best->mpVertexBuffer, 0);
        result.mVertexStride = u.mpMeshBufferGetStride(best->mpVertexBuffer);
        if (best->mpIndexBuffer != nullptr)
            result.mpIndexData = list.UpdateMeshBuffer(*best->mpVertexState, best->mpIndexBuffer, 0);
    }
    return true;
}

bool RenderGeometry::PrepareDynamicDraw(RenderDynamicGeometry& geometry, RenderFrameUpdateList& list,
                                        RenderDynamicDrawResult& result, RenderVertexFormat layout,
                                        unsigned vertexCount, RenderIndexType indexType) {
    ZqMeshBufferFormatEntry entries[32];
    const int count = SetVertexFormat(layout, entries);
    RenderDynamicDrawParams params;
    params.mpFormat = entries;
    params.mIndexType = indexType;
    params.mFrequency = eGFXPlatformVertexFrequency_Vertex;
    params.mFormatHash = RenderGeometryServices::sServices.mpHashVertexFormat(entries, uint32_t(count));
    params.mFormatCount = uint32_t(count);
    params.mVertexCount = vertexCount;
    params.mIndexCount = 0;
    return PrepareDynamicDraw(geometry, list, result, params);
}

int RenderGeometry::SetVertexFormat(RenderVertexFormat layout, ZqMeshBufferFormatEntry* entries) {
    struct Entry {
        int32_t mFormat, mAttribute, mIndex;
    };
    constexpr Entry P3{2, 0, 0}, P2{1, 0, 0}, C0{25, 5, 0}, T2{1, 6, 0}, C1{25, 5, 1}, W{20, 3, 0}, T3{2, 6, 0};
    static constexpr struct {
        int mCount;
        Entry mEntries[3];
    } kLayouts[eRenderVertex_Count] = {
        {1, {P3}},         {1, {P2}},         {1, {C0}},         {1, {T2}},
        {1, {C1}},         {1, {W}},          {2, {P3, C0}},     {2, {P2, C0}},
        {2, {P2, T2}},     {2, {P3, T2}},     {2, {P3, T3}},     {3, {P3, T2, C0}},
    };
    if (layout < 0 || layout >= eRenderVertex_Count) return 0;
    const auto& l = kLayouts[layout];
    for (int i = 0; i < l.mCount; ++i) {
        entries[i].mFormat = GFXPlatformVertexFormat(l.mEntries[i].mFormat);
        entries[i].mAttribute = GFXPlatformVertexAttribute(l.mEntries[i].mAttribute);
        entries[i].mAttributeIndex = l.mEntries[i].mIndex;
    }
    return l.mCount;
}

ZqMeshBuffer* RenderGeometry::CreateVertexBuffer(ZqMeshVertexState& state, unsigned count, RenderVertexFormat layout,
                                                 GFXPlatformResourceUsage usage) {
    ZqMeshBufferFormatEntry entries[32];
    const int n = SetVertexFormat(layout, entries);
    if (n == 0) return nullptr;
    return RenderGeometryServices::sServices.mpCreateVertexBuffer(state, count, entries, uint32_t(n), usage,
                                                                  eGFXPlatformVertexFrequency_Vertex);
}

void* RenderGeometry::UpdateStaticVertices(ZqMeshVertexState& state, RenderFrameUpdateList& list,
                                           RenderVertexFormat layout, int count) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    ZqMeshBuffer* buffer = s.mpGetVertexBuffer(state, 0);
    if (buffer == nullptr) {
        buffer = CreateVertexBuffer(state, unsigned(count), layout, eGFXPlatformUsage_Static);
        if (buffer == nullptr) return nullptr;
        s.mpReleaseBuffer(buffer);  // the state holds it now
    }
    return list.UpdateMeshBuffer(state, buffer, unsigned(count));
}

void* RenderGeometry::BeginStaticVertices(ZqMeshVertexState& state, RenderVertexFormat layout, int count) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    ZqMeshBuffer* buffer = CreateVertexBuffer(state, unsigned(count), layout, eGFXPlatformUsage_Static);
    if (buffer == nullptr) return nullptr;
    void* data = s.mpAllocateBuffer(*buffer);
    s.mpReleaseBuffer(buffer);  // the state holds it now
    return data;
}

void RenderGeometry::EndStaticVertices(ZqMeshVertexState& state) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (ZqMeshBuffer* buffer = s.mpGetVertexBuffer(state, 0)) s.mpUpdateGFXBufferFromCPUBuffer(*buffer);
}

void* RenderGeometry::BeginStaticIndices(ZqMeshBuffer*& buffer, int count) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (buffer == nullptr)
        buffer = s.mpCreateIndexBuffer(uint32_t(count), eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    return buffer != nullptr ? s.mpAllocateBuffer(*buffer) : nullptr;
}

void RenderGeometry::EndStaticIndices(ZqMeshBuffer* buffer) {
    if (buffer != nullptr) RenderGeometryServices::sServices.mpUpdateGFXBufferFromCPUBuffer(*buffer);
}

void* RenderGeometry::BeginStaticIndices(ZqMeshVertexState& state, int count) {
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    ZqMeshBuffer* buffer = s.mpGetIndexBuffer(state);
    if (buffer == nullptr) {
        buffer = s.mpCreateIndexBuffer(uint32_t(count), eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
        if (buffer == nullptr) return nullptr;
        s.mpSetIndexBuffer(state, buffer);
        s.mpReleaseBuffer(buffer);  // the state holds it now
    }
    return s.mpAllocateBuffer(*buffer);
}

void RenderGeometry::EndStaticIndices(ZqMeshVertexState& state) {
    EndStaticIndices(RenderGeometryServices::sServices.mpGetIndexBuffer(state));
}
