#include "containers/Set.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "stream/MetaStream.h"

namespace {

// The least a stored segment takes: its type hash.
constexpr uint64_t kMinSegmentBytes = 8;

MetaOpResult Serialize(void* object, const MetaClassDescription* type, MetaStream& stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                &stream);
}

template <class T>
MetaOpResult Serialize(T& object, MetaStream& stream) {
    return Serialize(&object, MetaClassDescription_Typed<T>::GetMetaClassDescription(), stream);
}

// Where the PathBase part of an object of `type` lies, following its base-class members; -1 when it has
// none. Bounded by the depth of base classes that a description can hold.
int32_t PathBaseOffset(const MetaClassDescription* type, const MetaClassDescription* base, int depth = 0) {
    if (type == base) return 0;
    if (type == nullptr || depth > 16) return -1;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlagBaseClass) == 0) continue;
        const int32_t inner = PathBaseOffset(m->mpMemberType, base, depth + 1);
        if (inner >= 0) return m->mOffset + inner;
    }
    return -1;
}

MetaOpResult FailRead(WalkPath& path, MetaStream& stream, const String& reason) {
    stream.Error(eMetaStreamError_Error, String("WalkPath: ") + reason);
    path.Clear();
    path.mhBoxes = HandleBase();
    path.mRequestedDestination = Vector3();
    return eMetaOpResultFailure;
}

MetaOpResult Write(WalkPath& path, MetaStream& stream) {
    MetaOpResult result = Serialize(path.mhBoxes, stream);
    if (result == eMetaOpResultSuccess) result = Serialize(path.mRequestedDestination, stream);
    unsigned count = static_cast<unsigned>(path.GetNumSegments());
    stream.serialize_uint32(count);
    for (int i = 0; result == eMetaOpResultSuccess && i < path.GetNumSegments(); ++i) {
        PathBase* segment = path.GetSegment(i);
        const MetaClassDescription* type = segment->GetMetaClassDescription();
        unsigned long long hash = type->mHash;
        stream.serialize_uint64(hash);
        result = Serialize(const_cast<void*>(segment->GetMetaClassObjPointer()), type, stream);
    }
    if (result == eMetaOpResultSuccess) result = Serialize(path.mTriangles, stream);
    return result;
}

MetaOpResult Read(WalkPath& path, MetaStream& stream) {
    path.Clear();
    if (Serialize(path.mhBoxes, stream) != eMetaOpResultSuccess ||
        Serialize(path.mRequestedDestination, stream) != eMetaOpResultSuccess)
        return FailRead(path, stream, "the walk boxes or the destination could not be read");
    unsigned count = 0;
    if (stream.GetBytesLeftToRead() < sizeof(count)) return FailRead(path, stream, "the segment count is missing");
    stream.serialize_uint32(count);
    if (count > stream.GetBytesLeftToRead() / kMinSegmentBytes)
        return FailRead(path, stream, "the segment count exceeds the data");
    const MetaClassDescription* base = MetaClassDescription_Typed<PathBase>::GetMetaClassDescription();
    for (unsigned i = 0; i < count; ++i) {
        unsigned long long hash = 0;
        if (stream.GetBytesLeftToRead() < sizeof(hash)) return FailRead(path, stream, "a segment is cut short");
        stream.serialize_uint64(hash);
        MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(static_cast<uint64_t>(hash));
        const int32_t offset = type != nullptr && type != base ? PathBaseOffset(type, base) : -1;
        if (offset < 0 || type->mpTypedOps == nullptr || type->mpTypedOps->mpNew == nullptr)
            return FailRead(path, stream, "a stored segment type is not a path segment");
        void* object = type->mpTypedOps->mpNew();
        if (object == nullptr) return FailRead(path, stream, "no memory for a segment");
        // The path owns the segment from here, through its PathBase part.
        path.AddSegment(reinterpret_cast<PathBase*>(static_cast<char*>(object) + offset));
        if (Serialize(object, type, stream) != eMetaOpResultSuccess)
            return FailRead(path, stream, "a segment could not be read");
    }
    if (Serialize(path.mTriangles, stream) != eMetaOpResultSuccess)
        return FailRead(path, stream, "the crossed triangles could not be read");
    return eMetaOpResultSuccess;
}

}  // namespace

void WalkPath::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<WalkPath>(d, {}, META_MEMBER(WalkPath, mhBoxes, 0), META_MEMBER(WalkPath, mRequestedDestination, 0),
                           META_MEMBER(WalkPath, mTriangles, 0),
                           MetaOp{eMetaOpSerializeAsync, &WalkPath::MetaOperation_SerializeAsync});
}

MetaOpResult WalkPath::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    auto* path = static_cast<WalkPath*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (path == nullptr || stream == nullptr) return eMetaOpResultFailure;
    return stream->IsRead() ? Read(*path, *stream) : Write(*path, *stream);
}
