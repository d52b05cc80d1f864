#include "scene/Agent.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/math/Node.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/StaticOrder.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "scene/AgentIndex.h"
#include "scene/AgentModules.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"
#include "scene/SkeletonAgent.h"
#include "scene/Trigger.h"
#include "skeleton/SkeletonInstance.h"

VH_DEFINE_ENGINE_TEXTS(Agent)

static_assert(sizeof(Agent) == MemoryPools::kAgentBlockSize, "the Agent pool holds one agent per block");

GPool* const Agent::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eAgent);
VH_STATIC_GROUP(11) LinkedList<Agent, 0> Agent::msAgentList;
VH_STATIC_GROUP(11) LinkedList<Agent, 1> Agent::msNewAgentList;
VH_STATIC_GROUP(11) Agent::AgentMap Agent::msAgentMap;
VH_STATIC_GROUP(11) CallbacksBase Agent::msOnAnyDestroyedCallbacks;

void PtrModifyRefCount(Agent*, int) {}

namespace {

const MetaClassDescription* PropType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }
const MetaClassDescription* AgentType() { return MetaClassDescription_Typed<Agent>::GetMetaClassDescription(); }

PropertySet* SetOf(const HandleBase& handle) {
    return handle.IsEmpty() || handle.IsNotFound() ? nullptr : PropertySet::ResolveParent(handle);
}

void Lock(const HandleBase& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->ModifyLockCount(1);
}
void Unlock(const HandleBase& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->ModifyLockCount(-1);
}

constexpr char kAgentPropsSuffix[] = "\" Agent Properties";

String AgentPropsName(const String& name) {
    String text;
    text.reserve(static_cast<String::size_type>(2 * name.size() + sizeof(kAgentPropsSuffix) + 2));
    text += "\"";
    text += name;
    text += ":";
    text += name;
    text += kAgentPropsSuffix;
    return text;
}

// The symbol of AgentPropsName's text: every agent made looks its set up by it. The text is put together
// on the stack and hashed in one pass (each piece hashed alone costs a call and a short tail); a name too
// long for the buffer is hashed piece by piece, which gives the same symbol.
Symbol AgentPropsSymbol(const String& name) {
    const char* text = name.c_str();
    const size_t length = std::strlen(text);
    char buffer[192];
    if (2 * length + sizeof(kAgentPropsSuffix) + 2 <= sizeof buffer) {
        char* at = buffer;
        *at++ = '"';
        std::memcpy(at, text, length);
        at += length;
        *at++ = ':';
        std::memcpy(at, text, length);
        at += length;
        std::memcpy(at, kAgentPropsSuffix, sizeof(kAgentPropsSuffix));
        return Symbol(buffer);
    }
    Symbol symbol("\"");
    symbol.Concat(text).Concat(":").Concat(text).Concat(kAgentPropsSuffix);
    return symbol;
}

// A new, empty agent property set (bit 0x80: made here); null without memory. It makes no use of the
// handle object cache, so the cache may call it under its lock.
void* NewAgentSet(void*) {
    auto* set = static_cast<PropertySet*>(PropType()->New());
    if (set != nullptr) set->mPropertyFlags.mFlags |= 0x80;
    return set;
}

// True while a live agent holds the set: its key-creation redirect is set from SetAgentProps until the
// set is released.
bool HeldByLiveAgent(PropertySet* set) { return set != nullptr && !set->mhKeyCreationRedirect.IsEmpty(); }

// The cleared agent property set at the cache address `name`; an empty handle when `name` names a set
// that a live agent holds (`held` true) or when there is no cache.
Handle<PropertySet> RetrieveAt(const Symbol& name, bool& held) {
    held = false;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return Handle<PropertySet>();
    const ResourceAddress address(name, ResourceAddress::kCache);
    // The cache manager's lookup is this cache's. A name without a record (every agent of a scene opened
    // afresh) gets its new set in the same lookup.
    bool installed = false;
    HandleBase found = cache->FindOrInstallMadeObject(address, PropType(), &NewAgentSet, nullptr, installed);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (installed && info == nullptr) return Handle<PropertySet>();
    PropertySet* set = info != nullptr ? static_cast<PropertySet*>(info->mpObject.load()) : nullptr;
    if (!installed && set != nullptr && HeldByLiveAgent(set)) {
        held = true;
        return Handle<PropertySet>();
    }
    // A set made here is empty already; a kept one is cleared.
    const bool made = installed || set == nullptr;
    if (made && !installed) {
        // A record without its set: the new set goes into it (and the record stays in the cache again).
        info->SetFlag(HandleObjectInfo::eFlushWhenOnlyCached, false);
        set = static_cast<PropertySet*>(NewAgentSet(nullptr));
        if (set == nullptr) return Handle<PropertySet>();
        if (!cache->InstallMadeObjectHeld(found, address, set, PropType())) return Handle<PropertySet>();
        info = found.GetHandleObjectInfo();
    }
    Handle<PropertySet> handle;
    handle = std::move(found);
    handle.GetHandleObjectPointer();  // marks it used in this frame
    set->mPropertyFlags.mFlags |= static_cast<int32_t>(Agent::kAgentPropsFlags);
    if (!made) set->Clear();
    info->LockAsNotUnloadable(true);
    return handle;
}

}  // namespace

