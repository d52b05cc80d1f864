// Referenced and imported scenes. A referenced scene lends every agent it has: the referencing scene keeps a
// record of the name whose deep-reference handle names the scene below, and the record's scene set gets
// the lower records' scene sets as parents, all the way down the chain. Importing copies records once.
//
// Reference chains come from files too, so every walk down the chain keeps the scenes on its path and
// stops, with a console line, at one it has already passed.
#include <algorithm>
#include <vector>

#include "reflection/Console.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

using AgentList = LinkedList<Scene::AgentInfo, 0>;
using ScenePath = std::vector<const Scene*>;

bool OnPath(const ScenePath& path, const Scene* scene) {
    return std::find(path.begin(), path.end(), scene) != path.end();
}

void ReportCycle(const char* walk, const Scene* scene) {
    Console_Printf("scene \"%s\" references itself through its referenced scenes; the %s stops there\n",
                   scene->mName.c_str(), walk);
}

// Whether `target` is `from` or stands anywhere below it.
bool Reaches(const Scene* from, const Scene* target, ScenePath& path) {
    if (from == target) return true;
    if (OnPath(path, from)) return false;
    path.push_back(from);
    for (int i = 0; i < from->mReferencedScenes.GetSize(); ++i)
        if (const Scene* below = Scene::ResolveScene(from->mReferencedScenes[i]))
            if (Reaches(below, target, path)) return true;
    return false;
}

void LockTree(const Scene* scene, int delta, ScenePath& path) {
    path.push_back(scene);
    for (int i = 0; i < scene->mReferencedScenes.GetSize(); ++i) {
        const HandleBase& element = scene->mReferencedScenes[i];
        Scene* below = Scene::ResolveScene(element);
        if (below == nullptr) continue;
        if (OnPath(path, below)) {
            ReportCycle(delta > 0 ? "lock" : "unlock", below);
            continue;
        }
        element.GetHandleObjectInfo()->ModifyLockCount(delta);
        LockTree(below, delta, path);
    }
    path.pop_back();
}

// The element and everything below it, one count each.
void LockElementTree(const HandleBase& element, int delta) {
    Scene* below = Scene::ResolveScene(element);
    if (below == nullptr) return;
    element.GetHandleObjectInfo()->ModifyLockCount(delta);
    ScenePath path;
    LockTree(below, delta, path);
}

void FixUp(Scene::AgentInfo* record, const HandleBase& handle, Scene::AgentInfo* target, ScenePath& path) {
    Scene* scene = Scene::ResolveScene(handle);
    if (scene == nullptr) return;
    if (OnPath(path, scene)) {
        ReportCycle("fix-up", scene);
        return;
    }
    path.push_back(scene);
    Scene::AgentInfo* own = scene->FindAgentInfo(record->mAgentNameSymbol);
    for (int i = 0; i < scene->mReferencedScenes.GetSize(); ++i) FixUp(record, scene->mReferencedScenes[i], own, path);
    if (own != nullptr && target != nullptr) target->mhDeepReferenceScene = handle;
    path.pop_back();
}

void ClearChain(Scene::AgentInfo* info, ScenePath& path) {
    if (Scene* below = Scene::ResolveScene(info->mhDeepReferenceScene)) {
        if (OnPath(path, below)) {
            ReportCycle("clearing of deep references", below);
        } else if (Scene::AgentInfo* lower = below->FindAgentInfo(info->mAgentNameSymbol)) {
            path.push_back(below);
            ClearChain(lower, path);
            path.pop_back();
        }
    }
    std::vector<Handle<PropertySet>> marked;
    for (const PropertySet::ParentInfo& parent : info->mAgentSceneProps.GetParentList()) {
        const PropertySet* set = PropertySet::ResolveParent(parent.mhParent);
        if (set != nullptr && (set->mPropertyFlags.mFlags & Scene::kScenePropsFlag) != 0)
            marked.push_back(parent.mhParent);
    }
    for (const Handle<PropertySet>& parent : marked) info->mAgentSceneProps.RemoveParent(parent);
}

}  // namespace

Scene* Scene::ResolveScene(const HandleBase& handle) {
    if (handle.IsEmpty() || handle.IsNotFound() ||
        handle.GetHandleMetaClassDescription() != MetaClassDescription_Typed<Scene>::GetDescriptionAddress())
        return nullptr;
    return static_cast<Scene*>(handle.GetHandleObjectPointer());
}

bool Scene::Reference(const Handle<Scene>& handle) {
    Scene* scene = ResolveScene(handle);
    if (scene == nullptr) return false;
    for (int i = 0; i < mReferencedScenes.GetSize(); ++i)
        if (mReferencedScenes[i].EqualTo(handle)) return false;
    ScenePath path;
    if (Reaches(scene, this, path)) {
        Console_Printf("scene \"%s\" cannot reference \"%s\": that scene leads back to it\n", mName.c_str(),
                       scene->mName.c_str());
        return false;
    }
    HandleLock<Scene> element;
    element.SetObject(handle.GetHandleObjectInfo());
    mReferencedScenes.Push_Back(element);
    // An active scene keeps the whole tree below the new reference loaded, as its initialisation did for the
    // others; its shutdown releases the same counts.
    if (mbActive) LockElementTree(handle, 1);
    CreateReferencedAgentsForScene(handle);
    return true;
}

