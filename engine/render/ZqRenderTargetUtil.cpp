// The frame context (building, main thread) and the frame list (executing, render thread) of render targets.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/math/Color.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/TextureUtility.h"
#include "render/ZqRenderResource.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"

namespace {

using TargetRecord = ZqRenderTargetContext::Temporary;
using TargetEntry = ZqRenderTargetList::Entry;

bool IsConstant(ZqRenderTargetID id) {
    return id >= 0 && id < eRenderTargetID_ConstantCount;
}

TargetRecord* FindTemporary(const ZqRenderTargetContext& context, ZqRenderTargetID id) {
    for (TargetRecord* record = context.mTemporaries.GetHead(); record != nullptr;
         record = LinkedList<TargetRecord, 0>::Next(record)) {
        if (record->mID == id) return record;
    }
    return nullptr;
}

TargetRecord* AppendTemporary(ZqRenderTargetContext& context, unsigned width, unsigned height,
                              ZqRenderTargetUsage usage, const ZqRenderTargetClear& clear) {
    TargetRecord* record = context.mpHeap->NewNoDestruct<TargetRecord>();
    if (record == nullptr) return nullptr;
    record->mID = context.mNextID++;
    record->mWidth = width;
    record->mHeight = height;
    record->mUsage = usage;
    record->mClear = clear;
    context.mTemporaries.PushBack(record);
    return record;
}

// A copy of a temporary's name in the list's heap: the context's heap is the building frame's scratch, freed
// (and built over) once the frame is finalized, while the list is read until the frame has executed.
const char* CopyNameIntoList(LinearHeap& heap, const char* name) {
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(heap.InternalAllocate(static_cast<uint32_t>(length + 1), 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, name, length + 1);
    return copy;
}

TargetEntry* FindEntry(ZqRenderTargetList& list, ZqRenderTargetID id) {
    return id >= 0 && id < list.mCount ? &list.mpEntries[id] : nullptr;
}

ZqTexture* FetchOutput(TargetEntry& entry, unsigned gpuFrame) {
    if (entry.mpOutput != nullptr) return entry.mpOutput;
    const String name(entry.mpName != nullptr ? entry.mpName : "");
    entry.mpOutput =
        ZqRenderTargetManager::GetRenderTarget(entry.mUsage, entry.mWidth, entry.mHeight, name, 1);
    if (entry.mpOutput != nullptr) ZqRenderResource::SetGFXBusyOnFrame(entry.mpOutput, gpuFrame);
    return entry.mpOutput;
}

void ReturnToPool(ZqTexture*& texture) {
    if (texture == nullptr) return;
    ZqRenderTargetManager::ReleaseRenderTarget(texture);
    texture = nullptr;
}

void ReleaseEntryReference(ZqRenderTargetList& list, ZqRenderTargetID id) {
    TargetEntry* entry = FindEntry(list, id);
    if (entry == nullptr) return;
    if (--entry->mRemainingReferences != 0) return;
    ReturnToPool(entry->mpInput);
    ReturnToPool(entry->mpOutput);
}

// Grows (width, height) to a slot's size when it has one.
void TakeLarger(bool found, int slotWidth, int slotHeight, int& width, int& height) {
    if (!found) return;
    if (slotWidth > width) width = slotWidth;
    if (slotHeight > height) height = slotHeight;
}

template <class Source>
void GetSetResolution(const Source& source, const ZqRenderTargetIDSet& set, int& width, int& height) {
    width = 0;
    height = 0;
    int w = 0, h = 0;
    for (const ZqRenderTargetIDSet::ColorSlot& slot : set.mColor) {
        const bool found = ZqRenderTargetUtil::GetResolution(source, slot.mID, slot.mMipLevel, w, h);
        TakeLarger(found, w, h, width, height);
    }
    const bool found = ZqRenderTargetUtil::GetResolution(source, set.mDepthID, 0, w, h);
    TakeLarger(found, w, h, width, height);
}

}  // namespace

ZqRenderTargetID ZqRenderTargetUtil::AllocateTemporaryTarget(ZqRenderTargetContext& context, unsigned width,
                                                             unsigned height, ZqRenderTargetUsage usage,
                                                             const ZqRenderTargetClear& clear) {
    const TargetRecord* record = AppendTemporary(context, width, height, usage, clear);
    return record != nullptr ? record->mID : kRenderTargetID_None;
}

ZqRenderTargetID ZqRenderTargetUtil::RegisterTarget(ZqRenderTargetContext& context,
                                                    ZqRenderTargetResult& result, unsigned width,
                                                    unsigned height, ZqRenderTargetUsage usage,
                                                    const ZqRenderTargetClear& clear) {
    TargetRecord* record = AppendTemporary(context, width, height, usage, clear);
    if (record == nullptr) return kRenderTargetID_None;
    record->mpResult = &result;
    record->mReferenceCount = 1;
    result.mPendingCount.fetch_add(1, std::memory_order_acq_rel);
    return record->mID;
}

void ZqRenderTargetUtil::SetRenderTargetName(ZqRenderTargetContext& context, const ZqRenderTargetID& id,
                                             const char* format, ...) {
    if (id < eRenderTargetID_ConstantCount) return;
    TargetRecord* record = FindTemporary(context, id);
    if (record == nullptr) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';
    const size_t length = std::strlen(buffer);
    char* name = static_cast<char*>(context.mpHeap->InternalAllocate(static_cast<uint32_t>(length + 1), 1));
    if (name == nullptr) return;
    std::memcpy(name, buffer, length + 1);
    record->mpName = name;
}

void ZqRenderTargetUtil::AddReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id) {
    if (id < 0) return;
    if (IsConstant(id)) {
        ++context.mConstantReferences[id];
        return;
    }
    if (TargetRecord* record = FindTemporary(context, id)) ++record->mReferenceCount;
}

