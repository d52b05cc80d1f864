#include "render/ZqEffectParameterGroup.h"

#include <cstring>

#include "foundation/memory/LinearHeap.h"
#include "foundation/text/BinaryBuffer.h"
#include "reflection/Console.h"
#include "render/GFXPlatformStreamingBuffer.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture_GL.h"

static_assert(sizeof(ZqEffectParameterGroup::Entry) == 4, "entries are byte-packed");
static_assert(sizeof(ZqEffectParameterBufferSlot) % 16 == 0 || sizeof(void*) == 4,
              "buffer slots fill 16 bytes");

namespace {

bool GroupIsBufferType(int type) {
    return type >= 0 && type < eEffectParameter_BufferCount;
}

bool GroupIsSamplerType(int type) {
    return type >= eEffectParameter_FirstSampler && type < eEffectParameter_Count;
}

uint32_t GroupRoundUp(uint32_t value, uint32_t align) {
    return (value + align - 1) / align * align;
}

const ZqEffectParameterClassDesc& GroupClassOf(int type) {
    return *ZqEffectParameterUtil::GetClassDesc(
        ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(type))->mClass);
}

// A group was laid out before the parameter tables exist.
void GroupReportNoTables(int type) {
    if (ConsoleBase::pgCon == nullptr) return;
    Console_Printf("Effect parameter group of type %d laid out before the parameter tables exist: it holds nothing\n",
                   type);
}

// The group blocks hold pointers: at least 16-byte alignment whatever the layout says.
uint32_t GroupBlockAlignBytes(uint32_t maxAlignWords) {
    return maxAlignWords * 4 < 16 ? 16 : maxAlignWords * 4;
}

// ---- Binding steps.

void GroupBindBufferData(ZqEffectParameterBoundState& state, ZqEffectParameterType type, const void* data,
                         uint32_t scalars) {
    ZqEffectParameterBoundState::BufferBinding& binding = state.mBuffers[type];
    if (binding.mpPointer == data && binding.mValue == scalars) return;
    if (state.mpStreamingBuffer != nullptr) {
        const GFXPlatformStreamingBuffer::Result piece = state.mpStreamingBuffer->StreamData(data, scalars);
        GFXPlatform::BindProgramBuffer(type, piece.mpBuffer, piece.mOffsetWords);
    } else {
        GFXPlatform::BindProgramBufferData(type, data, (scalars + 3) / 4);
    }
    binding.mpPointer = data;
    binding.mValue = scalars;
}

void GroupBindParameterBuffer(ZqEffectParameterBoundState& state, ZqEffectParameterType type,
                              ZqEffectParameterBuffer* buffer, uint32_t offset) {
    ZqEffectParameterBoundState::BufferBinding& binding = state.mBuffers[type];
    if (binding.mpPointer == buffer && binding.mValue == offset) return;
    ZqGFXResourceUtil::SetGFXUsedOnFrame(*buffer, state.mPlatformFrame);
    if (buffer->mpCPUCopy != nullptr) {
        const uint32_t left = buffer->mSize > offset ? buffer->mSize - offset : 0;
        GFXPlatform::BindProgramBufferData(
            type, static_cast<const uint8_t*>(buffer->mpCPUCopy) + size_t(offset) * 4, (left + 3) / 4);
    } else {
        GFXPlatform::BindProgramBuffer(type, buffer->mpGFXBuffer, offset);
    }
    binding.mpPointer = buffer;
    binding.mValue = offset;
}

void GroupBindTexture(ZqEffectParameterBoundState& state, ZqEffectParameterType type,
                      ZqTextureBase* texture) {
    ZqEffectParameterBoundState::SamplerBinding& binding =
        state.mSamplers[type - eEffectParameter_FirstSampler];
    if (binding.mpTexture == texture) return;
    ZqRenderResource::SetGFXBusyOnFrame(texture, state.mPlatformFrame);
    const ZqSamplerStateBlock merged =
        texture->mSamplerState.Merge(binding.mOverrideValues, binding.mOverrideMask);
    // Every texture of this platform is a GL texture.
    GFXPlatform_BindProgramTexture(type, static_cast<ZqTexture_Mac*>(texture), merged);
    binding.mpTexture = texture;
}

}  // namespace

