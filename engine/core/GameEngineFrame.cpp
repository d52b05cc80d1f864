#include <algorithm>
#include <vector>

#include "animation/PlaybackController.h"
#include "chore/ChoreInst.h"
#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "core/GameWindow.h"
#include "core/LegacyDialogHooks.h"
#include "core/QueuedScriptCalls.h"
#include "core/SaveLoadManager.h"
#include "core/ScriptRuntime.h"
#include "eventlog/EventLogDiskMgr.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "foundation/Periodic.h"
#include "foundation/services/PerfCounter.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "gamelogic/MoviePlayer.h"
#include "gamelogic/NavCam.h"
#include "input/InputMapper.h"
#include "jobs/JobCallbacks.h"
#include "jobs/MainThreadActions.h"
#include "localization/SystemMessage.h"
#include "platform/Steam.h"
#include "reflection/properties/PropertySet.h"
#include "render/GameRender.h"
#include "render/RenderOverlay.h"
#include "render/RenderThread.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectPreload.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Mover.h"
#include "scene/Scene.h"
#include "scene/Trigger.h"
#include "sound/system/SoundSystem.h"
#include "stream/DataStreamCacheManager.h"
#include "walking/WalkAnimator.h"

bool GameEngine::mbSuspendGameLoop = false;
bool GameEngine::mbDoPostUpdateScriptCall = false;
String GameEngine::mPostUpdateScriptCall("EnginePostUpdate");
int32_t GameEngine::bPresentMessageDialog = 0;

namespace {

constexpr const char* kLoop = "Loop";
// Actions each slice of a main-thread queue may run.
constexpr int kActionsPerSlice = 6;
// A frame measured longer than this records its time.
constexpr float kLongFrameSeconds = 0.5f;
// The frame's event data: "Frame Time" at severity 10, "Frame" at severity 0, both with update type 1.
constexpr eEventSeverity kFrameTimeSeverity = static_cast<eEventSeverity>(10);
constexpr eEventSeverity kFrameSeverity = static_cast<eEventSeverity>(0);
constexpr EventDataUpdateType kFrameUpdateType = static_cast<EventDataUpdateType>(1);
// Frames rendering waits after the game loop resumes.
constexpr int32_t kResumeRenderDelayFrames = 4;

String _defaultEntry;
String _defaultMessage;
bool _verifyPassword = false;

void MainQueue(const char* step) {
    EngineSteps::Built(kLoop, step, "MainThreadActions::UpdateMainQueue");
    MainThreadActions::UpdateMainQueue(kActionsPerSlice);
}

void PropertyChanges(const char* step) {
    EngineSteps::Built(kLoop, step, "PropertySet::UpdatePropertyChanges");
    PropertySet::UpdatePropertyChanges();
}

// The script runtime's update: first the calls the engine kept while no runtime queue was installed, in
// order, then the runtime's own work (which runs the calls queued on its own queue).
void ScriptUpdate(float dt) {
    ScriptRuntime* runtime = ScriptRuntime::Get();
    if (runtime == nullptr) {
        // Queued calls wait for the runtime.
        EngineSteps::Hook(kLoop, "7.7", "ScriptManager::Update");
        return;
    }
    EngineSteps::Built(kLoop, "7.7", "ScriptManager::Update");
    std::vector<QueuedScriptCalls::Call> calls;
    QueuedScriptCalls::TakeAll(calls);
    for (const QueuedScriptCalls::Call& call : calls) runtime->CallFunction(call.mFunction, call.mArgument);
    runtime->Update(dt);
}

// Tells the suspend script function (when one is named) whether the game loop is now suspended.
void TellSuspendScript(const String& function, bool suspended) {
    if (function.empty()) return;
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        EngineSteps::Built("SetSuspendGameLoop", suspended ? "2" : "3", "ScriptManager::Execute");
        runtime->CallFunctionWithBool(function, suspended);
    } else {
        EngineSteps::Hook("SetSuspendGameLoop", suspended ? "2" : "3", "ScriptManager::Execute");
    }
}

