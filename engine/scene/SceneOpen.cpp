// Opening, adding and removing scenes. Scripts queue requests; once per frame UpdateScenes advances the
// scene clocks, frees the agents whose deletion was asked for, and carries out the pending open, the
// pending adds and the pending removals, in that order. Initialize makes a scene's agents and links it into
// the active list; Shutdown frees them and unlinks it. Main thread only.
#include <cstdint>

#include "animation/PlaybackController.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/Trigger.h"

VH_STATIC_GROUP(15) ResourceAddress Scene::mDoOpenSceneAddr;
VH_STATIC_GROUP(15) String Scene::mDoOpenSceneNameEntryPoint;
constinit Scene::EntryKind Scene::mDoOpenSceneEntryKind = Scene::eEntryCode;
VH_STATIC_GROUP(15) String Scene::mDoOpenSceneEntryArgument;
VH_STATIC_GROUP(15) DCArray<Scene::AddSceneInfo> Scene::mAddedSceneInfo;
VH_STATIC_GROUP(15) DCArray<Symbol> Scene::mRemoveScenes;

namespace {

using AgentList = LinkedList<Scene::AgentInfo, 0>;
using SceneList = LinkedList<Scene, 0>;

bool AddressIsEmpty(const ResourceAddress& address) {
    return address.IsEmpty() || address.GetResource().mCrc64 == 0;
}

bool HasScriptState() {
    return Scene::sScriptHooks.mpHasState != nullptr && Scene::sScriptHooks.mpHasState();
}

void CollectScriptGarbage() {
    if (Scene::sScriptHooks.mpGarbageCollect != nullptr) Scene::sScriptHooks.mpGarbageCollect();
}

void RunScriptText(const String& text) {
    if (!text.empty() && Scene::sScriptHooks.mpExecute != nullptr) Scene::sScriptHooks.mpExecute(text);
}

void CallSceneHook(const char* function, const HandleBase& scene) {
    if (Scene::sScriptHooks.mpCallWithScene != nullptr) Scene::sScriptHooks.mpCallWithScene(function, scene);
}

// A request's entry: code, or a call of the global it names (with its argument as one string).
void RunEntry(Scene::EntryKind kind, const String& text, const String& argument) {
    if (kind == Scene::eEntryCode) {
        RunScriptText(text);
        return;
    }
    if (!Scene::IsEntryFunctionName(text)) {
        Console_Printf("scene entry \"%s\" is not a function name: nothing runs\n", text.c_str());
        return;
    }
    if (Scene::sScriptHooks.mpCallEntry == nullptr) return;
    Scene::sScriptHooks.mpCallEntry(text, kind == Scene::eEntryCallWithText ? &argument : nullptr);
}

bool IsTransient(Scene::AgentInfo* info) {
    bool transient = false;
    info->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneTransientKey, transient);
    return transient;
}

// The runtime data scene's object when its handle resolves.
void* ResolvedRuntimeDataScene(const Scene* scene) {
    const HandleBase& handle = scene->mhRuntimeDataScene;
    if (handle.IsEmpty() || handle.IsNotFound()) return nullptr;
    return handle.GetHandleObjectPointer();
}

bool PreloadRuntimeDataScene(const Scene* scene, int batchOffset, bool effects, bool wait) {
    void* rds = ResolvedRuntimeDataScene(scene);
    if (rds == nullptr || Scene::sPreloadHooks.mpPreloadScene == nullptr) return false;
    Scene::sPreloadHooks.mpPreloadScene(rds, 0.0f, batchOffset, effects, wait, false);
    return true;
}

void ReportMissing(const char* what, const ResourceAddress& address) {
    Console_Printf("%s: scene \"%s\" not found\n", what, address._AsStringImpl().c_str());
}

void OpenPendingScene() {
    // The request is taken before it runs: an open asked for while it runs waits for the next frame.
    const ResourceAddress address = Scene::mDoOpenSceneAddr;
    const String entryPoint = Scene::mDoOpenSceneNameEntryPoint;
    const Scene::EntryKind entryKind = Scene::mDoOpenSceneEntryKind;
    const String entryArgument = Scene::mDoOpenSceneEntryArgument;
    Scene::mDoOpenSceneAddr = ResourceAddress();
    Scene::mDoOpenSceneNameEntryPoint.clear();
    Scene::mDoOpenSceneEntryKind = Scene::eEntryCode;
    Scene::mDoOpenSceneEntryArgument.clear();

    Metrics::ResetScriptGarbageCollectStats();
    if (Scene::spBeforeSceneTransition != nullptr) Scene::spBeforeSceneTransition();
    Scene::ShutdownAll();

    Handle<Scene> handle;
    handle = address;
    Scene* scene = Scene::ResolveScene(handle);
    if (scene == nullptr) {
        ReportMissing("open", address);
        return;
    }
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Time"), static_cast<int64_t>(Metrics::mTotalTime),
                              static_cast<eEventSeverity>(10), static_cast<EventDataUpdateType>(2));
    EventLogger::AddEventData(Symbol("Scene Open"), address.GetResource(), static_cast<eEventSeverity>(10),
                              static_cast<EventDataUpdateType>(0));
    EventLogger::EndEvent();

    const int32_t openFrame = HandleObjectInfo::smCurrentFrame.load();
    HandleObjectInfo::smCurrentFrame.fetch_add(1);
    HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
    scene->Initialize();
    RunEntry(entryKind, entryPoint, entryArgument);
    CallSceneHook("EngineOnSceneOpenFinished", handle);
    if (Scene::spAfterSceneOpenFinished != nullptr) Scene::spAfterSceneOpenFinished();
    const bool preloaded = PreloadRuntimeDataScene(scene, 0, true, true);
    scene->Preload();
    if (preloaded && ObjCacheMgr::spGlobalObjCache != nullptr)
        ObjCacheMgr::spGlobalObjCache->ReclaimOld(HandleObjectInfo::smCurrentFrame.load() - openFrame, true);
    HandleObjectInfo::smCurrentPreloadBatch.fetch_add(1);
}

