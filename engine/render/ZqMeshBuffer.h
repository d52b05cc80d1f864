#pragma once
// Mesh buffers (vertex or index data on the GPU, with an optional CPU copy) and vertex states (how a draw's
// attributes lie in those buffers), the jobs that create their GPU buffers, their stored form inside a mesh
// stream and the ZqMeshUtil functions that build, merge and query them. docs/render-vertex.md.
#include <atomic>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobOwnerBase.h"
#include "reflection/MetaForward.h"
#include "render/GFXPlatform.h"
#include "render/RenderGeometry.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshVertexFormat.h"

class DataStream;
class MetaStream;
class RenderFrameUpdateList;

// A GPU buffer of vertices or indices. Shared through Ptr, deleted late by the render thread. Its job owner
// holds the job that is creating its GPU buffer from loaded bytes.
class ZqMeshBuffer : public ZqGFXResource, public JobOwner<ZqMeshBuffer> {
public:
    static constexpr auto kMetaTypeName = MetaName{"ZqMeshBuffer"};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // SerializeAsync (74) of the type: SerializeAsync below.
    META_DECLARE_OPERATION(SerializeAsync);

    ZqMeshBuffer() = default;
    // Deletes the GPU buffer and the CPU copy; waits for a creation job still running.
    ~ZqMeshBuffer() override;
    // Frees the CPU copy at once when the last reference goes.
    void OnDestroyed() override;

    // The stored record: usage, buffer usage, index format, count, stride (five 32-bit values). Writing, a
    // buffer with a CPU copy puts its contents into the async section. Answers 1 (success) or 0.
    int SerializeAsync(MetaStream& stream);

    uint32_t mGFXMemoryUsage = 0;      // what the platform reports for the GPU buffer; 0 before it exists
    Ptr<DataStream> mpAsyncDataStream;  // loaded bytes, kept until a creation succeeds
    GFXPlatformBuffer* mpGFXBuffer = nullptr;
    void* mpCPUBuffer = nullptr;  // 32-byte aligned
    GFXPlatformResourceUsage mResourceUsage = eGFXPlatformUsage_Static;
    int32_t mBufferUsage = 0;  // 1 vertex, 2 index
    GFXPlatformIndexFormat mIndexFormat = eGFXPlatformIndexFormat_None;
    uint32_t mGFXCapacity = 0;  // elements the GPU buffer was last created for
    uint32_t mCPUCapacity = 0;  // elements the CPU copy holds
    uint32_t mCount = 0;
    uint32_t mStride = 0;
};

// The buffers and attribute layout of a draw. A clone shares its source's buffers and keeps the source alive.
class ZqMeshVertexState : public ZqGFXResource, public JobOwner<ZqMeshVertexState> {
public:
    static constexpr auto kMetaTypeName = MetaName{"ZqMeshVertexState"};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);

    static constexpr uint32_t kMaxVertexBuffers = 16;
    static constexpr uint32_t kMaxAttributes = 32;
    // Creation attempts (the load and its resubmissions) before a state is given up.
    static constexpr int32_t kMaxCreationAttempts = 3;

    // Every attribute slot at (-1, format 3, per vertex, 0, 0, 0).
    ZqMeshVertexState();
    // Drops the platform vertex states made for this state (the effect cache's), then the buffers from slot
    // 15 down, the index buffer and the source.
    ~ZqMeshVertexState() override;

    // The stored form (docs/render-vertex.md). Reading refuses hostile counts, indices, formats, offsets and
    // sizes with one console line (naming `owner` when given, else the stream), and a stream without its
    // async section; an index buffer must hold only indices below the drawable vertex count. It starts the
    // creation jobs. Answers 1 (success) or the first failing result (0).
    int SerializeAsync(MetaStream& stream, const char* owner = nullptr);

    Ptr<ZqMeshVertexState> mpSourceState;
    Ptr<ZqMeshBuffer> mpIndexBuffer;
    Ptr<ZqMeshBuffer> mpVertexBuffer[kMaxVertexBuffers];
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
    // Creation jobs assigned so far, and whether the state was given up after kMaxCreationAttempts failures
    // (it is neither waited for nor drawn then).
    std::atomic<int32_t> mCreationAttempts{0};
    std::atomic<bool> mbCreationFailed{false};
};

// The two texture indices of a mesh batch; -1 names no texture.
struct ZqMeshTextureIndices {
    static constexpr auto kMetaTypeName = MetaName{"ZqMeshTextureIndices"};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);

    int32_t mIndex[2] = {-1, -1};

    // (slot, index) pairs for each slot whose index is not negative, then -1. Reading stops at a negative
    // slot (or the end of the data) and ignores slots above 1. Answers 1.
    int SerializeAsync(MetaStream& stream);
};

// The answer of GetCPUVertexBuffer: the attribute in the first element, its format, the buffer's stride.
struct ZqMeshVertexPointer {
    void* mpData = nullptr;
    GFXPlatformVertexFormat mFormat = eGFXPlatformVertexFormat_Unknown;
    uint32_t mStride = 0;
};

