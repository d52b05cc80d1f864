#pragma once

#include <cstdint>

class RenderFrameUpdateList;

// Video-memory categories of the memory statistics.
enum GFXPlatformAllocationType : int32_t {
    eGFXPlatformAllocation_Unknown = 0,
    eGFXPlatformAllocation_RenderTarget = 1,
    eGFXPlatformAllocation_DiffuseTexture = 2,
    eGFXPlatformAllocation_NormalmapTexture = 3,
    eGFXPlatformAllocation_LightmapTexture = 4,
    eGFXPlatformAllocation_DetailTexture = 5,
    eGFXPlatformAllocation_AOTexture = 6,
    eGFXPlatformAllocation_FontTexture = 7,
    eGFXPlatformAllocation_ParticleTexture = 8,
    eGFXPlatformAllocation_MiscTexture = 9,
    eGFXPlatformAllocation_StaticMesh = 10,
    eGFXPlatformAllocation_TextMesh = 11,
    eGFXPlatformAllocation_DynamicMesh = 12,
    eGFXPlatformAllocation_ParticleMesh = 13,
    eGFXPlatformAllocation_Effect = 14,
    eGFXPlatformAllocation_EffectParameter = 15,
};

// An owner record of the video-memory statistics: its category and its current usage in bytes. The
// statistics themselves belong to the graphics context.
struct GFXPlatformMemoryOwner {
    GFXPlatformAllocationType mAllocationType = eGFXPlatformAllocation_Unknown;
    uint32_t mUsage = 0;
};

// What the GPU-resource bookkeeping asks of the graphics platform, the render thread and the frame update
// list. Each entry is a plain function so that the platform installs its own when it starts and tests
// install doubles. The defaults describe an engine without a graphics context: GPU frame 0 is current,
// every frame is finished, nothing is waited for, memory is not counted; whether the render thread runs
// is RenderThread::IsInitialized.
struct GFXResourceServices {
    // The index of the GPU frame being recorded.
    uint32_t (*mpGetCurrentFrameIndex)();
    // The index of the last GPU frame known to be complete; poll asks for a fresh fence query.
    uint32_t (*mpGetCompletedFrameIndex)(bool poll);
    bool (*mpIsFrameFinished)(uint32_t index, bool poll);
    // Returns once the GPU frame has completed.
    void (*mpWaitFrameFinished)(uint32_t index);
    // Whether the render thread runs (until it does, destruction happens at once).
    bool (*mpIsRenderThreadInitialized)();
    // The frame number of the frame the main thread is building (RenderThread::GetCurrentFrameIndex; 0
    // without a render thread). A resource released now may be drawn by that frame and any before it.
    uint32_t (*mpGetBuildingFrame)();
    // The frame number an update list carries, and queuing fn(data) on it for the render thread.
    uint32_t (*mpGetUpdateListFrame)(RenderFrameUpdateList& list);
    void (*mpExecuteOnUpdateList)(RenderFrameUpdateList& list, bool (*fn)(void*), void* data);
    // Memory statistics of the graphics context: whether one exists, and the recording of an owner.
    bool (*mpHasGraphicsContext)();
    void (*mpSetAllocationType)(GFXPlatformMemoryOwner& owner, GFXPlatformAllocationType type);
    void (*mpSetMemoryUsage)(GFXPlatformMemoryOwner& owner, uint32_t bytes);

    static GFXResourceServices sServices;
    static const GFXResourceServices kDefaults;
};
