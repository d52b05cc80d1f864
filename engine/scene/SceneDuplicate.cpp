// Work on agents that exist: duplicating them as transient agents, renaming them with their records,
// rebuilding them and putting them back to the state their records describe.

#include <cstdio>
#include <vector>

#include "foundation/math/Node.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

PropertySet* DuplicateSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

// The scene a record's deep-reference handle names, loading it when due; null when it names none.
Scene* DeepReferenceSceneOf(const HandleBase& handle) {
    if (handle.IsEmpty() || handle.IsNotFound() ||
        handle.GetHandleMetaClassDescription() != MetaClassDescription_Typed<Scene>::GetDescriptionAddress())
        return nullptr;
    return static_cast<Scene*>(handle.GetHandleObjectPointer());
}

}  // namespace

Ptr<Agent> Scene::DuplicateAgent(const Ptr<Agent>& source, const String& name, const String& prefix, bool children,
                                 bool copySceneProps, bool keepClassProps, bool referencedClassProps,
                                 const Ptr<Node>& attachTo, lua_State* L, int function) {
    if (!mbActive || !source) return Ptr<Agent>();
    // The duplicate's record names the agent owning the node; a node of no agent leaves nothing to name.
    if (attachTo && attachTo->mpAgent == nullptr) return Ptr<Agent>();

    // The given name; else the naming function's; else (no function, or one that failed or gave no text)
    // the prefix and the source's name, made unique.
    String newName;
    bool named = !name.empty();
    if (named) {
        newName = name;
    } else if (L != nullptr && function != 0 && spCallNameFunction != nullptr) {
        named = spCallNameFunction(L, function, source->mName, newName) && !newName.empty();
        if (!named) newName = String();
    }
    if (!named) {
        String base = prefix;
        base += "_";
        base += source->mName;
        newName = base;
        std::vector<char> text(base.size() + 16);
        for (int counter = 1; Agent::FindAgent(Symbol(newName)); ++counter) {
            std::snprintf(text.data(), text.size(), "%s%d", base.c_str(), counter);
            newName = String(text.data());
        }
    }
    if (newName.empty() || Agent::FindAgent(Symbol(newName))) return Ptr<Agent>();

    Set<Handle<PropertySet>> classes = source->GetClassProperties();
    Handle<PropertySet> referencedSceneProps;
    if (referencedClassProps && source->mbReferenced) {
        for (const Handle<PropertySet>& set : classes) {
            PropertySet* resolved = DuplicateSetOf(set);
            if (resolved != nullptr && (resolved->mPropertyFlags.mFlags & kScenePropsFlag) != 0)
                referencedSceneProps = set;
        }
        if (PropertySet* referenced = DuplicateSetOf(referencedSceneProps)) {
            Set<Handle<PropertySet>> parents;
            referenced->GetParents(parents, false);
            classes.clear();
            for (const Handle<PropertySet>& parent : parents) {
                PropertySet* resolved = DuplicateSetOf(parent);
                if (resolved == nullptr || (resolved->mPropertyFlags.mFlags & 0x10000) == 0) classes.insert(parent);
            }
        }
    }
    if (classes.empty()) return Ptr<Agent>();
    const Handle<PropertySet> classProps = *classes.begin();
    classes.erase(classes.begin());
    if (!keepClassProps) classes.clear();

    Transform start;
    if (Node* node = source->GetNode()) start = attachTo ? node->mLocalXform : node->GetWorldTransform();

    AgentInfo* info = AddAgent(newName, classProps, start.mTrans, start.mRot, true, false, Map<String, String>());
    if (info == nullptr) return Ptr<Agent>();
    for (const Handle<PropertySet>& parent : classes) info->mAgentSceneProps.AddParent(parent, false, true, false, false);

    if (copySceneProps) {
        if (PropertySet* referenced = DuplicateSetOf(referencedSceneProps))
            info->mAgentSceneProps.ImportKeysValuesAndParents(*referenced, false, false, Handle<PropertySet>(), true);
        if (PropertySet* sourceProps = DuplicateSetOf(source->GetSceneProperties()))
            info->mAgentSceneProps.ImportKeysValuesAndParents(*sourceProps, false, false, Handle<PropertySet>(), true);
        info->mAgentSceneProps.SetKeyValue<bool>(kSceneTransientKey, true);
    }

    LocationInfo location;
    info->mAgentSceneProps.GetKeyValue<LocationInfo>(kSceneLocationInfo, location);
    if (attachTo) {
        location.mAttachmentAgent = attachTo->mpAgent->mName;
        location.mAttachmentNode = attachTo->mName;
    } else {
        location.mAttachmentAgent = String();
        location.mAttachmentNode = Symbol(String());
    }
    info->mAgentSceneProps.SetKeyValue<LocationInfo>(kSceneLocationInfo, location);

    CreateAgentFromAgentInfo(info);
    Agent::SetupNewAgents();
    // Set-up runs hooks: the record is looked up again rather than trusted.
    info = FindAgentInfo(Symbol(newName));
    if (info == nullptr || !info->mpAgent) return Ptr<Agent>();
    Ptr<Agent> duplicate = info->mpAgent;

    if (children && source->GetNode() != nullptr && duplicate->mpNode) {
        // The children hang below the source's node, which the duplicates do not touch; a snapshot keeps
        // the walk safe from hooks all the same.
        std::vector<WeakPtr<Agent>> attached;
        for (Node* c = source->GetNode()->mpFirstChild; c != nullptr; c = c->mpNextSibling)
            if (c->mpAgent != nullptr && c->mpAgent != source.get()) attached.emplace_back(c->mpAgent);
        for (const WeakPtr<Agent>& weak : attached) {
            Agent* child = weak.get();
            if (child == nullptr || !duplicate->mpNode) continue;
            DuplicateAgent(Ptr<Agent>(child), String(), prefix, true, copySceneProps, keepClassProps,
                           referencedClassProps, duplicate->mpNode, L, function);
        }
    }
    return duplicate;
}

