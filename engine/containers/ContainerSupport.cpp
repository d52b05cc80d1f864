#include "containers/ContainerSupport.h"

#include "foundation/memory/MacHeap.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace ContainerSupport {

MetaOperation ElementOperation(const MetaClassDescription* elementType, int id, MetaOperation defaultFn) {
    MetaOperation fn = elementType != nullptr ? elementType->GetOperationSpecialization(id) : nullptr;
    return fn != nullptr ? fn : defaultFn;
}

MetaOpResult CallElement(MetaOperation fn, void* element, const MetaClassDescription* elementType,
                         void* userData) {
    return fn != nullptr ? fn(element, elementType, nullptr, userData) : eMetaOpResultNotHandled;
}

bool Equivalent(MetaOperation fn, void* a, void* b, const MetaClassDescription* type) {
    Meta::EquivalenceInfo info{false, b};
    CallElement(fn, a, type, &info);
    return info.mbEqual;
}

void RegisterContainer(MetaClassDescription* d, MetaMemberDescription& base,
                       MetaOperationDescription* records,
                       std::initializer_list<MetaOperationDescription> ops) {
    d->mClassFlags |= eClassFlagContainer;
    base = MetaMemberDescription{};
    base.mpName = "Baseclass_ContainerInterface";
    base.mOffset = 0;
    base.mFlags = eMemberFlagBaseClass;
    base.mpMemberType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    d->AddMember(&base);
    for (const MetaOperationDescription& op : ops) {
        *records = op;
        d->InstallSpecializedMetaOperation(records++);
    }
}

void AssignValueOrDefault(const DCArrayElementOps& ops, void* element, const void* value) {
    if (value != nullptr) {
        if (value != element) ops.mpAssign(element, value);
        return;
    }
    ElementScratch scratch(ops.mSize);
    if (scratch.Get() != nullptr) ops.mpAssignDefault(element, scratch.Get());
}

namespace {

bool StoresNothingAt(const MetaClassDescription* type, int depth) {
    if (type == nullptr) return true;
    if (depth > 16 || (type->mClassFlags & eClassFlagNotSerialized) ||
        type->GetOperationSpecialization(eMetaOpSerializeAsync) != nullptr) {
        return false;
    }
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        const MetaClassDescription* memberType = m->mpMemberType;
        if ((m->mFlags & eMemberFlagNotSerialized) ||
            (memberType != nullptr && (memberType->mClassFlags & eClassFlagNotSerialized))) {
            continue;  // left out of the stream
        }
        const bool inBlock = !(m->mFlags & eMemberFlagNoBlock) &&
                             !(memberType != nullptr && (memberType->mClassFlags & eClassFlagNoBlock));
        if (inBlock || !StoresNothingAt(memberType, depth + 1)) return false;
    }
    return true;
}

}  // namespace

bool StoresNothing(const MetaClassDescription* type) {
    return StoresNothingAt(type, 0);
}

bool StoredCountFits(const MetaStream& stream, int count) {
    return count <= 0 || uint64_t(count) <= stream.GetBytesLeftToRead();
}

bool SerializeStoredCount(MetaStream& stream, int& count) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    stream.serialize_int(count);
    return !stream.IsRead() || !stream.ReadFailedSince(mark, "a container's count");
}

bool StoredElementCountFits(const MetaStream& stream, int count, const MetaClassDescription* elementType) {
    if (count <= 0) return true;
    if (StoresNothing(elementType)) return count <= kMaxStoredCountOfEmptyElements;
    return StoredCountFits(stream, count);
}

void PerformToString(String* out, void* object, const MetaClassDescription* type) {
    if (type == nullptr || object == nullptr) return;
    PerformMetaOperation(object, type, nullptr, eMetaOpToString, &Meta::MetaOperation_ToString, out);
}

ElementScratch::ElementScratch(uint32_t size) : mpBytes(mLocal) {
    if (size > sizeof(mLocal)) mpBytes = ::operator new[](size, AlignedHeap{eHeapType_Default, 16});
    if (mpBytes != nullptr) std::memset(mpBytes, 0, size);
}

ElementScratch::~ElementScratch() {
    if (mpBytes != mLocal) ::operator delete[](mpBytes);
}

}  // namespace ContainerSupport
