// Reads arbitrary bytes as a stored mesh file through a meta stream over the input, the async phase and then
// the main one as a load does: damaged versions, counts, embedded resources, vertex states, buffers and
// indices must give a result, never a crash or a hang; a mesh that reads must hold only indices inside its
// own arrays and CPU-skinning data its job can walk.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example meshes there (the mesh writer's
// own files: a triangle with its vertex and index buffers, the same with CPU-skinning data, and one holding
// an embedded property set).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "containers/Set.h"
#include "mesh/D3DMesh.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqMeshBuffer.h"

namespace {

// One level with one triangle batch over a three-vertex state (positions and 16-bit indices), one material.
void MrTriangle(D3DMesh& mesh) {
    mesh.mName = "tri";
    ZqMeshData& d = mesh.mMeshData;
    d.mPropertyKeyBase = Symbol("tri");
    d.mVertexCount = 3;
    d.mMaterials.Push_Back()->mBaseMaterialName = Symbol("skin");
    ZqMeshBatch* batch = d.mLODs.Push_Back()->mBatches.Push_Back();
    batch->mNumPrimitives = 1;
    batch->mMaxVertIndex = 2;
    batch->mMaterialIndex = 0;
    batch->mBatchUsage = 0x3;
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const ZqMeshBufferFormatEntry position[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0}};
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, position, 1, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(ZqMeshUtil::AllocateBuffer(*vertices), corners, sizeof corners);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    d.mVertexStates.Push_Back(state);
}

void WriteMeshSeeds(const char* folder) {
    {
        D3DMesh mesh;
        MrTriangle(mesh);
        WriteBothPhasesSeedFile(folder, "triangle", mesh);
    }
    {
        D3DMesh mesh;
        MrTriangle(mesh);
        ZqMeshData& d = mesh.mMeshData;
        d.mBonePalettes.Push_Back()->SetSize(2);
        d.mFlags |= ZqMeshData::kFlagCPUSkinning;
        d.mpCPUSkinningData = new ZqMeshCPUSkinningData();
        ZqMeshCPUSkinningData& c = *d.mpCPUSkinningData;
        ZqMeshCPUSkinningEntry* entry = c.mEntries.Push_Back();
        entry->mNumVerts = 3;
        entry->mBoneCount = 2;
        entry->mBoneIndices[1] = 1;
        c.mPositionFormat = 2;
        c.mWeightFormat = 3;
        c.mVertexSize = 28;
        const std::vector<uint8_t> bytes(28 * 3, 0);
        c.mData.SetData(int32_t(bytes.size()), bytes.data(), 16);
        WriteBothPhasesSeedFile(folder, "skinned", mesh);
    }
    {
        D3DMesh mesh;
        MrTriangle(mesh);
        const MetaClassDescription* setType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        auto* set = static_cast<PropertySet*>(setType->New());
        set->SetKeyValue<int32_t>(Symbol("Kept"), 5);
        Set<HandleBase> resources;
        resources.insert(
            HandleObjectInfoCache::smSingleton->AddUnbackedObject(set, setType, true, Symbol("tri_embedded.prop")));
        mesh._SetInternalResources(resources);
        WriteBothPhasesSeedFile(folder, "embedded", mesh);
        mesh.FreeResources();
    }
}

// Each input reads into a fresh object cache: the embedded resources and the mesh property sets it names go
// with it.
struct MeshInputCache {
    ~MeshInputCache() {
        StopObjectCache();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            ZqMeshUtil::Initialize();
            MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        },
        WriteMeshSeeds);
    MeshInputCache cache;
    MetaStream in;
    if (!AttachInput(in, "fuzz.d3dmesh", data, size)) return 0;
    {
        D3DMesh mesh;
        MetaOpResult result = PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &in);
        if (result == eMetaOpResultSuccess) {
            Check(ZqMeshUtil::FindInvalidIndex(mesh.mMeshData).empty());
            Check(ZqMeshUtil::FindInvalidCPUSkinning(mesh.mMeshData).empty());
            result = PerformMetaOperation(&mesh, eMetaOpSerializeMain, nullptr, &in);
        }
        (void)result;
        mesh.FreeResources();
    }
    in.Close();
    return 0;
}