bool bImageRenderedThisLoop = false;

}  // namespace

bool GameEngine::Loop() {
    static PerfCounter game_loop_counter(String("Loop"));
    EngineSteps::Built(kLoop, "2", "EventLogger::BeginEvent");
    EventLogger::BeginEvent(__FILE__, __LINE__);

    EngineSteps::Built(kLoop, "3", "Metrics::NewFrame");
    Metrics::NewFrame(bImageRenderedThisLoop ? Metrics::mMinFrameTime : 0.0f);
    HandleObjectInfo::smCurrentFrame.fetch_add(1);
    bImageRenderedThisLoop = false;

    const float dt = Metrics::mFrameTime;
    const float measured = Metrics::mActualFrameTime;

    if (Metrics::mFrameNum == 3) {
        if (PropertySet* prefs = GetPreferences()) {
            // A missing key, or one of another type, means windowed.
            bool windowed = true;
            if (!prefs->GetKeyValue(Symbol("Windowed"), windowed)) windowed = true;
            EngineSteps::Built(kLoop, "5", "RenderDevice::SetWindowed");
            RenderDevice::SetWindowed(windowed);
        }
    }

    EngineSteps::Built(kLoop, "6", "PlaybackController::UpdatePlaybackControllers");
    PlaybackController::UpdatePlaybackControllers(dt, measured);

    if (dt > 0.0f) {
        EngineSteps::Built(kLoop, "7.1", "SoundSystem::Update");
        if (SoundSystem* sound = SoundSystem::Get()) sound->Update();
        EngineSteps::Built(kLoop, "7.2", "SteamPlatform::SteamUpdate");
        SteamPlatform::SteamUpdate();
        EngineSteps::Built(kLoop, "7.3", "MainThreadActions::UpdateConditionalQueue");
        MainThreadActions::UpdateConditionalQueue(kActionsPerSlice);
        MainQueue("7.3");
        PropertyChanges("7.3");
        EngineSteps::Built(kLoop, "7.4", "InputMapper::ProcessEvents");
        InputMapper::ProcessEvents();
        PropertyChanges("7.4");
        EngineSteps::Built(kLoop, "7.5", "Scene::UpdateScenes");
        Scene::UpdateScenes();
        EngineSteps::Built(kLoop, "7.5", "Agent::SetupNewAgents");
        Agent::SetupNewAgents();
        MainQueue("7.5");
        EngineSteps::Built(kLoop, "7.6", "SaveLoadManager::Update");
        SaveLoadManager::Update();
        ScriptUpdate(dt);
        PropertyChanges("7.7");
        if (sLegacyDialogHooks.mpPeriodicCall != nullptr) {
            EngineSteps::Built(kLoop, "7.8", "DialogManager::PeriodicCall");
            sLegacyDialogHooks.mpPeriodicCall();
        } else {
            EngineSteps::Hook(kLoop, "7.8", "DialogManager::PeriodicCall");
        }
        PropertyChanges("7.8");
        EngineSteps::Built(kLoop, "7.9", "ChoreInst::UpdateChoreInstances");
        ChoreInst::UpdateChoreInstances();
        EngineSteps::Built(kLoop, "7.9", "AnimationManager::UpdateAnimationManagers");
        AnimationManager::UpdateAnimationManagers(-2);
        PropertyChanges("7.9");
        MainQueue("7.9");
        EngineSteps::Built(kLoop, "7.10", "NavCam::UpdateNavCams");
        NavCam::UpdateNavCams();
        EngineSteps::Built(kLoop, "7.10", "Mover::UpdateMovers");
        Mover::UpdateMovers(dt);
        EngineSteps::Built(kLoop, "7.10", "Trigger::UpdateTriggers");
        Trigger::UpdateTriggers();
        EngineSteps::Built(kLoop, "7.11", "Periodic::PeriodicCall");
        Periodic::CallAll();
        EngineSteps::Built(kLoop, "7.12", "MoviePlayer::UpdateMoviePlayers");
        MoviePlayer::UpdateMoviePlayers();
        EngineSteps::Built(kLoop, "7.12", "WalkAnimator::UpdateWalkAnimators");
        WalkAnimator::UpdateWalkAnimators(dt);
        MainQueue("7.12");
        EngineSteps::Built(kLoop, "7.13", "EventLogDiskMgr::Update");
        if (EventLogDiskMgr* disk = EventLogDiskMgr::Get()) disk->Update();
        EngineSteps::Built(kLoop, "7.13", "ZqEffectPreload::UpdateRecording");
        ZqEffectPreload::UpdateRecording();
        EngineSteps::Built(kLoop, "7.14", "DoPostUpdateScriptCall");
        DoPostUpdateScriptCall();
        PropertyChanges("7.14");
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            EngineSteps::Built(kLoop, "7.15", "JobCallbacks::CallCallbacks");
            callbacks->CallCallbacks(kThreadType_Main);
        }
        EngineSteps::Built(kLoop, "7.16", "DataStreamCache::Update");
        if (DataStreamCacheManager* cache = DataStreamCache()) cache->Update();
        MainQueue("7.16");
        EngineSteps::Hook(kLoop, "7.17", "NetworkCloudSync::Update");
        EngineSteps::Hook(kLoop, "7.17", "NetworkCloudSyncFileManager::Update");
        EngineSteps::Hook(kLoop, "7.17", "SyncFs::Manager::Update");
        EngineSteps::Built(kLoop, "7.18", "Render");
        bImageRenderedThisLoop = Render();
        EngineSteps::Built(kLoop, "7.19", "AsyncLoadManager::Update");
        if (AsyncLoadManager::smSingleton != nullptr) AsyncLoadManager::smSingleton->Update();
    }

    EngineSteps::Built(kLoop, "8", "RenderOverlay::UpdateMainThread");
    RenderOverlay::UpdateMainThread(bImageRenderedThisLoop);
    EngineSteps::Built(kLoop, "8", "PendingSystemMessages::ProcessPending");
    PendingSystemMessages::msPending.ProcessPending();
    EngineSteps::Built(kLoop, "8", "DataStreamCache::Update");
    if (DataStreamCacheManager* cache = DataStreamCache()) cache->Update();
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) {
        EngineSteps::Built(kLoop, "8", "ObjCacheMgr::UpdateCache");
        cache->UpdateCache();
        EngineSteps::Built(kLoop, "8", "ObjCacheMgr::IncrementalManageMemory");
        cache->IncrementalManageMemory();
    }
    EngineSteps::Built(kLoop, "8", "Metrics::EndFrame");
    Metrics::EndFrame();

    if (measured > kLongFrameSeconds) {
        EngineSteps::Built(kLoop, "9", "EventLogger::AddEventData(Frame Time)");
        EventLogger::AddEventData(Symbol("Frame Time"), static_cast<double>(measured), kFrameTimeSeverity,
                                  kFrameUpdateType);
    }
    EngineSteps::Built(kLoop, "9", "EventLogger::AddEventData(Frame)");
    EventLogger::AddEventData(Symbol("Frame"), static_cast<int64_t>(Metrics::mFrameNum), kFrameSeverity,
                              kFrameUpdateType);
    EngineSteps::Built(kLoop, "9", "EventLogger::EndEvent");
    EventLogger::EndEvent();
    return GameWindow::smpGameWin != nullptr;
}

