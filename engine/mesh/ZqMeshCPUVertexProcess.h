#pragma once
// CPU vertex processing: a mesh whose data carries CPU-skinning data is skinned by a job every frame into a
// vertex buffer of its own per drawn instance (positions as three floats, normals and tangents as four signed
// normalized 16-bit values). docs/mesh.md, "CPU skinning".

#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/math/Matrix4.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "jobs/Job.h"
#include "mesh/ZqMeshData.h"

class RenderFrameUpdateList;
class RenderJobManager;
class SkeletonInstance;

// One drawn instance of a CPU-skinned mesh.
struct ZqMeshCPUSkinningInstance {
    // Entry i names the skeleton bone whose skinning matrix is palette matrix i; negative: the identity.
    DCArray<int> mBonePalette;
    GFXPlatformVertexFormat mPositionFormat = eGFXPlatformVertexFormat_Float3;
    GFXPlatformVertexFormat mNormalFormat = GFXPlatformVertexFormat(20);  // four signed normalized 16-bit
    Ptr<ZqMeshBuffer> mpOutputBuffer;
};

// Where the parts of one source and one output vertex lie (bytes), as the routines read and write them.
struct ZqMeshCPUSkinningLayout {
    GFXPlatformVertexFormat mPositionFormat = eGFXPlatformVertexFormat_Float3;
    GFXPlatformVertexFormat mWeightFormat = eGFXPlatformVertexFormat_Float4;
    GFXPlatformVertexFormat mNormalFormat = eGFXPlatformVertexFormat_Float3;
    uint32_t mWeightOffset = 0;
    uint32_t mNormalOffset = 0;
    uint32_t mNormalSize = 0;
    uint32_t mSourceNormals = 0;   // normals read per vertex
    uint32_t mOutputNormals = 0;   // normal and tangent slots of the output, after the position
    uint32_t mDestStride = 0;
};

// The per-frame skinning job. It holds a reference to the skinning data; the palette and the destination
// belong to the frame.
class ZqMeshCPUSkinningJob : public Job {
public:
    // A routine skins the run of one entry: (job, destination of the run, source of the run, palette, entry).
    using Routine = void (*)(const ZqMeshCPUSkinningJob& job, char* dst, const char* src, const Matrix4* palette,
                             const ZqMeshCPUSkinningEntry& entry);

    ZqMeshCPUSkinningJob(const ZqMeshCPUSkinningData& data, float time);
    ~ZqMeshCPUSkinningJob() override;

    // Walks the entries in order, each by the routine of its bone count; the destination and the source
    // advance by the entry's vertex count whatever its bone count. Result 0 (success); 2 (failed) when the data
    // does not fit the palette, the destination or the routines: nothing is skinned, and the frame that waits
    // for the job fails its upload.
    Job* PerformOperation(JobThread* thread) override;
    // Fills the routine slots (bone counts 0 to 4) with the engine's; the constructor leaves them empty.
    void SetRoutines();
    void* GetOutput() override { return nullptr; }

    Ptr<ZqMeshCPUSkinningData> mpData;
    const Matrix4* mpPalette = nullptr;
    int32_t mPaletteSize = 0;
    char* mpDest = nullptr;
    uint32_t mDestStride = 0;
    uint32_t mDestVertexCount = 0;
    Routine mRoutines[5] = {};
    ZqMeshCPUSkinningLayout mLayout;
};

namespace ZqMeshUtil {
// Creates the instance's output buffer in the (cloned) vertex state: positions, then a normal for stream 1, a
// tangent for stream 2 and a second normal for stream 5 of the skinning data's streams; the state's
// attributes of those kinds move into it. False without skinning data or when the buffer cannot be made.
bool InitializeCPUVertexInstance(ZqMeshCPUSkinningInstance& instance, ZqMeshVertexState& state,
                                 const ZqMeshData& meshData);
// Builds the frame's palette from the skeleton's skinning matrices and starts the skinning job into the
// frame's update of the output buffer; the frame waits for the job before it uploads. An empty palette does
// nothing. False (nothing submitted) when an entry names a bone past the palette or the instance has no
// output buffer for the mesh's vertices. The manager is not used.
bool SubmitCPUVertexJobs(RenderJobManager* manager, RenderFrameUpdateList& list, ZqMeshCPUSkinningInstance& instance,
                         ZqMeshVertexState& state, SkeletonInstance* skeleton, const ZqMeshCPUSkinningData& data);
// The same over skinning matrices given directly (`count` of them, indexed by bone).
bool SubmitCPUVertexJobs(RenderFrameUpdateList& list, ZqMeshCPUSkinningInstance& instance, ZqMeshVertexState& state,
                         const Matrix4* skinning, int count, const ZqMeshCPUSkinningData& data);
// The first field of the mesh's CPU-skinning data that the job could not use safely, as a text naming it
// ("" when sound, or without skinning data): bone counts above 4, bone indices past the mesh's largest bone
// palette, runs past the vertex count or the data, formats it cannot read, a vertex size below what they need.
String FindInvalidCPUSkinning(const ZqMeshData& data);
// The source layout of the skinning data; false when a format cannot be read.
bool GetCPUSkinningLayout(const ZqMeshCPUSkinningData& data, ZqMeshCPUSkinningLayout& layout);
}  // namespace ZqMeshUtil
