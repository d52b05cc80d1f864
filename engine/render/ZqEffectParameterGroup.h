#pragma once
// The shader inputs of a draw: parameter groups (compact blocks with one typed slot per parameter type they
// provide), chained newest first into a stack that travels with the draw record, and the bound state with
// which the render thread binds only what changed. Groups, blocks and stack links live in the frame's
// LinearHeap (or a BinaryBuffer for groups that outlive frames); nothing here frees memory and nothing takes
// a lock: groups are built before their frame is submitted and only read afterwards.
//
// Slots on this 64-bit host: a buffer slot holds a pointer and a 32-bit value (16 bytes), a sampler slot a
// pointer or a render-target id (8 bytes); every slot starts on a 16-byte boundary of its block. The sizes in
// words are the class sizes of ZqEffectParameterUtil::GetClassDesc. docs/render-parameters.md has the rules.
#include <cstdint>

#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderStateBlock.h"

class BinaryBuffer;
class GFXPlatformStreamingBuffer;
class LinearHeap;
class RenderFrameUpdateList;
class ZqEffectParameterBuffer;
class ZqTextureBase;
struct GFXPlatformProgram;

// What a slot holds.
enum ZqEffectParameterStorage : uint8_t {
    eEffectParameterStorage_None = 0,
    eEffectParameterStorage_Buffer = 1,        // a parameter buffer and the scalar offset of the type's data
    eEffectParameterStorage_BufferData = 2,    // CPU data and its size in scalars
    eEffectParameterStorage_Texture = 3,       // a texture
    eEffectParameterStorage_RenderTarget = 4,  // a render-target id of the frame
};

// The layout of a group computed before its memory exists; offsets and sizes in 32-bit words.
struct ZqEffectParameterGroupHeader {
    int32_t mParameterOffset[eEffectParameter_Count];  // -1 for a type the group does not hold
    uint32_t mStorageStart = 0;
    uint32_t mTotalSize = 0;
    uint32_t mMaxAlign = 1;
    uint32_t mParameterCount = 0;
};

// Slot contents of the buffer kinds (1, 2) and the sampler kinds (3, 4).
struct ZqEffectParameterBufferSlot {
    void* mpPointer;  // ZqEffectParameterBuffer* (kind 1) or the data (kind 2)
    uint32_t mValue;  // scalar offset (kind 1) or size in scalars (kind 2)
};
union ZqEffectParameterSamplerSlot {
    ZqTextureBase* mpTexture;  // kind 3
    int32_t mRenderTarget;     // kind 4
};

// The textures of the 53 sampler types (type minus 16): kind 3 a texture, 4 a render target, else none.
struct ZqEffectParameterTextures {
    struct Entry {
        uint32_t mKind = 0;
        ZqTextureBase* mpTexture = nullptr;
        int32_t mRenderTarget = 0;
    };
    static constexpr int kCount = eEffectParameter_Count - eEffectParameter_FirstSampler;
    Entry mEntries[kCount];

    void SetTexture(ZqEffectParameterType type, ZqTextureBase* texture);
    void SetRenderTarget(ZqEffectParameterType type, int32_t renderTarget);
    // Adds every sampler type whose record has a non-zero kind.
    void SetParameters(ZqEffectParameterTypes& types) const;
};

class ZqEffectParameterGroup {
public:
    // One entry per parameter, in ascending type order; the offset counts words from the block's start.
    struct Entry {
        uint8_t mType;
        uint8_t mKind;
        uint16_t mOffset;
    };

    ZqEffectParameterGroup() = default;

    // The layout of a group for the set; returns the block size in bytes.
    static uint32_t InitializeHeader(ZqEffectParameterGroupHeader& header,
                                     const ZqEffectParameterTypes& types);
    // The layout of a one-parameter group; writes only that type's offset (the caller fills the others).
    static uint32_t InitializeHeaderForType(ZqEffectParameterGroupHeader& header, ZqEffectParameterType type);

    // Builds the group in the caller's memory (header size, aligned to the largest alignment); kind 0 each.
    void Initialize(void* block, const ZqEffectParameterGroupHeader& header);
    // False when no memory was had (the group is then empty).
    bool Initialize(BinaryBuffer& buffer, const ZqEffectParameterTypes& types);
    bool Initialize(LinearHeap& heap, const ZqEffectParameterTypes& types);
    bool InitializeForType(LinearHeap& heap, ZqEffectParameterType type);
    // A copy of the other group's block (16-byte aligned); it refers to the same buffers, data and textures.
    bool Initialize(LinearHeap& heap, const ZqEffectParameterGroup& other);

    // For a group built in a block that was copied: when the entry table lies in the `size` bytes at
    // `from`, points it at the same offset of `to`. Other groups are left alone.
    void Rebase(const void* from, uint32_t size, void* to) {
        const auto* begin = static_cast<const uint8_t*>(from);
        const auto* entries = reinterpret_cast<const uint8_t*>(mpEntries);
        if (mpEntries == nullptr || begin == nullptr || entries < begin || entries >= begin + size) return;
        mpEntries = reinterpret_cast<Entry*>(static_cast<uint8_t*>(to) + (entries - begin));
    }

