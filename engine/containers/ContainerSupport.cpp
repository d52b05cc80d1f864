#include "containers/ContainerSupport.h"

#include "foundation/MacHeap.h"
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
