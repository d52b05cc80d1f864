// Reads arbitrary bytes as a stored mesh through its SerializeAsync: damaged versions, counts, embedded
// resources, vertex states and indices must give a result, never a crash or a hang; a mesh that reads must
// hold only indices inside its own arrays.
#include <cstddef>
#include <cstdint>

#include "ByteMetaStream.h"
#include "mesh/D3DMesh.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqMeshBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool kReady = [] {
        ZqMeshUtil::Initialize();
        return true;
    }();
    (void)kReady;
    ByteMetaStream stream(data, size);
    D3DMesh mesh;
    const MetaOpResult result =
        PerformMetaOperation(&mesh, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess && !ZqMeshUtil::FindInvalidIndex(mesh.mMeshData).empty()) __builtin_trap();
    if (result == eMetaOpResultSuccess && !ZqMeshUtil::FindInvalidCPUSkinning(mesh.mMeshData).empty()) __builtin_trap();
    return 0;
}
