// Agent records: making them, creating agents from them with their chain of property sets, queuing
// deletions and changing the creation order.

#include <cstring>
#include <utility>

#include "foundation/math/Node.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/Agent.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"

namespace {

PropertySet* SceneAgentsSetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

// The parent options the scene passes everywhere.
void AddParentTo(PropertySet& set, const Handle<PropertySet>& parent) { set.AddParent(parent, false, true, false, false); }
void AddParentTo(PropertySet& set, Handle<PropertySet>&& parent) {
    set.AddParent(std::move(parent), false, true, false, false);
}

constexpr char kSceneAgentsRuntimeSuffix[] = "Runtime Properties";

// The symbol of RecordSetName's text: opening a scene names a set for every record. The text is put
// together on the stack and hashed in one pass (each piece hashed alone costs a call and a short tail);
// names too long for the buffer are hashed piece by piece, which gives the same symbol.
Symbol RecordSetSymbol(const Scene::AgentInfo* info, const String& sceneName, const char* suffix) {
    const char* agent = info->mAgentName.c_str();
    const char* scene = sceneName.c_str();
    const size_t agentLength = std::strlen(agent);
    const size_t sceneLength = std::strlen(scene);
    const size_t suffixLength = std::strlen(suffix);
    char buffer[256];
    if (agentLength + sceneLength + suffixLength + 5 <= sizeof buffer) {
        char* at = buffer;
        *at++ = '"';
        std::memcpy(at, agent, agentLength);
        at += agentLength;
        *at++ = ':';
        std::memcpy(at, scene, sceneLength);
        at += sceneLength;
        *at++ = '"';
        *at++ = ' ';
        std::memcpy(at, suffix, suffixLength + 1);
        return Symbol(static_cast<const char*>(buffer));
    }
    Symbol name("\"");
    name.Concat(agent).Concat(":").Concat(scene).Concat("\" ").Concat(suffix);
    return name;
}

String RecordSetName(const Scene::AgentInfo* info, const String& sceneName, const char* suffix) {
    String text;
    // One allocation for the whole name: every agent made builds one.
    text.reserve(info->mAgentName.size() + sceneName.size() + static_cast<String::size_type>(std::strlen(suffix)) + 4);
    text += "\"";
    text += info->mAgentName;
    text += ":";
    text += sceneName;
    text += "\" ";
    text += suffix;
    return text;
}

// Older scene files keep the start placement and the attachment in five keys: they become one location
// record in the record's own scene set, unless that set has a record already.
void ConvertOlderLocationKeys(PropertySet& sceneProps) {
    const Symbol older[] = {Scene::kSceneStartPosKey, Scene::kSceneStartRotKey, Scene::kSceneAttachedKey,
                            Scene::kSceneAttachedAgentKey, Scene::kSceneAttachedNodeKey};
    // A set holding the newer key keeps the older ones as they are: asked first, it spares the five
    // searches through the ancestry for the usual record.
    if (sceneProps.ExistKey(Scene::kSceneLocationInfo, false)) return;
    bool any = false;
    for (const Symbol& key : older) any = any || sceneProps.ExistKey(key, true);
    if (!any) return;
    LocationInfo info;
    sceneProps.GetKeyValue<Vector3>(Scene::kSceneStartPosKey, info.mInitialLocalTransform.mTrans);
    sceneProps.GetKeyValue<Quaternion>(Scene::kSceneStartRotKey, info.mInitialLocalTransform.mRot);
    bool attached = false;
    if (sceneProps.GetKeyValue<bool>(Scene::kSceneAttachedKey, attached) && attached) {
        sceneProps.GetKeyValue<String>(Scene::kSceneAttachedAgentKey, info.mAttachmentAgent);
        sceneProps.GetKeyValue<Symbol>(Scene::kSceneAttachedNodeKey, info.mAttachmentNode);
    }
    for (const Symbol& key : older) sceneProps.RemoveKey(key);
    sceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
}

}  // namespace