void ZqRenderTargetUtil::AddReference(ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set) {
    for (const ZqRenderTargetIDSet::ColorSlot& slot : set.mColor) AddReference(context, slot.mID);
    AddReference(context, set.mDepthID);
}

void ZqRenderTargetUtil::AddReference(LinearHeap& heap, ZqRenderTargetReferences& references,
                                      ZqRenderTargetContext& context, const ZqRenderTargetID& id) {
    if (auto* node = heap.NewNoDestruct<ZqRenderTargetReferences::Node>()) {
        node->mID = id;
        references.mList.PushBack(node);
    }
    AddReference(context, id);
}

bool ZqRenderTargetUtil::HasReferences(const ZqRenderTargetContext& context, const ZqRenderTargetID& id) {
    if (id < 0) return false;
    if (IsConstant(id)) return context.mConstantReferences[id] > 0;
    const TargetRecord* record = FindTemporary(context, id);
    return record != nullptr && record->mReferenceCount > 0;
}

bool ZqRenderTargetUtil::GetResolution(const ZqRenderTargetContext& context, const ZqRenderTargetID& id,
                                       int mip, int& width, int& height) {
    if (id < 0) return false;
    if (IsConstant(id)) {
        int gameWidth = 0, gameHeight = 0;
        RenderDevice::GetGameResolution(gameWidth, gameHeight);
        GetResolution(GetDesc(static_cast<ZqRenderTargetConstantID>(id)), gameWidth, gameHeight,
                      RenderConfiguration::GetScale(), mip, width, height);
        return true;
    }
    const TargetRecord* record = FindTemporary(context, id);
    if (record == nullptr) return false;
    TextureUtility::GetMipSize(static_cast<int>(record->mWidth), static_cast<int>(record->mHeight), mip,
                               width, height);
    return true;
}

void ZqRenderTargetUtil::GetResolution(const ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set,
                                       int& width, int& height) {
    GetSetResolution(context, set, width, height);
}

