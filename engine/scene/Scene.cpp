#include "scene/Scene.h"

#include <algorithm>

#include "animation/PlaybackController.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/RenderObjectInterface.h"
#include "scene/SceneInstData.h"

VH_DEFINE_ENGINE_TEXTS(Scene)

VH_STATIC_GROUP(15) LinkedList<Scene, 0> Scene::msActiveSceneList;

void PtrModifyRefCount(Scene*, int) {}

namespace {

PropertySet* SceneSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

// Playback controllers hold their scene weakly and advance by its time scale.
struct InstallControllerSceneHooks {
    InstallControllerSceneHooks() {
        PlaybackController::smSceneHooks.mpAsWeak = [](Scene* scene) -> WeakPointerID* { return scene; };
        PlaybackController::smSceneHooks.mpFromWeak = [](WeakPointerID* object) {
            return static_cast<Scene*>(object);
        };
        PlaybackController::smSceneHooks.mpTimeScale = [](const Scene* scene) { return scene->mTimeScale; };
    }
} sInstallControllerSceneHooks;

}  // namespace

// --- Construction and destruction ---

Scene::Scene() = default;

Scene::Scene(const Scene&) : WeakPointerID(), ListNode<Scene, 0>() {}

Scene::~Scene() {
    // The agents go with the scene (the last record's first), then the records.
    for (AgentInfo* info = mAgentList.GetTail(); info != nullptr; info = LinkedList<AgentInfo, 0>::Prev(info))
        if (info->mpAgent) FreeRecordAgent(info);
    if (mbActive) {
        msActiveSceneList.RemoveIfLinked(this);
        mbActive = false;
    }
    PlaybackStateSignal::Raise();  // controllers of this scene read its time scale no more
    while (AgentInfo* info = mAgentList.GetHead()) {
        mAgentList.Remove(info);
        delete info;
    }
    mpSceneAgent = nullptr;
    ClearLightGroups();
    DeleteRenderManagers();
}

void Scene::FreeRecordAgent(AgentInfo* info) {
    if (mpSceneAgent == info->mpAgent) mpSceneAgent = nullptr;
    Ptr<Agent> agent = info->mpAgent;
    info->mpAgent = nullptr;
    const Agent* const outer = mpAgentFreedFromRecord;
    const AgentInfo* const outerRecord = mpRecordFreeing;
    mpAgentFreedFromRecord = agent.get();
    mpRecordFreeing = info;
    Agent::FreeAgent(agent);
    mpAgentFreedFromRecord = outer;
    mpRecordFreeing = outerRecord;
    info->ReleaseRuntimeProperties(this);
}

void Scene::ForgetAgent(const Agent* agent) {
    if (mpSceneAgent.get() == agent) mpSceneAgent = nullptr;
    // A freed agent leaves the deletion queue too, so the next frame does not free it again.
    mAgentsToDelete.erase(std::remove_if(mAgentsToDelete.begin(), mAgentsToDelete.end(),
                                         [agent](const Ptr<Agent>& queued) { return queued.get() == agent; }),
                          mAgentsToDelete.end());
    // Freed from its record, which holds it no more and which its name finds (the set's names are unique):
    // the search below would find that record and change nothing.
    if (const AgentInfo* record = mpRecordFreeing; agent == mpAgentFreedFromRecord && record != nullptr &&
                                                   record->IntrusiveSetHook::IsLinked() &&
                                                   record->mAgentNameSymbol.mCrc64 == agent->mNameSymbol.mCrc64 &&
                                                   record->mpAgent.get() != agent)
        return;
    // The agent's own record is found by name; only an agent whose record is not under its name needs the
    // walk over every record, which would make freeing all of a scene's agents quadratic.
    if (AgentInfo* info = FindAgentInfo(agent->mNameSymbol); info != nullptr && info->mpAgent.get() == agent) {
        info->mpAgent = nullptr;
        return;
    }
    if (agent == mpAgentFreedFromRecord) return;
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = LinkedList<AgentInfo, 0>::Next(info))
        if (info->mpAgent.get() == agent) info->mpAgent = nullptr;
}

// --- Active-scene list ---

void Scene::SetPriority(int priority) {
    mPriority = priority;
    if (!mbActive) return;
    PlaybackStateSignal::Raise();
    msActiveSceneList.RemoveIfLinked(this);
    Scene* before = msActiveSceneList.GetHead();
    while (before != nullptr && before->mPriority <= priority) before = LinkedList<Scene, 0>::Next(before);
    msActiveSceneList.InsertBefore(before, this);
}