    // The addresses of the pointers the group holds to its own memory: its entry table, then the data of each
    // kind-2 entry. Writes at most `max` and answers how many there are (0 for a group never initialized). Code
    // that copies a block holding groups and their data finds these once and moves them by the copy's distance
    // instead of walking the entries of every copy (Rebase does that walk's first step).
    int GetInternalPointers(void** pointers[], int max);

    // Marks the textures (kind 3) and parameter buffers (kind 1) used on the render frame.
    void SetUsedOnFrame(uint32_t frame) const;

    // Lookups: linear scans; -1 or null for an absent type. The index forms do no range check.
    int GetIndexForParameter(ZqEffectParameterType type) const;
    void* GetParameterByType(ZqEffectParameterType type) const;
    void* GetParameterByIndex(int index) const {
        return reinterpret_cast<uint32_t*>(mpEntries) + mpEntries[index].mOffset;
    }
    ZqEffectParameterType GetParameterType(int index) const {
        return static_cast<ZqEffectParameterType>(mpEntries[index].mType);
    }
    ZqEffectParameterStorage GetParameterStorage(int index) const {
        return static_cast<ZqEffectParameterStorage>(mpEntries[index].mKind);
    }
    int GetParameterCount() const { return mCount; }
    uint32_t GetSizeWords() const { return mSize; }
    const Entry* GetEntries() const { return mpEntries; }

    // Setters do nothing for a type the group does not hold.
    void SetTexture(ZqEffectParameterType type, ZqTextureBase* texture);
    void SetRenderTarget(ZqEffectParameterType type, int32_t renderTarget);
    void SetBuffer(ZqEffectParameterType type, ZqEffectParameterBuffer* buffer, uint32_t offset);
    void SetBufferData(ZqEffectParameterType type, void* data, uint32_t scalars);
    // Every buffer entry with an offset of 0 or more takes the buffer at that offset.
    void AddBuffer(ZqEffectParameterBuffer* buffer, const ZqEffectParameterBufferOffsets& offsets);
    // Every buffer entry with an offset of 0 or more points into the data at that offset, sized up to the
    // next such entry (the last one up to `total` scalars).
    void AddBufferData(void* data, const ZqEffectParameterBufferOffsets& offsets, uint32_t total);
    // Sampler entries take the kind and value of their record; other kinds clear the entry to kind 0.
    void SetTextures(const ZqEffectParameterTextures& textures);

    // The data of a kind-2 entry, else null.
    void* GetParameterBufferData(ZqEffectParameterType type) const;
    // Where to write `lengthBytes` of new contents for the type: the data itself (kind 2), staging memory of
    // the frame update list for the entry's buffer (kind 1), else null.
    void* UpdateParameterBufferData(RenderFrameUpdateList& list, ZqEffectParameterType type,
                                    uint32_t lengthBytes) const;

private:
    Entry* FindEntry(ZqEffectParameterType type) const;

    Entry* mpEntries = nullptr;
    uint16_t mSize = 0;
    uint16_t mCount = 0;
};

// The groups of a draw, newest on top. The value (two pointers) is copied freely; copies share links.
class ZqEffectParameterGroupStack {
public:
    ZqEffectParameterGroup* mpTop = nullptr;
    const ZqEffectParameterGroupStack* mpRest = nullptr;

    // False only when the heap had no memory for a link (the stack is then unchanged).
    bool PushParameters(LinearHeap& heap, const ZqEffectParameterGroup& group);
    bool PushParametersCopy(LinearHeap& heap, const ZqEffectParameterGroup& group);
    // Pushes the other stack's groups bottom first, so that its top ends on top; empty links are skipped.
    bool PushParameters(LinearHeap& heap, const ZqEffectParameterGroupStack& other);
    // A new group on the heap for the set, pushed; null without memory.
    ZqEffectParameterGroup* AllocateParameters(LinearHeap& heap, const ZqEffectParameterTypes& types);
    // The same, with CPU storage for the set's buffer types laid out one after another.
    ZqEffectParameterGroup* AllocateParametersWithBuffer(LinearHeap& heap,
                                                         const ZqEffectParameterTypes& types);

    bool IsEmpty() const { return mpTop == nullptr; }
};

// What the render thread has bound for the current program, for one execution of a render frame.
struct ZqEffectParameterBoundState {
    struct BufferBinding {
        const void* mpPointer = nullptr;  // the parameter buffer, or the data
        uint32_t mValue = 0;              // its scalar offset, or the data's size in scalars
    };
    struct SamplerBinding {
        ZqTextureBase* mpTexture = nullptr;
        ZqSamplerStateBlock mOverrideValues{ZqSamplerStateBlock::kEmpty};
        ZqSamplerStateBlock mOverrideMask{ZqSamplerStateBlock::kEmpty};
    };

    uint32_t mRenderFrame = 0;    // marks the default texture used
    uint32_t mPlatformFrame = 0;  // the graphics context's frame counter
    GFXPlatformStreamingBuffer* mpStreamingBuffer = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;  // written by the effect cache's draw
    // The frame's render-target list, handed to ZqEffectParameterUtil::spGetInputTarget for kind-4 slots.
    ZqRenderTargetList* mpRenderTargets = nullptr;
    BufferBinding mBuffers[eEffectParameter_BufferCount];
    SamplerBinding mSamplers[ZqEffectParameterTextures::kCount];
};