bool GameEngine::Render() {
    static PerfCounter renderingStat(String("Rendering"));
    return RenderFX();
}

bool GameEngine::RenderFX() {
    static int32_t render_call_level = 0;
    if (RenderDevice::mbReInitializeDevice) {
        HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
        EngineSteps::Built("RenderFX", "1", "RenderDevice::UpdateDevice");
        RenderDevice::UpdateDevice();
        return true;
    }
    if (!RenderDevice::mbEnableRendering) return false;
    if (RenderDevice::mRenderDelayFrames > 0) {
        --RenderDevice::mRenderDelayFrames;
        return false;
    }
    if (render_call_level != 0) return false;
    // A render thread that keeps every frame record (a frame stuck in the driver) is not waited for without
    // end: past the deadline the loop goes on reading input and running the game, and builds no frame until
    // the render thread gives a record back. On a fixed time step every loop is one frame of the game's
    // clock, which frames left out would run ahead of the sound and of what is shown: there the frame waits.
    if (Metrics::mFixedTimeStep <= 0.0f && !RenderThread::ReadyForFrame()) return false;

    ++render_call_level;
    bool rendered = false;
    if (GameWindow::smpGameWin) {
        if (GameRender::IsBuilt())
            EngineSteps::Built("RenderFX", "5", "GameRender::RenderFrame");
        else
            EngineSteps::Hook("RenderFX", "5", "GameRender::RenderFrame");
        rendered = GameRender::CallRenderFrame();
        HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
        EngineSteps::Built("RenderFX", "5", "DataStreamCache::Update");
        if (DataStreamCacheManager* cache = DataStreamCache()) cache->Update();
    }
    RenderDevice::mRenderDelayFrames = 0;
    --render_call_level;
    return rendered;
}

