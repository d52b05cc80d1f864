#include "render/GFXUtility.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "render/GFXPlatformStreamingBuffer.h"
#include "render/GFXPlatform_GL.h"
#include "render/ZqTexture.h"

namespace {

const char* const kAllocationTypeLabels[eGFXPlatformAllocation_Count] = {
    "Unknown",          "Render Target",  "Diffuse Texture", "Normalmap Texture",
    "Lightmap Texture", "Detail Texture", "AO Texture",      "Font Texture",
    "Particle Texture", "Misc Texture",   "Static Mesh",     "Text Mesh",
    "Dynamic Mesh",     "Particle Mesh",  "Effect",          "Effect Parameter"};

void AddToCounters(GFXPlatformMemoryStats& stats, int32_t type, int64_t bytes) {
    if (bytes == 0) return;
    stats.mTotalBytes.fetch_add(int32_t(bytes));
    if (type >= 0 && type < eGFXPlatformAllocation_Count) stats.mBytesByType[type].fetch_add(int32_t(bytes));
}

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The frame and memory services of the resource bookkeeping, answered by the platform while it is up.
void InstallResourceServices() {
    GFXResourceServices& services = GFXResourceServices::sServices;
    services.mpGetCurrentFrameIndex = [] { return uint32_t(GFXUtility::GetCurrentFrameIndex()); };
    services.mpGetCompletedFrameIndex = [](bool poll) {
        return uint32_t(GFXUtility::GetCompletedFrameIndex(poll));
    };
    services.mpIsFrameFinished = [](uint32_t frame, bool poll) {
        return GFXUtility::IsFrameFinished(frame, poll);
    };
    services.mpWaitFrameFinished = [](uint32_t frame) { GFXUtility::WaitFrameFinished(frame); };
    services.mpHasGraphicsContext = [] { return GFXPlatform::TryGetContext() != nullptr; };
    services.mpSetAllocationType = [](GFXPlatformMemoryOwner& owner, GFXPlatformAllocationType type) {
        GFXUtility::SetAllocationType(GFXUtility::GetMemoryStats(), owner, type);
    };
    services.mpSetMemoryUsage = [](GFXPlatformMemoryOwner& owner, uint32_t bytes) {
        GFXUtility::SetMemoryUsage(GFXUtility::GetMemoryStats(), owner, bytes);
    };
}

void RemoveResourceServices() {
    GFXResourceServices& services = GFXResourceServices::sServices;
    const GFXResourceServices& defaults = GFXResourceServices::kDefaults;
    services.mpGetCurrentFrameIndex = defaults.mpGetCurrentFrameIndex;
    services.mpGetCompletedFrameIndex = defaults.mpGetCompletedFrameIndex;
    services.mpIsFrameFinished = defaults.mpIsFrameFinished;
    services.mpWaitFrameFinished = defaults.mpWaitFrameFinished;
    services.mpHasGraphicsContext = defaults.mpHasGraphicsContext;
    services.mpSetAllocationType = defaults.mpSetAllocationType;
    services.mpSetMemoryUsage = defaults.mpSetMemoryUsage;
}

}  // namespace

void GFXUtility::Initialize() {
    GFXPlatform::Initialize();
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (!context) return;
    InstallResourceServices();
    ZqTexture::InstallUpdateListServices();
    // No platform here runs render jobs on several threads (capability 0): the job scheduler keeps its count.
    if (!(context->mCapabilities & (1u << eGFXPlatformCap_NoStreamingBuffer)) &&
        !context->mpStreamingBuffer) {
        context->mpStreamingBuffer = new GFXPlatformStreamingBuffer;
        context->mpStreamingBuffer->Initialize(eGFXPlatformBuffer_CPUMemory, 65536);
    }
}

void GFXUtility::Shutdown() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (!context) return;
    delete context->mpStreamingBuffer;
    context->mpStreamingBuffer = nullptr;
    RemoveResourceServices();
    ZqTexture::RemoveUpdateListServices();
    GFXPlatform::Shutdown();
}

const uint32_t* GFXUtility::GetCapabilities() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    return context ? &context->mCapabilities : nullptr;
}

bool GFXUtility::TestCap(GFXPlatformCapability cap) {
    const uint32_t* caps = GetCapabilities();
    return caps && unsigned(cap) < 32 && ((*caps >> cap) & 1u);
}

