#include "core/GameEngineEntry.h"

#include "foundation/memory/MacHeap.h"
#include "platform/Crash.h"
#include "render/RenderThread.h"

#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "core/GameWindow.h"
#include "core/QueuedScriptCalls.h"
#include "core/ScriptRuntime.h"
#include "platform/VHPlatform.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"

namespace {
constexpr const char* kEntrySection = "Entry";
}  // namespace

int GameEngine_Start(const char* commandLine, void*, void*, void*) {
    // The general heap's object is past start-up from here on (nothing reads the flag).
    EngineSteps::Built(kEntrySection, "Start", "_memobj");
    memobj.mBeforeStartup = false;
    if (GameEngine::Initialize(commandLine)) {
        if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
            EngineSteps::Built(kEntrySection, "Start", "ScriptManager::Load");
            runtime->Load(String("_boot.lua"));
        } else {
            EngineSteps::Hook(kEntrySection, "Start", "ScriptManager::Load");
        }
    }
    return 0;
}

int GameEngine_Loop() {
    if (!GameEngine::mbSuspendGameLoop) GameEngine::Loop();
    if (VHPlatform* platform = VHPlatform::Get()) {
        EngineSteps::Built(kEntrySection, "Loop", "VHPlatform::Update");
        platform->Update();
    } else {
        EngineSteps::Hook(kEntrySection, "Loop", "VHPlatform::Update");
    }
    return 0;
}

int GameEngine_Stop() {
    EngineSteps::Built(kEntrySection, "Stop", "Scene::ShutdownAll");
    Scene::ShutdownAll();
    GameEngine::Shutdown();
    return 0;
}

int GameEngine_SuspendGameLoop(bool suspend) {
    GameEngine::SetSuspendGameLoop(suspend);
    return 0;
}

int GameEngine_RequestQuit() {
    GameEngine::mbRequestedQuit = true;
    return 0;
}

int GameEngine_RequestedQuit() {
    return GameEngine::mbRequestedQuit ? 1 : 0;
}

int GameEngine_GetWindowed() {
    return RenderDevice::Windowed() ? 1 : 0;
}

int GameEngine_ToggleWindowed(bool store) {
    RenderDevice::ToggleWindowed(store);
    return 0;
}

int GameEngine_ReInitializeDevice() {
    RenderDevice::mbReInitializeDevice = true;
    return 0;
}

int GameEngine_RenderThreadFinish() {
    EngineSteps::Built(kEntrySection, "RenderThreadFinish", "RenderThread::FinishFrame");
    RenderThread::FinishFrame();
    return 0;
}

int GameEngine_ResizeWindow() {
    return 0;
}

int GameEngine_GetWindowSize(float* width, float* height) {
    if (width) *width = RenderDevice::mWindowSize.x;
    if (height) *height = RenderDevice::mWindowSize.y;
    return 0;
}

int GameEngine_GetFullScreenSize(float* width, float* height) {
    if (width) *width = RenderDevice::mFullScreenSize.x;
    if (height) *height = RenderDevice::mFullScreenSize.y;
    return 0;
}

int GameEngine_Event(int message, int param1, int param2, int param3) {
    GameWindow* window = GameWindow::smpGameWin;
    if (window == nullptr) return 0;
    return window->ProcessMessage(message, param1, param2, param3);
}

int GameEngine_QueueLuaCall(const char* function, const char* argument) {
    // Null texts count as empty.
    if (ScriptRuntime::QueueCallHook queue = ScriptRuntime::GetQueueCall())
        queue(String(function), String(argument));
    else
        QueuedScriptCalls::Queue(function, argument);
    return 0;
}

int GameEngine_GetReset() {
    return GameEngine::GetReset() ? 1 : 0;
}

int GameEngine_SetReset(bool reset) {
    GameEngine::SetReset(reset);
    return 0;
}

unsigned int GameEngine_GetResetCode() {
    return GameEngine::GetResetCode();
}

int GameEngine_SetResetCode(int code) {
    GameEngine::SetResetCodeRaw(code);
    return 0;
}

int GameEngine_SetExeFile(const char* name) {
    GameEngine::sExeName = String(name);
    return 0;
}

int GameEngine_InitializeCrashHandlers() {
    // Dumps go into the platform's folder of user data when it has one.
    if (VHPlatform* platform = VHPlatform::Get()) {
        const String folder = platform->GetUserLocation(GameEngine::GetExecutable());
        if (!folder.empty()) Crash::SetUserFolder(folder);
    }
    EngineSteps::Built(kEntrySection, "InitializeCrashHandlers", "Crash::InitializeCrashHandlers");
    Crash::InitializeCrashHandlers();
    return 0;
}