namespace {

// The fields of a constant target's entry that do not depend on the frame.
struct ConstantState {
    int mGameWidth = 0;
    int mGameHeight = 0;
    float mScale = 1.0f;
    Color mBackground;
};

ConstantState ReadConstantState() {
    ConstantState state;
    RenderDevice::GetGameResolution(state.mGameWidth, state.mGameHeight);
    state.mScale = RenderConfiguration::GetScale();
    state.mBackground = RenderDevice::GetClearColor();
    return state;
}

void FillConstantEntry(ZqRenderTargetList::Entry& entry, int id, const ConstantState& state) {
    const ZqRenderTargetDesc& desc = ZqRenderTargetUtil::GetDesc(static_cast<ZqRenderTargetConstantID>(id));
    entry.mpName = desc.mpName;
    entry.mUsage = desc.mUsage;
    entry.mClear = desc.mClear;
    if (id == eRenderTargetID_BackBuffer || id == eRenderTargetID_BackBufferHDR) {
        entry.mClear.mColor[0] = state.mBackground.r;
        entry.mClear.mColor[1] = state.mBackground.g;
        entry.mClear.mColor[2] = state.mBackground.b;
    }
    int width = 0, height = 0;
    ZqRenderTargetUtil::GetResolution(desc, state.mGameWidth, state.mGameHeight, state.mScale, 0, width,
                                      height);
    entry.mWidth = static_cast<uint32_t>(width);
    entry.mHeight = static_cast<uint32_t>(height);
}

// The fields a kept constant entry carries from one list to the next.
void CopyConstantEntry(ZqRenderTargetList::Entry& entry, const ZqRenderTargetList::Entry& from) {
    entry.mpName = from.mpName;
    entry.mUsage = from.mUsage;
    entry.mClear = from.mClear;
    entry.mWidth = from.mWidth;
    entry.mHeight = from.mHeight;
}

}  // namespace

void ZqRenderTargetUtil::CaptureConstants(ZqRenderTargetConstants& constants) {
    const ConstantState state = ReadConstantState();
    for (int id = 0; id < eRenderTargetID_ConstantCount; ++id) {
        constants.mEntries[id] = ZqRenderTargetList::Entry();
        FillConstantEntry(constants.mEntries[id], id, state);
    }
    constants.mBackground = state.mBackground;
    constants.mbValid = true;
}

bool ZqRenderTargetUtil::CaptureConstants(ZqRenderTargetConstants& constants,
                                          const ZqRenderTargetList& list) {
    if (list.mpEntries == nullptr || list.mCount < eRenderTargetID_ConstantCount) return false;
    for (int id = 0; id < eRenderTargetID_ConstantCount; ++id) {
        constants.mEntries[id] = ZqRenderTargetList::Entry();
        CopyConstantEntry(constants.mEntries[id], list.mpEntries[id]);
    }
    constants.mBackground = list.mBackground;
    constants.mbValid = true;
    return true;
}

bool ZqRenderTargetUtil::InitializeList(ZqRenderTargetList& list, LinearHeap& heap,
                                        ZqRenderTargetContext& context) {
    return InitializeList(list, heap, context, nullptr);
}

bool ZqRenderTargetUtil::InitializeList(ZqRenderTargetList& list, LinearHeap& heap,
                                        ZqRenderTargetContext& context,
                                        const ZqRenderTargetConstants* constants) {
    list.mCount = 0;
    list.mpEntries = heap.NewNoDestruct<TargetEntry>(context.mNextID);
    if (list.mpEntries == nullptr) return false;
    list.mCount = context.mNextID;

    const bool given = constants != nullptr && constants->mbValid;
    const ConstantState state = given ? ConstantState() : ReadConstantState();
    list.mBackground = given ? constants->mBackground : state.mBackground;
    for (int id = 0; id < eRenderTargetID_ConstantCount && id < list.mCount; ++id) {
        TargetEntry& entry = list.mpEntries[id];
        if (given)
            CopyConstantEntry(entry, constants->mEntries[id]);
        else
            FillConstantEntry(entry, id, state);
        entry.mReferenceCount = context.mConstantReferences[id];
    }
    while (TargetRecord* record = context.mTemporaries.GetHead()) {
        context.mTemporaries.Remove(record);
        TargetEntry* entry = FindEntry(list, record->mID);
        if (entry == nullptr) continue;
        entry->mpName = CopyNameIntoList(heap, record->mpName);
        entry->mUsage = record->mUsage;
        entry->mClear = record->mClear;
        entry->mWidth = record->mWidth;
        entry->mHeight = record->mHeight;
        entry->mReferenceCount = record->mReferenceCount;
        entry->mpResult = record->mpResult;
    }
    return true;
}

void ZqRenderTargetUtil::ResetList(ZqRenderTargetList& list) {
    for (int i = 0; i < list.mCount; ++i)
        list.mpEntries[i].mRemainingReferences = list.mpEntries[i].mReferenceCount;
}

