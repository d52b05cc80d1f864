#pragma once
// Uniform-buffer contents that outlive a frame: ZqEffectParameterBuffer, a GPU resource holding one or more
// buffer types side by side, written through the frame update list; and ZqEffectParameterCache, which
// stores each distinct batch ("BufferBatch") and material-tool ("BufferMaterial_Tool") content once, in
// slots of paged buffers of 256 slots, and counts the users of every slot. A content is found by a 32-bit
// hash of its record and then compared byte for byte, so two records with the same hash never share a slot.
// The cache runs on the main thread while frames are prepared; buffer updates run on the render thread.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/GFXPlatform.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqGFXResource.h"

class RenderFrameUpdateList;
class ZqEffectParameterGroup;

class ZqEffectParameterBuffer : public ZqGFXResource {
public:
    ZqEffectParameterBuffer() = default;
    // Destroys the platform buffer and frees the CPU copy.
    ~ZqEffectParameterBuffer() override;

    GFXPlatformBuffer* mpGFXBuffer = nullptr;  // made by the first update
    void* mpCPUCopy = nullptr;  // 16-byte aligned, the whole size; only without uniform-buffer support
    GFXPlatformResourceUsage mUsage = eGFXPlatformUsage_Dynamic;
    uint32_t mSize = 0;  // scalars
};

// A page id in the low 16 bits and a slot index in the high 16 bits, both signed; -1 is no reference.
using ZqEffectParameterCacheRef = int32_t;
constexpr ZqEffectParameterCacheRef kEffectParameterCacheRefNone = -1;

class ZqEffectParameterCache {
public:
    static constexpr int kSlotsPerPage = 256;

    struct BufferPage {
        BufferPage* mpPrev = nullptr;
        BufferPage* mpNext = nullptr;
        ZqEffectParameterBuffer* mpBuffer = nullptr;  // one reference held by the page
        int32_t mNextFree[kSlotsPerPage];
        int32_t mRefCount[kSlotsPerPage];
        uint32_t mKey[kSlotsPerPage];          // content hash; 0 for a free slot
        uint32_t mIndexKey[kSlotsPerPage];     // the slot's key in the cache's entries
        std::unique_ptr<uint8_t[]> mpRecords;  // the record bytes of each used slot, for the hit comparison
        int32_t mFirstFree = 0;                // -1 when full
        int16_t mId = 0;
    };
    struct BufferEntry {
        BufferPage* mpPage;
        int32_t mSlot;
    };
    struct BufferCache {
        ZqEffectParameterType mType = eEffectParameter_None;
        uint32_t mSlotScalars = 0;  // the type's size rounded up to 4 scalars
        uint32_t mRecordBytes = 0;
        int32_t mPageCount = 0;
        BufferPage* mpFirstPage = nullptr;
        BufferPage* mpLastPage = nullptr;
        std::unordered_multimap<uint32_t, BufferEntry> mEntries;  // by IndexRecord key
        std::vector<BufferPage*> mPagesById;  // ids are handed out from 0 in creation order
        uint16_t mNextPageId = 0;
    };

    // Creates the cache unless one exists, and installs the parameter-buffer entries of the frame update
    // list's services. Start of the render subsystem.
    static void Initialize();
    // Every page releases its buffer and is deleted; the cache is deleted and the services put back.
    static void Shutdown();
    static ZqEffectParameterCache* Get() { return smEffectParameterCache; }

    // Points the group's "BufferBatch" entry at a slot holding these parameters and updates `ref`. The ref's
    // old slot is released first; a new slot's contents are written through the list.
    void SetBatchParameters(ZqEffectParameterCacheRef& ref, ZqEffectParameterGroup& group,
                            RenderFrameUpdateList& list, const ZqEffectBatchParams& params);
    void SetMaterialToolParameters(ZqEffectParameterCacheRef& ref, ZqEffectParameterGroup& group,
                                   RenderFrameUpdateList& list, const ZqEffectMaterialToolParams& params);
    // Give up the reference; `ref` becomes -1. A ref of -1 or of an unknown page changes nothing else.
    void ReleaseBatchReference(ZqEffectParameterCacheRef& ref) { Release(mBatch, ref); }
    void ReleaseMaterialToolReference(ZqEffectParameterCacheRef& ref) { Release(mMaterialTool, ref); }

    const BufferCache& GetBatchCache() const { return mBatch; }
    const BufferCache& GetMaterialToolCache() const { return mMaterialTool; }

    // The content key of a slot: 32-bit FNV-1 with seed 0 over the record's bytes.
    static uint32_t HashRecord(const void* bytes, uint32_t size);
    // The key a record is found by in the entries: a hash over its 8-byte words. FNV-1 takes one
    // multiplication after another per byte (about four cycles a byte, four hundred for a batch record),
    // which a hit would pay every call; the content key is worked out only when a slot is made.
    static uint32_t IndexRecord(const void* bytes, uint32_t size);
    // The index function in use (tests force collisions through it).
    static inline uint32_t (*spIndexRecord)(const void* bytes, uint32_t size) = &IndexRecord;

    static int16_t RefPage(ZqEffectParameterCacheRef ref) { return int16_t(uint32_t(ref) & 0xFFFFu); }
    static int16_t RefSlot(ZqEffectParameterCacheRef ref) { return int16_t(uint32_t(ref) >> 16); }

private:
    ZqEffectParameterCache();
    ~ZqEffectParameterCache();

    // The slot holding the record, taken or made; the page comes back in `page`. `written` tells whether
    // the slot is new (and its contents must be written).
    int32_t Acquire(BufferCache& cache, const void* record, BufferPage*& page, bool& written);
    void Release(BufferCache& cache, ZqEffectParameterCacheRef& ref);
    BufferPage* NewPage(BufferCache& cache);
    static void ClearCache(BufferCache& cache);

    BufferCache mBatch;
    BufferCache mMaterialTool;

    static ZqEffectParameterCache* smEffectParameterCache;
};
