#include "render/ZqEffectParameterBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "render/GFXUtility.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectParameterGroup.h"

ZqEffectParameterCache* ZqEffectParameterCache::smEffectParameterCache = nullptr;

namespace {

void ParameterBufferSetUsedOnFrame(ZqEffectParameterBuffer* buffer, uint32_t frame) {
    if (buffer != nullptr) ZqGFXResourceUtil::SetUsedOnFrame(*buffer, frame);
}

// A slot's size in scalars: the buffer's layout rounded up to 4 scalars (known without the type tables).
template <class Layout>
constexpr uint32_t CacheSlotScalars() {
    return (uint32_t(sizeof(Layout) / 4) + 3u) & ~3u;
}

}  // namespace

// ---- Parameter buffers.

ZqEffectParameterBuffer::~ZqEffectParameterBuffer() {
    if (mpGFXBuffer != nullptr) GFXPlatform::DestroyBuffer(mpGFXBuffer);
    mpGFXBuffer = nullptr;
    if (mpCPUCopy != nullptr) MacHeap::Free(mpCPUCopy);
    mpCPUCopy = nullptr;
}

bool ZqEffectParameterUtil::Initialize(ZqEffectParameterBuffer& buffer, uint32_t scalars,
                                       GFXPlatformResourceUsage usage) {
    buffer.mSize = scalars;
    buffer.mUsage = usage;
    return true;
}

bool ZqEffectParameterUtil::InitializeForType(ZqEffectParameterBuffer& buffer, ZqEffectParameterType type,
                                              GFXPlatformResourceUsage usage) {
    const ZqEffectParameterDesc* desc = GetDesc(type);
    return Initialize(buffer, desc ? desc->mSize : 0, usage);
}

uint32_t ZqEffectParameterUtil::InitializeForTypes(ZqEffectParameterBuffer& buffer,
                                                   const ZqEffectParameterTypes& types,
                                                   ZqEffectParameterBufferOffsets& offsets,
                                                   GFXPlatformResourceUsage usage) {
    const uint32_t scalars = AllocateBuffer(0, types, offsets);
    Initialize(buffer, scalars, usage);
    return scalars;
}

bool ZqEffectParameterUtil::UpdateGFXBuffer(ZqEffectParameterBuffer& buffer, const void* source,
                                            uint32_t lengthBytes, uint32_t offsetBytes) {
    const uint32_t fullBytes = buffer.mSize * 4u;
    if (GFXUtility::TestCap(eGFXPlatformCap_ParameterBuffers)) {
        GFXPlatformResourceUpdateParams update;
        update.mpSrc = source;
        update.mSize = lengthBytes;
        update.mOffset = offsetBytes;
        if (buffer.mpGFXBuffer != nullptr && buffer.mUsage != eGFXPlatformUsage_Static)
            return GFXPlatform::UpdateBuffer(buffer.mpGFXBuffer, update);
        // The whole buffer at once is created with its data; anything else is created empty and written.
        const bool whole = offsetBytes == 0 && lengthBytes == fullBytes;
        GFXPlatformBufferParams params;
        params.mAllocationType = eGFXPlatformAllocation_Unknown;
        params.mResourceUsage = buffer.mUsage;
        params.mIndexFormat = eGFXPlatformIndexFormat_None;
        params.mBufferUsage = eGFXPlatformBuffer_CPUMemory;
        params.mSize = fullBytes;
        params.mpInitialData = whole ? source : nullptr;
        GFXPlatformBuffer* created = GFXPlatform::CreateBuffer(params);
        if (created == nullptr) return false;
        if (buffer.mpGFXBuffer != nullptr) GFXPlatform::DestroyBuffer(buffer.mpGFXBuffer);
        buffer.mpGFXBuffer = created;
        return whole ? true : GFXPlatform::UpdateBuffer(created, update);
    }
    if (buffer.mpCPUCopy == nullptr) {
        buffer.mpCPUCopy = fullBytes ? MacHeap::AlignedAlloc(16, fullBytes) : nullptr;
        if (buffer.mpCPUCopy == nullptr) {
            Memory::AddFailedHeapAllocationSize(int(fullBytes));
            return false;
        }
    }
    if (offsetBytes < fullBytes)
        std::memcpy(static_cast<uint8_t*>(buffer.mpCPUCopy) + offsetBytes, source,
                    std::min(lengthBytes, fullBytes - offsetBytes));
    return true;
}

