// Rebuilding a mesh object's records for a mesh of 3 LODs x 50 batches (the old record shut down, one new
// record with its LOD records, triangle sets and one parameter-table block per LOD) beside allocating records
// and tables of the same sizes with plain new and freeing the previous ones. Reported, no goal.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/ZqEffectParameterType.h"
#include "resource/HandleObjectInfoCache.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kLODs = 3;
constexpr int kBatches = 50;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    ZqEffectParameterUtil::Initialize();  // the parameter tables are laid out from its rows
}

Handle<D3DMesh> CacheMesh(const char* name) {
    const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
    auto* mesh = static_cast<D3DMesh*>(type->New());
    mesh->mName = name;
    for (int l = 0; l < kLODs; ++l) {
        ZqMeshLOD* lod = mesh->mMeshData.mLODs.Push_Back();
        for (int b = 0; b < kBatches; ++b) lod->mBatches.Push_Back()->mTextureIndices.mIndex[0] = (b & 1) ? 0 : -1;
    }
    mesh->InitializePropertySet();
    return Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name), ResourceAddress::kCache), mesh, type));
}

void BM_MeshRecordRebuild(benchmark::State& state) {
    StartEngineParts();
    Handle<D3DMesh> meshes[2] = {CacheMesh("bench_rebuild_a.d3dmesh"), CacheMesh("bench_rebuild_b.d3dmesh")};
    auto* object = new RenderObject_Mesh(nullptr);
    int pass = 0;
    for (auto _ : state) {
        // Another mesh each pass, so the records no longer match and are built again.
        object->mhMesh = meshes[++pass & 1];
        object->mbPreparedToDraw = false;
        object->PrepareToDraw();
        benchmark::DoNotOptimize(object->mMeshInstanceList[0].mLODs[kLODs - 1].mParameterStorage.mpData);
    }
    if (object->mMeshInstanceList.GetSize() != 1 || !object->mMeshInstanceList[0].mbInitialized)
        state.SkipWithError("no record was built");
    delete object;
}
BENCHMARK(BM_MeshRecordRebuild);

// The same shapes as plain data: per LOD an array of triangle-set-sized records and one table block.
struct PlainTriangleSet {
    alignas(16) unsigned char mBytes[sizeof(TriangleSetInstance)];
};
struct PlainLOD {
    std::unique_ptr<PlainTriangleSet[]> mSets;
    std::unique_ptr<unsigned char[]> mTables;
};
struct PlainRecord {
    unsigned char mBytes[sizeof(MeshInstance)];
    std::unique_ptr<PlainLOD[]> mLODs;
};

void BM_BaselineMeshRecordsPlainNew(benchmark::State& state) {
    StartEngineParts();
    // The table bytes of the engine's LOD blocks, measured once.
    Handle<D3DMesh> mesh = CacheMesh("bench_rebuild_sizes.d3dmesh");
    auto* object = new RenderObject_Mesh(nullptr);
    object->mhMesh = mesh;
    object->PrepareToDraw();
    const size_t tableBytes = size_t(object->mMeshInstanceList[0].mLODs[0].mParameterStorage.mDataSize);
    delete object;

    std::unique_ptr<PlainRecord> record;
    for (auto _ : state) {
        record.reset();  // the previous records go, as the rebuild shuts its old record down
        record.reset(new PlainRecord());
        record->mLODs.reset(new PlainLOD[kLODs]);
        for (int l = 0; l < kLODs; ++l) {
            record->mLODs[l].mSets.reset(new PlainTriangleSet[kBatches]());
            record->mLODs[l].mTables.reset(new unsigned char[tableBytes]);
            std::memset(record->mLODs[l].mTables.get(), 0, tableBytes);
        }
        benchmark::DoNotOptimize(record->mLODs[kLODs - 1].mTables.get());
    }
}
BENCHMARK(BM_BaselineMeshRecordsPlainNew);

VH_BENCH_RATIO("BM_MeshRecordRebuild", "BM_BaselineMeshRecordsPlainNew", 0.0);

}  // namespace VH_BENCH_UNIT
