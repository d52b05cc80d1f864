#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "render/GFXPlatform.h"

class RenderFrameUpdateList;
class ZqMeshBuffer;
class ZqMeshVertexState;

enum GFXPlatformVertexFrequency : int32_t {
    eGFXPlatformVertexFrequency_Vertex = 0,
    eGFXPlatformVertexFrequency_Instance = 1,
};

// One attribute of a vertex layout; the empty entry is {-1, -1, 0}.
struct ZqMeshBufferFormatEntry {
    GFXPlatformVertexFormat mFormat = eGFXPlatformVertexFormat_Unknown;
    GFXPlatformVertexAttribute mAttribute = GFXPlatformVertexAttribute(-1);
    int32_t mAttributeIndex = 0;
};

enum RenderIndexType : int32_t {
    eRenderIndex_None = 0,
    eRenderIndex_Quads = 1,  // the shared quad index buffer: (0,1,2) (2,3,0) for every four vertices
    eRenderIndex_Own = 2,    // a 16-bit index buffer of the record's own
};

// The fixed vertex layouts of CPU-made geometry (SetVertexFormat lists their entries).
enum RenderVertexFormat : int32_t {
    eRenderVertex_Position3 = 0,
    eRenderVertex_Position2 = 1,
    eRenderVertex_Color = 2,
    eRenderVertex_Texture2 = 3,
    eRenderVertex_Color1 = 4,
    eRenderVertex_BlendWeight = 5,
    eRenderVertex_Position3Color = 6,
    eRenderVertex_Position2Color = 7,
    eRenderVertex_Position2Texture2 = 8,
    eRenderVertex_Position3Texture2 = 9,
    eRenderVertex_Position3Texture3 = 10,
    eRenderVertex_Position3Texture2Color = 11,
    eRenderVertex_Count = 12,
};

// What dynamic geometry asks of mesh buffers and vertex states, whose owner lands later; tests install
// recording doubles. Counted references: CreateVertexState and the two Create*Buffer answer one reference
// for the caller (the state keeps its own of the buffers it binds), the Release functions drop one.
// The defaults have no mesh objects: every creation answers null.
struct RenderGeometryServices {
    ZqMeshVertexState* (*mpCreateVertexState)();
    void (*mpReleaseVertexState)(ZqMeshVertexState* state);
    // A new vertex buffer bound to the state's next vertex slot.
    ZqMeshBuffer* (*mpCreateVertexBuffer)(ZqMeshVertexState& state, uint32_t count,
                                          const ZqMeshBufferFormatEntry* entries, uint32_t entryCount,
                                          GFXPlatformResourceUsage usage, GFXPlatformVertexFrequency frequency);
    ZqMeshBuffer* (*mpCreateIndexBuffer)(uint32_t count, GFXPlatformIndexFormat format,
                                         GFXPlatformResourceUsage usage);
    void (*mpReleaseBuffer)(ZqMeshBuffer* buffer);
    void (*mpSetIndexBuffer)(ZqMeshVertexState& state, ZqMeshBuffer* buffer);
    ZqMeshBuffer* (*mpGetIndexBuffer)(ZqMeshVertexState& state);
    ZqMeshBuffer* (*mpGetVertexBuffer)(ZqMeshVertexState& state, int slot);
    // The render utility's static 16-bit quad index buffer (null until it exists).
    ZqMeshBuffer* (*mpGetQuadIndexBuffer)();
    // Merges the quad-corner stream into the state and sets its vertex count per instance.
    void (*mpMergeQuadCorners)(ZqMeshVertexState& state);
    uint32_t (*mpHashVertexFormat)(const ZqMeshBufferFormatEntry* entries, uint32_t count);
    // CPU memory for the buffer's contents, and its upload to the GPU buffer.
    void* (*mpAllocateBuffer)(ZqMeshBuffer& buffer);
    bool (*mpUpdateGFXBufferFromCPUBuffer)(ZqMeshBuffer& buffer);
    // The render thread's current frame index (the age of records under memory pressure is taken from it).
    uint32_t (*mpGetCurrentFrameIndex)();

    static RenderGeometryServices sServices;
    static const RenderGeometryServices kDefaults;
};