void AddPendingScenes() {
    // By index against the current count: an add asked for by a hook or an entry point runs in this walk.
    for (int i = 0; i < Scene::mAddedSceneInfo.GetSize(); ++i) {
        const ResourceAddress address = Scene::mAddedSceneInfo[i].mAddr;
        const String entryPoint = Scene::mAddedSceneInfo[i].mEntryPoint;
        const Scene::EntryKind entryKind = Scene::mAddedSceneInfo[i].mEntryKind;
        const String entryArgument = Scene::mAddedSceneInfo[i].mEntryArgument;
        Handle<Scene> handle;
        handle = address;
        Scene* scene = Scene::ResolveScene(handle);
        if (scene == nullptr) {
            ReportMissing("add", address);
            continue;
        }
        if (!scene->mbActive) {
            scene->Initialize();
            PreloadRuntimeDataScene(scene, -1, false, false);
            scene->Preload();
        }
        RunEntry(entryKind, entryPoint, entryArgument);
        CallSceneHook("EngineOnSceneAddFinished", handle);
    }
    Scene::mAddedSceneInfo.Clear(0);
}

void RemovePendingScenes() {
    for (int i = 0; i < Scene::mRemoveScenes.GetSize(); ++i) {
        const Symbol name = Scene::mRemoveScenes[i];
        for (Scene* scene = Scene::msActiveSceneList.GetHead(); scene != nullptr; scene = SceneList::Next(scene)) {
            if (Symbol(scene->mName) == name) {
                scene->Shutdown();
                break;
            }
        }
    }
    Scene::mRemoveScenes.Clear(0);
}

}  // namespace

// --- Requests ---

void Scene::OpenScene(const ResourceAddress& address, const String& entryPoint, EntryKind kind,
                      const String& argument) {
    mDoOpenSceneAddr = address;
    mDoOpenSceneNameEntryPoint = entryPoint;
    mDoOpenSceneEntryKind = kind;
    mDoOpenSceneEntryArgument = argument;
}

void Scene::AddScene(const ResourceAddress& address, const String& entryPoint, EntryKind kind,
                     const String& argument) {
    for (int i = 0; i < mAddedSceneInfo.GetSize(); ++i)
        if (mAddedSceneInfo[i].mAddr == address) return;
    AddSceneInfo info;
    info.mAddr = address;
    info.mEntryPoint = entryPoint;
    info.mEntryKind = kind;
    info.mEntryArgument = argument;
    mAddedSceneInfo.Push_Back(info);
}

