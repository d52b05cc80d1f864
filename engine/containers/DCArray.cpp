#include "containers/DCArray.h"

#include <climits>
#include <cstddef>

#include "containers/ContainerSupport.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MacHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

// The shared pool that serves a block of `bytes` for the element type, or null (the general heap).
GPool* DCArrayBlockPool(const DCArrayElementOps& ops, size_t bytes) {
    if (!ops.mbPooledBlocks || bytes > kDCArrayPooledBlockBytes) return nullptr;
    return GPool::GetGlobalGPoolForSize(static_cast<int>(bytes));
}

void* AllocateBlock(const DCArrayElementOps& ops, int32_t capacity) {
    if (capacity <= 0) return nullptr;
    const size_t bytes = size_t(capacity) * ops.mSize;
    if (GPool* pool = DCArrayBlockPool(ops, bytes)) return pool->Alloc();
    return ::operator new[](bytes, AlignedHeap{eHeapType_Default, 16});
}

// Frees a block AllocateBlock made for `capacity` elements. A pool that does not hold the block (it came
// from the general heap) leaves it to the general heap.
void FreeBlock(const DCArrayElementOps& ops, void* block, int32_t capacity) {
    if (block == nullptr) return;
    if (capacity > 0)
        if (GPool* pool = DCArrayBlockPool(ops, size_t(capacity) * ops.mSize))
            if (pool->Free(block)) return;
    ::operator delete[](block);
}

DCArrayBase* AsArray(void* obj) {
    return static_cast<DCArrayBase*>(AsContainerInterface(obj));
}

using ContainerSupport::ElementOperation;

MetaOpResult Call(MetaOperation fn, void* element, const MetaClassDescription* elementType, void* userData) {
    return ContainerSupport::CallElement(fn, element, elementType, userData);
}

}  // namespace

void DCArrayBase::DestroyRange(const DCArrayElementOps& ops, int first, int end) {
    if (ops.mbPlain) return;
    for (int i = first; i < end; ++i) ops.mpDestroy(Slot(ops, i));
}

void DCArrayBase::DestroyAll(const DCArrayElementOps& ops) {
    DestroyRange(ops, 0, mSize);
    mSize = 0;
    FreeBlock(ops, mpStorage, mCapacity);
    mpStorage = nullptr;
    mCapacity = 0;
}

bool DCArrayBase::Resize(int delta) {
    if (delta == 0) return true;
    const long long wanted = (long long)mCapacity + delta;
    if (wanted < 0 || wanted > INT_MAX) return false;
    return Reallocate(GetElementOps(), int32_t(wanted), nullptr);
}

bool DCArrayBase::Reallocate(const DCArrayElementOps& ops, int32_t newCapacity, const void* append) {
    void* block = nullptr;
    if (newCapacity > 0) {
        block = AllocateBlock(ops, newCapacity);
        if (block == nullptr) return false;  // the old block and elements stay
    }
    const int keep = mSize < newCapacity ? mSize : newCapacity;
    if (append != nullptr) {
        void* slot = static_cast<char*>(block) + size_t(keep) * ops.mSize;
        if (ops.mbPlain) {
            std::memcpy(slot, append, ops.mSize);
        } else {
            ops.mpCopyConstruct(slot, append);
        }
    }
    if (ops.mbPlain) {
        if (keep > 0) std::memcpy(block, mpStorage, size_t(keep) * ops.mSize);
    } else {
        for (int i = 0; i < keep; ++i) ops.mpRelocate(static_cast<char*>(block) + size_t(i) * ops.mSize, Slot(ops, i));
        DestroyRange(ops, keep, mSize);
    }
    FreeBlock(ops, mpStorage, mCapacity);
    mpStorage = block;
    mSize = append != nullptr ? keep + 1 : keep;
    mCapacity = newCapacity;
    return true;
}

bool DCArrayBase::Grow(const DCArrayElementOps&) {
    if (mSize < mCapacity) return true;
    return Resize(mSize > 4 ? mSize : 4);
}

bool DCArrayBase::PushBackCopy(const void* value) {
    const DCArrayElementOps& ops = GetElementOps();
    if (mSize < mCapacity) {
        ops.mpCopyConstruct(Slot(ops, mSize), value);
        ++mSize;
        return true;
    }
    const long long wanted = (long long)mCapacity + (mSize > 4 ? mSize : 4);
    if (wanted > INT_MAX) return false;
    return Reallocate(ops, int32_t(wanted), value);
}

