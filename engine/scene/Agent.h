#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "containers/IntrusiveSet.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"
#include "scene/LocationInfo.h"

class Agent;
class GPool;
class Node;
class Scene;

// Agents are not reference counted: an agent lives until Agent::FreeAgent, and every Ptr<Agent> observes.
void PtrModifyRefCount(Agent* agent, int delta);

// One object of a scene: a named scene-graph node carrying three property sets (the agent set, the
// transient set and the runtime set, one chain of parents down to the scene set of the agent's record) and
// the module objects attached to its node. Agents stand in three registries: every agent in creation
// order, the agents not yet set up, and the name map. Main thread only.
class Agent : public WeakPointerID,
              public ListNode<Agent, 0>,
              public ListNode<Agent, 1>,
              public IntrusiveSetHook {
public:
    static constexpr char kMetaTypeName[] = "Agent";
    // kRuntimeVisibilityKeySymbol, the agent's visibility in its runtime properties (the key of the text
    // kRuntimeVisibilityKey); kGroupVisibilityKey.
    VH_DECLARE_ENGINE_CONSTANTS(Agent)

    // Property-set flags of the three sets.
    static constexpr uint32_t kAgentPropsFlags = 0x80 | 0x200 | 0x8000 | 0x20000;
    static constexpr uint32_t kTransientPropsFlag = 0x80000;

    struct NameKey {
        static uint64_t Get(const Agent& agent) { return agent.mNameSymbol.mCrc64; }
    };
    using AgentMap = IntrusiveSet<Agent, NameKey>;

    // The agent pool ("Agent"), one agent per block.
    static GPool* const smMyGPool;
    // Every live agent in creation order; the agents not yet set up; the name map (unique names).
    static LinkedList<Agent, 0> msAgentList;
    static LinkedList<Agent, 1> msNewAgentList;
    static AgentMap msAgentMap;
    // Called with every agent that is freed (the agent, as its description).
    static CallbacksBase msOnAnyDestroyedCallbacks;

    // What the agent reaches above its floor. Each is filled by the code that owns it while that code is
    // statically initialised; without a filler the step does nothing.
    // The script runtime (script/ScriptArguments.cpp): whether a script state exists; runs the agent
    // creation functions with the agent's script table; destroys the script object bound to the agent.
    using StateQuery = bool (*)();
    using AgentStep = void (*)(Agent* agent);
    using Step = void (*)();
    static constinit inline StateQuery spHasScriptState = nullptr;
    static constinit inline AgentStep spRunCreateFunctions = nullptr;
    static constinit inline AgentStep spDestroyScriptObject = nullptr;
    // The saved-game manager (core/SaveLoadManager.cpp): restores the agents it holds placements for.
    static constinit inline Step spRestoreAgents = nullptr;
    // The walk animator (walking/WalkAnimator.cpp): tells the agent's walk animator its hidden state.
    using HiddenStep = void (*)(Agent* agent, bool hidden);
    static constinit inline HiddenStep spSetWalkAnimatorHidden = nullptr;

    // A new agent, in the lists, with no name, node or scene (AllocateAgent gives those).
    Agent();
    // A stand-alone agent of that name for code that only needs a named agent (it enters no map).
    explicit Agent(const String& name);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    virtual ~Agent();

    // From the agent pool; null when the pool has no memory.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    const String& GetAgentName() const { return mName; }
    const String& GetName() const { return mName; }
    Node* GetNode() const { return mpNode.get(); }
    Scene* GetScene() const { return mpScene.get(); }
    PropertySet* GetAgentProps() const { return mhAgentProps.GetObject(); }
    PropertySet* GetRuntimeProps() const { return mhRuntimeProps.GetObject(); }

    // --- Life cycle ---
    static Ptr<Agent> AllocateAgent(const String& name, Scene* scene);
    // The same with the name's symbol, which the caller has already (it must be Symbol(name)).
    static Ptr<Agent> AllocateAgent(const String& name, const Symbol& nameSymbol, Scene* scene);
    static Handle<PropertySet> RetrieveAgentProperties(const String& name);
    void SetAgentProps(Handle<PropertySet> agentProps, const Handle<PropertySet>& runtimeProps);
    void InitializeRuntimeProperties();
    void SetupAgent();
    static void SetupNewAgents();
    static void RebuildAgent(const Ptr<Agent>& agent);
    static void FreeAgent(Ptr<Agent>& agent);
    static void ReleaseAgentProperties(Handle<PropertySet>& agentProps);
    static void RemoveUnusedRuntimePropertiesKeys(const Handle<PropertySet>&) {}
    static Ptr<Agent> FindAgent(const Symbol& name);

    // --- Related property sets ---
    Handle<PropertySet> GetSceneProperties() const;
    Set<Handle<PropertySet>> GetClassProperties() const;
    Handle<PropertySet> FindTopmostSceneProperties() const;

    // --- Transforms ---
    Transform GetWorldTransform() const;
    Vector3 GetWorldPosition() const { return GetWorldTransform().mTrans; }
    Quaternion GetWorldQuaternion() const { return GetWorldTransform().mRot; }
    Transform GetRootWorldTransform() const;

    // --- Attachment, hierarchy, visibility, renaming ---
    void SceneLocationInfoChanged(LocationInfo& info);
    void AttachTo(Node* target, bool keepWorld);
    void UnAttach(bool keepWorld) { AttachTo(nullptr, keepWorld); }
    void DetatchNode(bool throughProperties);
    Ptr<Node> GetChildNode(const Symbol& name) const;
    void SetHidden(bool hidden);
    void SetVisibile(bool visible) { SetHidden(!visible); }
    void HideChildren(bool hide, Node* start);
    // Asks the scene to rename: the scene renames itself for its own agent, else the agent's record.
    void SetName(const String& name);
    void InternalRename(const String& name);
    void RenameChildren(Node* firstChild, const String& newName, const Symbol& oldName);

    // Reflection: the members below in order and ScriptLock (18), ScriptUnlock (19), GetObjectName (24).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(ScriptLock);
    META_DECLARE_OPERATION(ScriptUnlock);
    META_DECLARE_OPERATION(GetObjectName);

    CallbacksBase mDestroyCallbacks;
    String mName;
    Symbol mNameSymbol;
    Ptr<Node> mpNode;
    Ptr<Scene> mpScene;
    Handle<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    Handle<PropertySet> mhRuntimeProps;
    bool mbHidden = false;
    bool mbReferenced = false;
    int32_t mScriptLockCount = 0;

private:
    // Whether the agent was given its own visibility callback (SetupAgent).
    void RegisterLocationCallback();
    void ApplyHidden(bool hidden);
};