// ---- Textures.

void ZqEffectParameterTextures::SetTexture(ZqEffectParameterType type, ZqTextureBase* texture) {
    if (!GroupIsSamplerType(type)) return;
    Entry& entry = mEntries[type - eEffectParameter_FirstSampler];
    entry.mKind = eEffectParameterStorage_Texture;
    entry.mpTexture = texture;
}

void ZqEffectParameterTextures::SetRenderTarget(ZqEffectParameterType type, int32_t renderTarget) {
    if (!GroupIsSamplerType(type)) return;
    Entry& entry = mEntries[type - eEffectParameter_FirstSampler];
    entry.mKind = eEffectParameterStorage_RenderTarget;
    entry.mRenderTarget = renderTarget;
}

void ZqEffectParameterTextures::SetParameters(ZqEffectParameterTypes& types) const {
    for (int i = 0; i < kCount; ++i)
        if (mEntries[i].mKind != 0) types.Set(ZqEffectParameterType(i + eEffectParameter_FirstSampler));
}

// ---- Layout.

uint32_t ZqEffectParameterGroup::InitializeHeader(ZqEffectParameterGroupHeader& header,
                                                  const ZqEffectParameterTypes& types) {
    uint32_t running = 0;
    header.mMaxAlign = 1;
    header.mParameterCount = 0;
    for (int32_t& offset : header.mParameterOffset) offset = -1;
    // The set types in ascending order, a word of the set at a time.
    for (int w = 0; w < ZqEffectParameterTypes::kWordCount; ++w) {
        for (uint32_t bits = types.mWords[w]; bits != 0; bits &= bits - 1) {
            const int t = w * 32 + __builtin_ctz(bits);
            if (t >= eEffectParameter_Count) break;
            const ZqEffectParameterClassDesc& desc = GroupClassOf(t);
            if (desc.mAlign == 0) {
                // The class table is still empty (the parameter tables are filled by ZqEffectParameterUtil::
                // Initialize): no layout can be made, and the group holds nothing.
                GroupReportNoTables(t);
                header.mMaxAlign = 1;
                header.mParameterCount = 0;
                for (int32_t& offset : header.mParameterOffset) offset = -1;
                header.mStorageStart = header.mTotalSize = 0;
                return 0;
            }
            running = GroupRoundUp(running, desc.mAlign);
            header.mParameterOffset[t] = int32_t(running);
            running += desc.mSize;
            if (desc.mAlign > header.mMaxAlign) header.mMaxAlign = desc.mAlign;
            ++header.mParameterCount;
        }
    }
    header.mStorageStart = GroupRoundUp(header.mParameterCount, header.mMaxAlign);
    header.mTotalSize = header.mStorageStart + running;
    return header.mTotalSize * 4;
}

uint32_t ZqEffectParameterGroup::InitializeHeaderForType(ZqEffectParameterGroupHeader& header,
                                                         ZqEffectParameterType type) {
    const ZqEffectParameterClassDesc& desc = GroupClassOf(type);
    header.mParameterOffset[type] = 0;
    header.mStorageStart = desc.mAlign;
    header.mTotalSize = desc.mAlign + desc.mSize;
    header.mMaxAlign = desc.mAlign;
    header.mParameterCount = 1;
    return header.mTotalSize * 4;
}

void ZqEffectParameterGroup::Initialize(void* block, const ZqEffectParameterGroupHeader& header) {
    mpEntries = static_cast<Entry*>(block);
    uint32_t index = 0;
    for (int t = 0; t < eEffectParameter_Count && index < header.mParameterCount; ++t) {
        if (header.mParameterOffset[t] < 0) continue;
        Entry& entry = mpEntries[index++];
        entry.mType = uint8_t(t);
        entry.mKind = eEffectParameterStorage_None;
        entry.mOffset = uint16_t(header.mStorageStart + uint32_t(header.mParameterOffset[t]));
    }
    mSize = uint16_t(header.mTotalSize);
    mCount = uint16_t(header.mParameterCount);
}