// ---- The cache.

uint32_t ZqEffectParameterCache::HashRecord(const void* bytes, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t hash = 0;
    for (uint32_t i = 0; i < size; ++i) hash = (hash * 16777619u) ^ p[i];
    return hash;
}

uint32_t ZqEffectParameterCache::IndexRecord(const void* bytes, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t hash = uint64_t{size} * 0x9E3779B97F4A7C15u;
    uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 29;
    }
    if (i < size) {
        uint64_t word = 0;
        std::memcpy(&word, p + i, size - i);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 29;
    }
    return uint32_t(hash ^ (hash >> 32));
}

ZqEffectParameterCache::ZqEffectParameterCache() {
    mBatch.mType = eEffectParameter_BufferBatch;
    mBatch.mSlotScalars = CacheSlotScalars<ZqEffectParameter_BufferBatch>();
    mBatch.mRecordBytes = sizeof(ZqEffectBatchParams);
    mMaterialTool.mType = eEffectParameter_BufferMaterialTool;
    mMaterialTool.mSlotScalars = CacheSlotScalars<ZqEffectParameter_BufferMaterialTool>();
    mMaterialTool.mRecordBytes = sizeof(ZqEffectMaterialToolParams);
}

ZqEffectParameterCache::~ZqEffectParameterCache() {
    ClearCache(mBatch);
    ClearCache(mMaterialTool);
}

void ZqEffectParameterCache::Initialize() {
    if (smEffectParameterCache == nullptr) smEffectParameterCache = new ZqEffectParameterCache();
    RenderFrameUpdateServices& services = RenderFrameUpdateServices::sServices;
    services.mpParameterBufferSetUsedOnFrame = &ParameterBufferSetUsedOnFrame;
    services.mpUpdateParameterGFXBuffer = &ZqEffectParameterUtil::UpdateGFXBuffer;
}

void ZqEffectParameterCache::Shutdown() {
    delete smEffectParameterCache;
    smEffectParameterCache = nullptr;
    RenderFrameUpdateServices& services = RenderFrameUpdateServices::sServices;
    services.mpParameterBufferSetUsedOnFrame =
        RenderFrameUpdateServices::kDefaults.mpParameterBufferSetUsedOnFrame;
    services.mpUpdateParameterGFXBuffer = RenderFrameUpdateServices::kDefaults.mpUpdateParameterGFXBuffer;
}

void ZqEffectParameterCache::ClearCache(BufferCache& cache) {
    BufferPage* page = cache.mpFirstPage;
    while (page != nullptr) {
        BufferPage* next = page->mpNext;
        if (page->mpBuffer != nullptr) page->mpBuffer->ModifyRefCount(-1);
        delete page;
        page = next;
    }
    cache.mpFirstPage = cache.mpLastPage = nullptr;
    cache.mPageCount = 0;
    cache.mEntries.clear();
    cache.mPagesById.clear();
}

ZqEffectParameterCache::BufferPage* ZqEffectParameterCache::NewPage(BufferCache& cache) {
    auto* page = new BufferPage();
    for (int i = 0; i < kSlotsPerPage; ++i) {
        page->mNextFree[i] = i + 1 < kSlotsPerPage ? i + 1 : -1;
        page->mRefCount[i] = 0;
        page->mKey[i] = 0;
        page->mIndexKey[i] = 0;
    }
    page->mpRecords.reset(new uint8_t[size_t(kSlotsPerPage) * cache.mRecordBytes]);
    page->mpBuffer = new ZqEffectParameterBuffer();
    page->mpBuffer->ModifyRefCount(1);
    ZqEffectParameterUtil::Initialize(*page->mpBuffer, kSlotsPerPage * cache.mSlotScalars,
                                      eGFXPlatformUsage_Dynamic);
    page->mId = int16_t(cache.mNextPageId++);
    page->mpPrev = cache.mpLastPage;
    if (cache.mpLastPage != nullptr) {
        cache.mpLastPage->mpNext = page;
    } else {
        cache.mpFirstPage = page;
    }
    cache.mpLastPage = page;
    ++cache.mPageCount;
    cache.mPagesById.push_back(page);
    return page;
}