// --- Name index ---

namespace {

// Open addressing with linear probing; a null agent marks a free slot. Erasing shifts the following entries
// of the same probe run back, so no tombstones build up.
struct IndexTable {
    struct Entry {
        uint64_t mKey = 0;
        Agent* mpAgent = nullptr;
    };
    std::vector<Entry> mSlots;
    size_t mCount = 0;

    size_t Mask() const { return mSlots.size() - 1; }
    size_t Home(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & Mask();
    }
    void Grow() {
        std::vector<Entry> old;
        old.swap(mSlots);
        mSlots.assign(old.empty() ? 1024 : old.size() * 2, Entry());
        for (const Entry& e : old)
            if (e.mpAgent != nullptr) Place(e);
    }
    void Place(const Entry& entry) {
        size_t i = Home(entry.mKey);
        while (mSlots[i].mpAgent != nullptr) i = (i + 1) & Mask();
        mSlots[i] = entry;
    }
};

IndexTable& Index() {
    static IndexTable table;
    return table;
}

}  // namespace

void AgentIndex::Insert(Agent* agent) {
    IndexTable& t = Index();
    if ((t.mCount + 1) * 2 > t.mSlots.size()) t.Grow();
    t.Place({agent->mNameSymbol.mCrc64, agent});
    ++t.mCount;
}

void AgentIndex::Erase(Agent* agent) {
    IndexTable& t = Index();
    if (t.mSlots.empty()) return;
    size_t i = t.Home(agent->mNameSymbol.mCrc64);
    while (t.mSlots[i].mpAgent != agent) {
        if (t.mSlots[i].mpAgent == nullptr) return;  // not indexed
        i = (i + 1) & t.Mask();
    }
    for (size_t j = (i + 1) & t.Mask(); t.mSlots[j].mpAgent != nullptr; j = (j + 1) & t.Mask()) {
        const size_t home = t.Home(t.mSlots[j].mKey);
        // The entry at j may fill the hole at i unless its home lies in the run after i up to j.
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        t.mSlots[i] = t.mSlots[j];
        i = j;
    }
    t.mSlots[i] = IndexTable::Entry();
    --t.mCount;
}

Agent* AgentIndex::Find(uint64_t key) {
    const IndexTable& t = Index();
    if (t.mSlots.empty()) return nullptr;
    for (size_t i = t.Home(key);; i = (i + 1) & t.Mask()) {
        const IndexTable::Entry& e = t.mSlots[i];
        if (e.mpAgent == nullptr) return nullptr;
        if (e.mKey == key) return e.mpAgent;
    }
}

// --- Construction ---

Agent::Agent() {
    msAgentList.PushBack(this);
    msNewAgentList.PushBack(this);
    // The transient set gets its record now, used as a dereference uses it; no handle is kept.
    if (HandleObjectInfo* own = mAgentTransientProps.MakeHandleObjectInfo()) {
        const int32_t frame = HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed);
        if (own->mLastUsedFrame.load(std::memory_order_relaxed) != frame)
            own->mLastUsedFrame.store(frame, std::memory_order_relaxed);
        if (own->mpObject.load(std::memory_order_acquire) == nullptr) HandleBase(own).GetHandleObjectPointer();
    }
    mAgentTransientProps.mPropertyFlags.mFlags |= static_cast<int32_t>(kTransientPropsFlag);
}

Agent::Agent(const String& name) : Agent() {
    mName = name;
    mNameSymbol = Symbol(name);
}

Agent::~Agent() {
    if (mpNode) mpNode->FreeOwnedObjects();
    msAgentList.RemoveIfLinked(this);
    msNewAgentList.RemoveIfLinked(this);
    Unlock(mhRuntimeProps);
    Unlock(mhAgentProps);
    // The agent set (cached beyond the agent) must not keep the transient set as a parent.
    if (PropertySet* agentSet = SetOf(mhAgentProps)) agentSet->ClearParents();
    mAgentTransientProps.ClearParents();
    mAgentTransientProps.ClearChildren();
    if (mpNode) mpNode->SetAgent(nullptr);
    if (IntrusiveSetHook::IsLinked()) {
        AgentIndex::Erase(this);
        IntrusiveSetHook::Unlink();
    }
}