Ptr<Scene> Scene::FindScene(const Symbol& name) {
    for (Scene* s = msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        if (Symbol(s->mName) == name) return Ptr<Scene>(s);
    return Ptr<Scene>();
}

bool Scene::IsActiveScene(const Symbol& name) { return static_cast<bool>(FindScene(name)); }

Ptr<Scene> Scene::GetBottomScene() {
    for (Scene* s = msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        if (!s->mbHidden) return Ptr<Scene>(s);
    return Ptr<Scene>();
}

String Scene::GetWorldSceneName() {
    Scene* head = msActiveSceneList.GetHead();
    return head != nullptr ? head->mName : String();
}

// --- Records ---

Scene::AgentInfo* Scene::FindAgentInfo(const Symbol& name) const { return mAgentInfoSet.Find(name.mCrc64); }

Ptr<Agent> Scene::GetAgent() const {
    AgentInfo* info = FindAgentInfo(Symbol(mName));
    return info != nullptr ? info->mpAgent : Ptr<Agent>();
}

void Scene::GetAgentNames(Set<String>& names) const {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = LinkedList<AgentInfo, 0>::Next(info))
        names.insert(info->mAgentName);
}

Handle<PropertySet> Scene::GetAgentSceneProperties(const String& name) const {
    AgentInfo* info = FindAgentInfo(Symbol(name));
    return info != nullptr ? info->mAgentSceneProps.GetHandle() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProperties(const String& name) const {
    AgentInfo* info = FindAgentInfo(Symbol(name));
    return info != nullptr ? info->mhAgentRuntimeProps : Handle<PropertySet>();
}

void Scene::AgentInfo::InitializeSceneKeys() {
    mAgentSceneProps.SetKeyValue<bool>(kSceneStartVisibilityKey, true);
    mAgentSceneProps.SetKeyValue<bool>(kSceneTransientKey, false);
    mAgentSceneProps.SetKeyValue<LocationInfo>(kSceneLocationInfo, LocationInfo());
}

void Scene::AgentInfo::ReleaseRuntimeProperties(Scene* scene) {
    PropertySet* runtime = SceneSetOf(mhAgentRuntimeProps);
    HandleObjectInfo* record = mhAgentRuntimeProps.GetHandleObjectInfo();
    if (runtime == nullptr || record == nullptr) return;
    bool transient = false;
    mAgentSceneProps.GetKeyValue<bool>(kSceneTransientKey, transient);
    if (transient) runtime->ClearKeys(true);
    runtime->ClearParents();
    if (record->mLockCount.load() != 0) return;  // left as it is for whoever locked it
    const bool excluded = scene != nullptr && (scene->mFlags.mFlags & kExcludeFromSaveGames) != 0;
    if (!excluded && !transient) {
        // The set may hold state for a saved game: it goes only when it holds nothing but the start
        // visibility.
        runtime->RemoveRedundantKeys();
        if (runtime->GetNumKeys(false) != 1) return;
        bool visible = false;
        bool start = true;
        if (!runtime->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible, PropertySet::eSearchOwn)) return;
        mAgentSceneProps.GetKeyValue<bool>(kSceneStartVisibilityKey, start);
        if (visible != start) return;
    }
    runtime->Clear();
    Handle<PropertySet> handle = std::move(mhAgentRuntimeProps);
    if (transient && spDeleteRuntimeProperties != nullptr) {
        spDeleteRuntimeProperties(handle);
    } else if (spReleaseRuntimeProperties != nullptr) {
        spReleaseRuntimeProperties(handle);
    }
}

// --- Dirty marks and colour grading ---

void Scene::SetRenderDirty(unsigned bits) {
    if ((mRenderDirtyMask & bits) == bits) return;
    for (RenderObjectInterface* o = mRenderObjectList.GetHead(); o != nullptr;
         o = LinkedList<RenderObjectInterface, 0>::Next(o))
        o->SetRenderDirty(bits);
    mRenderDirtyMask |= bits;
}

void Scene::SetRenderDirtyAll(unsigned bits) {
    for (Scene* s = msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s)) s->SetRenderDirty(bits);
}

void Scene::SetLightDirtyAll(int kind) {
    for (Scene* s = msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        for (SceneLightInstance* l = s->mLightList.GetHead(); l != nullptr; l = LinkedList<SceneLightInstance, 0>::Next(l))
            l->SetDirty(kind);
}

void Scene::SetCameraFXColorActive(bool active) {
    if (active == mbCameraFXColorActive) return;
    mbCameraFXColorActive = active;
    SetRenderDirty(32);
}

void Scene::SetCameraFXColor(const Color& color) {
    if (color.r != mCameraFXColor.r || color.g != mCameraFXColor.g || color.b != mCameraFXColor.b ||
        color.a != mCameraFXColor.a)
        mCameraFXColor = color;
}

void Scene::SetCameraFXColorOpacity(float opacity) {
    if (opacity != mCameraFXColorOpacity) mCameraFXColorOpacity = opacity;
}

// --- Scene agent module ---

void Scene::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->mbReferenced) return;
    PropertySet* props = agent->GetAgentProps();
    Scene* scene = agent->GetScene();
    if (props == nullptr || scene == nullptr || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true) ||
        scene->mpSceneAgent != agent)
        return;
    if (Node* node = agent->GetNode()) node->AddObjData(new SceneInstData(agent), Symbol());
}

void Scene::SetText2DirtyAll() {
    if (spForceText2Rebuild == nullptr) return;
    for (Agent* agent = Agent::msAgentList.GetHead(); agent != nullptr; agent = LinkedList<Agent, 0>::Next(agent))
        spForceText2Rebuild(agent);
}
