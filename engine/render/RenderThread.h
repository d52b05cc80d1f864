#pragma once
// The render thread's module as far as the render device's helpers need it, until the render thread
// exists: no frame is ever in flight, so FinishFrame returns at once, and no module exists, so GetLock
// answers null and callers lock nothing. smpRenderTargetLock stands for the module's lock of type 0: a
// test that runs pool code on two threads installs one.
#include <cstdint>

#include "foundation/threads/CriticalSection.h"

enum RenderThreadLockType : int32_t {
    eRenderThreadLock_RenderTarget = 0,
};

class RenderThread {
public:
    // Returns when the render frame in flight has executed (none is, until the render thread exists).
    static void FinishFrame() {}
    // The critical section of lock type 0 while the module exists; null for other types or without it.
    static CriticalSection* GetLock(RenderThreadLockType type) {
        return type == eRenderThreadLock_RenderTarget ? smpRenderTargetLock : nullptr;
    }

    static inline CriticalSection* smpRenderTargetLock = nullptr;
};