void GFXUtility::BeginFrame() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (context && context->mpStreamingBuffer)
        context->mpStreamingBuffer->BeginFrame(GetCompletedFrameIndex(true));
    GFXPlatform::BeginFrame();
}

void GFXUtility::EndFrame() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (context && context->mpStreamingBuffer)
        context->mpStreamingBuffer->EndFrame(context->mFrameIndex.load(std::memory_order_acquire));
    GFXPlatform::EndFrame();
}

const GFXPlatformAttributeDesc& GFXUtility::GetAttributeDesc(GFXPlatformVertexAttribute attribute) {
    return GFXPlatform::TryGetContext()->mAttributeDesc[attribute];
}

const GFXPlatformIndexFormatDesc& GFXUtility::GetIndexFormatDesc(GFXPlatformIndexFormat format) {
    return GFXPlatform::TryGetContext()->mIndexFormatDesc[format];
}

const GFXPlatformVertexFormatDesc& GFXUtility::GetVertexFormatDesc(GFXPlatformVertexFormat format) {
    return GFXPlatform::TryGetContext()->mVertexFormatDesc[format];
}

GFXPlatformVertexFormat GFXUtility::FindVertexFormat(GFXPlatformVertexComponentType type, unsigned count) {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (!context) return eGFXPlatformVertexFormat_Unknown;
    int best = eGFXPlatformVertexFormat_Unknown;
    for (int f = 0; f < eGFXPlatformVertexFormat_Count; ++f) {
        const GFXPlatformVertexFormatDesc& desc = context->mVertexFormatDesc[f];
        if (desc.mComponentType != type || desc.mComponentCount < count) continue;
        if (best < 0 || desc.mComponentCount < context->mVertexFormatDesc[best].mComponentCount) best = f;
    }
    return GFXPlatformVertexFormat(best);
}

int GFXUtility::FindAttribute(const GFXPlatformVertexStateParams& params,
                              GFXPlatformVertexAttribute attribute, unsigned index) {
    const uint32_t count =
        std::min<uint32_t>(params.mAttributeCount, GFXPlatformVertexStateParams::kMaxAttributes);
    for (uint32_t a = 0; a < count; ++a)
        if (params.mAttributes[a].mAttribute == attribute && params.mAttributes[a].mAttributeIndex == index)
            return int(a);
    return -1;
}

void GFXUtility::DestroyResource(GFXPlatformResource* resource) {
    if (!resource) return;
    switch (resource->mResourceType) {
        case eGFXPlatformResource_Shader:
            GFXPlatform::DestroyShader(static_cast<GFXPlatformShader*>(resource));
            break;
        case eGFXPlatformResource_Program:
            GFXPlatform::DestroyProgram(static_cast<GFXPlatformProgram*>(resource));
            break;
        case eGFXPlatformResource_Buffer:
            GFXPlatform::DestroyBuffer(static_cast<GFXPlatformBuffer*>(resource));
            break;
        case eGFXPlatformResource_VertexState:
            GFXPlatform::DestroyVertexState(static_cast<GFXPlatformVertexState*>(resource));
            break;
        default:
            break;
    }
}

unsigned GFXUtility::GetCurrentFrameIndex() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    return context ? context->mFrameIndex.load(std::memory_order_acquire) : 0;
}

unsigned GFXUtility::GetCompletedFrameIndex(bool wait) {
    GFXPlatformFrameInfo info;
    GFXPlatformFrameInfoParams params;
    params.mbWait = wait;
    GFXPlatform::GetFrameInfo(info, params);
    return info.mCompletedFrame;
}

bool GFXUtility::IsFrameFinished(unsigned frame, bool wait) {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (!context || frame >= context->mFrameIndex.load(std::memory_order_acquire)) return true;
    return GetCompletedFrameIndex(wait) >= frame;
}

