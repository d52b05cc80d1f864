#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "skeleton/PathSegment.h"
#include "stream/MetaStream.h"

namespace {

constexpr uint32_t kPathBaseClassFlags = 0x100000;

}  // namespace

void PathBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PathBase>(d, {.mClassFlags = kPathBaseClassFlags,
                               .mpTypedOps = MetaClassDescription_Typed<PathBase>::GetVirtualVTable()});
}

MetaClassDescription* PathSegment::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<PathSegment>::GetMetaClassDescription();
}

void PathSegment::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PathSegment>(d, {.mpTypedOps = MetaClassDescription_Typed<PathSegment>::GetVirtualVTable()},
                              META_BASE_CLASS(PathSegment, PathBase), META_MEMBER(PathSegment, mStart, 0),
                              META_MEMBER(PathSegment, mEnd, 0), META_MEMBER(PathSegment, mStartNodeId, 0),
                              META_MEMBER(PathSegment, mEndNodeId, 0),
                              MetaOp{eMetaOpSerializeAsync, &PathSegment::MetaOperation_SerializeAsync});
}

MetaOpResult PathSegment::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (obj != nullptr && stream != nullptr && stream->IsRead()) static_cast<PathSegment*>(obj)->Update();
    return result;
}

MetaClassDescription* HermiteCurvePathSegment::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<HermiteCurvePathSegment>::GetMetaClassDescription();
}

void HermiteCurvePathSegment::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using H = HermiteCurvePathSegment;
    MetaDescribe<H>(d, {.mpTypedOps = MetaClassDescription_Typed<H>::GetVirtualVTable()}, META_BASE_CLASS(H, PathBase),
                    META_MEMBER(H, mStart, 0), META_MEMBER(H, mEnd, 0), META_MEMBER(H, mStartDir, 0),
                    META_MEMBER(H, mEndDir, 0), META_MEMBER(H, mStartNodeId, 0), META_MEMBER(H, mEndNodeId, 0),
                    MetaOp{eMetaOpSerializeAsync, &H::MetaOperation_SerializeAsync});
}

MetaOpResult HermiteCurvePathSegment::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                   const MetaMemberDescription* member,
                                                                   void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (obj != nullptr && stream != nullptr && stream->IsRead())
        static_cast<HermiteCurvePathSegment*>(obj)->mbNeedsUpdate = true;
    return result;
}