Scene::AgentInfo* Scene::AddAgent(const String& name, const Handle<PropertySet>& classProps, const Vector3& position,
                                  const Quaternion& rotation, bool transient, bool hidden,
                                  const Map<String, String>& idleRemap) {
    if (AgentInfo* info = FindAgentInfo(Symbol(name))) {
        if (transient) {
            LocationInfo location;
            if (info->mAgentSceneProps.GetKeyValue<LocationInfo>(kSceneLocationInfo, location)) {
                location.SetInitialLocalTransform(Transform(rotation, position));
                info->mAgentSceneProps.SetKeyValue<LocationInfo>(kSceneLocationInfo, location);
            }
            info->mAgentSceneProps.SetKeyValue<bool>(kSceneTransientKey, true);
            SetAgentInfoProperties(info, classProps);
        }
        return info;
    }
    auto* info = new AgentInfo();
    info->InitializeSceneKeys();
    info->mAgentName = name;
    info->mAgentNameSymbol = Symbol(name);
    LocationInfo location;
    location.SetInitialLocalTransform(Transform(rotation, position));
    info->mAgentSceneProps.SetKeyValue<LocationInfo>(kSceneLocationInfo, location);
    info->mAgentSceneProps.SetKeyValue<bool>(kSceneTransientKey, transient);
    info->mAgentSceneProps.SetKeyValue<bool>(kSceneStartVisibilityKey, !hidden);
    if (!idleRemap.empty())
        info->mAgentSceneProps.SetKeyValue<Map<String, String>>(EngineKey("WalkAnimator", "kIdleAgentRemap"), idleRemap);
    SetAgentInfoProperties(info, classProps);
    mAgentList.PushBack(info);
    mAgentInfoSet.Insert(*info);
    return info;
}

Scene::AgentInfo* Scene::AddAgent(const String& name, const Handle<PropertySet>& classProps) {
    return AddAgent(name, classProps, Vector3(), Quaternion::kIdentity, false, false, Map<String, String>());
}

Ptr<Agent> Scene::CreateAgent(const String& name, const Handle<PropertySet>& classProps, const Vector3& position,
                              const Quaternion& rotation, bool transient, bool hidden,
                              const Map<String, String>& idleRemap) {
    AgentInfo* info = AddAgent(name, classProps, position, rotation, transient, hidden, idleRemap);
    if (!info->mpAgent) CreateAgentFromAgentInfo(info);
    Agent::SetupNewAgents();
    return info->mpAgent;
}

Ptr<Agent> Scene::CreateAgent(const String& name, const Handle<PropertySet>& classProps) {
    return CreateAgent(name, classProps, Vector3(), Quaternion::kIdentity, false, false, Map<String, String>());
}

void Scene::CreateAgentFromAgentInfo(AgentInfo* info) {
    // Every record's symbol is its name's (set with the name, and again when the record is read).
    Ptr<Agent> agent = Agent::AllocateAgent(info->mAgentName, info->mAgentNameSymbol, this);
    info->mpAgent = agent;
    if (!agent) return;
    PropertySet& sceneProps = info->mAgentSceneProps;
    sceneProps.mPropertyFlags.mFlags |= static_cast<int32_t>(kScenePropsFlag);

    // The chain agent set -> transient set -> runtime set -> scene set is linked from the top down: each set
    // gets its parent before it has a child, so that no link has children to tell.
    if (SceneAgentsSetOf(info->mhAgentRuntimeProps) == nullptr)
        info->mhAgentRuntimeProps =
            EngineProperties::GetRuntimeProperties(RecordSetSymbol(info, mName, kSceneAgentsRuntimeSuffix));
    PropertySet* runtime = SceneAgentsSetOf(info->mhAgentRuntimeProps);
    if (runtime != nullptr) {
        runtime->ClearParents();
        AddParentTo(*runtime, sceneProps.GetHandle());
        AddParentTo(agent->mAgentTransientProps, info->mhAgentRuntimeProps);
    }
    Handle<PropertySet> agentProps = Agent::RetrieveAgentProperties(info->mAgentName);
    if (PropertySet* set = SceneAgentsSetOf(agentProps)) AddParentTo(*set, agent->mAgentTransientProps.GetHandle());
    // An agent that referenced scenes also hold reads their records' scene sets after its own.
    if (ResolveScene(info->mhDeepReferenceScene) != nullptr) {
        BuildDeepReferenceAgentParents(info);
        agent->mbReferenced = true;
    }

    ConvertOlderLocationKeys(sceneProps);

    bool transient = false;
    sceneProps.GetKeyValue<bool>(kSceneTransientKey, transient);
    if (runtime != nullptr && ((mFlags.mFlags & kExcludeFromSaveGames) != 0 || transient))
        runtime->mPropertyFlags.mFlags |= static_cast<int32_t>(kNotInSavesFlag);

    agent->SetAgentProps(std::move(agentProps), info->mhAgentRuntimeProps);

    PropertySet* from = runtime != nullptr ? runtime : &sceneProps;
    const LocationInfo* location = from->FindKeyValue<LocationInfo>(kSceneLocationInfo);
    if (location != nullptr && agent->mpNode) {
        agent->mpNode->mLocalXform = location->mInitialLocalTransform;
        agent->mpNode->Invalidate();
    }
}