// A pooled set of GPU buffers for one dynamic draw.
struct DynamicDrawData {
    DynamicDrawData* mpPrev = nullptr;
    DynamicDrawData* mpNext = nullptr;
    ZqMeshBuffer* mpVertexBuffer = nullptr;
    ZqMeshBuffer* mpIndexBuffer = nullptr;
    ZqMeshVertexState* mpVertexState = nullptr;
    RenderIndexType mIndexType = eRenderIndex_None;
    GFXPlatformVertexFrequency mFrequency = eGFXPlatformVertexFrequency_Vertex;
    uint32_t mFormatHash = 0;
    uint32_t mLastUsedFrame = 0;
    uint32_t mReleaseStamp = 0;
    uint32_t mVertexCapacity = 0;
    uint32_t mIndexCapacity = 0;
};

// A list {count, first, last} of records.
struct DynamicDrawDataList {
    int32_t mCount = 0;
    DynamicDrawData* mpFirst = nullptr;
    DynamicDrawData* mpLast = nullptr;
};

// The records one render frame uses.
struct RenderDynamicGeometry : DynamicDrawDataList {};

struct DynamicGeometryManager {
    std::atomic<uint32_t> mFrameCounter{0};
    CriticalSection mLock;
    DynamicDrawDataList mFreeList;
};

struct RenderDynamicDrawParams {
    const ZqMeshBufferFormatEntry* mpFormat = nullptr;
    RenderIndexType mIndexType = eRenderIndex_None;
    GFXPlatformVertexFrequency mFrequency = eGFXPlatformVertexFrequency_Vertex;
    uint32_t mFormatHash = 0;
    uint32_t mFormatCount = 0;
    uint32_t mVertexCount = 0;
    uint32_t mIndexCount = 0;
};

struct RenderDynamicDrawResult {
    ZqMeshVertexState* mpVertexState = nullptr;
    void* mpVertexData = nullptr;
    void* mpIndexData = nullptr;  // only for an own index buffer
    uint32_t mVertexStride = 0;
};

// Vertex and index buffers for geometry made on the CPU. Dynamic draws take pooled records: a frame takes
// one (best fit), fills it through the frame's update list, and hands it back when it has executed; a record
// is reusable two render-thread frames later and destroyed after 900 frames without use.
class RenderGeometry {
public:
    static constexpr uint32_t kReuseAge = 900;
    static constexpr uint32_t kReclaimAge = 8;

    static void Initialize();
    static void Shutdown();
    static void Reset();
    static void EndFrame(unsigned frameIndex);
    // Memory-pressure step of the object cache: frees records unused for 8 frames; answers 0.
    static int ReclaimMemory(int bytes);
    static void Reset(RenderDynamicGeometry& geometry);
    static bool PrepareDynamicDraw(RenderDynamicGeometry& geometry, RenderFrameUpdateList& list,
                                   RenderDynamicDrawResult& result, const RenderDynamicDrawParams& params);
    static bool PrepareDynamicDraw(RenderDynamicGeometry& geometry, RenderFrameUpdateList& list,
                                   RenderDynamicDrawResult& result, RenderVertexFormat layout,
                                   unsigned vertexCount, RenderIndexType indexType);
    // Writes the layout's entries; answers their number (0 for an unknown layout).
    static int SetVertexFormat(RenderVertexFormat layout, ZqMeshBufferFormatEntry* entries);
    // A new vertex buffer bound to the state, with one reference for the caller (the state keeps its own).
    static ZqMeshBuffer* CreateVertexBuffer(ZqMeshVertexState& state, unsigned count, RenderVertexFormat layout,
                                            GFXPlatformResourceUsage usage);
    static void* UpdateStaticVertices(ZqMeshVertexState& state, RenderFrameUpdateList& list,
                                      RenderVertexFormat layout, int count);
    static void* BeginStaticVertices(ZqMeshVertexState& state, RenderVertexFormat layout, int count);
    static void EndStaticVertices(ZqMeshVertexState& state);
    static void* BeginStaticIndices(ZqMeshBuffer*& buffer, int count);
    static void EndStaticIndices(ZqMeshBuffer* buffer);
    static void* BeginStaticIndices(ZqMeshVertexState& state, int count);
    static void EndStaticIndices(ZqMeshVertexState& state);

    // The capacity a new record gets for `count` elements: a third of headroom, in steps of 16.
    static uint32_t CapacityFor(uint32_t count) { return uint32_t(((uint64_t(count) * 4 / 3) + 15) & ~uint64_t(15)); }
    static DynamicGeometryManager* GetManager() { return spManager; }

private:
    static void FreeUnusedData(uint32_t frameIndex, uint32_t age);
    static void DestroyRecord(DynamicDrawData* record);

    static DynamicGeometryManager* spManager;
};
