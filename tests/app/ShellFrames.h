// What the in-process shell tests that look at the window share: frames presented counted, the window placed
// over the device's size as a window manager would, and the X screen taken with where the game area lies.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ShellTestSupport.h"
#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "platform/sdl/Application_SDL.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqOverlayData.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"

// What the X server shows at (x, y) of the window, from its top left (ShellWindowPixels.cpp).
bool ShellReadWindowPixel(SDL_Window* window, int x, int y, uint8_t rgb[3]);
// The whole X screen, kept as a PPM, and where the window begins on it (ShellWindowPixels.cpp).
bool ShellCaptureScreen(SDL_Window* window, const std::string& ppmPath, std::vector<uint8_t>& rgb, int& width,
                        int& height, int& windowX, int& windowY);
// Places the window as a window manager would; true once it is there (ShellWindowPixels.cpp).
bool ShellPlaceWindow(SDL_Window* window, int x, int y, int width, int height);

namespace shelltest {

// Frames presented through the engine's own services, counted: all presents, and those made off the main
// thread (`gShellMainThread`).
inline std::atomic<int> gPresents{0};
inline std::atomic<int> gRenderThreadPresents{0};
inline std::thread::id gShellMainThread;

// Counted once the picture went to the window, so that a reader waiting on the count sees it there.
inline void CountingPresent() {
    RenderThreadServices::kDefaults.mpPresent();
    if (std::this_thread::get_id() != gShellMainThread) gRenderThreadPresents.fetch_add(1);
    gPresents.fetch_add(1);
}

// Plays the demo's story in the shipped shell with `loop` as the engine's loop step, on a fixed clock of a
// tenth of a second a frame (a frame of a run shows the same moment in every run, and the story's lines pass
// in few frames), the presents counted; answers what the shell's run answers (-1 without the story's folder).
inline int RunDemoStory(int (*loop)()) {
    if (chdir(VH_DEMO_STORY_DIR) != 0) return -1;
    Apple_SetBundleResourceDirectory(VH_DEMO_STORY_DIR);
    gShellMainThread = std::this_thread::get_id();
    gPresents = 0;
    RenderThreadServices::sServices.mpPresent = &CountingPresent;
    const float savedStep = Metrics::mFixedTimeStep;
    Metrics::mFixedTimeStep = 0.1f;
    const int status = RunShell(loop);
    Metrics::mFixedTimeStep = savedStep;
    RenderThreadServices::sServices = RenderThreadServices::kDefaults;
    return status;
}

// Whether the game area is `width` x `height` with the device at the window's drawable size: "" when it is,
// else the game area's size ("it is W x H").
inline std::string GameAreaMismatch(int width, int height) {
    int gw = 0, gh = 0, dw = 0, dh = 0, ww = 0, wh = 0;
    RenderDevice::GetGameResolution(gw, gh);
    RenderDevice::GetDeviceResolution(dw, dh);
    SDL_GL_GetDrawableSize(Application_SDL::GetWindow(), &ww, &wh);
    if (gw == width && gh == height && dw == ww && dh == wh) return "";
    return "it is " + std::to_string(gw) + " x " + std::to_string(gh);
}

// The pictures are of the game full screen on the test server: a game that starts windowed (the demo) is
// switched to full screen at the first step, as the player's Alt+Return would. Each frame the window is put
// over the screen at the device's size, as a window manager would (the shell does so itself without one).
// When the window system keeps another size (a mode left by an earlier run in this process), the device is
// given the window's size after 60 frames instead, as a user choosing it would. True once the window shows
// the device's whole picture.
struct WindowFit {
    int deviceWidth = 0, deviceHeight = 0, drawableWidth = 0, drawableHeight = 0;
    bool deviceResized = false;
    bool fullScreenAsked = false;

    bool Step(int frame) {
        if (!fullScreenAsked) {
            fullScreenAsked = true;
            // The preference, as an options menu sets it: the device and the shell's mode follow it.
            PropertySet* prefs = GameEngine::GetPreferences();
            if (prefs != nullptr && RenderDevice::Windowed()) prefs->SetKeyValue(Symbol("Windowed"), false);
        }
        RenderDevice::GetDeviceResolution(deviceWidth, deviceHeight);
        SDL_GL_GetDrawableSize(Application_SDL::GetWindow(), &drawableWidth, &drawableHeight);
        bool sized = deviceWidth == drawableWidth && deviceHeight == drawableHeight;
        if (!RenderDevice::Windowed() && deviceWidth > 0 && !deviceResized)
            sized = ShellPlaceWindow(Application_SDL::GetWindow(), 0, 0, deviceWidth, deviceHeight) && sized;
        if (!sized && frame >= 60 && !deviceResized && drawableWidth > 0) {
            deviceResized = true;
            const Vector2 size(static_cast<float>(drawableWidth), static_cast<float>(drawableHeight));
            if (RenderDevice::Windowed()) RenderDevice::SetWindowSize(size);
            else RenderDevice::SetFullScreenSize(size);
        }
        return sized;
    }
};

// A loading screen: an overlay whose background is one texel of `rgb` (a colour exact in eight bits), cached
// as "NAME.overlay" with its texture "NAME.d3dtx". Its fade takes no time: each phase of the screen
// transition ends in one pass. The texture is made with the context on the calling thread.
inline Handle<ZqOverlayData> SolidColourOverlay(const std::string& name, const uint8_t rgb[3]) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    auto* texture = new ZqTexture();
    texture->SetName(String((name + ".d3dtx").c_str()));
    EXPECT_TRUE(texture->CreateSolidTexture(Color(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f)));
    cache->AddCachedObject(ResourceAddress(Symbol((name + ".d3dtx").c_str())), texture,
                           MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription());
    auto* data = new ZqOverlayData();
    data->mParams.mhBackgroundTexture = Symbol((name + ".d3dtx").c_str());
    data->mParams.mFadeTime = 0.0f;
    return Handle<ZqOverlayData>(cache->AddCachedObject(ResourceAddress(Symbol((name + ".overlay").c_str())), data,
                                                        MetaClassDescription_Typed<ZqOverlayData>::GetMetaClassDescription()));
}

// The X screen and where the game area (the letterboxed part of the window the game draws) lies on it.
struct ScreenShot {
    std::vector<uint8_t> screen;  // RGB rows of the whole screen from its top left
    int width = 0, height = 0, windowX = 0, windowY = 0;
    int gameX = 0, gameY = 0, gameWidth = 0, gameHeight = 0;

    // Takes the screen (kept as a PPM at `ppmPath`) and the game area's place.
    bool Take(const std::string& ppmPath) {
        if (!ShellCaptureScreen(Application_SDL::GetWindow(), ppmPath, screen, width, height, windowX, windowY))
            return false;
        RenderDevice::GetGameViewportOffset(gameX, gameY);
        RenderDevice::GetGameResolution(gameWidth, gameHeight);
        return true;
    }
    // The game area's pixel (x, y) on the screen; null off the screen.
    const uint8_t* GamePixel(int x, int y) const {
        const int sx = windowX + gameX + x, sy = windowY + gameY + y;
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) return nullptr;
        return &screen[(size_t(sy) * size_t(width) + size_t(sx)) * 3];
    }
};

}  // namespace shelltest
