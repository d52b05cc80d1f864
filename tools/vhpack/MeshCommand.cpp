// vhpack mesh and vhpack material: the smallest drawable mesh (one textured triangle) and the material it
// names, written by the engine's own mesh and material code and meta stream, for test fixtures and the game
// folder. No GPU is needed: the vertex and index buffers are CPU copies.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MaterialWriter.h"
#include "VhpackTool.h"
#include "effects/ZqMaterialData.h"
#include "mesh/D3DMesh.h"
#include "particles/BlendMode.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The bytes `serialize` writes into a new meta stream, stored at `out` (replacing it only when whole).
int WriteStored(const std::string& out, const char* what, const std::function<MetaOpResult(MetaStream&)>& serialize) {
    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams()))
        return Fail("%s: no stream could be made", Printable(out).c_str());
    const MetaOpResult written = serialize(stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (written != eMetaOpResultSuccess || !file) return Fail("%s: the %s could not be written", Printable(out).c_str(), what);
    std::vector<uint8_t> bytes(size_t(file->GetSize()));
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    if (!file->Read(read) || read.mProcessedBytes != bytes.size())
        return Fail("%s: the %s could not be read back", Printable(out).c_str(), what);
    OutputFile output;
    std::string error;
    if (!output.Create(out, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    FILE* f = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) return Fail("%s: %s", Printable(out).c_str(), std::strerror(errno));
    if (!ok) return Fail("%s: %s", Printable(out).c_str(), std::strerror(errno));
    if (!output.Commit(error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    return kExitOk;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Handles that name resources need the object cache; nothing is loaded.
struct HandleServices {
    HandleServices() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    ~HandleServices() {
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
    }
};

}  // namespace

int RunMesh(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    const std::string& material = arguments.mOperands[1];
    if (!EndsWith(material, ".prop")) return Refuse("mesh", "MATERIAL must name a \".prop\" resource");
    const HandleServices services;
    ZqGFXResourceUtil::Initialize();
    int result = kExitOk;
    {
        D3DMesh mesh;
        std::string name = BaseName(out);
        if (EndsWith(name, ".d3dmesh")) name.resize(name.size() - 8);
        mesh.mName = String(name.c_str());
        ZqMeshData& d = mesh.mMeshData;
        d.mPropertyKeyBase = Symbol(name.c_str());
        d.mVertexCount = 3;
        // Streams 0 (position) and 28 (texture coordinates 0): the two attributes of the vertices below.
        d.mVertexStreams.mWords[0] = (1u << 0) | (1u << 28);
        d.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 0.0f);
        d.mBoundingSphere = Sphere(Vector3(0.5f, 0.5f, 0.0f), 0.7072f);
        ZqMeshMaterial* slot = d.mMaterials.Push_Back();
        slot->mhMaterial = Symbol(material.c_str());
        slot->mBaseMaterialName = Symbol("material");
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        lod->mVertexStreams = d.mVertexStreams;
        lod->mBoundingBox = d.mBoundingBox;
        lod->mBoundingSphere = d.mBoundingSphere;
        ZqMeshBatch* batch = lod->mBatches.Push_Back();
        batch->mBoundingBox = d.mBoundingBox;
        batch->mBoundingSphere = d.mBoundingSphere;
        batch->mNumPrimitives = 1;
        batch->mMaxVertIndex = 2;
        batch->mMaterialIndex = 0;

        // Position (three floats) and texture coordinate 0 (two floats), 20 bytes a vertex.
        Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
        const ZqMeshBufferFormatEntry layout[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0},
                                                  {GFXPlatformVertexFormat(1), GFXPlatformVertexAttribute(6), 0}};
        ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, layout, 2, eGFXPlatformUsage_Static,
                                                                eGFXPlatformVertexFrequency_Vertex, nullptr);
        const float corners[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
        auto* v = static_cast<uint8_t*>(ZqMeshUtil::AllocateBuffer(*vertices));
        for (int i = 0; i < 3; ++i) std::memcpy(v + i * vertices->mStride, corners[i], sizeof corners[i]);
        state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
        auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
        indices[0] = 0, indices[1] = 1, indices[2] = 2;
        d.mVertexStates.Push_Back(state);

        result = WriteStored(out, "mesh", [&](MetaStream& stream) {
            return PerformMetaOperation(&mesh, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        });
    }
    ZqGFXResourceUtil::Shutdown();
    return result;
}

int RunMaterial(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    const std::string& texture = arguments.mOperands[1];
    if (!EndsWith(texture, ".d3dtx")) return Refuse("material", "TEXTURE must name a \".d3dtx\" resource");
    const HandleServices services;
    PropertySet set;
    std::string name = BaseName(out);
    if (EndsWith(name, ".prop")) name.resize(name.size() - 5);
    MakeMaterial(name, texture, set);
    return WriteStored(out, "material", [&](MetaStream& stream) {
        return PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    });
}

}  // namespace vhpack
