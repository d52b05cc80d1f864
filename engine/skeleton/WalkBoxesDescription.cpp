#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "skeleton/WalkBoxes.h"
#include "stream/MetaStream.h"

void WalkBoxes::Tri::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Tri>(d, {}, META_MEMBER(Tri, mFootstepMaterial, 0), META_MEMBER(Tri, mFlags, 0),
                      META_MEMBER(Tri, mVerts, 0));
}

void WalkBoxes::Vert::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Vert>(d, {}, META_MEMBER(Vert, mFlags, 0), META_MEMBER(Vert, mPos, 0));
}

void WalkBoxes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<WalkBoxes>(d, {.mpExtension = "wbox"}, META_MEMBER(WalkBoxes, mTris, 0),
                            META_MEMBER(WalkBoxes, mVerts, 0),
                            MetaOp{eMetaOpSerializeAsync, &WalkBoxes::MetaOperation_SerializeAsync},
                            MetaOp{eMetaOpSetObjectName, &WalkBoxes::MetaOperation_SetObjectName});
}

MetaOpResult WalkBoxes::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* boxes = static_cast<WalkBoxes*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (boxes == nullptr || stream == nullptr) return eMetaOpResultFailure;
    // A read replaces what the walk boxes held (the arrays would otherwise append).
    if (stream->IsRead()) {
        boxes->mTris.Clear(0);
        boxes->mVerts.Clear(0);
    }
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (!stream->IsRead()) return result;
    if (result != eMetaOpResultSuccess) {
        boxes->mTris.Clear(0);
        boxes->mVerts.Clear(0);
        boxes->Rebuild();
        return result;
    }
    if (!boxes->Rebuild()) {
        stream->Error(eMetaStreamError_Error,
                      String("WalkBoxes: a triangle names a missing vertex or a vertex position is not finite"));
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult WalkBoxes::MetaOperation_SetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                    void*) {
    return eMetaOpResultSuccess;
}

VH_DEFINE_HANDLE_REGISTRATION(WalkBoxes)