void Scene::Dereference(const Handle<Scene>& handle) {
    if (ResolveScene(handle) == nullptr) return;
    int index = -1;
    for (int i = 0; i < mReferencedScenes.GetSize() && index < 0; ++i)
        if (mReferencedScenes[i].EqualTo(handle)) index = i;
    if (index < 0) return;
    if (mbActive) LockElementTree(mReferencedScenes[index], -1);
    mReferencedScenes.RemoveElement(index);
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info))
        if (info->mpAgent && info->mhDeepReferenceScene.EqualTo(handle)) RequestDeleteAgent(info->mpAgent);
}

void Scene::CreateReferencedAgentsForScene(const Handle<Scene>& handle) {
    Scene* scene = ResolveScene(handle);
    if (scene == nullptr) return;
    const Handle<Scene> self = GetSceneHandle();
    for (AgentInfo* source = scene->mAgentList.GetHead(); source != nullptr; source = AgentList::Next(source)) {
        source->DeepReferenceFixUp(self, nullptr);
        AgentInfo* info = FindAgentInfo(source->mAgentNameSymbol);
        if (info == nullptr) {
            info = new AgentInfo();
            info->mAgentName = source->mAgentName;
            info->mAgentNameSymbol = source->mAgentNameSymbol;
            info->mhDeepReferenceScene = handle;
            mAgentList.PushBack(info);
            mAgentInfoSet.Insert(*info);
        }
        if (info->mpAgent) continue;
        if (ResolveScene(info->mhDeepReferenceScene) == nullptr) info->mhDeepReferenceScene = handle;
        CreateAgentFromAgentInfo(info);
    }
}

void Scene::CreateReferencedAgents() {
    for (int i = 0; i < mReferencedScenes.GetSize(); ++i) CreateReferencedAgentsForScene(mReferencedScenes[i]);
}

void Scene::AgentInfo::DeepReferenceFixUp(const HandleBase& scene, AgentInfo* target) {
    ScenePath path;
    FixUp(this, scene, target, path);
}

void Scene::BuildDeepReferenceAgentParents(AgentInfo* info) {
    ScenePath path;
    for (AgentInfo* record = info; record != nullptr;) {
        Scene* below = ResolveScene(record->mhDeepReferenceScene);
        if (below == nullptr) break;
        if (OnPath(path, below)) {
            ReportCycle("deep-reference walk", below);
            break;
        }
        path.push_back(below);
        AgentInfo* lower = below->FindAgentInfo(record->mAgentNameSymbol);
        if (lower == nullptr) break;
        // The mark of a record's scene set, so that clearing the deep references finds this parent even
        // when the lower scene never made an agent from the record.
        lower->mAgentSceneProps.mPropertyFlags.mFlags |= static_cast<int32_t>(kScenePropsFlag);
        record->mAgentSceneProps.AddParent(lower->mAgentSceneProps.GetHandle(), false, true, false, false);
        record = lower;
    }
}

void Scene::ClearDeepReferencedAgents(AgentInfo* info) {
    ScenePath path;
    ClearChain(info, path);
}

void Scene::ClearReferencedAgents() {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = AgentList::Next(info))
        if (ResolveScene(info->mhDeepReferenceScene) != nullptr) ClearDeepReferencedAgents(info);
}

void Scene::LockReferencedScenes() {
    ScenePath path;
    LockTree(this, 1, path);
}

void Scene::UnlockReferencedScenes() {
    ScenePath path;
    LockTree(this, -1, path);
}

void Scene::CreateReferencedSceneFirst(const Handle<Scene>& handle) {
    int index = -1;
    for (int i = 0; i < mReferencedScenes.GetSize() && index < 0; ++i)
        if (mReferencedScenes[i].EqualTo(handle)) index = i;
    if (index <= 0) return;
    DCArray<HandleLock<Scene>> rebuilt;
    rebuilt.Push_Back(mReferencedScenes[index]);
    for (int i = 0; i < mReferencedScenes.GetSize(); ++i)
        if (i != index) rebuilt.Push_Back(mReferencedScenes[i]);
    mReferencedScenes = rebuilt;
}

Set<String> Scene::Import(const Handle<Scene>& handle, const String& filter) {
    Set<String> imported;
    Scene* source = ResolveScene(handle);
    if (source == nullptr || source == this) return imported;
    Handle<PropertySet> sceneModule;
    sceneModule = ResourceAddress(Symbol("module_scene.prop"));
    for (AgentInfo* from = source->mAgentList.GetHead(); from != nullptr; from = AgentList::Next(from)) {
        if (!filter.empty() && !from->mAgentName.HasSubstring(filter)) continue;
        if (FindAgentInfo(from->mAgentNameSymbol) != nullptr) continue;
        if (from->mAgentSceneProps.IsMyParent(sceneModule, true)) continue;
        auto* info = new AgentInfo();
        info->mAgentName = from->mAgentName;
        info->mAgentNameSymbol = from->mAgentNameSymbol;
        info->mAgentSceneProps.ImportKeysValuesAndParents(from->mAgentSceneProps, false, true, Handle<PropertySet>(),
                                                          true);
        info->mhAgentRuntimeProps = from->mhAgentRuntimeProps;
        info->mhDeepReferenceScene = from->mhDeepReferenceScene;
        mAgentList.PushBack(info);
        CreateAgentFromAgentInfo(info);
        mAgentInfoSet.Insert(*info);
        imported.insert(info->mAgentName);
    }
    return imported;
}