void* Agent::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "Agent");
}

void Agent::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

// --- Life cycle ---

Ptr<Agent> Agent::AllocateAgent(const String& name, Scene* scene) { return AllocateAgent(name, Symbol(name), scene); }

Ptr<Agent> Agent::AllocateAgent(const String& name, const Symbol& nameSymbol, Scene* scene) {
    Agent* agent = new Agent();
    if (agent == nullptr) return Ptr<Agent>();
    agent->mName = name;
    agent->mNameSymbol = nameSymbol;
    agent->mpScene = scene;
    agent->mpNode = Node::Allocate();
    if (agent->mpNode) {
        agent->mpNode->SetAgent(agent);
        agent->mpNode->mName = agent->mNameSymbol;
    }
    // Unique: a taken name leaves the agent out of the map.
    if (msAgentMap.Insert(*agent).second) AgentIndex::Insert(agent);
    return Ptr<Agent>(agent);
}

Handle<PropertySet> Agent::RetrieveAgentProperties(const String& name) {
    bool held = false;
    Handle<PropertySet> handle = RetrieveAt(AgentPropsSymbol(name), held);
    if (!held) return handle;
    // Two live agents of one name never share a set: the later one gets a set of its own at a distinct
    // cache address.
    Console_Printf("agent \"%s\": another live agent of this name holds its property set; using a separate one\n",
                   name.c_str());
    // A symbol hashes its text up to a zero byte: the numbered name is made of what the hash sees, so that
    // each number names another address. Each live agent holds one set at most, so a free address comes
    // within their count.
    const String text(AgentPropsName(name).c_str());
    const int tries = msAgentList.GetCount() + msNewAgentList.GetCount() + 2;
    for (int n = 2; n <= tries; ++n) {
        String other(text);
        other += " #";
        other += String(std::to_string(n).c_str());
        handle = RetrieveAt(Symbol(other), held);
        if (!held) return handle;
    }
    return Handle<PropertySet>();
}

void Agent::SetAgentProps(Handle<PropertySet> agentProps, const Handle<PropertySet>& runtimeProps) {
    Unlock(mhAgentProps);
    mhAgentProps = std::move(agentProps);
    Lock(mhAgentProps);
    Unlock(mhRuntimeProps);
    mhRuntimeProps = runtimeProps;
    Lock(mhRuntimeProps);
    if (PropertySet* set = SetOf(mhAgentProps)) {
        Unlock(set->mhKeyCreationRedirect);
        set->mhKeyCreationRedirect = runtimeProps;
        Lock(set->mhKeyCreationRedirect);
    }
}

void Agent::InitializeRuntimeProperties() {
    PropertySet* runtime = SetOf(mhRuntimeProps);
    if (runtime == nullptr || runtime->ExistKey(kRuntimeVisibilityKeySymbol, true)) return;
    bool visible = true;
    runtime->GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, visible);
    runtime->SetKeyValue<bool>(kRuntimeVisibilityKeySymbol, visible);
}

void Agent::SetupAgent() {
    InitializeRuntimeProperties();
    if (PropertySet* props = SetOf(mhAgentProps)) {
        // Set up again (RebuildAgent): the callback of the first set-up is replaced, not doubled.
        props->RemoveAllCallbacks(this, kRuntimeVisibilityKeySymbol);
        props->AddCallbackBase(kRuntimeVisibilityKeySymbol,
                               new MethodOptimizedImpl<Agent, void(bool)>(this, &Agent::SetVisibile));
        props->CallAllCallbacks(this);
    }
    Ptr<Agent> self(this);
    SetupAgentModules(self);
    if (mpScene && spHasScriptState != nullptr && spHasScriptState() && spRunCreateFunctions != nullptr)
        spRunCreateFunctions(this);
}

void Agent::RegisterLocationCallback() {
    PropertySet* props = SetOf(mhAgentProps);
    if (props == nullptr) return;
    props->RemoveAllCallbacks(this, Scene::kSceneLocationInfo);
    props->AddCallbackBase(Scene::kSceneLocationInfo, new MethodOptimizedImpl<Agent, void(LocationInfo&)>(
                                                          this, &Agent::SceneLocationInfoChanged));
}

