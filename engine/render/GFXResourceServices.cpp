#include "render/GFXResourceServices.h"

namespace {

uint32_t NoContextCurrentFrame() {
    return 0;
}
uint32_t NoContextCompletedFrame(bool) {
    return 0;
}
bool NoContextFrameFinished(uint32_t, bool) {
    return true;
}
void NoContextWait(uint32_t) {}
bool NoRenderThread() {
    return false;
}
uint32_t NoUpdateListFrame(RenderFrameUpdateList&) {
    return 0;
}
// Without a render thread there is nobody to run the function later: it runs now.
void RunNow(RenderFrameUpdateList&, bool (*fn)(void*), void* data) {
    fn(data);
}
bool NoContext() {
    return false;
}
void IgnoreAllocationType(GFXPlatformMemoryOwner&, GFXPlatformAllocationType) {}
void IgnoreUsage(GFXPlatformMemoryOwner&, uint32_t) {}

}  // namespace

const GFXResourceServices GFXResourceServices::kDefaults = {&NoContextCurrentFrame,
                                                            &NoContextCompletedFrame,
                                                            &NoContextFrameFinished,
                                                            &NoContextWait,
                                                            &NoRenderThread,
                                                            &NoUpdateListFrame,
                                                            &RunNow,
                                                            &NoContext,
                                                            &IgnoreAllocationType,
                                                            &IgnoreUsage};

GFXResourceServices GFXResourceServices::sServices = GFXResourceServices::kDefaults;
