// The render device's GL helpers that the graphics platform uses, until the device itself is built.
#include "foundation/memory/Memory.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"

uint32_t RenderDevice::mRenderCaps = 0;
bool RenderDevice::mDepthFlip = false;

bool RenderDevice::AllocateGLBuffer(unsigned name, unsigned target, unsigned size, const void* data, unsigned usage) {
    while (gGL.GetError() != GL_NO_ERROR) {
    }
    gGL.BindBuffer(target, name);
    gGL.BufferData(target, GLsizeiptr(size), data, usage);
    if (gGL.GetError() == GL_NO_ERROR) return true;
    Memory::AddFailedVramAllocationSize(int(size));
    return false;
}

uint64_t RenderDeviceGL_GetTotalVram() { return 0; }
