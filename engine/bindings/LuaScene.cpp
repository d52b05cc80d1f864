// Script functions over scenes: requests to open, add and remove scenes (carried out by the next scene
// update), removing every scene at once, references, hiding, render priority, camera-change functions and
// preloads; and the queries and record edits: finding scenes, the active names, the cameras, the scene's
// own agent, referenced scenes, the agent records (add, delete, capture, restore, start place, walk boxes)
// and the lists of their agents. Plain globals of the scene slot.
//
// Nothing here reports: a missing scene, record or agent gives each function's neutral result. The
// argument readers of the script runtime report arguments of a wrong kind themselves.
//
// Entries of opened and added scenes: the second argument is script code (it is written by the calling
// script); the third is data, kept beside the entry in the request, and handed as one string to the
// global function the second argument names. Nothing from a scene name or the third argument is compiled.
#include <lua.hpp>

#include <cstdint>

#include "bindings/BindingArguments.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Node.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "jobs/MTQueuedAction.h"
#include "jobs/MainThreadActions.h"
#include "reflection/Console.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleActions.h"
#include "resource/HandleObjectInfo.h"
#include "resource/address/ResourceAddress.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "skeleton/WalkBoxes.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaScene;

namespace {

using BindingArguments::PushAgentTable;

constinit const Symbol kScnRenderPriorityKey("Scene Render Priority");
constinit const Symbol kScnWalkBoxesKey("Walk Boxes");

int ScnPushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

bool ScnIsText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The name with the scene extension (any other extension replaced).
String ScnCompletedName(const String& name) {
    String completed = name;
    completed.SetExtension("scene");
    return completed;
}

// A scene's handle table (nil for an empty handle).
int ScnPushSceneHandle(lua_State* L, Handle<Scene> handle) {
    if (handle.IsEmpty()) return ScnPushNil(L);
    const int top = lua_gettop(L);
    ScriptManager::PushHandle(L, handle);
    if (lua_gettop(L) == top) lua_pushnil(L);
    lua_settop(L, top + 1);
    return 1;
}

int ScnPushAgentOrNil(lua_State* L, Agent* agent) {
    if (agent == nullptr || PushAgentTable(L, agent) == 0) return ScnPushNil(L);
    return 1;
}

// The entry of an open or add request from the arguments (see the file comment). `defaultCall` is the
// function an open without an entry calls: the scene's base name.
struct ScnEntry {
    String mText;
    Scene::EntryKind mKind = Scene::eEntryCode;
    String mArgument;
};
ScnEntry ScnReadEntry(lua_State* L, int count, const String& completed, bool isOpen) {
    ScnEntry entry;
    if (count < 2) {
        if (!isOpen) return entry;
        String base = completed;
        const size_t dot = base.rfind('.');
        if (dot != String::npos) base = base.substr(0, dot);
        entry.mText = base;
        entry.mKind = Scene::eEntryCall;
        return entry;
    }
    if (!ScnIsText(L, 2)) return entry;
    entry.mText = BindingArguments::Text(L, 2);
    if (count >= 3 && ScnIsText(L, 3)) {
        entry.mKind = Scene::eEntryCallWithText;
        entry.mArgument = BindingArguments::Text(L, 3);
    } else if (entry.mText.find('(') == String::npos) {
        entry.mText += "()";
    }
    return entry;
}

// ---- Requests.

// SceneOpen(name [, entry [, argument]]): runs the pre-open hook now, records the open request.
int luaSceneOpen(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String completed = ScnCompletedName(BindingArguments::Text(L, 1));
    const ScnEntry entry = ScnReadEntry(L, count, completed, true);
    lua_settop(L, 0);
    const ResourceAddressString address(completed);
    Scene::DoPreSceneOpenCallback(address.mName);
    Scene::OpenScene(ResourceAddress(address), entry.mText, entry.mKind, entry.mArgument);
    return 0;
}

// SceneAdd(name [, entry [, argument]]): records an add request (one per address); no hook.
int luaSceneAdd(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String completed = ScnCompletedName(BindingArguments::Text(L, 1));
    const ScnEntry entry = ScnReadEntry(L, count, completed, false);
    lua_settop(L, 0);
    Scene::AddScene(ResourceAddress(completed), entry.mText, entry.mKind, entry.mArgument);
    return 0;
}

int luaSceneRemove(lua_State* L) {
    const String completed = ScnCompletedName(BindingArguments::Text(L, 1));
    lua_settop(L, 0);
    Scene::RemoveScene(Symbol(completed));
    return 0;
}

// SceneRemoveAll(...): every scene shut down now; hands its arguments back.
int luaSceneRemoveAll(lua_State* L) {
    Scene::ShutdownAll();
    return lua_gettop(L);
}

int luaScenePrepareToRender(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaSceneAddReference(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Handle<Scene> referenced = ScriptManager::GetResourceHandle<Scene>(L, 2);
    lua_settop(L, 0);
    if (scene && !referenced.IsEmpty() && !referenced.IsNotFound() && referenced.GetObject() != nullptr)
        scene->Reference(referenced);
    return 0;
}

int luaSceneHide(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const bool hidden = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    if (scene) scene->SetHidden(hidden);
    return 0;
}

int luaSceneIsHidden(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    if (!scene) return ScnPushNil(L);
    lua_pushboolean(L, scene->mbHidden);
    return 1;
}

// The property set of the scene's own agent, loaded on demand; null when the scene has no agent of its
// own or that agent no set (then the setters below change nothing).
PropertySet* ScnOwnAgentProperties(Scene* scene) {
    Ptr<Agent> own = scene->GetAgent();
    if (!own || own->mhAgentProps.IsEmpty() || own->mhAgentProps.IsNotFound()) return nullptr;
    return own->mhAgentProps.GetObject();
}

int luaSceneSetRenderPriority(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const int32_t priority = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    if (!scene) return 0;
    if (PropertySet* props = ScnOwnAgentProperties(scene.get()))
        props->SetKeyValue<int32_t>(kScnRenderPriorityKey, priority);
    return 0;
}

int luaSceneAddOnCameraChangeCallback(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String function = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    if (scene) scene->mCameraChangeCallbacks.push_back(function);
    return 0;
}

int luaSceneSetSkipRenderResroucesDuringPreload(lua_State* L) {
    PreloadPackage::gEnableSkippingRenderResources = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    return 0;
}

// ---- Preloads.

// Preloads the scene's preload data; false when there is no scene or its data cannot be loaded.
bool ScnPreloadCommon(Scene* scene, float time, int batchCount, bool wait) {
    if (scene == nullptr) return false;
    const HandleBase& data = scene->mhRuntimeDataScene;
    if (data.IsEmpty() || data.IsNotFound()) return false;
    auto* rds = static_cast<PreloadPackage::RuntimeDataScene*>(data.GetHandleObjectPointer());
    if (rds == nullptr) return false;
    rds->PreloadScene(time, batchCount - 1, false, wait, !wait);
    return true;
}

// The queued half of an asynchronous preload: runs once the scene and its preload data are loaded.
class PreloadSceneAsQueuedAction : public MTQueuedAction {
public:
    PreloadSceneAsQueuedAction(const Handle<Scene>& scene, float time, int batchCount)
        : mhScene(scene), mTime(time), mBatchCount(batchCount) {}
    ~PreloadSceneAsQueuedAction() override = default;

    Handle<Scene> mhScene;
    float mTime;
    int32_t mBatchCount;

protected:
    void DoExecute() override {
        Scene* scene = mhScene.IsNotFound() ? nullptr : mhScene.GetObject();
        if (!ScnPreloadCommon(scene, mTime, mBatchCount, false))
            Console_Printf("%s", mhScene.GetObjectName().CRCAsCstr());
    }
};

void ScnPreloadAsync(const Handle<Scene>& scene, float time, int batchCount) {
    if (HandleObjectInfo* info = scene.GetHandleObjectInfo(); info != nullptr && !scene.IsNotFound())
        info->LoadAsync(time);
    Handle<PreloadPackage::RuntimeDataScene> data;
    data = ResourceAddress(Scene::RDSSymbolFromSceneSymbol(scene.GetObjectName()));
    if (HandleObjectInfo* info = data.GetHandleObjectInfo(); info != nullptr && !data.IsNotFound())
        info->LoadAsync(time);
    Ptr<MTQueuedAction> action(new PreloadSceneAsQueuedAction(scene, time, batchCount));
    Ptr<MTQACondition> condition = MainThreadActions::CreateANDCondition(
        CreateAsyncLoadOfHandleCompleteCondition(scene), CreateAsyncLoadOfHandleCompleteCondition(data));
    MainThreadActions::AddFireAndForgetActionWithCondition(action, condition);
}

// ScenePreload(scene [, time [, batchCount [, wait]]]).
int luaScenePreload(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const float time = BindingArguments::Float(L, 2);
    const int batchCount = count >= 3 ? BindingArguments::Int32(L, 3) : 1;
    const bool wait = count >= 4 && BindingArguments::Truth(L, 4);
    Handle<Scene> handle = ScriptManager::TryToGetHandleToScene(L, 1);
    if (handle.IsEmpty() || handle.IsNotFound() || wait) {
        Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
        ScnPreloadCommon(scene.get(), time, batchCount, wait);
    } else {
        ScnPreloadAsync(handle, time, batchCount);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Agent records.

Scene::AgentInfo* ScnRecord(Scene* scene, const String& name) {
    return scene != nullptr ? scene->FindAgentInfo(Symbol(name)) : nullptr;
}

int luaSceneAddAgent(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String name = BindingArguments::Text(L, 2);
    Handle<PropertySet> props = ScriptManager::GetResourceHandle<PropertySet>(L, 3);
    lua_settop(L, 0);
    if (!scene || props.IsEmpty() || props.IsNotFound() || props.GetObject() == nullptr) return 0;
    // A running scene gets the agent with its record; a scene not yet running makes it when it starts.
    if (scene->mbActive) scene->CreateAgent(name, props);
    else scene->AddAgent(name, props);
    return 0;
}

// SceneDeleteAgent(scene, name): frees the record's agent now (also dropping it from the scene's queue of
// agents to delete, so that an agent already queued is freed once) and removes the record.
int luaSceneDeleteAgent(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    Scene::AgentInfo* info = ScnRecord(scene.get(), name);
    if (info == nullptr) return 0;
    Ptr<Agent> agent = info->mpAgent;
    scene->mAgentList.Remove(info);
    if (agent) {
        std::erase(scene->mAgentsToDelete, agent);
        agent->DetatchNode(false);
        Agent::FreeAgent(agent);
        info->mpAgent = nullptr;
        info->ReleaseRuntimeProperties(scene.get());
    }
    delete info;
    return 0;
}

// SceneCaptureAgentInfo(scene, agent [, what]): 1 the location, 2 the visibility, anything else both.
int luaSceneCaptureAgentInfo(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    const int32_t asked = BindingArguments::Count(L) >= 3 ? BindingArguments::Int32(L, 3) : 0;
    const int what = asked == 1 || asked == 2 ? asked : static_cast<int>(Scene::kInitialAll);
    lua_settop(L, 0);
    if (scene && agent) scene->SetAgentInitial(agent, what);
    return 0;
}

int luaSceneRestoreAllAgents(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    if (scene) scene->RestoreAllAgentsToInitial(static_cast<int>(Scene::kInitialAll));
    return 0;
}

// The record's start location (searching parents), or the empty one.
LocationInfo ScnStartLocation(Scene::AgentInfo* info) {
    LocationInfo location;
    location.mInitialLocalTransform.mRot = Quaternion::kIdentity;
    location.mInitialLocalTransform.mTrans = Vector3::Zero;
    info->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
    return location;
}

int luaSceneSetAgentStartPosition(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String name = BindingArguments::Text(L, 2);
    const Vector3 position(BindingArguments::Float(L, 3), BindingArguments::Float(L, 4), BindingArguments::Float(L, 5));
    lua_settop(L, 0);
    if (Scene::AgentInfo* info = ScnRecord(scene.get(), name)) {
        LocationInfo location = ScnStartLocation(info);
        location.SetInitialPos(position);
        info->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
    }
    return 0;
}

// The rotation is stored as given, not normalized (missing numbers are 0).
int luaSceneSetAgentStartQuaternion(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String name = BindingArguments::Text(L, 2);
    Quaternion rotation;
    rotation.x = BindingArguments::Float(L, 3);
    rotation.y = BindingArguments::Float(L, 4);
    rotation.z = BindingArguments::Float(L, 5);
    rotation.w = BindingArguments::Float(L, 6);
    lua_settop(L, 0);
    if (Scene::AgentInfo* info = ScnRecord(scene.get(), name)) {
        LocationInfo location = ScnStartLocation(info);
        location.SetInitialRot(rotation);
        info->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
    }
    return 0;
}

int luaSceneSetWalkBoxes(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Handle<WalkBoxes> boxes = ScriptManager::GetResourceHandle<WalkBoxes>(L, 2);
    lua_settop(L, 0);
    if (!scene || boxes.IsEmpty() || boxes.IsNotFound() || boxes.GetHandleObjectPointer() == nullptr) return 0;
    if (PropertySet* props = ScnOwnAgentProperties(scene.get()))
        props->SetKeyValue<Handle<WalkBoxes>>(kScnWalkBoxesKey, boxes);
    return 0;
}

// ---- Queries.

int luaSceneFind(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    if (!scene) return ScnPushNil(L);
    return ScnPushSceneHandle(L, scene->GetSceneHandle());
}

// SceneGetBottomScene(...): hands its arguments back ahead of the result.
int luaSceneGetBottomScene(lua_State* L) {
    const int count = lua_gettop(L);
    Ptr<Scene> scene = Scene::GetBottomScene();
    if (!scene) lua_pushnil(L);
    else ScnPushSceneHandle(L, scene->GetSceneHandle());
    return count + 1;
}

int luaSceneIsActive(lua_State* L) {
    bool active = false;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        String name = BindingArguments::Text(L, 1);
        if (name.rfind('.') == String::npos) name += ".scene";
        active = Scene::IsActiveScene(Symbol(name));
    } else if (ScriptManager::IsSymbol(L, 1)) {
        active = Scene::IsActiveScene(ScriptManager::PopSymbol(L, 1));
    } else {
        Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
        active = scene && scene->mbActive;
    }
    lua_settop(L, 0);
    lua_pushboolean(L, active);
    return 1;
}

int luaSceneIsActiveByName(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Scene::IsActiveScene(Symbol(name)));
    return 1;
}

// SceneGetActiveSceneNames([own]): one entry per active scene; each the world scene's name unless `own`.
int luaSceneGetActiveSceneNames(lua_State* L) {
    const bool own = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    const String world = Scene::GetWorldSceneName();
    lua_newtable(L);
    lua_Integer key = 1;
    for (Scene* scene = Scene::msActiveSceneList.GetHead(); scene != nullptr;
         scene = LinkedList<Scene, 0>::Next(scene)) {
        const String& name = own ? scene->GetName() : world;
        lua_pushlstring(L, name.c_str(), name.size());
        lua_rawseti(L, -2, static_cast<int>(key++));
    }
    return 1;
}

int luaSceneGetCamera(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    Ptr<Camera> camera = scene ? scene->GetViewCamera() : Ptr<Camera>();
    return ScnPushAgentOrNil(L, camera ? camera->mpAgent.get() : nullptr);
}

int luaSceneGetSceneCamera(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    Scene::CameraLayer* base = scene ? scene->GetBaseCameraLayer() : nullptr;
    Ptr<Camera> camera = base != nullptr ? base->GetCamera() : Ptr<Camera>();
    return ScnPushAgentOrNil(L, camera ? camera->mpAgent.get() : nullptr);
}

int luaSceneGetSceneAgent(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    Ptr<Agent> own = scene ? scene->GetAgent() : Ptr<Agent>();
    return ScnPushAgentOrNil(L, own.get());
}

int luaSceneGetReferencedScene(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const int32_t index = BindingArguments::Count(L) >= 2 ? BindingArguments::Int32(L, 2) : 0;
    lua_settop(L, 0);
    if (!scene || index < 0 || index >= scene->mReferencedScenes.GetSize()) return ScnPushNil(L);
    Handle<Scene> referenced(scene->mReferencedScenes[index].GetHandleObjectInfo());
    return ScnPushSceneHandle(L, referenced);
}

int luaSceneGetAgentAttachAgent(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    Scene::AgentInfo* info = ScnRecord(scene.get(), name);
    if (info == nullptr) return ScnPushNil(L);
    LocationInfo location;
    if (!info->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location) ||
        location.mAttachmentAgent.empty())
        return ScnPushNil(L);
    Ptr<Agent> target = Agent::FindAgent(Symbol(location.mAttachmentAgent));
    return ScnPushAgentOrNil(L, target.get());
}

// The record an agent argument names: a name, or an agent's table by its agent's name.
Scene::AgentInfo* ScnRecordArgument(lua_State* L, Scene* scene, int index) {
    if (scene == nullptr) return nullptr;
    if (lua_istable(L, index)) {
        Ptr<Agent> agent = BindingArguments::AgentArgument(L, index);
        return agent ? scene->FindAgentInfo(Symbol(agent->GetName())) : nullptr;
    }
    return scene->FindAgentInfo(Symbol(BindingArguments::Text(L, index)));
}

int luaSceneGetAgentSceneProps(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Scene::AgentInfo* info = ScnRecordArgument(L, scene.get(), 2);
    lua_settop(L, 0);
    if (info == nullptr) return ScnPushNil(L);
    Handle<PropertySet> props = scene->GetAgentSceneProperties(info->mAgentName);
    if (props.IsEmpty()) return ScnPushNil(L);
    const int top = lua_gettop(L);
    ScriptManager::PushHandle(L, props);
    if (lua_gettop(L) == top) lua_pushnil(L);
    lua_settop(L, top + 1);
    return 1;
}

// SceneGetAgentScenePropNames(scene, agent): the names of the record set's direct parents, one result each.
int luaSceneGetAgentScenePropNames(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Scene::AgentInfo* info = ScnRecordArgument(L, scene.get(), 2);
    lua_settop(L, 0);
    if (info == nullptr) return ScnPushNil(L);
    Set<Handle<PropertySet>> parents;
    info->mAgentSceneProps.GetParents(parents, false);
    if (!lua_checkstack(L, static_cast<int>(parents.size()) + 1)) return 0;
    for (const Handle<PropertySet>& parent : parents) ScriptManager::PushSymbol(L, parent.GetObjectName());
    return static_cast<int>(parents.size());
}

// SceneGetAgentNames(scene): sorted names of every record; nothing at all without a scene.
int luaSceneGetAgentNames(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    if (!scene) return 0;
    Set<String> names;
    scene->GetAgentNames(names);
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int key = 1;
    for (const String& name : names) {
        lua_pushlstring(L, name.c_str(), name.size());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaSceneGetAgents(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene) return 1;
    int key = 1;
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
        if (info->mpAgent && PushAgentTable(L, info->mpAgent.get()) == 1) lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaSceneGetSelectableAgents(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene) return 1;
    int key = 1;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s != nullptr; s = LinkedList<Selectable, 0>::Next(s)) {
        if (!s->mbGameSelectable || !s->mpAgent || s->mpAgent->GetScene() != scene.get()) continue;
        if (PushAgentTable(L, s->mpAgent.get()) == 1) lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaSceneGetSelectableAgentsInCamera(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    Ptr<Agent> cameraAgent = BindingArguments::AgentArgument(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    Node* node = cameraAgent ? cameraAgent->GetNode() : nullptr;
    Camera* camera = node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
    if (!scene || camera == nullptr) return 1;
    int key = 1;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s != nullptr; s = LinkedList<Selectable, 0>::Next(s)) {
        if (!s->mbGameSelectable || !s->mpAgent || s->mpAgent->mbHidden || s->mpAgent->GetScene() != scene.get())
            continue;
        if (!camera->Visible(s->mBoundingBox, s->mpAgent->GetWorldTransform(), Vector3(1.0f, 1.0f, 1.0f))) continue;
        if (PushAgentTable(L, s->mpAgent.get()) == 1) lua_rawseti(L, -2, key++);
    }
    return 1;
}

}  // namespace

#define VH_SCENE(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaScene, lua##name, #name)
VH_SCENE(SceneOpen);
VH_SCENE(SceneAdd);
VH_SCENE(SceneRemove);
VH_SCENE(SceneRemoveAll);
VH_SCENE(ScenePrepareToRender);
VH_SCENE(SceneCaptureAgentInfo);
VH_SCENE(SceneAddReference);
VH_SCENE(SceneAddAgent);
VH_SCENE(SceneSetAgentStartPosition);
VH_SCENE(SceneSetAgentStartQuaternion);
VH_SCENE(SceneDeleteAgent);
VH_SCENE(SceneSetWalkBoxes);
VH_SCENE(SceneHide);
VH_SCENE(SceneIsHidden);
VH_SCENE(SceneGetCamera);
VH_SCENE(SceneGetSceneCamera);
VH_SCENE(SceneGetReferencedScene);
VH_SCENE(SceneGetSceneAgent);
VH_SCENE(SceneFind);
VH_SCENE(SceneIsActive);
VH_SCENE(SceneIsActiveByName);
VH_SCENE(SceneGetAgentSceneProps);
VH_SCENE(SceneGetAgentScenePropNames);
VH_SCENE(SceneGetBottomScene);
VH_SCENE(SceneGetActiveSceneNames);
VH_SCENE(SceneSetRenderPriority);
VH_SCENE(SceneRestoreAllAgents);
VH_SCENE(SceneGetAgentNames);
VH_SCENE(SceneGetAgents);
VH_SCENE(SceneGetSelectableAgents);
VH_SCENE(SceneGetSelectableAgentsInCamera);
VH_SCENE(SceneAddOnCameraChangeCallback);
VH_SCENE(SceneSetSkipRenderResroucesDuringPreload);
VH_SCENE(ScenePreload);
VH_SCENE(SceneGetAgentAttachAgent);