bool ZqEffectParameterGroup::Initialize(BinaryBuffer& buffer, const ZqEffectParameterTypes& types) {
    ZqEffectParameterGroupHeader header;
    const uint32_t bytes = InitializeHeader(header, types);
    if (!buffer.SetData(int32_t(bytes), nullptr, int32_t(GroupBlockAlignBytes(header.mMaxAlign))) &&
        bytes != 0) {
        *this = ZqEffectParameterGroup();
        return false;
    }
    Initialize(buffer.mpData, header);
    return true;
}

bool ZqEffectParameterGroup::Initialize(LinearHeap& heap, const ZqEffectParameterTypes& types) {
    ZqEffectParameterGroupHeader header;
    const uint32_t bytes = InitializeHeader(header, types);
    void* block = heap.InternalAllocate(bytes ? bytes : 4, GroupBlockAlignBytes(header.mMaxAlign));
    if (block == nullptr) {
        *this = ZqEffectParameterGroup();
        return false;
    }
    Initialize(block, header);
    return true;
}

bool ZqEffectParameterGroup::InitializeForType(LinearHeap& heap, ZqEffectParameterType type) {
    ZqEffectParameterGroupHeader header;
    for (int32_t& offset : header.mParameterOffset) offset = -1;
    const uint32_t bytes = InitializeHeaderForType(header, type);
    void* block = heap.InternalAllocate(bytes, GroupBlockAlignBytes(header.mMaxAlign));
    if (block == nullptr) {
        *this = ZqEffectParameterGroup();
        return false;
    }
    Initialize(block, header);
    return true;
}

bool ZqEffectParameterGroup::Initialize(LinearHeap& heap, const ZqEffectParameterGroup& other) {
    const uint32_t bytes = uint32_t(other.mSize) * 4;
    void* block = heap.InternalAllocate(bytes ? bytes : 4, 16);
    if (block == nullptr) {
        *this = ZqEffectParameterGroup();
        return false;
    }
    if (bytes) std::memcpy(block, other.mpEntries, bytes);
    mpEntries = static_cast<Entry*>(block);
    mSize = other.mSize;
    mCount = other.mCount;
    return true;
}

void ZqEffectParameterGroup::SetUsedOnFrame(uint32_t frame) const {
    for (int i = 0; i < mCount; ++i) {
        if (mpEntries[i].mKind == eEffectParameterStorage_Texture) {
            auto* slot = static_cast<ZqEffectParameterSamplerSlot*>(GetParameterByIndex(i));
            if (slot->mpTexture != nullptr) ZqRenderResource::SetUsedOnFrame(slot->mpTexture, frame);
        } else if (mpEntries[i].mKind == eEffectParameterStorage_Buffer) {
            auto* slot = static_cast<ZqEffectParameterBufferSlot*>(GetParameterByIndex(i));
            if (slot->mpPointer != nullptr)
                ZqGFXResourceUtil::SetUsedOnFrame(*static_cast<ZqEffectParameterBuffer*>(slot->mpPointer),
                                                  frame);
        }
    }
}

// ---- Lookup.

ZqEffectParameterGroup::Entry* ZqEffectParameterGroup::FindEntry(ZqEffectParameterType type) const {
    for (int i = 0; i < mCount; ++i)
        if (mpEntries[i].mType == uint32_t(type)) return &mpEntries[i];
    return nullptr;
}

int ZqEffectParameterGroup::GetIndexForParameter(ZqEffectParameterType type) const {
    const Entry* entry = FindEntry(type);
    return entry ? int(entry - mpEntries) : -1;
}

void* ZqEffectParameterGroup::GetParameterByType(ZqEffectParameterType type) const {
    const Entry* entry = FindEntry(type);
    return entry ? reinterpret_cast<uint32_t*>(mpEntries) + entry->mOffset : nullptr;
}

// ---- Setters.