bool DCArrayBase::SetSize(int n) {
    const DCArrayElementOps& ops = GetElementOps();
    if (n < 0) return false;
    if (n <= mSize) {
        Clear(n);
        return true;
    }
    if (n > mCapacity && !Reallocate(ops, n, nullptr)) return false;
    ConstructDefaults(ops, mSize, n);
    mSize = n;
    return true;
}

void DCArrayBase::ConstructZeroed(const DCArrayElementOps& ops, void* slot) {
    std::memset(slot, 0, ops.mSize);
    ops.mpConstruct(slot);
}

void DCArrayBase::ConstructDefaults(const DCArrayElementOps& ops, int first, int end) {
    if (first >= end) return;
    if (!ops.mbPlain) {
        for (int i = first; i < end; ++i) ConstructZeroed(ops, Slot(ops, i));
        return;
    }
    // A plain element is its bytes: every default after the first is a copy of it, made in runs that
    // double, so a large allocation (a whole stored array about to be read in) costs a few block copies
    // instead of a constructor call per slot.
    ConstructZeroed(ops, Slot(ops, first));
    const size_t total = size_t(end - first);
    for (size_t built = 1; built < total;) {
        const size_t run = built < total - built ? built : total - built;
        std::memcpy(Slot(ops, first) + built * ops.mSize, Slot(ops, first), run * ops.mSize);
        built += run;
    }
}

void* DCArrayBase::PushBackElement() {
    const DCArrayElementOps& ops = GetElementOps();
    if (!Grow(ops)) return nullptr;
    void* slot = Slot(ops, mSize);
    ConstructZeroed(ops, slot);
    ++mSize;
    return slot;
}

void DCArrayBase::Clear(int first) {
    if (first < 0) first = 0;
    if (first >= mSize) return;
    DestroyRange(GetElementOps(), first, mSize);
    mSize = first;
}

void* DCArrayBase::GetElement(int index) {
    if (index < 0 || index >= mSize) return nullptr;
    return Slot(GetElementOps(), index);
}

bool DCArrayBase::DoAllocateElements(int count) {
    const DCArrayElementOps& ops = GetElementOps();
    if (count < 0) return false;
    if (!Resize(count)) return false;
    // Every slot up to count holds an element, built in zeroed storage, so no stale bytes are left for
    // the caller that fills them; elements beyond count are destroyed.
    if (count < mSize) {
        DestroyRange(ops, count, mSize);
    } else {
        ConstructDefaults(ops, mSize, count);
    }
    mSize = count;
    return true;
}

void DCArrayBase::DoRemoveElement(int index) {
    const DCArrayElementOps& ops = GetElementOps();
    if (index < 0 || index >= mSize) return;
    if (ops.mbPlain) {
        std::memmove(Slot(ops, index), Slot(ops, index + 1), size_t(mSize - 1 - index) * ops.mSize);
    } else {
        for (int j = index; j < mSize - 1; ++j) ops.mpMoveAssign(Slot(ops, j), Slot(ops, j + 1));
    }
    --mSize;
    DestroyRange(ops, mSize, mSize + 1);
}

void DCArrayBase::DoAddElement(int index, const void* key, void* value,
                               const MetaClassDescription* valueType) {
    const DCArrayElementOps& ops = GetElementOps();
    if (index < 0 || index > mSize || !AcceptsValue(value, valueType)) return;
    // The value may be one of the elements, or live inside one: growing frees the block it lies in, and
    // shifting overwrites its slot. What is stored is a copy taken before the array changes (a default
    // element given the value by assignment, as the set below gives it to the slot).
    ContainerSupport::ElementScratch scratch(value != nullptr ? ops.mSize : 0);
    void* detached = nullptr;
    if (value != nullptr) {
        if (scratch.Get() == nullptr) return;
        detached = scratch.Get();
        ops.mpConstruct(detached);
        ops.mpAssign(detached, value);
    }
    if (PushBackElement() != nullptr) {
        if (ops.mbPlain) {
            std::memmove(Slot(ops, index + 1), Slot(ops, index), size_t(mSize - 1 - index) * ops.mSize);
        } else {
            for (int j = mSize - 1; j > index; --j) ops.mpMoveAssign(Slot(ops, j), Slot(ops, j - 1));
        }
        DoSetElement(index, key, detached, valueType);
    }
    if (detached != nullptr) ops.mpDestroy(detached);
}

void DCArrayBase::DoSetElement(int index, const void*, void* value, const MetaClassDescription* valueType) {
    if (index < 0 || index >= mSize || !AcceptsValue(value, valueType)) return;
    // A missing value is a default element built in zeroed scratch storage, so it carries no stale bytes
    // either.
    ContainerSupport::AssignValueOrDefault(GetElementOps(), Slot(GetElementOps(), index), value);
}