void Agent::SetupNewAgents() {
    static bool sRunning = false;
    if (sRunning || msNewAgentList.IsEmpty()) return;
    sRunning = true;

    // Hooks may create or free agents while the list is walked: the walk goes over weak references taken
    // at its start, skipping agents that died or already left the list; agents made meanwhile wait.
    std::vector<WeakPtr<Agent>> waiting;
    waiting.reserve(static_cast<size_t>(msNewAgentList.GetCount()));
    for (Agent* a = msNewAgentList.GetHead(); a != nullptr; a = LinkedList<Agent, 1>::Next(a)) waiting.emplace_back(a);

    for (const WeakPtr<Agent>& weak : waiting)
        if (Agent* a = weak.get(); a != nullptr && msNewAgentList.Contains(a)) a->InitializeRuntimeProperties();

    // The agents set up, as places in `waiting`: a copy of a weak reference costs two atomic count changes.
    std::vector<uint32_t> setUp;
    setUp.reserve(waiting.size());
    for (uint32_t index = 0; index < waiting.size(); ++index) {
        const WeakPtr<Agent>& weak = waiting[index];
        Agent* a = weak.get();
        if (a == nullptr || !msNewAgentList.Contains(a)) continue;
        Scene* scene = a->mpScene.get();
        if (scene != nullptr && scene->mbActive) {
            a->SetupAgent();
            a = weak.get();  // the agent's own set-up may have freed it
            if (a == nullptr) continue;
            msNewAgentList.RemoveIfLinked(a);
            setUp.push_back(index);  // the same slot, without looking it up again
        }
        if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(0);
        if ((a = weak.get()) != nullptr) a->RegisterLocationCallback();
    }

    for (const uint32_t index : setUp) {
        Agent* a = waiting[index].get();
        if (a == nullptr) continue;
        PropertySet* runtime = SetOf(a->mhRuntimeProps);
        const LocationInfo* info =
            runtime != nullptr ? runtime->FindKeyValue<LocationInfo>(Scene::kSceneLocationInfo) : nullptr;
        if (info == nullptr) continue;
        Node* parent = info->GetAttachNode();
        if (parent != nullptr && a->mpNode) NodeAttachmentManager::AttachNode(a->mpNode.get(), parent, false);
    }
    setUp.clear();

    if (spRestoreAgents != nullptr) spRestoreAgents();
    PropertySet::UpdatePropertyChanges();
    sRunning = false;
}

void Agent::RebuildAgent(const Ptr<Agent>& agent) {
    if (!agent) return;
    if (agent->mpNode) agent->mpNode->FreeOwnedObjects();
    agent->SetupAgent();
}

void Agent::FreeAgent(Ptr<Agent>& agentPtr) {
    Agent* agent = agentPtr.get();
    if (agent == nullptr) return;
    agent->DetatchNode(false);

    msOnAnyDestroyedCallbacks.Call(agent, AgentType());
    agent->mDestroyCallbacks.Call(agent, AgentType());
    Trigger::ClearAgent(agentPtr);

    if (agent->mpNode) agent->mpNode->FreeOwnedObjects();
    if (agent->mScriptLockCount >= 1 && spDestroyScriptObject != nullptr) spDestroyScriptObject(agent);

    // The agent lets go of its set here; the handle moves (no count changes hands twice). Releasing a set
    // that resolves clears it, and with its keys every key callback on it, the agent's among them: nothing
    // runs in between that could call them, so they are not removed one by one first.
    Unlock(agent->mhAgentProps);
    Handle<PropertySet> props = std::move(agent->mhAgentProps);
    ReleaseAgentProperties(props);

    // Freed by a caller other than its scene, the agent could still be named by the scene's record.
    if (Scene* scene = agent->mpScene.get()) scene->ForgetAgent(agent);

    delete agent;
    agentPtr = nullptr;
}

void Agent::ReleaseAgentProperties(Handle<PropertySet>& handle) {
    PropertySet* set = SetOf(handle);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (set == nullptr || info == nullptr) return;
    Unlock(set->mhKeyCreationRedirect);
    set->mhKeyCreationRedirect.Clear();
    set->Clear();
    info->LockAsNotUnloadable(false);
    const bool unloadable = !info->HasFlags(HandleObjectInfo::eNotUnloadable | HandleObjectInfo::eFlushWhenOnlyCached |
                                            HandleObjectInfo::eLoading);
    if (unloadable && info->mpObject.load() != nullptr && info->mLockCount.load() == 0 &&
        info->mLockFrame != HandleObjectInfo::smCurrentLockFrame.load()) {
        HandleBase keep(std::move(handle));
        if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) {
            cache->UnloadCachedObject(keep);
            if (cache->IsFlushable(keep)) {
                cache->FlushCachedObject(keep);
            } else if (info->mpObject.load() == nullptr) {
                // Another holder (a script's table of the set) lets go later: the record leaves the cache
                // then, so agents made and dropped under ever new names leave no record behind.
                info->SetFlag(HandleObjectInfo::eFlushWhenOnlyCached, true);
            }
        } else {
            info->Unload();
        }
    }
}