void GameEngine::SetSuspendGameLoop(bool suspend) {
    if (suspend == mbSuspendGameLoop) return;
    mbSuspendGameLoop = suspend;
    const char* section = "SetSuspendGameLoop";
    if (suspend) {
        TellSuspendScript(msSuspendLuaCB, true);
        EngineSteps::Built(section, "2", "SoundSystem::Pause");
        if (SoundSystem* sound = SoundSystem::Get()) sound->Pause(true);
        EngineSteps::Built(section, "2", "SoundSystem::Mute");
        if (SoundSystem* sound = SoundSystem::Get()) sound->Mute(true);
        EngineSteps::Built(section, "2", "RenderThread::FinishFrame");
        RenderThread::FinishFrame();
        return;
    }
    EngineSteps::Built(section, "3", "SoundSystem::Pause");
    if (SoundSystem* sound = SoundSystem::Get()) sound->Pause(false);
    // Sound channels re-synchronise to the time of every playing tree.
    EngineSteps::Built(section, "3", "PlaybackController::msPlaybackControllerList");
    for (PlaybackController* c = PlaybackController::msPlaybackControllerList.mpHead; c != nullptr; c = c->mpNextInList)
        c->GetTopParent()->SetFlagBits(PlaybackController::eTimeJumped);
    EngineSteps::Built(section, "3", "SoundSystem::Mute");
    if (SoundSystem* sound = SoundSystem::Get()) sound->Mute(false);
    EngineSteps::Built(section, "3", "TimeStamp::ResetAll");
    TimeStamp::ResetAll();
    EngineSteps::Built(section, "3", "sBootTime");
    sBootTime = TimeStamp::GetCycles();
    RenderDevice::mRenderDelayFrames = std::max(RenderDevice::mRenderDelayFrames, kResumeRenderDelayFrames);
    TellSuspendScript(msSuspendLuaCB, false);
}

void GameEngine::DoPostUpdateScriptCall() {
    if (!mbDoPostUpdateScriptCall) return;
    ScriptRuntime* runtime = ScriptRuntime::Get();
    if (runtime == nullptr) {
        EngineSteps::Hook("DoPostUpdateScriptCall", "1", "ScriptManager::CallFunctionNoThread");
        return;
    }
    if (runtime->ExistFunction(mPostUpdateScriptCall)) runtime->CallFunctionNoThread(mPostUpdateScriptCall);
}

void GameEngine::PresentAuthenticationDialog(const String& entry, const String& message, bool verify) {
    _defaultEntry = entry;
    _defaultMessage = message;
    _verifyPassword = verify;
    bPresentMessageDialog = 1;
}

void GameEngine::PresentGenericDialog(const String& entry, const String& message) {
    _defaultEntry = entry;
    _defaultMessage = message;
    bPresentMessageDialog = 2;
}
