#pragma once
// The platform-independent layer over GFXPlatform for everything that is not a draw: bringing the platform
// up and down with its streaming buffer, frame bracketing, capability tests, descriptor tables, frame
// completion queries and waits, GPU memory bookkeeping per allocation type, and destruction of any platform
// resource by its type. Without a context every query answers its neutral value (0, null, finished).
#include "render/GFXPlatform.h"

class GFXUtility {
public:
    // GFXPlatform::Initialize, then (unless the platform has capability 2) the streaming buffer: CPU-memory
    // pages of 65536 words.
    static void Initialize();
    // Deletes the streaming buffer, then GFXPlatform::Shutdown.
    static void Shutdown();
    static GFXPlatformContext* GetContext() { return GFXPlatform::TryGetContext(); }
    // The capability mask, or null without a context.
    static const uint32_t* GetCapabilities();
    static bool TestCap(GFXPlatformCapability cap);
    static void BeginFrame();
    static void EndFrame();

    // Descriptor entries; valid values only.
    static const GFXPlatformAttributeDesc& GetAttributeDesc(GFXPlatformVertexAttribute attribute);
    static const GFXPlatformIndexFormatDesc& GetIndexFormatDesc(GFXPlatformIndexFormat format);
    static const GFXPlatformVertexFormatDesc& GetVertexFormatDesc(GFXPlatformVertexFormat format);
    // Among the formats of that component type with at least `count` components, the one with the fewest
    // (the first of equals); eGFXPlatformVertexFormat_Unknown when none has enough.
    static GFXPlatformVertexFormat FindVertexFormat(GFXPlatformVertexComponentType type, unsigned count);
    // The position of the first attribute entry for (attribute, index); -1 when there is none.
    static int FindAttribute(const GFXPlatformVertexStateParams& params, GFXPlatformVertexAttribute attribute,
                             unsigned index);
    // Null-safe; dispatches on the resource type.
    static void DestroyResource(GFXPlatformResource* resource);

    static unsigned GetCurrentFrameIndex();
    static unsigned GetCompletedFrameIndex(bool wait);
    // True without a context or for a frame at or past the current one (it cannot be waited for); otherwise
    // whether the completed frame has reached it.
    static bool IsFrameFinished(unsigned frame, bool wait);
    // Polls until the frame is finished (see IsFrameFinished), pausing, then yielding, then sleeping 1 ms.
    static void WaitFrameFinished(unsigned frame);

    // The context's statistics, or an all-zero record without a context.
    static GFXPlatformMemoryStats& GetMemoryStats();
    // "Render Target" ... "Effect Parameter" for 1-15, "Unknown" otherwise.
    static const char* GetAllocationTypeLabel(int type);
    static unsigned GetResourceMemoryUsage(const GFXPlatformResource* resource);
    // The parameter's type when not 0; else 15 for CPU memory, 12 for a non-zero resource usage, else 10.
    static GFXPlatformAllocationType GetBufferAllocationType(const GFXPlatformBufferParams& params);
    static void SetMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                               GFXPlatformAllocationType type, unsigned bytes);
    static void SetMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner, unsigned bytes);
    static void ClearMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner);
    static void SetAllocationType(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                  GFXPlatformAllocationType type);
    static void SetBufferMemoryUsage(GFXPlatformMemoryStats& stats, GFXPlatformMemoryOwner& owner,
                                     const GFXPlatformBufferParams& params);
};

// Vertices for `primitives` primitives of a type, and primitives drawn by `vertices` vertices; 0 for types
// outside 1-7 and for fewer vertices than one primitive needs.
unsigned GFXPlatformPrimitiveType_GetNumVerts(GFXPlatformPrimitiveType type, unsigned primitives);
unsigned GFXPlatformPrimitiveType_GetNumPrimitives(GFXPlatformPrimitiveType type, unsigned vertices);

namespace PtrUtil {
void DeleteObject(GFXPlatformShader* shader);
void DeleteObject(GFXPlatformProgram* program);
void DeleteObject(GFXPlatformBuffer* buffer);
void DeleteObject(GFXPlatformVertexState* state);
}  // namespace PtrUtil
