#include "core/Application.h"

#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "foundation/services/PerfCounter.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "jobs/JobCallbacks.h"
#include "platform/VHPlatform.h"
#include "render/RenderThread.h"

namespace {
constexpr const char* kApplicationSection = "Application";
// A suspended pass that follows the previous one sooner than this waits kSuspendedSleepMs.
constexpr double kSuspendedPassSeconds = 0.033;
constexpr int kSuspendedSleepMs = 30;
}  // namespace

bool Application::Initialize(void*) {
    mbQuit = false;
    if (!mbInitialized) {
        mbInitialized = true;
        mbShutdown = false;
    }
    return true;
}

void Application::Shutdown() {
    if (mbShutdown) return;
    mbInitialized = false;
    mbShutdown = true;
}

void Application::Run() {
    PostTimer("Application::Run");
    mbQuit = false;
    while (!mbQuit && !GameEngine::mbRequestedQuit) InternalLoop();
}

void Application::InternalLoop() {
    if (GameEngine::mbRunningFromMaya || !GameEngine::mbSuspendGameLoop) GameEngine::Loop();
    if (GameEngine::mbSuspendGameLoop) {
        EngineSteps::Built(kApplicationSection, "2", "RenderThread::SubmitCurrentFrame");
        RenderThread::SubmitCurrentFrame();
        const uint64_t now = TimeStamp::GetCycles();
        if (sLastSuspendedPassCycles == 0) sLastSuspendedPassCycles = now;
        const double since = static_cast<double>(now - sLastSuspendedPassCycles) * TimeStamp::SecondsPerCycle();
        if (since < kSuspendedPassSeconds) TimeStamp::GetTimeSource().SleepMilliseconds(kSuspendedSleepMs);
        sLastSuspendedPassCycles = TimeStamp::GetCycles();
    }
    if (VHPlatform* platform = VHPlatform::Get()) {
        EngineSteps::Built(kApplicationSection, "3", "VHPlatform::Update");
        platform->Update();
    } else {
        EngineSteps::Hook(kApplicationSection, "3", "VHPlatform::Update");
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        EngineSteps::Built(kApplicationSection, "3", "JobCallbacks::CallCallbacks");
        callbacks->CallCallbacks(kThreadType_Main);
    }
}