void ZqEffectParameterGroup::SetTexture(ZqEffectParameterType type, ZqTextureBase* texture) {
    Entry* entry = FindEntry(type);
    if (entry == nullptr || !GroupIsSamplerType(type)) return;
    entry->mKind = eEffectParameterStorage_Texture;
    reinterpret_cast<ZqEffectParameterSamplerSlot*>(reinterpret_cast<uint32_t*>(mpEntries) + entry->mOffset)
        ->mpTexture = texture;
}

void ZqEffectParameterGroup::SetRenderTarget(ZqEffectParameterType type, int32_t renderTarget) {
    Entry* entry = FindEntry(type);
    if (entry == nullptr || !GroupIsSamplerType(type)) return;
    entry->mKind = eEffectParameterStorage_RenderTarget;
    reinterpret_cast<ZqEffectParameterSamplerSlot*>(reinterpret_cast<uint32_t*>(mpEntries) + entry->mOffset)
        ->mRenderTarget = renderTarget;
}

void ZqEffectParameterGroup::SetBuffer(ZqEffectParameterType type, ZqEffectParameterBuffer* buffer,
                                       uint32_t offset) {
    Entry* entry = FindEntry(type);
    if (entry == nullptr || !GroupIsBufferType(type)) return;
    entry->mKind = eEffectParameterStorage_Buffer;
    auto* slot = reinterpret_cast<ZqEffectParameterBufferSlot*>(reinterpret_cast<uint32_t*>(mpEntries) +
                                                                entry->mOffset);
    slot->mpPointer = buffer;
    slot->mValue = offset;
}

void ZqEffectParameterGroup::SetBufferData(ZqEffectParameterType type, void* data, uint32_t scalars) {
    Entry* entry = FindEntry(type);
    if (entry == nullptr || !GroupIsBufferType(type)) return;
    entry->mKind = eEffectParameterStorage_BufferData;
    auto* slot = reinterpret_cast<ZqEffectParameterBufferSlot*>(reinterpret_cast<uint32_t*>(mpEntries) +
                                                                entry->mOffset);
    slot->mpPointer = data;
    slot->mValue = scalars;
}

void ZqEffectParameterGroup::AddBuffer(ZqEffectParameterBuffer* buffer,
                                       const ZqEffectParameterBufferOffsets& offsets) {
    for (int i = 0; i < mCount; ++i) {
        const int type = mpEntries[i].mType;
        if (GroupIsBufferType(type) && offsets.mOffset[type] >= 0)
            SetBuffer(ZqEffectParameterType(type), buffer, uint32_t(offsets.mOffset[type]));
    }
}

void ZqEffectParameterGroup::AddBufferData(void* data, const ZqEffectParameterBufferOffsets& offsets,
                                           uint32_t total) {
    int previous = -1;  // the last entry pointed into the data, waiting for its size
    for (int i = 0; i <= mCount; ++i) {
        const int type = i < mCount ? mpEntries[i].mType : -1;
        const bool present = i < mCount && GroupIsBufferType(type) && offsets.mOffset[type] >= 0;
        if (!present && i < mCount) continue;
        if (previous >= 0) {
            const int previousType = mpEntries[previous].mType;
            const uint32_t start = uint32_t(offsets.mOffset[previousType]);
            const uint32_t end = present ? uint32_t(offsets.mOffset[type]) : total;
            SetBufferData(ZqEffectParameterType(previousType),
                          static_cast<uint8_t*>(data) + size_t(start) * 4, end - start);
        }
        previous = i;
    }
}

void ZqEffectParameterGroup::SetTextures(const ZqEffectParameterTextures& textures) {
    for (int i = 0; i < mCount; ++i) {
        const int type = mpEntries[i].mType;
        if (!GroupIsSamplerType(type)) continue;
        const ZqEffectParameterTextures::Entry& record =
            textures.mEntries[type - eEffectParameter_FirstSampler];
        if (record.mKind == eEffectParameterStorage_Texture) {
            SetTexture(ZqEffectParameterType(type), record.mpTexture);
        } else if (record.mKind == eEffectParameterStorage_RenderTarget) {
            SetRenderTarget(ZqEffectParameterType(type), record.mRenderTarget);
        } else {
            mpEntries[i].mKind = eEffectParameterStorage_None;
        }
    }
}