bool Scene::IsEntryFunctionName(const String& text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

void Scene::RemoveScene(const Symbol& name) { mRemoveScenes.Push_Back(name); }

void Scene::DoPreSceneOpenCallback(const String& name) {
    if (sScriptHooks.mpCallWithTextNoThread == nullptr) return;
    if (sScriptHooks.mpCallWithTextNoThread("EngineOnScenePreOpen", name)) PropertySet::UpdatePropertyChanges();
}

// --- The frame update ---

void Scene::UpdateScenes() {
    for (Scene* scene = msActiveSceneList.GetHead(); scene != nullptr; scene = SceneList::Next(scene))
        scene->mSceneTimer.Advance(Metrics::mScale * scene->mTimeScale * Metrics::mFrameTime);
    for (Scene* scene = msActiveSceneList.GetHead(); scene != nullptr; scene = SceneList::Next(scene))
        scene->DeleteQueuedAgents();

    if (!AddressIsEmpty(mDoOpenSceneAddr) || mRemoveScenes.GetSize() > 0) {
        CollectScriptGarbage();
        if (sPreloadHooks.mpClearDialogStartNodeCache != nullptr) sPreloadHooks.mpClearDialogStartNodeCache();
    }
    if (HasScriptState()) {
        if (!AddressIsEmpty(mDoOpenSceneAddr)) OpenPendingScene();
        if (mAddedSceneInfo.GetSize() > 0) AddPendingScenes();
    }
    if (mRemoveScenes.GetSize() > 0) RemovePendingScenes();
}

void Scene::DeleteQueuedAgents() {
    // One at a time from the front: freeing an agent drops any other queued agent it takes with it.
    while (!mAgentsToDelete.empty()) {
        Ptr<Agent> agent = mAgentsToDelete.front();
        mAgentsToDelete.erase(mAgentsToDelete.begin());
        // The record holding this very agent, never another record of the same name.
        AgentInfo* info = FindAgentInfo(agent->mNameSymbol);
        if (info != nullptr && info->mpAgent != agent) info = nullptr;
        for (AgentInfo* at = mAgentList.GetHead(); info == nullptr && at != nullptr; at = AgentList::Next(at))
            if (at->mpAgent == agent) info = at;
        if (info != nullptr) mAgentList.Remove(info);
        agent->DetatchNode(false);
        if (mpSceneAgent == agent) mpSceneAgent = nullptr;
        Agent::FreeAgent(agent);
        if (info != nullptr) {
            info->mpAgent = nullptr;
            info->ReleaseRuntimeProperties(this);
            delete info;
        }
    }
}

// --- Life of a running scene ---

void Scene::Initialize() {
    if (mbActive) return;
    mbShuttingDown = false;
    if (HandleObjectInfo* info = mpHandleObjectInfo.get()) {
        info->ModifyHandleCount(1);
        info->ModifyLockCount(1);
    }
    InitializeCameraLayers();

    // The scene's own agent first, then the agents referenced scenes bring, then the rest.
    if (AgentInfo* own = FindAgentInfo(Symbol(mName))) {
        if (!own->mpAgent) CreateAgentFromAgentInfo(own);
        mpSceneAgent = own->mpAgent;
    }
    LockReferencedScenes();
    for (int i = 0; i < mReferencedScenes.GetSize(); ++i) CreateReferencedAgentsForScene(mReferencedScenes[i]);
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info)) {
        if (info->mpAgent || IsTransient(info) || ResolveScene(info->mhDeepReferenceScene) != nullptr) continue;
        CreateAgentFromAgentInfo(info);
    }

    mbActive = true;
    msActiveSceneList.PushBack(this);
    PlaybackStateSignal::Raise();
    SetPriority(mPriority);
    Agent::SetupNewAgents();
    InitializeRenderState();
}

void Scene::Preload() {
    if (!mbPreloadable) return;
    float weight = 1.0f;
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info)) {
        if (!info->mpAgent || !info->mpAgent->mpNode) continue;
        for (ObjOwner::ObjDataEntry* entry = info->mpAgent->mpNode->mpOldest; entry != nullptr; entry = entry->mpNewer)
            PerformMetaOperation(entry->mpObject, entry->mpType, nullptr, eMetaOpPreloadDependantResources,
                                 &Meta::MetaOperation_PreloadDependantResources, &weight);
    }
}

void Scene::Shutdown(bool) {
    mbShuttingDown = true;
    mCameraChangeCallbacks.clear();
    ClearAutoFocusMeshes();
    CollectScriptGarbage();
    PlaybackController::GarbageCollect();
    ShutdownRenderState();
    if (mbActive) UnlockReferencedScenes();
    ClearReferencedAgents();
    DeleteQueuedAgents();
    // The managers and the special agents go once the queued agents are freed.
    DeleteRenderManagers();
    mpSceneAgent = nullptr;
    mpAudioListenerAgent = nullptr;
    mpAudioPlayerOriginAgent = nullptr;

    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr;) {
        AgentInfo* next = AgentList::Next(info);
        if (info->mpAgent) {
            info->mpAgent->DetatchNode(false);
            FreeRecordAgent(info);
            if (IsTransient(info)) {
                mAgentList.Remove(info);
                delete info;
            }
        }
        info = next;
    }
    PropertySet::UpdatePropertyChanges();
    msActiveSceneList.RemoveIfLinked(this);
    PlaybackStateSignal::Raise();
    ShutdownCameraLayers();

    const bool wasActive = mbActive;
    mbActive = false;
    if (wasActive)
        if (HandleObjectInfo* info = mpHandleObjectInfo.get()) {
            info->ModifyLockCount(-1);
            info->ModifyHandleCount(-1);
        }
}

void Scene::ShutdownAll() {
    // The agents' palette class statuses let go of the scenes' agents first; then the dialogs, the triggers
    // and the physics moves, before the scenes themselves.
    if (spDeleteActingStatuses != nullptr) spDeleteActingStatuses();
    if (spOnChangeScenes != nullptr) spOnChangeScenes();
    if (spShutdownLegacyDialogs != nullptr) spShutdownLegacyDialogs();
    Trigger::ClearAllAgents();
    if (spStopScriptedMoves != nullptr) spStopScriptedMoves();
    while (Scene* head = msActiveSceneList.GetHead()) head->Shutdown();
}

Scene::AgentInfo* Scene::CreateNewScene(const String& name, Handle<PropertySet>& sceneProps) {
    mName = name;
    return AddAgent(name, sceneProps);
}
