#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "render/ZqMeshBuffer.h"
#include "stream/MetaStream.h"

// The stored forms are not member lists: each type's SerializeAsync is its own (docs/render-vertex.md).
namespace {

template <class T>
MetaOpResult SerializeMeshObject(void* obj, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    return MetaOpResult(static_cast<T*>(obj)->SerializeAsync(*static_cast<MetaStream*>(userData)));
}

}  // namespace

MetaOpResult ZqMeshBuffer::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void* userData) {
    return SerializeMeshObject<ZqMeshBuffer>(obj, userData);
}

MetaOpResult ZqMeshVertexState::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    return SerializeMeshObject<ZqMeshVertexState>(obj, userData);
}

MetaOpResult ZqMeshTextureIndices::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                                const MetaMemberDescription*, void* userData) {
    return SerializeMeshObject<ZqMeshTextureIndices>(obj, userData);
}

void ZqMeshBuffer::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMeshBuffer>(d, {}, MetaOp{eMetaOpSerializeAsync, &ZqMeshBuffer::MetaOperation_SerializeAsync});
}

void ZqMeshVertexState::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMeshVertexState>(d, {},
                                    MetaOp{eMetaOpSerializeAsync, &ZqMeshVertexState::MetaOperation_SerializeAsync});
}

void ZqMeshTextureIndices::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMeshTextureIndices>(
        d, {}, MetaOp{eMetaOpSerializeAsync, &ZqMeshTextureIndices::MetaOperation_SerializeAsync});
}