void* ZqEffectParameterGroup::GetParameterBufferData(ZqEffectParameterType type) const {
    const Entry* entry = FindEntry(type);
    if (entry == nullptr || entry->mKind != eEffectParameterStorage_BufferData) return nullptr;
    return reinterpret_cast<ZqEffectParameterBufferSlot*>(reinterpret_cast<uint32_t*>(mpEntries) +
                                                          entry->mOffset)
        ->mpPointer;
}

void* ZqEffectParameterGroup::UpdateParameterBufferData(RenderFrameUpdateList& list,
                                                        ZqEffectParameterType type,
                                                        uint32_t lengthBytes) const {
    const Entry* entry = FindEntry(type);
    if (entry == nullptr) return nullptr;
    auto* slot = reinterpret_cast<ZqEffectParameterBufferSlot*>(reinterpret_cast<uint32_t*>(mpEntries) +
                                                                entry->mOffset);
    if (entry->mKind == eEffectParameterStorage_BufferData) return slot->mpPointer;
    if (entry->mKind == eEffectParameterStorage_Buffer)
        return list.UpdateParameterBuffer(static_cast<ZqEffectParameterBuffer*>(slot->mpPointer),
                                          slot->mValue * 4, lengthBytes, type);
    return nullptr;
}

int ZqEffectParameterGroup::GetInternalPointers(void** pointers[], int max) {
    if (mpEntries == nullptr) return 0;
    int n = 0;
    const auto add = [&](void** pointer) {
        if (n < max) pointers[n] = pointer;
        ++n;
    };
    static_assert(sizeof(mpEntries) == sizeof(void*), "the entry table is one pointer");
    add(reinterpret_cast<void**>(&mpEntries));
    for (int i = 0; i < mCount; ++i)
        if (mpEntries[i].mKind == eEffectParameterStorage_BufferData)
            add(&static_cast<ZqEffectParameterBufferSlot*>(GetParameterByIndex(i))->mpPointer);
    return n;
}

// ---- Stacks.

bool ZqEffectParameterGroupStack::PushParameters(LinearHeap& heap, const ZqEffectParameterGroup& group) {
    if (mpTop != nullptr) {
        auto* link = static_cast<ZqEffectParameterGroupStack*>(heap.InternalAllocate(sizeof *this, 16));
        if (link == nullptr) return false;
        new (link) ZqEffectParameterGroupStack(*this);
        mpRest = link;
    }
    mpTop = const_cast<ZqEffectParameterGroup*>(&group);
    return true;
}

bool ZqEffectParameterGroupStack::PushParametersCopy(LinearHeap& heap, const ZqEffectParameterGroup& group) {
    auto* copy =
        static_cast<ZqEffectParameterGroup*>(heap.InternalAllocate(sizeof(ZqEffectParameterGroup), 16));
    if (copy == nullptr) return false;
    new (copy) ZqEffectParameterGroup();
    if (!copy->Initialize(heap, group)) return false;
    return PushParameters(heap, *copy);
}

bool ZqEffectParameterGroupStack::PushParameters(LinearHeap& heap, const ZqEffectParameterGroupStack& other) {
    // Bottom first: the rest of the other stack, then its top.
    if (other.mpRest != nullptr && !PushParameters(heap, *other.mpRest)) return false;
    return other.mpTop == nullptr || PushParameters(heap, *other.mpTop);
}

ZqEffectParameterGroup* ZqEffectParameterGroupStack::AllocateParameters(LinearHeap& heap,
                                                                        const ZqEffectParameterTypes& types) {
    auto* group =
        static_cast<ZqEffectParameterGroup*>(heap.InternalAllocate(sizeof(ZqEffectParameterGroup), 16));
    if (group == nullptr) return nullptr;
    new (group) ZqEffectParameterGroup();
    if (!group->Initialize(heap, types) || !PushParameters(heap, *group)) return nullptr;
    return group;
}