struct ZqMeshIndexPointer {
    void* mpData = nullptr;
    GFXPlatformIndexFormat mFormat = eGFXPlatformIndexFormat_None;
};

namespace ZqMeshUtil {
// Buffers. New objects come without a reference: the caller takes the first (normally by storing a Ptr).
ZqMeshBuffer* CreateVertexBuffer(unsigned count, unsigned stride, GFXPlatformResourceUsage usage);
ZqMeshBuffer* CreateIndexBuffer(unsigned count, GFXPlatformIndexFormat format, GFXPlatformResourceUsage usage);
// The CPU copy holding mCount elements: the old one (contents kept) while it is large enough, otherwise a new
// uninitialised one. Null when mCount x mStride cannot be allocated.
void* AllocateBuffer(ZqMeshBuffer& buffer);
// Makes the GPU buffer hold `count` elements from `data`: in place when it exists, is not static and is
// large enough, otherwise created anew. False when the update or the creation fails (or the size does not fit
// 32 bits).
bool UpdateGFXBuffer(ZqMeshBuffer& buffer, unsigned count, const void* data);
// From the CPU copy; true without one (nothing happens).
bool UpdateGFXBufferFromCPUBuffer(ZqMeshBuffer& buffer);
// Whether UpdateGFXBuffer creates the GPU buffer anew: it must grow, or it is static.
bool IsGFXBufferReallocation(GFXPlatformResourceUsage usage, unsigned capacity, unsigned count);
unsigned GetGFXMemoryUsage(const ZqMeshBuffer& buffer);
// The creation job reading the kept async data stream into a new GPU buffer (render job), or the empty
// handle without a data stream.
JobHandleBase AsyncRead(ZqMeshBuffer& buffer);
// Takes the buffer's bytes from the stream's async section (empty handle without one) and starts AsyncRead.
JobHandleBase AsyncRead(ZqMeshBuffer& buffer, MetaStream& stream);

// Vertex states.
ZqMeshVertexState* Clone(const ZqMeshVertexState& source);
void MergeVertexState(ZqMeshVertexState& target, const ZqMeshVertexState& source);
int GetAttributeIndex(const ZqMeshVertexState& state, GFXPlatformVertexAttribute attribute, unsigned index);
int GetVertexBufferIndex(const ZqMeshVertexState& state, const ZqMeshBuffer* buffer);
int AddAttribute(ZqMeshVertexState& state, GFXPlatformVertexAttribute attribute, unsigned index);
int AddVertexBuffer(ZqMeshVertexState& state, ZqMeshBuffer* buffer);
unsigned GetVertexCount(const ZqMeshVertexState& state);
// The vertices every per-vertex attribute's buffer holds (the fewest of them): what an index may reach. Without
// such an attribute, GetVertexCount.
unsigned GetDrawableVertexCount(const ZqMeshVertexState& state);
// Lays the entries out in one new vertex buffer (offsets rounded up to 4; the end is the stride); attributes
// the state had move into it. `attributeSlots` (may be null) receives each entry's slot.
ZqMeshBuffer* CreateVertexBuffer(ZqMeshVertexState& state, unsigned count, const ZqMeshBufferFormatEntry* entries,
                                 unsigned entryCount, GFXPlatformResourceUsage usage,
                                 GFXPlatformVertexFrequency frequency, int* attributeSlots);
// Queues a render job uploading every CPU copy of the state, then does what SetUsedOnFrame does.
bool UpdateGFXBufferFromCPUBuffer(ZqMeshVertexState& state, RenderFrameUpdateList& list);
// Marks the state used on the list's frame and makes the frame wait for the unfinished (or failed) jobs of the
// state and of the states it was cloned from. A state given up after repeated failures is not waited for.
void SetUsedOnFrame(ZqMeshVertexState& state, RenderFrameUpdateList& list);
bool GetCPUVertexBuffer(const ZqMeshVertexState& state, ZqMeshVertexPointer& out,
                        GFXPlatformVertexAttribute attribute, unsigned index);
bool GetCPUIndexBuffer(const ZqMeshVertexState& state, ZqMeshIndexPointer& out);
unsigned GetGFXMemoryUsage(const ZqMeshVertexState& state);
// The frame update list's resubmission callback for a vertex state whose creation failed: reads again the
// buffers whose own job failed. False (the wait is dropped) when nothing could be resubmitted or the state
// failed kMaxCreationAttempts times; the state is then given up and one console line says so.
bool ResubmitFailedJob(JobOwnerBase* owner, void* data);
// What the platform needs to make a vertex state of this one for a program. False when the state cannot be
// drawn: given up, or a used buffer (the index buffer, a vertex buffer an attribute reads) has no GPU buffer.
bool GetPlatformVertexStateParams(const ZqMeshVertexState& state, const GFXPlatformProgramInfo& program,
                                  GFXPlatformVertexStateParams& params);

// FNV-1 over the entries' 32-bit words (format, attribute, index); 0x811C9DC5 for none.
uint32_t HashVertexFormat(const ZqMeshBufferFormatEntry* entries, unsigned count);
}  // namespace ZqMeshUtil
