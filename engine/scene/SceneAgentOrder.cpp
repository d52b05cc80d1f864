// The order of a scene's agent records, and the capture of agents' current state as the initial state
// their records describe.

#include "foundation/math/Node.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

using RecordList = LinkedList<Scene::AgentInfo, 0>;

PropertySet* OrderSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

void MoveBefore(LinkedList<Scene::AgentInfo, 0>& list, Scene::AgentInfo* moving, Scene::AgentInfo* before) {
    if (moving == nullptr || before == nullptr || moving == before) return;
    list.Remove(moving);
    list.InsertBefore(before, moving);
}

}  // namespace

void Scene::InsertAgentInfo(const String& name, const String& before) {
    AgentInfo* moving = FindAgentInfo(Symbol(name));
    AgentInfo* target = mAgentList.GetHead();
    while (target != nullptr && !(target->mAgentName == before)) target = RecordList::Next(target);
    MoveBefore(mAgentList, moving, target);
}

void Scene::InsertAgentInfoAt(const String& name, int position) {
    if (position < 1 || position > mAgentList.GetCount()) return;
    AgentInfo* target = mAgentList.GetHead();
    for (int i = 1; i < position; ++i) target = RecordList::Next(target);
    MoveBefore(mAgentList, FindAgentInfo(Symbol(name)), target);
}

void Scene::SetAgentInitial(const Ptr<Agent>& agent, int flags) {
    if (!agent) return;
    AgentInfo* info = FindAgentInfo(Symbol(agent->mName));
    if (info == nullptr) return;
    const uint32_t bits = static_cast<uint32_t>(flags);
    if (bits >= kInitialFromDeepReference) {
        // These values would name another target set; none is defined, so nothing is captured.
        Console_Printf("agent \"%s\": capture flags 0x%x select no target; nothing captured\n", agent->mName.c_str(),
                       bits);
        return;
    }
    PropertySet& sceneProps = info->mAgentSceneProps;
    if (bits & kInitialLocation) {
        sceneProps.PromoteKeyToLocal(kSceneLocationInfo);
        LocationInfo location;
        PropertySet* runtime = OrderSetOf(info->mhAgentRuntimeProps);
        if (runtime != nullptr && runtime->GetKeyValue<LocationInfo>(kSceneLocationInfo, location)) {
            location.SetInitialLocalTransform(agent->mpNode ? agent->mpNode->mLocalXform : Transform());
            sceneProps.SetKeyValue<LocationInfo>(kSceneLocationInfo, location);
        }
    }
    if (bits & kInitialVisibility) {
        sceneProps.PromoteKeyToLocal(kSceneStartVisibilityKey);
        sceneProps.SetKeyValue<bool>(kSceneStartVisibilityKey, !agent->mbHidden);
    }
}

void Scene::SetAllAgentInitial(int flags) {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr;) {
        AgentInfo* next = RecordList::Next(info);
        if (info->mpAgent) {
            SetAgentInitial(info->mpAgent, flags);
        } else {
            mAgentList.Remove(info);
            mAgentInfoSet.Erase(*info);
            delete info;
        }
        info = next;
    }
}

void Scene::RestoreAllAgentsToInitial(int flags) {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr;) {
        AgentInfo* next = RecordList::Next(info);
        if (info->mpAgent) RestoreAgentToInitial(info->mpAgent, flags);
        info = next;
    }
}

Scene::AgentInfo* Scene::FindAgentInfoWithParent(Handle<PropertySet>& parent) const {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = RecordList::Next(info)) {
        // A record whose deep-reference scene is there (or can be loaded) comes from that scene.
        const HandleBase& deep = info->mhDeepReferenceScene;
        if (!deep.IsEmpty() && !deep.IsNotFound() &&
            deep.GetHandleMetaClassDescription() == MetaClassDescription_Typed<Scene>::GetDescriptionAddress() &&
            deep.GetHandleObjectPointer() != nullptr)
            continue;
        if (info->mAgentSceneProps.IsMyParent(parent, true)) return info;
    }
    return nullptr;
}

void Scene::DebugDump() const {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = RecordList::Next(info)) {
        Console_Printf("%s:\n", info->mAgentName.c_str());
        Set<Handle<PropertySet>> parents;
        info->mAgentSceneProps.GetParents(parents, true);
        for (const Handle<PropertySet>& parent : parents)
            Console_Printf("    %s\n", parent.GetObjectAddress()._AsStringImpl().c_str());
    }
}