Ptr<Agent> Agent::FindAgent(const Symbol& name) { return Ptr<Agent>(AgentIndex::Find(name.mCrc64)); }

// --- Related property sets ---

Handle<PropertySet> Agent::GetSceneProperties() const {
    PropertySet* runtime = SetOf(mhRuntimeProps);
    if (runtime == nullptr) return Handle<PropertySet>();
    Set<Handle<PropertySet>> parents;
    runtime->GetParents(parents, false);
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

Set<Handle<PropertySet>> Agent::GetClassProperties() const {
    Set<Handle<PropertySet>> result;
    PropertySet* scene = SetOf(GetSceneProperties());
    if (scene == nullptr) return result;
    Set<Handle<PropertySet>> parents;
    scene->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) {
        PropertySet* set = SetOf(parent);
        if (set != nullptr && (set->mPropertyFlags.mFlags & (0x10000 | 0x8000000)) == 0) result.insert(parent);
    }
    return result;
}

Handle<PropertySet> Agent::FindTopmostSceneProperties() const {
    Handle<PropertySet> result;
    std::vector<Handle<PropertySet>> queue{mhRuntimeProps};
    std::vector<PropertySet*> seen;
    for (size_t i = 0; i < queue.size(); ++i) {
        PropertySet* set = SetOf(queue[i]);
        if (set == nullptr) continue;
        bool met = false;
        for (PropertySet* s : seen) met = met || s == set;
        if (met) continue;
        seen.push_back(set);
        if (set->mPropertyFlags.mFlags & Scene::kScenePropsFlag) result = queue[i];
        for (const PropertySet::ParentInfo& parent : set->GetParentList()) queue.push_back(parent.mhParent);
    }
    return result;
}

// --- Transforms ---

Transform Agent::GetWorldTransform() const { return mpNode ? mpNode->GetWorldTransform() : Transform(); }

Transform Agent::GetRootWorldTransform() const {
    // With a skeleton "root" bone: where the root's parent would have to be for the root to stay in place.
    if (SkeletonInstance* skeleton = SkeletonAgent::Find(this)) {
        if (SklNodeData* root = skeleton->GetNode(Symbol("root"))) {
            const Transform world = root->mNode.GetWorldTransform();
            const Transform& local = root->mNode.mLocalXform;
            const Quaternion back = local.mRot.Conjugate();
            return world * Transform(back, (local.mTrans * -1.0f) * back);
        }
    }
    return GetWorldTransform();
}

// --- Reflection ---

MetaOpResult Agent::MetaOperation_ScriptLock(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    ++static_cast<Agent*>(obj)->mScriptLockCount;
    return eMetaOpResultSuccess;
}

MetaOpResult Agent::MetaOperation_ScriptUnlock(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                               void*) {
    --static_cast<Agent*>(obj)->mScriptLockCount;
    return eMetaOpResultSuccess;
}

MetaOpResult Agent::MetaOperation_GetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                void* userData) {
    String* out = static_cast<String*>(userData);
    if (out != nullptr) {
        *out = "Agent: ";
        *out += static_cast<Agent*>(obj)->mName;
    }
    return eMetaOpResultSuccess;
}

void Agent::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Agent>(
        d, {}, META_MEMBER(Agent, mName, 0), META_MEMBER(Agent, mNameSymbol, 0),
        MetaMemberSpec{"mpNode", META_MEMBER_OFFSET(Agent, mpNode), 0, &PtrBase_GetMetaClassDescription},
        MetaMemberSpec{"mpScene", META_MEMBER_OFFSET(Agent, mpScene), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(Agent, mhAgentProps, 0), META_MEMBER(Agent, mAgentTransientProps, 0),
        META_MEMBER(Agent, mhRuntimeProps, 0), META_MEMBER(Agent, mbHidden, 0), META_MEMBER(Agent, mbReferenced, 0),
        META_MEMBER(Agent, mScriptLockCount, 0), MetaOp{eMetaOpScriptLock, &Agent::MetaOperation_ScriptLock},
        MetaOp{eMetaOpScriptUnlock, &Agent::MetaOperation_ScriptUnlock},
        MetaOp{eMetaOpGetObjectName, &Agent::MetaOperation_GetObjectName});
}