void DCArrayBase::CopyConstructFrom(const DCArrayElementOps& ops, const DCArrayBase& source) {
    const int32_t capacity = source.mCapacity > 0 ? source.mCapacity : 0;
    if (capacity == 0) return;
    mpStorage = AllocateBlock(ops, capacity);
    if (mpStorage == nullptr) return;  // the copy stays empty
    mCapacity = capacity;
    if (ops.mbPlain) {
        if (source.mSize > 0) std::memcpy(mpStorage, source.mpStorage, size_t(source.mSize) * ops.mSize);
    } else {
        for (int i = 0; i < source.mSize; ++i) ops.mpCopyConstruct(Slot(ops, i), source.Slot(ops, i));
    }
    mSize = source.mSize;
}

void DCArrayBase::AssignFrom(const DCArrayElementOps& ops, const DCArrayBase& source) {
    // The block is replaced only when it is too small; the new one is allocated before anything is
    // destroyed, so a failed allocation leaves the array as it was.
    void* block = mpStorage;
    int32_t capacity = mCapacity > source.mCapacity ? mCapacity : source.mCapacity;
    if (capacity < 0) capacity = 0;
    if (capacity > 0 && (mpStorage == nullptr || mCapacity < source.mCapacity)) {
        block = AllocateBlock(ops, capacity);
        if (block == nullptr) return;
    }
    DestroyRange(ops, 0, mSize);
    mSize = 0;
    if (block != mpStorage) {
        FreeBlock(ops, mpStorage, mCapacity);
        mpStorage = block;
    }
    mCapacity = capacity;
    if (capacity == 0) return;
    if (ops.mbPlain) {
        if (source.mSize > 0) std::memcpy(mpStorage, source.mpStorage, size_t(source.mSize) * ops.mSize);
    } else {
        for (int i = 0; i < source.mSize; ++i) ops.mpCopyConstruct(Slot(ops, i), source.Slot(ops, i));
    }
    mSize = source.mSize;
}

namespace {

// Moves `bytes` bytes at `data` through the stream in pieces its byte count can express.
void TransferWhole(MetaStream& stream, void* data, uint64_t bytes) {
    constexpr uint64_t kPiece = 1u << 30;
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        const uint64_t n = bytes < kPiece ? bytes : kPiece;
        stream.serialize_bytes(p, static_cast<unsigned>(n));
        p += n;
        bytes -= n;
    }
}

}  // namespace

MetaOpResult DCArrayBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    DCArrayBase* array = AsArray(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = array->mSize;
    if (!ContainerSupport::SerializeStoredCount(*stream, count)) return eMetaOpResultFailure;
    stream->BeginObject("DCArray", nullptr);
    stream->SetObjectAsArrayType();
    MetaOpResult result = eMetaOpResultSuccess;
    if (count > 0) {
        const DCArrayElementOps& ops = array->GetElementOps();
        const MetaClassDescription* elementType = ops.mpGetDescription();
        const MetaOperation fn =
            ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
        // Elements whose stored form is their memory image go to a binary stream in one piece.
        const bool wholeBlock = ops.mbPlain && stream->GetStreamType() == 0 && Meta::IsMemoryImageSerializeAsync(fn);
        if (wholeBlock && stream->IsWrite()) {
            TransferWhole(*stream, array->mpStorage, uint64_t(array->mSize) * ops.mSize);
        } else if (wholeBlock) {
            const uint64_t bytes = uint64_t(count) * ops.mSize;
            if (count < 0 || stream->GetBytesLeftToRead() < bytes) {
                result = eMetaOpResultFailure;  // the stream cannot hold that many elements
            } else if (!array->Resize(count)) {
                result = eMetaOpResultOutOfMemory;
            } else {
                void* first = array->Slot(ops, array->mSize);
                TransferWhole(*stream, first, bytes);
                array->mSize += count;
            }
        } else if (stream->IsWrite()) {
            for (int i = 0; i < array->mSize; ++i) {
                const int token = stream->BeginAnonObject(array->Slot(ops, i));
                const MetaOpResult r = Call(fn, array->Slot(ops, i), elementType, stream);
                stream->EndAnonObject(token);
                if (r != eMetaOpResultSuccess) {
                    result = r;
                    break;
                }
            }
        } else if (!ContainerSupport::StoredElementCountFits(*stream, count, elementType)) {
            // More elements than the bytes left can hold (or, for elements that take no bytes, more than
            // the fixed bound): damage, and nothing is allocated for it.
            result = eMetaOpResultFailure;
        } else if (!array->Resize(count)) {
            result = eMetaOpResultOutOfMemory;
        } else {
            const uint32_t shortReads = stream->GetShortReadCount();
            for (int i = 0; i < count; ++i) {
                const int token = stream->BeginAnonObject(nullptr);
                void* element = array->PushBackElement();
                MetaOpResult r = Call(fn, element, elementType, stream);
                stream->EndAnonObject(token);
                // An element read past the end of the data holds nothing of it.
                if (r == eMetaOpResultSuccess && stream->GetShortReadCount() != shortReads) {
                    stream->Error(eMetaStreamError_Error, String("an array's elements run past the end of the data"));
                    r = eMetaOpResultFailure;
                }
                if (r != eMetaOpResultSuccess) {
                    result = r;
                    break;
                }
            }
        }
    }
    stream->EndObject("DCArray");
    return result;
}