bool Scene::RenameAgent(const Symbol& name, const String& newName) {
    AgentInfo* info = FindAgentInfo(name);
    if (info == nullptr) return false;
    // A record under the new name would keep this one out of the name index, and a later deletion by
    // name would find the wrong record: the rename is refused instead.
    AgentInfo* holder = FindAgentInfo(Symbol(newName));
    if (holder != nullptr && holder != info) return false;

    mAgentInfoSet.Erase(*info);
    info->mAgentName = newName;
    info->mAgentNameSymbol = Symbol(newName);
    mAgentInfoSet.Insert(*info);

    if (!info->mhAgentRuntimeProps.IsEmpty() && !info->mhAgentRuntimeProps.IsNotFound() &&
        HandleObjectInfoCache::smSingleton != nullptr)
        HandleObjectInfoCache::smSingleton->RenameCachedObject(info->mhAgentRuntimeProps.GetObjectAddress(),
                                                               Symbol(GetRuntimePropertiesName(info)));
    if (info->mpAgent) info->mpAgent->InternalRename(newName);
    return true;
}

bool Scene::Rename(const String& newName) {
    // The scene's own agent is renamed while mName still holds the old name, so its runtime set is cached
    // under the new agent name and the old scene name.
    const Symbol own(mName);
    if (FindAgentInfo(own) != nullptr && !RenameAgent(own, newName)) return false;
    mName = newName;
    return true;
}

void Scene::RebuildAgent(const Ptr<Agent>& agent) {
    if (!agent) return;
    Agent::RebuildAgent(agent);
    RestoreAgentToInitial(agent, static_cast<int>(kInitialAll));
}

void Scene::RestoreAgentToInitial(const Ptr<Agent>& agent, int flags) {
    if (!agent) return;
    AgentInfo* info = FindAgentInfo(Symbol(agent->mName));
    if (info == nullptr) return;
    const uint32_t bits = static_cast<uint32_t>(flags);
    if (bits >= kInitialFromDeepReference) {
        if (Scene* deep = DeepReferenceSceneOf(info->mhDeepReferenceScene)) {
            info = deep->FindAgentInfo(Symbol(agent->mName));
            if (info == nullptr) return;
        }
    }
    if (bits & kInitialLocation) {
        LocationInfo location;
        info->mAgentSceneProps.GetKeyValue<LocationInfo>(kSceneLocationInfo, location);
        if (PropertySet* runtime = DuplicateSetOf(agent->mhRuntimeProps)) {
            runtime->SetKeyValue<LocationInfo>(kSceneLocationInfo, location);
            runtime->ProcessModifications(true);
        }
    }
    if (bits & kInitialVisibility) {
        bool visible = true;
        info->mAgentSceneProps.GetKeyValue<bool>(kSceneStartVisibilityKey, visible);
        if (PropertySet* props = agent->GetAgentProps())
            props->SetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible);
    }
}