int32_t ZqEffectParameterCache::Acquire(BufferCache& cache, const void* record, BufferPage*& page,
                                        bool& written) {
    const uint32_t index = spIndexRecord(record, cache.mRecordBytes);
    auto range = cache.mEntries.equal_range(index);
    for (auto it = range.first; it != range.second; ++it) {
        const BufferEntry& entry = it->second;
        const uint8_t* stored = entry.mpPage->mpRecords.get() + size_t(entry.mSlot) * cache.mRecordBytes;
        if (std::memcmp(stored, record, cache.mRecordBytes) == 0) {
            page = entry.mpPage;
            written = false;
            return entry.mSlot;
        }
    }
    page = cache.mpFirstPage;
    while (page != nullptr && page->mFirstFree == -1) page = page->mpNext;
    if (page == nullptr) page = NewPage(cache);
    const int32_t slot = page->mFirstFree;
    page->mFirstFree = page->mNextFree[slot];
    page->mNextFree[slot] = -1;
    page->mKey[slot] = HashRecord(record, cache.mRecordBytes);
    page->mIndexKey[slot] = index;
    std::memcpy(page->mpRecords.get() + size_t(slot) * cache.mRecordBytes, record, cache.mRecordBytes);
    cache.mEntries.emplace(index, BufferEntry{page, slot});
    written = true;
    return slot;
}

void ZqEffectParameterCache::Release(BufferCache& cache, ZqEffectParameterCacheRef& ref) {
    if (ref == kEffectParameterCacheRefNone) return;
    const int16_t id = RefPage(ref);
    const int16_t slot = RefSlot(ref);
    ref = kEffectParameterCacheRefNone;
    if (id < 0 || size_t(id) >= cache.mPagesById.size() || slot < 0 || slot >= kSlotsPerPage) return;
    BufferPage* page = cache.mPagesById[size_t(id)];
    if (page->mRefCount[slot] <= 0 || --page->mRefCount[slot] > 0) return;
    auto range = cache.mEntries.equal_range(page->mIndexKey[slot]);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.mpPage == page && it->second.mSlot == slot) {
            cache.mEntries.erase(it);
            break;
        }
    }
    page->mKey[slot] = 0;
    page->mIndexKey[slot] = 0;
    page->mNextFree[slot] = page->mFirstFree;
    page->mFirstFree = slot;
}

void ZqEffectParameterCache::SetBatchParameters(ZqEffectParameterCacheRef& ref, ZqEffectParameterGroup& group,
                                                RenderFrameUpdateList& list,
                                                const ZqEffectBatchParams& params) {
    Release(mBatch, ref);
    BufferPage* page = nullptr;
    bool written = false;
    const int32_t slot = Acquire(mBatch, &params, page, written);
    const uint32_t offset = uint32_t(slot) * mBatch.mSlotScalars;
    if (written) {
        void* staging = list.UpdateParameterBuffer(
            page->mpBuffer, offset * 4u, sizeof(ZqEffectParameter_BufferBatch), eEffectParameter_BufferBatch);
        if (staging != nullptr)
            ZqEffectBatchUtil::SetParameters(*static_cast<ZqEffectParameter_BufferBatch*>(staging), params);
    }
    ++page->mRefCount[slot];
    ref = ZqEffectParameterCacheRef(uint32_t(uint16_t(page->mId)) | (uint32_t(slot) << 16));
    group.SetBuffer(eEffectParameter_BufferBatch, page->mpBuffer, offset);
}

void ZqEffectParameterCache::SetMaterialToolParameters(ZqEffectParameterCacheRef& ref,
                                                       ZqEffectParameterGroup& group,
                                                       RenderFrameUpdateList& list,
                                                       const ZqEffectMaterialToolParams& params) {
    Release(mMaterialTool, ref);
    BufferPage* page = nullptr;
    bool written = false;
    const int32_t slot = Acquire(mMaterialTool, &params, page, written);
    const uint32_t offset = uint32_t(slot) * mMaterialTool.mSlotScalars;
    if (written) {
        void* staging = list.UpdateParameterBuffer(page->mpBuffer, offset * 4u,
                                                   sizeof(ZqEffectParameter_BufferMaterialTool),
                                                   eEffectParameter_BufferMaterialTool);
        if (staging != nullptr)
            ZqEffectMaterialToolUtil::SetParameters(
                *static_cast<ZqEffectParameter_BufferMaterialTool*>(staging), params);
    }
    ++page->mRefCount[slot];
    ref = ZqEffectParameterCacheRef(uint32_t(uint16_t(page->mId)) | (uint32_t(slot) << 16));
    group.SetBuffer(eEffectParameter_BufferMaterialTool, page->mpBuffer, offset);
}