MetaOpResult DCArrayBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    DCArrayBase* array = AsArray(obj);
    if (array->mSize <= 0) return eMetaOpResultSuccess;
    const DCArrayElementOps& ops = array->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (int i = 0; i < array->mSize; ++i) {
        if (Call(fn, array->Slot(ops, i), elementType, userData) != eMetaOpResultSuccess) ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DCArrayBase::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    DCArrayBase* array = AsArray(obj);
    auto* state = static_cast<Meta::ObjectState*>(userData);
    const DCArrayElementOps& ops = array->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpObjectState, &Meta::MetaOperation_ObjectState);
    bool ok = true;
    for (int i = 0; i < array->mSize; ++i) {
        if (Call(fn, array->Slot(ops, i), elementType, userData) != eMetaOpResultSuccess) ok = false;
        state->mStateValue += 1;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DCArrayBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    DCArrayBase* array = AsArray(obj);
    auto* equivalence = static_cast<Meta::EquivalenceInfo*>(userData);
    DCArrayBase* other = AsArray(equivalence->mpOther);
    if (other->mSize != array->mSize) {
        equivalence->mbEqual = false;
        return eMetaOpResultSuccess;
    }
    const DCArrayElementOps& ops = array->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence);
    for (int i = 0; i < array->mSize; ++i) {
        if (!ContainerSupport::Equivalent(fn, array->Slot(ops, i), other->Slot(ops, i), elementType)) {
            equivalence->mbEqual = false;
            return eMetaOpResultSuccess;
        }
    }
    equivalence->mbEqual = true;
    return eMetaOpResultSuccess;
}

MetaOpResult DCArrayBase::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription* member, void* userData) {
    return ContainerInterface::MetaOperation_FromString(
        obj, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription(), member, userData);
}

MetaOpResult DCArrayBase::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription* member, void* userData) {
    return ContainerInterface::MetaOperation_ToString(
        obj, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription(), member, userData);
}

MetaOpResult DCArrayBase::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                  const MetaMemberDescription*,
                                                                  void* userData) {
    DCArrayBase* array = AsArray(obj);
    const DCArrayElementOps& ops = array->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn = ElementOperation(elementType, eMetaOpPreloadDependantResources,
                                              &Meta::MetaOperation_PreloadDependantResources);
    for (int i = 0; i < array->mSize; ++i) Call(fn, array->Slot(ops, i), elementType, userData);
    return eMetaOpResultSuccess;
}

void DCArrayBase::RegisterArrayDescription(MetaClassDescription* d, Registration& records) {
    ContainerSupport::RegisterContainer(
        d, records.mBase, records.mOps,
        {
            {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
            {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
            {eMetaOpObjectState, &MetaOperation_ObjectState, nullptr},
            {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
            {eMetaOpFromString, &MetaOperation_FromString, nullptr},
            {eMetaOpToString, &MetaOperation_ToString, nullptr},
            {eMetaOpPreloadDependantResources, &MetaOperation_PreloadDependantResources, nullptr},
        });

    MetaClassDescription* int32 = GetMetaClassDescription_int32();
    records.mSize = MetaMemberDescription{};
    records.mSize.mpName = "mSize";
    records.mSize.mOffset = META_MEMBER_OFFSET(DCArrayBase, mSize);
    records.mSize.mpMemberType = int32;
    d->AddMember(&records.mSize);
    records.mCapacity = MetaMemberDescription{};
    records.mCapacity.mpName = "mCapacity";
    records.mCapacity.mOffset = META_MEMBER_OFFSET(DCArrayBase, mCapacity);
    records.mCapacity.mpMemberType = int32;
    d->AddMember(&records.mCapacity);
}
