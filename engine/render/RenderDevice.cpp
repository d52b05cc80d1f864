#include "render/RenderDevice.h"

#include "foundation/text/Symbol.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

bool RenderDevice::mDeviceIsInitialized = false;
bool RenderDevice::mbReInitializeDevice = false;
bool RenderDevice::mbEnableRendering = true;
bool RenderDevice::mbWindowed = false;
int32_t RenderDevice::mRenderDelayFrames = 0;
int32_t RenderDevice::mDeviceWidth = 0;
int32_t RenderDevice::mDeviceHeight = 0;
int32_t RenderDevice::mGameWidth = 0;
int32_t RenderDevice::mGameHeight = 0;
int32_t RenderDevice::mDepthSize = 24;

namespace {
// The cameras read the device's metrics through their hook (the scene floor is below this one).
void FillCameraMetrics(Camera::RenderMetrics& out) {
    out.mGameWidth = RenderDevice::mGameWidth;
    out.mGameHeight = RenderDevice::mGameHeight;
    RenderDevice::GetGameViewportOffset(out.mOffsetX, out.mOffsetY);
    out.mGameAspect = RenderDevice::GetGameContentAspectRatio();
    out.mDepthSize = RenderDevice::mDepthSize;
}
[[maybe_unused]] const bool sCameraMetricsFilled = (Camera::spGetRenderMetrics = &FillCameraMetrics, true);
// A scene that drops a camera layer skips the next frame.
[[maybe_unused]] const bool sSceneRenderDelayFilled = (Scene::spDelayNextRender =
                                                           [] {
                                                               if (RenderDevice::mRenderDelayFrames < 1)
                                                                   RenderDevice::mRenderDelayFrames = 1;
                                                           },
                                                       true);
}  // namespace

void RenderDevice::GetDeviceResolution(int& width, int& height) {
    width = mDeviceWidth;
    height = mDeviceHeight;
}

void RenderDevice::GetGameResolution(int& width, int& height) {
    width = mGameWidth;
    height = mGameHeight;
}

void RenderDevice::GetGameViewportOffset(int& x, int& y) {
    x = (mDeviceWidth - mGameWidth) / 2;
    y = (mDeviceHeight - mGameHeight) / 2;
}

float RenderDevice::GetGameContentAspectRatio() {
    return mGameHeight > 0 ? static_cast<float>(mGameWidth) / static_cast<float>(mGameHeight) : 1.0f;
}
unsigned long RenderDevice::msRenderHwnd = 0;
Vector2 RenderDevice::mWindowSize(800.0f, 450.0f);
Vector2 RenderDevice::mFullScreenSize(1024.0f, 768.0f);

bool RenderDevice::Initialize(unsigned long window) {
    if (window != 0) msRenderHwnd = window;
    mDeviceIsInitialized = false;
    Camera::OnScreenResize();
    return false;
}

void RenderDevice::Shutdown() {
    mDeviceIsInitialized = false;
}

void RenderDevice::UpdateDevice() {
    if (!mbReInitializeDevice) return;
    mbReInitializeDevice = false;
    Initialize(msRenderHwnd);
}

bool RenderDevice::Windowed() {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool windowed = false;
    if (prefs) prefs->GetKeyValue(Symbol("Windowed"), windowed);
    return windowed;
}

void RenderDevice::SetWindowed(bool windowed) {
    if (windowed != mbWindowed) ToggleWindowed(true);
}

void RenderDevice::ToggleWindowed(bool store) {
    mbWindowed = !mbWindowed;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (store && prefs) prefs->SetKeyValue(Symbol("Windowed"), mbWindowed);
    mbReInitializeDevice = true;
}

void RenderDevice::SetWindowSize(const Vector2& size) {
    mWindowSize = size;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->SetKeyValue(Symbol("Window Size"), size);
    mbReInitializeDevice = true;
}

void RenderDevice::SetFullScreenSize(const Vector2& size) {
    const float dx = size.x - mFullScreenSize.x;
    const float dy = size.y - mFullScreenSize.y;
    if (dx * dx + dy * dy < 1e-6f) return;
    mFullScreenSize = size;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->SetKeyValue(Symbol("Fullscreen Size"), size);
    mbReInitializeDevice = true;
}