void Scene::SetAgentInfoProperties(AgentInfo* info, const Handle<PropertySet>& classProps) {
    info->mAgentSceneProps.ClearParents();
    PropertySet* classSet = SceneAgentsSetOf(classProps);
    if (classSet == nullptr) {
        // A class set that does not resolve gives the record no class parent.
        if (!classProps.IsEmpty())
            Console_Printf("agent \"%s\": its class property set does not load; no class properties\n",
                           info->mAgentName.c_str());
        return;
    }
    if ((classSet->mPropertyFlags.mFlags & kUseParentsAsClassFlag) == 0) {
        AddParentTo(info->mAgentSceneProps, classProps);
        return;
    }
    Set<Handle<PropertySet>> parents;
    classSet->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) AddParentTo(info->mAgentSceneProps, parent);
}

String Scene::GetScenePropertiesName(const AgentInfo* info) const {
    return RecordSetName(info, mName, "Scene Properties");
}

String Scene::GetRuntimePropertiesName(const AgentInfo* info) const {
    return RecordSetName(info, mName, kSceneAgentsRuntimeSuffix);
}

void Scene::RequestDeleteAgent(const Ptr<Agent>& agent) {
    if (mbShuttingDown || !agent) return;
    // By the agent itself: two agents may share a name.
    for (const Ptr<Agent>& queued : mAgentsToDelete)
        if (queued == agent) return;
    if (mAgentsToDelete.size() == mAgentsToDelete.capacity())
        mAgentsToDelete.reserve(mAgentsToDelete.capacity() + std::max<size_t>(mAgentsToDelete.capacity(), 10));
    mAgentsToDelete.push_back(agent);
}

void Scene::ClearAgents() {
    AgentInfo* own = FindAgentInfo(Symbol(mName));
    if (own == nullptr) return;
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr;) {
        AgentInfo* next = LinkedList<AgentInfo, 0>::Next(info);
        // A record whose agent lives stays with it: freeing the record would leave the agent without one.
        if (info != own && !info->mpAgent) {
            mAgentList.Remove(info);
            delete info;
        }
        info = next;
    }
}

Scene::AgentInfo* Scene::MoveRecord(const Ptr<Agent>& agent, int where) {
    if (!agent) return nullptr;
    AgentInfo* info = FindAgentInfo(Symbol(agent->mName));
    if (info == nullptr) return nullptr;
    using List = LinkedList<AgentInfo, 0>;
    switch (where) {
        case 0:  // first
            mAgentList.Remove(info);
            mAgentList.PushFront(info);
            break;
        case 1:  // last
            mAgentList.Remove(info);
            mAgentList.PushBack(info);
            break;
        case 2:  // one place toward the front
            if (AgentInfo* prev = List::Prev(info)) {
                mAgentList.Remove(info);
                mAgentList.InsertBefore(prev, info);
            }
            break;
        default:  // one place toward the end
            if (AgentInfo* next = List::Next(info)) {
                mAgentList.Remove(info);
                mAgentList.InsertBefore(List::Next(next), info);
            }
            break;
    }
    return info;
}

Scene::AgentInfo* Scene::CreateFirst(const Ptr<Agent>& agent) { return MoveRecord(agent, 0); }
Scene::AgentInfo* Scene::CreateLast(const Ptr<Agent>& agent) { return MoveRecord(agent, 1); }
Scene::AgentInfo* Scene::CreateOrderMoveBack(const Ptr<Agent>& agent) { return MoveRecord(agent, 2); }
Scene::AgentInfo* Scene::CreateOrderMoveForward(const Ptr<Agent>& agent) { return MoveRecord(agent, 3); }