ZqEffectParameterGroup* ZqEffectParameterGroupStack::AllocateParametersWithBuffer(
    LinearHeap& heap, const ZqEffectParameterTypes& types) {
    ZqEffectParameterGroup* group = AllocateParameters(heap, types);
    if (group == nullptr) return nullptr;
    ZqEffectParameterBufferOffsets offsets;
    const uint32_t total = ZqEffectParameterUtil::AllocateBuffer(0, types, offsets);
    if (total != 0) {
        void* data = heap.InternalAllocate(total * 4, 16);
        if (data == nullptr) return nullptr;
        group->AddBufferData(data, offsets, total);
    }
    return group;
}

// ---- Binding.

void ZqEffectParameterUtil::ResetBinding(ZqEffectParameterBoundState& state) {
    for (ZqEffectParameterBoundState::BufferBinding& binding : state.mBuffers) binding = {};
    for (ZqEffectParameterBoundState::SamplerBinding& binding : state.mSamplers) binding = {};
}

void ZqEffectParameterUtil::BindEffectParameters(ZqEffectParameterBoundState& state,
                                                 const ZqEffectParameterGroupStack& stack,
                                                 const ZqEffectParameterTypes& needed) {
    ZqEffectParameterTypes remaining = needed;
    for (const ZqEffectParameterGroupStack* link = &stack; link != nullptr && !remaining.IsEmpty();
         link = link->mpRest) {
        const ZqEffectParameterGroup* group = link->mpTop;
        if (group == nullptr) continue;
        const ZqEffectParameterGroup::Entry* entries = group->GetEntries();
        const int count = group->GetParameterCount();
        for (int i = 0; i < count; ++i) {
            const ZqEffectParameterType type = ZqEffectParameterType(entries[i].mType);
            if (!remaining.Test(type)) continue;
            void* storage = reinterpret_cast<uint32_t*>(const_cast<ZqEffectParameterGroup::Entry*>(entries)) +
                            entries[i].mOffset;
            switch (entries[i].mKind) {
                case eEffectParameterStorage_Buffer: {
                    const auto* slot = static_cast<const ZqEffectParameterBufferSlot*>(storage);
                    if (slot->mpPointer == nullptr) continue;
                    GroupBindParameterBuffer(
                        state, type, static_cast<ZqEffectParameterBuffer*>(slot->mpPointer), slot->mValue);
                    break;
                }
                case eEffectParameterStorage_BufferData: {
                    const auto* slot = static_cast<const ZqEffectParameterBufferSlot*>(storage);
                    if (slot->mpPointer == nullptr || slot->mValue == 0) continue;
                    GroupBindBufferData(state, type, slot->mpPointer, slot->mValue);
                    break;
                }
                case eEffectParameterStorage_Texture:
                case eEffectParameterStorage_RenderTarget: {
                    const auto* slot = static_cast<const ZqEffectParameterSamplerSlot*>(storage);
                    ZqTextureBase* texture = nullptr;
                    if (entries[i].mKind == eEffectParameterStorage_Texture) {
                        texture = slot->mpTexture;
                    } else if (spGetInputTarget != nullptr) {
                        texture = spGetInputTarget(state.mpRenderTargets, slot->mRenderTarget);
                    }
                    if (texture == nullptr) continue;
                    GroupBindTexture(state, type, texture);
                    break;
                }
                default:
                    continue;
            }
            remaining.Clear(type);
        }
    }
    if (remaining.IsEmpty()) return;
    for (int t = 0; t < eEffectParameter_Count; ++t) {
        const ZqEffectParameterType type = ZqEffectParameterType(t);
        if (!remaining.Test(type)) continue;
        if (GroupIsBufferType(t)) {
            const ZqEffectParameterDesc* desc = GetDesc(type);
            GroupBindBufferData(state, type, desc->mpDefaultData, desc->mSize);
        } else if (spGetDefaultTexture != nullptr) {
            if (ZqTextureBase* black = spGetDefaultTexture(state.mRenderFrame))
                GroupBindTexture(state, type, black);
        }
    }
}
