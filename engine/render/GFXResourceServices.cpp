#include "render/GFXResourceServices.h"

#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"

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
bool RenderThreadRuns() {
    return RenderThread::IsInitialized();
}
uint32_t BuildingFrame() {
    return RenderThread::GetCurrentFrameIndex();
}
uint32_t UpdateListFrame(RenderFrameUpdateList& list) {
    return list.GetFrameIndex();
}
// The function runs on the render thread when the list's frame is applied.
void ExecuteOnUpdateList(RenderFrameUpdateList& list, bool (*fn)(void*), void* data) {
    list.Execute(fn, data);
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
                                                            &RenderThreadRuns,
                                                            &BuildingFrame,
                                                            &UpdateListFrame,
                                                            &ExecuteOnUpdateList,
                                                            &NoContext,
                                                            &IgnoreAllocationType,
                                                            &IgnoreUsage};

GFXResourceServices GFXResourceServices::sServices = GFXResourceServices::kDefaults;