void GFXUtility::WaitFrameFinished(unsigned frame) {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    if (!context || frame >= context->mFrameIndex.load(std::memory_order_acquire)) return;
    for (unsigned polls = 0; GetCompletedFrameIndex(true) < frame; ++polls) {
        if (polls < 1000)
            CpuPause();
        else if (polls < 1020)
            std::this_thread::sleep_for(std::chrono::milliseconds(0));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

GFXPlatformMemoryStats& GFXUtility::GetMemoryStats() {
    static GFXPlatformMemoryStats sNoStats;
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    return context ? context->mMemoryStats : sNoStats;
}

const char* GFXUtility::GetAllocationTypeLabel(int type) {
    return type >= 1 && type < eGFXPlatformAllocation_Count ? kAllocationTypeLabels[type]
                                                            : kAllocationTypeLabels[0];
}

unsigned GFXUtility::GetResourceMemoryUsage(const GFXPlatformResource* resource) {
    return resource ? resource->mMemoryOwner.mUsage : 0;
}

GFXPlatformAllocationType GFXUtility::GetBufferAllocationType(const GFXPlatformBufferParams& params) {
    if (params.mAllocationType != eGFXPlatformAllocation_Unknown) return params.mAllocationType;
    if (params.mBufferUsage & eGFXPlatformBuffer_CPUMemory) return eGFXPlatformAllocation_EffectParameter;
    return params.mResourceUsage != eGFXPlatformUsage_Static ? eGFXPlatformAllocation_DynamicMesh
                                                             : eGFXPlatformAllocation_StaticMesh;
}

void GFXUtility::SetMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                GFXPlatformAllocationType type, unsigned bytes) {
    AddToCounters(stats, owner.mAllocationType, -int64_t(owner.mUsage));
    owner.mAllocationType = type;
    owner.mUsage = bytes;
    AddToCounters(stats, type, bytes);
}

void GFXUtility::SetMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                unsigned bytes) {
    if (owner.mUsage == bytes) return;
    AddToCounters(stats, owner.mAllocationType, int64_t(bytes) - int64_t(owner.mUsage));
    owner.mUsage = bytes;
}

void GFXUtility::ClearMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner) {
    AddToCounters(stats, owner.mAllocationType, -int64_t(owner.mUsage));
    owner.mUsage = 0;
}

void GFXUtility::SetAllocationType(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                   GFXPlatformAllocationType type) {
    if (owner.mAllocationType == type) return;
    AddToCounters(stats, owner.mAllocationType, -int64_t(owner.mUsage));
    owner.mAllocationType = type;
    AddToCounters(stats, type, owner.mUsage);
}

void GFXUtility::SetBufferMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                      const GFXPlatformBufferParams& params) {
    SetMemoryUsage(stats, owner, GetBufferAllocationType(params), params.mSize);
}

unsigned GFXPlatformPrimitiveType_GetNumVerts(GFXPlatformPrimitiveType type, unsigned primitives) {
    switch (type) {
        case eGFXPlatformPrimitive_Points:
            return primitives;
        case eGFXPlatformPrimitive_Lines:
            return 2 * primitives;
        case eGFXPlatformPrimitive_LineStrip:
            return primitives ? primitives + 1 : 0;
        case eGFXPlatformPrimitive_Triangles:
            return 3 * primitives;
        case eGFXPlatformPrimitive_TriangleStrip:
        case eGFXPlatformPrimitive_TriangleFan:
            return primitives ? primitives + 2 : 0;
        case eGFXPlatformPrimitive_Quads:
            return 4 * primitives;
        default:
            return 0;
    }
}

unsigned GFXPlatformPrimitiveType_GetNumPrimitives(GFXPlatformPrimitiveType type, unsigned vertices) {
    switch (type) {
        case eGFXPlatformPrimitive_Points:
            return vertices;
        case eGFXPlatformPrimitive_Lines:
            return vertices / 2;
        case eGFXPlatformPrimitive_LineStrip:
            return vertices >= 2 ? vertices - 1 : 0;
        case eGFXPlatformPrimitive_Triangles:
            return vertices / 3;
        case eGFXPlatformPrimitive_TriangleStrip:
        case eGFXPlatformPrimitive_TriangleFan:
            return vertices >= 3 ? vertices - 2 : 0;
        case eGFXPlatformPrimitive_Quads:
            return vertices / 4;
        default:
            return 0;
    }
}

namespace PtrUtil {
void DeleteObject(GFXPlatformShader* shader) {
    GFXPlatform::DestroyShader(shader);
}
void DeleteObject(GFXPlatformProgram* program) {
    GFXPlatform::DestroyProgram(program);
}
void DeleteObject(GFXPlatformBuffer* buffer) {
    GFXPlatform::DestroyBuffer(buffer);
}
void DeleteObject(GFXPlatformVertexState* state) {
    GFXPlatform::DestroyVertexState(state);
}
}  // namespace PtrUtil
