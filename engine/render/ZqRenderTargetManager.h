#pragma once
// The pool of render-target textures, keyed by exact usage, size and mip count. The render thread takes
// textures for the executing frame (they move to the used list) and gives them back (to the tail of the
// free list, so the head is the one idle longest); BeginFrame frees pooled textures idle for 10 GPU frames
// that the GPU no longer uses. A registered target's record leaves the pool with its owner and comes back
// from any thread through the reattach list, the only state shared between threads, guarded by the render
// thread's lock of type 0.
#include "foundation/text/String.h"
#include "render/ZqRenderTarget.h"

class ZqRenderTargetManager {
public:
    using List = LinkedList<ZqRenderTarget, 0>;

    // GPU frames a free texture stays pooled after its last use.
    static constexpr unsigned kIdleFramesBeforeFree = 10;

    // Nothing to prepare: the lists start empty.
    static void Initialize();
    // Render thread, at the start of executing GPU frame `gpuFrame`: reattached records join the free list
    // (the most recently reattached first), then idle textures are freed.
    static void BeginFrame(unsigned gpuFrame);
    // Render thread: the first free texture of that usage, size and mip count (renamed to `name`), else a new
    // one; it moves to the used list. Null when the texture cannot be created.
    static ZqTexture* GetRenderTarget(ZqRenderTargetUsage usage, unsigned width, unsigned height,
                                      const String& name, unsigned mips);
    // Moves the texture's record from the used list to the tail of the free list; false when it is not used.
    static bool ReleaseRenderTarget(ZqTexture* texture);
    // Takes the texture's record out of the used list and hands it to the caller; null when not used.
    static ZqRenderTarget* DetachRenderTarget(ZqTexture* texture);
    // Any thread: the record joins the reattach list (null is ignored).
    static void ReattachRenderTarget(ZqRenderTarget* target);
    // Creates a texture with an empty name into the free list; nothing when creation fails.
    static void _InitializeRenderTarget(ZqRenderTargetUsage usage, unsigned width, unsigned height,
                                        unsigned mips);
    // A new record and texture of the usage's kind, or null (nothing left behind) when creation fails.
    static ZqRenderTarget* _CreateRenderTarget(ZqRenderTargetUsage usage, unsigned width, unsigned height,
                                               const String& name, unsigned mips);
    // Walks the free list from its head and deletes every record whose texture was last busy `idleFrames`
    // or more GPU frames before `gpuFrame` and that the GPU no longer uses.
    static void _FreeUnusedRenderTargets(unsigned idleFrames, unsigned gpuFrame);
    // Deletes every record of the used, the free and the reattach list, each with its texture.
    static void FreeAllRenderTargets();
    // One console line per free target: usage name and size.
    static void DebugDump();

    static List smFreeRenderTargets;
    static List smUsedRenderTargets;
    static List smReattachRenderTargets;
};
