#include "containers/DArray.h"

#include <climits>
#include <cstring>

#include "containers/ContainerSupport.h"
#include "foundation/memory/MacHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

void* AllocateBlock(int64_t count, uint32_t elementSize) {
    if (count <= 0 || uint64_t(count) > SIZE_MAX / elementSize) return nullptr;
    return ::operator new[](size_t(count) * elementSize, AlignedHeap{eHeapType_Default, 16});
}

DArrayBase* AsDArray(void* obj) {
    return static_cast<DArrayBase*>(obj);
}

char* Slot(DArrayBase* array, uint32_t elementSize, int32_t index) {
    return static_cast<char*>(array->mpStorage) + size_t(index) * elementSize;
}

// Runs operation `id` of the element type (else `defaultFn`) on every element; failure when any call does
// not succeed.
MetaOpResult CallOnElements(void* obj, const DArrayElementInfo& info, int id, MetaOperation defaultFn,
                            void* userData) {
    DArrayBase* array = AsDArray(obj);
    const MetaClassDescription* elementType = info.mpGetDescription();
    const MetaOperation fn = ElementOperation(elementType, id, defaultFn);
    bool ok = true;
    for (int32_t i = 0; i < array->mSize; ++i) {
        if (CallElement(fn, Slot(array, info.mSize, i), elementType, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

}  // namespace

void DArrayBase::FreeStorage() {
    ::operator delete[](mpStorage);
    mpStorage = nullptr;
    mSize = 0;
    mCapacity = 0;
}

bool DArrayBase::ReserveBytes(int32_t capacity, uint32_t elementSize) {
    if (capacity <= 0) return true;
    if (mpStorage != nullptr && capacity <= mCapacity) return true;
    // Without a block the recorded capacity holds nothing: a block is allocated for the larger of the
    // two.
    if (mpStorage == nullptr && mCapacity > capacity) capacity = mCapacity;
    void* block = AllocateBlock(capacity, elementSize);
    if (block == nullptr) return false;
    if (mSize > 0 && mpStorage != nullptr) std::memcpy(block, mpStorage, size_t(mSize) * elementSize);
    ::operator delete[](mpStorage);
    mpStorage = block;
    mCapacity = capacity;
    return true;
}

void* DArrayBase::AppendSlot(uint32_t elementSize) {
    if (mpStorage == nullptr || mSize >= mCapacity) {
        if (mSize > INT_MAX / 2) return nullptr;
        const int32_t grown = mSize > 0 ? mSize + mSize : 8;
        if (!ReserveBytes(grown, elementSize)) return nullptr;
    }
    void* slot = Slot(this, elementSize, mSize);
    std::memset(slot, 0, elementSize);
    ++mSize;
    return slot;
}

void DArrayBase::CopyFrom(const DArrayBase& source, uint32_t elementSize) {
    mSize = 0;
    mCapacity = source.mCapacity > 0 ? source.mCapacity : 0;
    mpStorage = nullptr;
    if (source.mSize <= 0 || source.mpStorage == nullptr) return;
    mpStorage = AllocateBlock(mCapacity, elementSize);
    if (mpStorage == nullptr) {
        mCapacity = 0;  // the copy stays empty
        return;
    }
    std::memcpy(mpStorage, source.mpStorage, size_t(source.mSize) * elementSize);
    mSize = source.mSize;
}

MetaOpResult DArrayBase::SerializeAsync(void* obj, const DArrayElementInfo& info, void* userData) {
    DArrayBase* array = AsDArray(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = array->mSize;
    const MetaStream::ReadMark mark = stream->MarkRead();
    if (!ContainerSupport::SerializeStoredCount(*stream, count)) return eMetaOpResultFailure;
    if (count < 1) return eMetaOpResultSuccess;
    const MetaClassDescription* elementType = info.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    bool ok = true;
    if (stream->IsWrite()) {
        for (int32_t i = 0; i < array->mSize; ++i) {
            if (CallElement(fn, Slot(array, info.mSize, i), elementType, stream) != eMetaOpResultSuccess)
                ok = false;
        }
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    // A count beyond the bytes left (or, for elements that take no bytes, beyond the fixed bound) is
    // damage, and nothing is allocated for it.
    if (!ContainerSupport::StoredElementCountFits(*stream, count, elementType)) return eMetaOpResultFailure;
    const int64_t capacity = int64_t(count) + array->mCapacity;
    if (capacity > INT_MAX) return eMetaOpResultFailure;
    // One reservation: the stored count plus the capacity the array had.
    void* block = AllocateBlock(capacity, info.mSize);
    if (block == nullptr) return eMetaOpResultOutOfMemory;
    if (array->mSize > 0 && array->mpStorage != nullptr)
        std::memcpy(block, array->mpStorage, size_t(array->mSize) * info.mSize);
    ::operator delete[](array->mpStorage);
    array->mpStorage = block;
    array->mCapacity = int32_t(capacity);
    for (int i = 0; i < count; ++i) {
        void* slot = array->AppendSlot(info.mSize);
        if (CallElement(fn, slot, elementType, stream) != eMetaOpResultSuccess) ok = false;
    }
    // Elements read past the end of the data hold nothing of it.
    if (stream->GetShortReadCount() != mark.mShortReads) {
        stream->ReadFailedSince(mark, "an array's elements");
        ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DArrayBase::SerializeMain(void* obj, const DArrayElementInfo& info, void* userData) {
    if (AsDArray(obj)->mSize <= 0) return eMetaOpResultSuccess;
    return CallOnElements(obj, info, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, userData);
}

MetaOpResult DArrayBase::ObjectState(void* obj, const DArrayElementInfo& info, void* userData) {
    return CallOnElements(obj, info, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, userData);
}

void DArrayBase::RegisterDArrayDescription(MetaClassDescription* d, Registration& records,
                                           MetaOperation serialize, MetaOperation main, MetaOperation state) {
    records.mOps[0] = {eMetaOpSerializeAsync, serialize, nullptr};
    records.mOps[1] = {eMetaOpSerializeMain, main, nullptr};
    records.mOps[2] = {eMetaOpObjectState, state, nullptr};
    for (MetaOperationDescription& op : records.mOps) d->InstallSpecializedMetaOperation(&op);
    MetaClassDescription* int32 = GetMetaClassDescription_int32();
    records.mSize = MetaMemberDescription{};
    records.mSize.mpName = "mSize";
    records.mSize.mOffset = META_MEMBER_OFFSET(DArrayBase, mSize);
    records.mSize.mpMemberType = int32;
    d->AddMember(&records.mSize);
    records.mCapacity = MetaMemberDescription{};
    records.mCapacity.mpName = "mCapacity";
    records.mCapacity.mOffset = META_MEMBER_OFFSET(DArrayBase, mCapacity);
    records.mCapacity.mpMemberType = int32;
    d->AddMember(&records.mCapacity);
}