void ZqRenderTargetUtil::GetOutputTargetSet(ZqRenderTargetList& list, ZqRenderTargetSet& set,
                                            ZqRenderTargetClear& clear, const ZqRenderTargetIDSet& ids,
                                            unsigned gpuFrame) {
    for (int slot = 0; slot < ZqRenderTargetIDSet::kMaxColorTargets; ++slot) {
        TargetEntry* entry = FindEntry(list, ids.mColor[slot].mID);
        if (entry == nullptr) continue;
        set.SetRenderTarget(FetchOutput(*entry, gpuFrame), slot, ids.mColor[slot].mMipLevel);
        for (int c = 0; c < 4; ++c) clear.mColor[c] = entry->mClear.mColor[c];
    }
    if (TargetEntry* entry = FindEntry(list, ids.mDepthID)) {
        set.SetDepthTarget(FetchOutput(*entry, gpuFrame));
        clear.mDepth = entry->mClear.mDepth;
        clear.mStencil = entry->mClear.mStencil;
    }
}

ZqTexture* ZqRenderTargetUtil::GetOutputTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id,
                                               unsigned gpuFrame) {
    TargetEntry* entry = FindEntry(list, id);
    return entry != nullptr ? FetchOutput(*entry, gpuFrame) : nullptr;
}

ZqTexture* ZqRenderTargetUtil::GetInputTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id) {
    TargetEntry* entry = FindEntry(list, id);
    if (entry == nullptr) return nullptr;
    return entry->mpInput != nullptr ? entry->mpInput : entry->mpOutput;
}

void ZqRenderTargetUtil::SwapTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id) {
    TargetEntry* entry = FindEntry(list, id);
    if (entry == nullptr) return;
    ZqTexture* formerInput = entry->mpInput;
    entry->mpInput = entry->mpOutput;
    entry->mpOutput = formerInput;
    ReturnToPool(entry->mpOutput);
}

void ZqRenderTargetUtil::ReleaseReference(ZqRenderTargetList& list, const ZqRenderTargetID& id) {
    ReleaseEntryReference(list, id);
}

void ZqRenderTargetUtil::ReleaseReference(ZqRenderTargetList& list, const ZqRenderTargetIDSet& set) {
    for (const ZqRenderTargetIDSet::ColorSlot& slot : set.mColor) ReleaseEntryReference(list, slot.mID);
    ReleaseEntryReference(list, set.mDepthID);
}

void ZqRenderTargetUtil::ReleaseReferences(ZqRenderTargetReferences& references, ZqRenderTargetList& list) {
    for (ZqRenderTargetReferences::Node* node = references.mList.GetHead(); node != nullptr;
         node = LinkedList<ZqRenderTargetReferences::Node, 0>::Next(node))
        ReleaseEntryReference(list, node->mID);
}

void ZqRenderTargetUtil::ReleaseList(ZqRenderTargetList& list) {
    for (int i = 0; i < list.mCount; ++i) {
        TargetEntry& entry = list.mpEntries[i];
        if (entry.mpResult != nullptr) {
            --entry.mRemainingReferences;
            ZqTexture*& taken = entry.mpInput != nullptr ? entry.mpInput : entry.mpOutput;
            ZqTexture* texture = taken;
            taken = nullptr;
            entry.mpResult->mpRenderTarget =
                texture != nullptr ? ZqRenderTargetManager::DetachRenderTarget(texture) : nullptr;
            entry.mpResult->mPendingCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        ReturnToPool(entry.mpInput);
        ReturnToPool(entry.mpOutput);
    }
}

bool ZqRenderTargetUtil::GetResolution(const ZqRenderTargetList& list, const ZqRenderTargetID& id, int mip,
                                       int& width, int& height) {
    if (id < 0 || id >= list.mCount) return false;
    const TargetEntry& entry = list.mpEntries[id];
    TextureUtility::GetMipSize(static_cast<int>(entry.mWidth), static_cast<int>(entry.mHeight), mip, width,
                               height);
    return true;
}

void ZqRenderTargetUtil::GetResolution(const ZqRenderTargetList& list, const ZqRenderTargetIDSet& set,
                                       int& width, int& height) {
    GetSetResolution(list, set, width, height);
}
