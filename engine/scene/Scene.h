#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "containers/DCArray.h"
#include "containers/IntrusiveSet.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/PlaybackStateSignal.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/StdAllocator.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/PreloadTimer.h"
#include "resource/address/ResourceAddress.h"
#include "scene/EnumTonemapType.h"
#include "scene/LinkedList.h"
#include "scene/RenderObjectInterface.h"
#include "scene/SceneRenderRegistry.h"
#include "sound/FileName.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundReverbPreset.h"

class Agent;
class Camera;
class HandleObjectInfo;
class MetaStream;
class Node;
struct BoundingBox;
class RenderObjectInterface;
class ResourceConcreteLocation;
class Scene;
struct lua_State;
class WalkBoxes;

// Scenes are not reference counted: a scene lives as long as the object cache holds its resource.
void PtrModifyRefCount(Scene* scene, int delta);

// A loaded scene and, once initialised, one running world: its agent records, its agents, its clock and
// its place in the active-scene list (ascending priority). Main thread only.
class Scene : public WeakPointerID, public ListNode<Scene, 0> {
public:
    static constexpr char kMetaTypeName[] = "Scene";
    // The record keys (kSceneStartVisibilityKey ... kSceneLocationInfo) and kSceneChoreCameraLayer.
    VH_DECLARE_ENGINE_CONSTANTS(Scene)

    // Property-set flags used on records: a record's scene set; a class set whose parents stand for it.
    static constexpr uint32_t kScenePropsFlag = 0x1;
    static constexpr uint32_t kUseParentsAsClassFlag = 0x2;
    static constexpr uint32_t kNotInSavesFlag = 0x200;
    // mFlags bit 0: the scene's agents are left out of saved games.
    static constexpr uint32_t kExcludeFromSaveGames = 0x1;

    // How a request's entry runs once its scene is open: its text as script code; or the global function
    // the text names (a bare identifier), with no argument or with the request's entry argument as one
    // string. Nothing of a call's name or argument is compiled; a name that is not an identifier runs
    // nothing and is logged.
    enum EntryKind : uint8_t { eEntryCode, eEntryCall, eEntryCallWithText };

    // One pending request to add a scene: its address and the entry passed with it. A default record has an
    // empty address and an empty code text. Described with its size and lifecycle, no members.
    struct AddSceneInfo {
        static constexpr char kMetaTypeName[] = "Scene::AddSceneInfo";

        ResourceAddress mAddr;
        String mEntryPoint;
        EntryKind mEntryKind = eEntryCode;
        String mEntryArgument;
    };

    // The record of one agent the scene knows, whether or not the agent exists yet. Made with new, freed
    // with delete; callers unlink it from the scene's list first.
    class AgentInfo : public ListNode<AgentInfo, 0>, public IntrusiveSetHook {
    public:
        static constexpr char kMetaTypeName[] = "Scene::AgentInfo";
        struct NameKey {
            static uint64_t Get(const AgentInfo& info) { return info.mAgentNameSymbol.mCrc64; }
        };

        AgentInfo() = default;
        // A copy of the record's agent pointer, name, scene set (keys, values, parents) and handles; the copy
        // stands in no scene's list or set.
        AgentInfo(const AgentInfo& other);
        AgentInfo& operator=(const AgentInfo&) = delete;

        // "Scene: Start Visibility" true, "Scene: Transient" false and a default "Scene: Location Info".
        void InitializeSceneKeys();
        // Releases the runtime set when the record's agent goes (see Scene.cpp).
        void ReleaseRuntimeProperties(Scene* scene);

        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mAgentNameSymbol;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhAgentRuntimeProps;
        HandleBase mhDeepReferenceScene;

        // --- Stored form and deep references ---
        // Points this record, and the namesakes all the way down the scene's references, at the referenced
        // scene below that also has a record of the name (the last such reference at each level wins).
        void DeepReferenceFixUp(const HandleBase& scene, AgentInfo* target);
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        META_DECLARE_OPERATION(SerializeAsync);
        META_DECLARE_OPERATION(SerializeMain);
    };
    using AgentInfoSet = IntrusiveSet<AgentInfo, AgentInfo::NameKey>;

    // The active scenes, ascending priority.
    static LinkedList<Scene, 0> msActiveSceneList;
    // Published by the script runtime as the global "sceneOpenedFromTool" when it starts, then cleared.
    static constinit inline bool smOpenedFromTool = false;

    // The saved-game manager's release of a runtime set (core/SaveLoadManager.cpp fills it while it is
    // statically initialised); without it the set is only emptied.
    using ReleaseFunction = void (*)(Handle<PropertySet>& handle);
    static constinit inline ReleaseFunction spReleaseRuntimeProperties = nullptr;
    // Its deletion (the set leaves the cache now): a transient agent's set goes with its record, so agents
    // made and destroyed under ever new names leave nothing behind. Without it the set is only released.
    static constinit inline ReleaseFunction spDeleteRuntimeProperties = nullptr;

    Scene();
    // A new scene in the default state: nothing is taken from the source.
    Scene(const Scene&);
    // Changes nothing.
    Scene& operator=(const Scene&) { return *this; }
    virtual ~Scene();

    const String& GetName() const { return mName; }
    int GetPriority() const { return mPriority; }
    void SetPriority(int priority);
    Flags& GetFlags() { return mFlags; }
    // Hidden scenes are skipped by the render pipeline and by RenderBegin.
    void SetHidden(bool hidden) {
        mbHidden = hidden;
        PlaybackStateSignal::Raise();
    }

    // --- Active-scene list ---
    static Ptr<Scene> FindScene(const Symbol& name);
    static bool IsActiveScene(const Symbol& name);
    // The dialogs let go of the scenes' agents when every scene shuts down (ShutdownAll); filled by the
    // dialog runtime, null without one.
    static inline void (*spOnChangeScenes)() = nullptr;
    // The legacy dialog system's timed texts and instances go when every scene shuts down (ShutdownAll),
    // while the newer dialog system is off; filled by the legacy dialog runtime, null without one.
    static inline void (*spShutdownLegacyDialogs)() = nullptr;
    // Run by the scene change just before every scene shuts down (the sound buses' reset); null without one.
    static inline void (*spBeforeSceneTransition)() = nullptr;
    static Ptr<Scene> GetBottomScene();
    static String GetWorldSceneName();

    // --- Records and agents ---
    AgentInfo* FindAgentInfo(const Symbol& name) const;
    // Clears every reference of this scene to an agent being freed, so that no record keeps it.
    void ForgetAgent(const Agent* agent);
    Ptr<Agent> GetAgent() const;
    void GetAgentNames(Set<String>& names) const;
    Handle<PropertySet> GetAgentSceneProperties(const String& name) const;
    Handle<PropertySet> GetAgentRuntimeProperties(const String& name) const;

    AgentInfo* AddAgent(const String& name, const Handle<PropertySet>& classProps, const Vector3& position,
                        const Quaternion& rotation, bool transient, bool hidden,
                        const Map<String, String>& idleRemap);
    AgentInfo* AddAgent(const String& name, const Handle<PropertySet>& classProps);
    Ptr<Agent> CreateAgent(const String& name, const Handle<PropertySet>& classProps, const Vector3& position,
                           const Quaternion& rotation, bool transient, bool hidden,
                           const Map<String, String>& idleRemap);
    Ptr<Agent> CreateAgent(const String& name, const Handle<PropertySet>& classProps);
    void CreateAgentFromAgentInfo(AgentInfo* info);
    void SetAgentInfoProperties(AgentInfo* info, const Handle<PropertySet>& classProps);
    String GetScenePropertiesName(const AgentInfo* info) const;
    String GetRuntimePropertiesName(const AgentInfo* info) const;
    void RequestDeleteAgent(const Ptr<Agent>& agent);
    void ClearAgents();
    AgentInfo* CreateFirst(const Ptr<Agent>& agent);
    AgentInfo* CreateLast(const Ptr<Agent>& agent);
    AgentInfo* CreateOrderMoveBack(const Ptr<Agent>& agent);
    AgentInfo* CreateOrderMoveForward(const Ptr<Agent>& agent);

    // --- Duplicating, renaming and restoring agents; record order and initial state ---
    // The script runtime's call of a naming function (script/ScriptArguments.cpp fills it while it is
    // statically initialised): calls the function at stack index `function` with `name` and gives its
    // result as text; false when the call failed or its result is not text. Without it a naming function is
    // not called. A copy whose naming function gives no name takes the prefix rule (DuplicateAgent).
    using NameFunctionCall = bool (*)(lua_State* L, int function, const String& name, String& result);
    static constinit inline NameFunctionCall spCallNameFunction = nullptr;
    // Runs after a scene has finished opening, right after the script hook "EngineOnSceneOpenFinished": the
    // subtitles forget their active sequences (subtitle/Subtitle.cpp fills it while it is statically
    // initialised). Without it nothing runs.
    using AfterSceneOpenStep = void (*)();
    static constinit inline AfterSceneOpenStep spAfterSceneOpenFinished = nullptr;
    // Capture and restore flags: the location, the visibility; from this value on (taken as unsigned) a
    // restore reads the deep-referenced scene's record, and a capture captures nothing.
    static constexpr uint32_t kInitialLocation = 0x1;
    static constexpr uint32_t kInitialVisibility = 0x2;
    static constexpr uint32_t kInitialAll = 0x0FFFFFFF;
    static constexpr uint32_t kInitialFromDeepReference = 0x10000000;

    // A transient copy of `source` (and, with `children`, of the agents hanging below it), named `name`, or
    // by the script function at `function`, or `prefix` + "_" + the source's name made unique; hung below
    // `attachTo` (which must belong to an agent) or placed at the source's world transform. Null when
    // nothing was made.
    Ptr<Agent> DuplicateAgent(const Ptr<Agent>& source, const String& name, const String& prefix, bool children,
                              bool copySceneProps, bool keepClassProps, bool referencedClassProps,
                              const Ptr<Node>& attachTo, lua_State* L, int function);
    // Renames a record, its runtime set and its agent. False, changing nothing, when no record has the
    // name or another record has the new one.
    bool RenameAgent(const Symbol& name, const String& newName);
    // Renames the scene's own agent, then the scene; false, changing nothing, when the agent's record
    // cannot take the name.
    bool Rename(const String& newName);
    void RebuildAgent(const Ptr<Agent>& agent);
    void RestoreAgentToInitial(const Ptr<Agent>& agent, int flags);
    // Move a record before the record of `before` / to a 1-based position; only the list order changes.
    void InsertAgentInfo(const String& name, const String& before);
    void InsertAgentInfoAt(const String& name, int position);
    void SetAgentInitial(const Ptr<Agent>& agent, int flags);
    // Captures every created agent; records without an agent are removed.
    void SetAllAgentInitial(int flags);
    void RestoreAllAgentsToInitial(int flags);
    AgentInfo* FindAgentInfoWithParent(Handle<PropertySet>& parent) const;
    // Writes each record's inherited property sets to the console.
    void DebugDump() const;

    // --- Render dirty marks and colour grading ---
    // Passes the bits to every registered render object, in list order, unless they were all passed since
    // the scene last finished rendering.
    void SetRenderDirty(unsigned bits);
    static void SetRenderDirtyAll(unsigned bits);
    // Marks every light of every active scene dirty with `kind` (SceneLightInstance::SetDirty).
    static void SetLightDirtyAll(int kind);
    // After a render of the scene: the bits may be sent again.
    void ClearRenderDirty() { mRenderDirtyMask = 0; }
    void SetCameraFXColorActive(bool active);
    void SetCameraFXColor(const Color& color);
    void SetCameraFXColorOpacity(float opacity);
    bool GetFXColorActive() const { return mbFXColorActive || mbCameraFXColorActive; }
    const Color& GetFXColor() const { return mbCameraFXColorActive ? mCameraFXColor : mFXColor; }
    float GetFXColorOpacity() const { return mbCameraFXColorActive ? mCameraFXColorOpacity : mFXColorOpacity; }

    // --- Camera layers and the view camera ---
    // A scene keeps a list of camera layers, newest at the head; the oldest, at the tail, is the base layer
    // the scene makes for itself. Each layer is a stack of weakly held cameras. The view camera is the top
    // living camera of the newest layer that has one; it is cached until that camera dies or a change is
    // announced (DoCameraChangeCallback).
    class CameraLayer : public ListNode<CameraLayer, 0> {
    public:
        CameraLayer(Scene* scene, const String& name, intptr_t id);
        ~CameraLayer();
        CameraLayer(const CameraLayer&) = delete;
        CameraLayer& operator=(const CameraLayer&) = delete;
        // From the shared block pools; null when no memory is left.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;

        // The top living camera, after dropping dead entries from the top; null when none is left.
        Ptr<Camera> GetCamera();
        // Pushes the camera and announces the change; nothing for null or when it is already on top.
        void PushCamera(const Ptr<Camera>& camera);
        // Leaves exactly this camera in the stack (null: an empty stack) and announces the change; nothing
        // when the stack already holds just this camera.
        void SetCamera(const Ptr<Camera>& camera);
        // The camera of the scene's agent of that name: as SetCamera(camera) when the agent exists (its
        // camera may be null), nothing when its record has no agent yet. A name no record has empties the
        // stack and announces the change, except that a stack of one dead entry is only emptied.
        void SetCamera(const String& agentName);
        // Removes every entry of the camera; announces the change only when the camera was in the stack
        // and was the view camera.
        void PopCamera(const Ptr<Camera>& camera);
        // Removes every entry of the camera and always announces the change.
        void PopAllCamera(const Ptr<Camera>& camera);

        Scene* mpScene;
        String mName;
        // Legacy chore layers: the owner's id (pointer-sized, the owner is an object's address). Shared
        // layers: how many creators hold the layer.
        intptr_t mId;
        // Front: the top of the stack. Dead entries stay until an operation finds them on top.
        std::list<WeakPtr<Camera>, StdAllocator<WeakPtr<Camera>>> mCameraStack;

    private:
        void DropDeadTop();
    };
    // The layer list: deletes its layers with the scene.
    struct CameraLayerList : LinkedList<CameraLayer, 0> {
        CameraLayerList() = default;
        CameraLayerList(const CameraLayerList&) = delete;
        CameraLayerList& operator=(const CameraLayerList&) = delete;
        ~CameraLayerList() { ClearAndDelete(); }
        void ClearAndDelete();
    };

    // Chore layers: one layer per chore owner named after the chore (true), or one shared layer
    // kSceneChoreCameraLayer counting its holders (false). Read from the game preferences when a scene
    // initialises.
    static constinit inline bool sbUseDeprecatedChoreCameraLayers = true;

    // What the camera layers reach above their floor; each is filled by the code that owns it while that
    // code is statically initialised, and without a filler the step does nothing.
    // The script runtime (script/ScriptArguments.cpp): calls the global function `function` with the
    // text `cameraAgent`, without a script thread, when a script state exists.
    using CameraChangeCall = void (*)(const String& function, const String& cameraAgent);
    static constinit inline CameraChangeCall spCallCameraChangeFunction = nullptr;
    // The render device (render/RenderDevice.cpp): skips the next frame (delay of at least one frame).
    using RenderDelayStep = void (*)();
    static constinit inline RenderDelayStep spDelayNextRender = nullptr;
    // The mesh renderer (mesh/RenderObject_Mesh.cpp): the bounding box of the agent's mesh render object;
    // false when the agent has none or its mesh cannot be loaded now.
    using MeshBoundsQuery = bool (*)(Agent* agent, BoundingBox& box);
    static constinit inline MeshBoundsQuery spGetMeshBounds = nullptr;
    // The skeletons: the node named "head" of the agent's skeleton instance, or null.
    using HeadNodeQuery = Node* (*)(Agent* agent);
    static constinit inline HeadNodeQuery spGetHeadNode = nullptr;
    // The styled-text objects (font/RenderObject_Text2.cpp): forces a rebuild of the agent's Text2 object,
    // when it has one.
    using Text2RebuildStep = void (*)(Agent* agent);
    static constinit inline Text2RebuildStep spForceText2Rebuild = nullptr;
    // Every agent of the global agent list has its Text2 object rebuilt (the text leading rule changed).
    static void SetText2DirtyAll();

    // A layer named `name` at the head (the newest). Legacy mode: always a new layer owned by `id`. Shared
    // mode: the layer of that name gains a holder, or a new one is made with one holder. Null when no
    // memory is left.
    CameraLayer* CreateCameraLayer(const String& name, intptr_t id);
    // Removes the newest layer of that name (and, in legacy mode, of that owner); in shared mode a layer
    // with more than one holder loses a holder instead. The next frame is not drawn.
    void DestroyCameraLayer(const String& name, intptr_t id);
    // The scene value "Active Camera": "layer:camera" or "camera"; sets the camera on every layer of that
    // name (the shared chore layer in shared mode). An empty camera name leaves the base layer alone.
    void SetChoreCamera(const String& value);
    Ptr<Camera> GetViewCamera() const;
    // Tells the old and the new view camera, marks the scene's render objects and calls the scene's
    // camera-change functions with the new camera's agent name.
    void DoCameraChangeCallback();
    // The base layer's operations; each does nothing while the scene has no layer.
    void SetViewCamera(const Ptr<Camera>& camera);
    void PushViewCamera(const Ptr<Camera>& camera);
    void PopViewCamera(const Ptr<Camera>& camera);
    void PopAllViewCamera(const Ptr<Camera>& camera);
    CameraLayer* GetBaseCameraLayer() const { return mCameraLayers.GetTail(); }
    // Adds the camera of every created agent of the scene.
    void GetAllCameras(Set<Ptr<Camera>>& cameras) const;
    // Adds the name of every agent with a camera, and of every record without an agent whose scene set
    // inherits the camera module.
    void GetAllCameraNames(Set<String>& names) const;
    // Appends the scene's cameras that show the agent's mesh (and face it), then sorts the whole array
    // nearest first. Without a mesh the array is left as it is.
    void FindCamerasShootingAgent(const Ptr<Agent>& agent, DCArray<Ptr<Camera>>& cameras) const;

    CameraLayerList mCameraLayers;
    mutable WeakPtr<Camera> mpCachedViewCamera;

    // --- Scene agent module ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>&) {}
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    std::vector<String> mCameraChangeCallbacks;
    float mTimeScale = 1.0f;
    PreloadTimer mSceneTimer;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbShuttingDown = false;
    bool mbPreloadable = true;
    String mName;
    LinkedList<AgentInfo, 0> mAgentList;
    AgentInfoSet mAgentInfoSet;
    Ptr<Agent> mpSceneAgent;
    // The agent FreeRecordAgent is freeing, whose record it has already let go of (an agent is held by
    // one record at most), so ForgetAgent need not look for it.
    const Agent* mpAgentFreedFromRecord = nullptr;
    // That agent's record (null when FreeRecordAgent is not running).
    const AgentInfo* mpRecordFreeing = nullptr;
    Flags mFlags;
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mPriority = 0;
    int32_t mRenderLayer = 0;
    std::vector<Ptr<Agent>> mAgentsToDelete;
    bool mbFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mbCameraFXColorActive = false;
    Color mCameraFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mCameraFXColorOpacity = 0.0f;
    uint32_t mRenderDirtyMask = 0;

    // --- Scene file: stored form, self handle, runtime data scene ---
    // The handle of the object cache's record of this scene (empty when it has none).
    Handle<Scene> GetSceneHandle() const;
    // The runtime data scene's resource name: the scene name followed by "." and that type's extension.
    static String RDSNameFromSceneName(const String& name);
    static Symbol RDSSymbolFromSceneSymbol(const Symbol& symbol);
    // The scene file's operations (SerializeAsync, SerializeMain, GetLength, SetObjectName, GetObjectName,
    // AddToCache, RemoveFromCache, AddToChore, PreloadDependantResources) and its description.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(SetObjectName);
    META_DECLARE_OPERATION(GetName);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(RemoveFromCache);
    META_DECLARE_OPERATION(AddToChore);
    META_DECLARE_OPERATION(PreloadDependantResources);
    // Stores or reads the agent list: a block of the record count and the records, head to tail. Reading
    // appends the records and then enters them in the name set (the first of equal names wins).
    MetaOpResult SerializeAgentListAsync(MetaStream& stream);

    // The preload package's preload of a runtime data scene (the object of `mhRuntimeDataScene`) and the
    // emptying of its cache of preloaded dialog start nodes; filled by the preload folder. Without them a
    // scene has nothing to preload.
    struct PreloadHooks {
        void (*mpPreloadScene)(void* runtimeDataScene, float delay, int batchOffset, bool effects, bool wait,
                               bool skipRenderResources);
        void (*mpClearDialogStartNodeCache)();
    };
    static constinit inline PreloadHooks sPreloadHooks{};

    // --- Referenced and imported scenes ---
    // Appends a scene that resolves and is not yet referenced and creates the agents it brings; refused
    // (false, with a console line) when it would make the scene reference itself through the chain.
    bool Reference(const Handle<Scene>& scene);
    void Dereference(const Handle<Scene>& scene);
    void CreateReferencedAgentsForScene(const Handle<Scene>& scene);
    void CreateReferencedAgents();
    static void BuildDeepReferenceAgentParents(AgentInfo* info);
    static void ClearDeepReferencedAgents(AgentInfo* info);
    void ClearReferencedAgents();
    void LockReferencedScenes();
    void UnlockReferencedScenes();
    void CreateReferencedSceneFirst(const Handle<Scene>& scene);
    // Copies the records of another scene whose names contain `filter` (case-sensitive; all when empty),
    // except names this scene has and the other scene's own agent; returns the names imported.
    Set<String> Import(const Handle<Scene>& scene, const String& filter);
    // The scene a handle names, stamping it and loading it when due; null when it names none.
    static Scene* ResolveScene(const HandleBase& handle);

    // --- Opening, adding and removing scenes each frame ---
    static void OpenScene(const ResourceAddress& address, const String& entryPoint, EntryKind kind = eEntryCode,
                          const String& argument = String());
    static void AddScene(const ResourceAddress& address, const String& entryPoint, EntryKind kind = eEntryCode,
                         const String& argument = String());
    // Whether the text is a bare Lua identifier (a letter or "_", then letters, digits and "_").
    static bool IsEntryFunctionName(const String& text);
    // Queues the removal of the active scene of this name (the name with the scene extension).
    static void RemoveScene(const Symbol& name);
    static void DoPreSceneOpenCallback(const String& name);
    static void UpdateScenes();
    void DeleteQueuedAgents();
    void Initialize();
    void Preload();
    void Shutdown(bool unused = false);
    static void ShutdownAll();
    AgentInfo* CreateNewScene(const String& name, Handle<PropertySet>& sceneProps);

    // What the frame update asks of the script runtime (filled by the script folder). Without a state
    // opens and adds wait; each call does nothing when no state runs.
    struct ScriptHooks {
        bool (*mpHasState)();
        void (*mpGarbageCollect)();
        void (*mpExecute)(const String& text);
        // Calls the global function when it exists: with the scene as a script object, or (no script
        // thread) with a text. False when no such function exists.
        bool (*mpCallWithScene)(const char* function, const HandleBase& scene);
        bool (*mpCallWithTextNoThread)(const char* function, const String& text);
        // Calls the global function `function` in a new script thread, with `text` as its one string
        // argument, or with none when `text` is null. False when no such function exists.
        bool (*mpCallEntry)(const String& function, const String* text);
    };
    static constinit inline ScriptHooks sScriptHooks{};

    // The parts of a running scene that its camera layers and its render, settings and audio state own:
    // made by Initialize and dropped by Shutdown. ShutdownRenderState unloads the scene's sound event banks
    // and deletes its light groups; Shutdown deletes the render managers itself, after the queued agents.
    void InitializeCameraLayers();
    void ShutdownCameraLayers();
    void InitializeRenderState();
    void ShutdownRenderState();

    static ResourceAddress mDoOpenSceneAddr;
    static String mDoOpenSceneNameEntryPoint;
    static EntryKind mDoOpenSceneEntryKind;
    static String mDoOpenSceneEntryArgument;
    static DCArray<AddSceneInfo> mAddedSceneInfo;
    static DCArray<Symbol> mRemoveScenes;

    DCArray<HandleLock<Scene>> mReferencedScenes;
    HandleBase mhRuntimeDataScene;
    Ptr<HandleObjectInfo> mpHandleObjectInfo;

    // ==== Render registration, light groups and shadow layers (SceneRender.cpp) ====
    // Lights, render objects, viewports and render textures register from their constructors and leave
    // from their destructors; removing something that is not registered changes nothing.
    // A new group of that name, appended to the group list (an existing group of the name is not checked).
    SceneLightGroup* CreateLightGroup(const Symbol& name);
    // The first group of that name; when there is none, a new one with `create`, else null.
    SceneLightGroup* GetLightGroup(const Symbol& name, bool create);
    // Unlinks and deletes the first group of that name.
    void RemoveLightGroup(const Symbol& name);
    // Deletes every group, first to last.
    void ClearLightGroups();
    // Every light group of every active scene marks its baked lighting for rebaking.
    static void ResetAllLightBake();
    void AddLightInstance(SceneLightInstance* light);
    void RemoveLightInstance(SceneLightInstance* light);
    void SetShadowLayerDirty() { mbShadowLayersDirty = true; }
    // Rebuilds the shadow layers when dirty; true when the scene has at least one.
    bool PrepareToRenderShadows();
    void _RebuildShadowLayers();
    const std::vector<ShadowLayer>& GetShadowLayers() const { return mShadowLayers; }
    int GetNumSingleBitShadowLayers() const { return mNumSingleBitShadowLayers; }
    // The scene's managers, made on first request; null while no maker is installed.
    SceneLightManager* GetLightManager();
    SceneParticleManager* GetParticleManager();
    // Deletes the particle and light managers (scene shutdown); a later request makes them again.
    void DeleteRenderManagers();

    void AddRenderObject(RenderObjectInterface* object, RenderObjectPriority priority);
    void RemoveRenderObject(RenderObjectInterface* object);
    const LinkedList<RenderObjectInterface, 0>& GetRenderObjects() const { return mRenderObjectList; }
    // Counts a render object's switch of a feature on (+1) or off (-1).
    void SetRenderFeatureEnabled(RenderObjectFeature feature, bool enabled);
    // True while more objects switched the feature on than off.
    bool TestRenderFeature(RenderObjectFeature feature) const;

    void SetMeshAutoFocusEnable(SceneAutoFocusMesh* mesh, bool enable);
    // The depth range of the auto-focus meshes visible to the camera: near starts at the camera's far
    // clip and far at -1, so near >= far means none was visible. Either output may be null.
    void ComputeAutoFocusRange(Camera* camera, float* outNear, float* outFar);
    void ClearAutoFocusMeshes() { mAutoFocusMeshes.clear(); }

    void AddRenderViewport(SceneViewport* viewport);
    void RemoveRenderViewport(SceneViewport* viewport);
    // The registered viewports whose agent is not hidden.
    int GetViewportCount() const;
    void AddRenderTexture(SceneRenderTexture* texture);
    void RemoveRenderTexture(SceneRenderTexture* texture);

    // Frame hooks of the render pipeline, for each scene it renders. RenderBegin advances the particles
    // of a visible scene; RenderEnd finishes the view camera's frame and every render texture's, then
    // lets the render-dirty bits be sent again.
    void RenderBegin(RenderJobManager* jobs);
    void RenderEnd();

    // The scene's view camera, supplied by the camera-layer code (null while it has not installed it or
    // when the scene has none). The render frame and the audio queries read it.
    using ViewCameraQuery = Camera* (*)(const Scene* scene);
    static constinit inline ViewCameraQuery spGetViewCamera = nullptr;
    Camera* FindViewCamera() const { return spGetViewCamera != nullptr ? spGetViewCamera(this) : nullptr; }
    // Stops every scripted physics move without callbacks before the scenes shut down (installed by
    // gamelogic/Physics.cpp while it is statically initialised; null: nothing to stop).
    using ShutdownStep = void (*)();
    static constinit inline ShutdownStep spStopScriptedMoves = nullptr;
    // Deletes every agent's palette class status (their idles stop) before anything else of the shutdown
    // (installed by acting/PaletteClassStatus.cpp while it is statically initialised; null: none exist).
    static constinit inline ShutdownStep spDeleteActingStatuses = nullptr;

    SceneLightManager* mpLightManager = nullptr;
    SceneParticleManager* mpParticleManager = nullptr;
    LinkedList<SceneLightInstance, 0> mLightList;
    LinkedList<SceneLightGroup, 0> mLightGroupList;
    std::vector<ShadowLayer> mShadowLayers;
    int32_t mNumSingleBitShadowLayers = 0;
    bool mbShadowLayersDirty = true;
    LinkedList<RenderObjectInterface, 0> mRenderObjectList;
    RenderObjectInterface* mpFirstDefaultPriorityObject = nullptr;
    int32_t mRenderFeatureCount[eRenderObjectFeature_Count] = {0, 0};
    std::set<SceneAutoFocusMesh*> mAutoFocusMeshes;
    LinkedList<SceneViewport, 0> mViewportList;
    LinkedList<SceneRenderTexture, 0> mRenderTextureList;

    // ==== Scene settings: the scene agent's keys (SceneInstData.cpp) ====
    // Setters the scene agent's SceneInstData binds to its property keys. "On change" setters do
    // nothing for an equal value; clamped ones store max(v, c); render-dirty bits go out once per frame.
    void SetAmbientColor(const Color& color);
    void SetShadowColor(const Color& color) { mShadowColor = color; }
    // "Active Camera" goes to SetChoreCamera (camera layers).
    // Releases the previous handle's lock, stores and locks the new one and loads its resource at once.
    void SetWalkBoxes(const HandleBase& walkBoxes);
    void SetFootstepWalkBoxes(const HandleBase& walkBoxes);
    // The walk boxes of "Walk Boxes" (paths) and "Footstep Walk Boxes" (floor materials); empty when unset.
    Handle<WalkBoxes> GetWalkBoxes() const { return Handle<WalkBoxes>(mhWalkBoxes); }
    Handle<WalkBoxes> GetFootstepWalkBoxes() const { return Handle<WalkBoxes>(mhFootstepWalkBoxes); }
    void SetRenderLayer(int layer) { mRenderLayer = layer; }
    void SetExcludeFromSaveGames(bool exclude);
    // On a change every playback controller whose top parent plays in this scene gets its time-jumped flag,
    // so it takes the new scale into account.
    void SetTimeScale(float scale);
    void SetInputEnabled(bool enabled) { mbInputEnabled = enabled; }
    void SetPreloadable(bool preloadable) { mbPreloadable = preloadable; }
    void SetAfterEffectEnabled(bool enabled) { mbAfterEffectEnabled = enabled; }
    void SetGlowClearColor(const Color& color) { mGlowClearColor = color; }
    void SetFrameBufferScaleOverride(bool value) { mbFrameBufferScaleOverride = value; }
    void SetFrameBufferScaleFactor(float value) { mFrameBufferScaleFactor = value; }

    void SetFXAntialiased(bool value) { mbFXAntialiased = value; }
    void SetFXColorActive(bool active);
    void SetFXColor(const Color& color) { mFXColor = color; }
    void SetFXColorOpacity(float opacity) { mFXColorOpacity = opacity; }
    void SetFXSharpShadowsActive(bool value) { mbFXSharpShadowsActive = value; }
    void SetFXLevelsActive(bool value) { mbFXLevelsActive = value; }
    void SetFXLevelsBlack(float value) { mFXLevelsBlack = value; }
    void SetFXLevelsWhite(float value) { mFXLevelsWhite = value; }
    void SetFXLevelsIntensity(float value) { mFXLevelsIntensity = value; }

    void SetFXTonemapType(EnumTonemapType type) { mFXTonemapType = type; }
    void SetFXTonemapActive(bool value) { mbFXTonemapActive = value; }
    void SetFXTonemapDOFEnable(bool value) { mbFXTonemapDOFEnable = value; }
    void SetFXTonemapIntensity(float value);
    void SetFXTonemapWhite(float value);
    void SetFXTonemapBlack(float value);
    void SetFXTonemapFilmicPivot(float value);
    void SetFXTonemapFilmicShoulderIntensity(float value);
    void SetFXTonemapFilmicToeIntensity(float value);
    void SetFXTonemapFilmicSign(float value) { mbFXTonemapFilmicSign = value < 0.0f; }
    void SetFXTonemapFarFilmicWhite(float value);
    void SetFXTonemapFarFilmicBlack(float value);
    void SetFXTonemapFarFilmicPivot(float value);
    void SetFXTonemapFarFilmicShoulderIntensity(float value);
    void SetFXTonemapFarFilmicToeIntensity(float value);
    void SetFXTonemapFarFilmicSign(float value) { mbFXTonemapFarFilmicSign = value < 0.0f; }
    void SetFXTonemapFilmicRGBActive(bool value) { mbFXTonemapFilmicRGBActive = value; }
    void SetFXTonemapFilmicRGBADOFEnable(bool value) { mbFXTonemapFilmicRGBDOFEnable = value; }
    void SetFXTonemapFilmicRGBBlacks(const Vector3& value);
    void SetFXTonemapFilmicRGBWhites(const Vector3& value);
    void SetFXTonemapFilmicRGBPivots(const Vector3& value);
    void SetFXTonemapFilmicRGBShoulderIntensities(const Vector3& value);
    void SetFXTonemapFilmicRGBToeIntensities(const Vector3& value);
    void SetFXTonemapFilmicRGBSigns(const Vector3& value);
    void SetFXTonemapFilmicRGBFarBlacks(const Vector3& value);
    void SetFXTonemapFilmicRGBFarWhites(const Vector3& value);
    void SetFXTonemapFilmicRGBFarPivots(const Vector3& value);
    void SetFXTonemapFilmicRGBFarShoulderIntensities(const Vector3& value);
    void SetFXTonemapFilmicRGBFarToeIntensities(const Vector3& value);
    void SetFXTonemapFilmicRGBFarSigns(const Vector3& value);

    void SetFXBloomThreshold(float value) { mFXBloomThreshold = value; }
    void SetFXBloomIntensity(float value) { mFXBloomIntensity = value; }
    void SetFXAmbientOcclusionActive(bool active);
    void SetFXAmbientOcclusionIntensity(float value) { mFXAmbientOcclusionIntensity = value; }
    void SetFXAmbientOcclusionFalloff(float value) { mFXAmbientOcclusionFalloff = value; }
    void SetFXAmbientOcclusionRadius(float value) { mFXAmbientOcclusionRadius = value; }
    void SetFXAmbientOcclusionLightmap(float value) { mFXAmbientOcclusionLightmap = value; }

    void SetFXDOFEnabled(bool enabled);
    void SetFXDOFFieldOfViewAdjustEnabled(bool value) { mbFXDOFFieldOfViewAdjustEnabled = value; }
    // While true the render pipeline takes the focus range from ComputeAutoFocusRange.
    void SetFXDOFAutoFocusEnabled(bool value) { mbFXDOFAutoFocusEnabled = value; }
    void SetFXDOFNear(float value) { mFXDOFNear = value; }
    void SetFXDOFFar(float value) { mFXDOFFar = value; }
    void SetFXDOFNearFallOff(float value) { mFXDOFNearFallOff = value; }
    void SetFXDOFFarFallOff(float value) { mFXDOFFarFallOff = value; }
    void SetFXDOFNearMax(float value) { mFXDOFNearMax = value; }
    void SetFXDOFFarMax(float value) { mFXDOFFarMax = value; }
    void SetFXDOFVignetteMax(float value) { mFXDOFVignetteMax = value; }
    void SetFXDOFDebug(float value) { mFXDOFDebug = value; }
    void SetFXDOFCoverageBoost(float value) { mFXDOFCoverageBoost = value; }

    void SetFXVignetteTintEnabled(bool value) { mbFXVignetteTintEnabled = value; }
    void SetFXVignetteDOFEnabled(bool value) { mbFXVignetteDOFEnabled = value; }
    void SetFXVignetteTint(const Color& color) { mFXVignetteTint = color; }
    void SetFXVignetteFallOff(float value) { mFXVignetteFallOff = value; }
    void SetFXVignetteStart(float value) { mFXVignetteStart = value; }
    void SetFXVignetteEnd(float value) { mFXVignetteEnd = value; }

    void SetFogEnabled(bool value) { mbFogEnabled = value; }
    void SetFogColor(const Color& color) { mFogColor = color; }
    void SetFogMinDistance(float value) { mFogStartDistance = value; }
    void SetFogMaxDistance(float value) { mFogEndDistance = value; }

    void SetLightEnvReflectionEnabled(bool enabled);
    void SetLightEnvReflectionTexture(const HandleBase& texture);
    void SetLightEnvReflectiontIntensity(float value);
    void SetLightEnvReflectionTint(const Color& color);
    void SetLightEnvEnabled(bool enabled);
    void SetLightEnvProbeData(const HandleBase& data);
    void SetLightEnvIntensity(float value);
    void SetLightEnvSaturation(float value);
    void SetLightEnvTint(const Color& color);
    void SetLightEnvBackgroundColor(const Color& color) { mLightEnvBackgroundColor = color; }
    void SetLightEnvProbeDensityX(float value) { mLightEnvProbeDensityXZ = value; }
    void SetLightEnvProbeDensityY(float value) { mLightEnvProbeDensityY = value; }

    void SetBrushDOFEnable(bool enable);
    void SetBrushOutlineEnable(bool enable);
    void SetBrushOutlineFilterEnable(bool value) { mbBrushOutlineFilterEnable = value; }
    void SetBrushOutlineSize(float value) { mBrushOutlineSize = value; }
    void SetBrushOutlineThreshold(float value) { mBrushOutlineThreshold = value; }
    void SetBrushOutlineColorThreshold(float value) { mBrushOutlineColorThreshold = value; }
    void SetBrushOutlineFalloff(float value) { mBrushOutlineFalloff = value; }
    void SetBrushOutlineScale(float value) { mBrushOutlineScale = value; }
    void SetBrushNearTexture(const HandleBase& texture) { mhBrushNearTexture = texture; }
    void SetBrushFarTexture(const HandleBase& texture) { mhBrushFarTexture = texture; }
    void SetBrushNearScale(float value) { mBrushNearScale = value; }
    void SetBrushNearDetail(float value) { mBrushNearDetail = value; }
    void SetBrushFarScale(float value) { mBrushFarScale = value; }
    void SetBrushFarDetail(float value) { mBrushFarDetail = value; }
    void SetBrushFarScaleBoost(float value) { mBrushFarScaleBoost = value; }
    void SetBrushFar(float value) { mBrushFar = value; }
    void SetBrushFarFalloff(float value) { mBrushFarFalloff = value; }
    void SetBrushFarMaxScale(float value) { mBrushFarMaxScale = value; }

    void SetSpecMultEnabled(bool enabled);
    void SetSpecMultColor(float value);
    void SetSpecMultIntensity(float value);
    void SetSpecMultExponent(float value) { mSpecMultExponent = value; }
    void SetHDRLightMap(bool enabled);
    void SetHDRLightMapIntensity(float value);

    // A handle holding one lock on its record while it refers to it (the walk boxes).
    class LockedHandle : public HandleBase {
    public:
        LockedHandle() = default;
        LockedHandle(const LockedHandle&) = delete;
        LockedHandle& operator=(const LockedHandle&) = delete;
        ~LockedHandle() { Set(HandleBase()); }
        // Releases the lock on the old record, refers to the new one and locks it.
        void Set(const HandleBase& handle);
    };

    Color mGlowClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    LockedHandle mhWalkBoxes;
    LockedHandle mhFootstepWalkBoxes;
    bool mbAfterEffectEnabled = false;
    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
    bool mbFXAntialiased = false;
    bool mbFXSharpShadowsActive = false;
    bool mbFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    EnumTonemapType mFXTonemapType;
    bool mbFXTonemapActive = false;
    bool mbFXTonemapDOFEnable = false;
    float mFXTonemapIntensity = 0.0f;
    float mFXTonemapWhite = 1.0f;
    float mFXTonemapBlack = 0.0f;
    float mFXTonemapFilmicPivot = 0.1f;
    float mFXTonemapFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFilmicToeIntensity = 1.0f;
    bool mbFXTonemapFilmicSign = false;
    float mFXTonemapFarFilmicWhite = 1.0f;
    float mFXTonemapFarFilmicBlack = 0.0f;
    float mFXTonemapFarFilmicPivot = 0.1f;
    float mFXTonemapFarFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFarFilmicToeIntensity = 1.0f;
    bool mbFXTonemapFarFilmicSign = false;
    bool mbFXTonemapFilmicRGBActive = false;
    bool mbFXTonemapFilmicRGBDOFEnable = false;
    Vector3 mFXTonemapFilmicRGBBlacks{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapFilmicRGBWhites{1.0f, 1.0f, 1.0f};
    Vector3 mFXTonemapFilmicRGBPivots{0.1f, 0.1f, 0.1f};
    Vector3 mFXTonemapFilmicRGBShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapFilmicRGBToeIntensities{0.0f, 0.0f, 0.0f};
    bool mbFXTonemapFilmicRGBSigns[3] = {false, false, false};
    Vector3 mFXTonemapFilmicRGBFarBlacks{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapFilmicRGBFarWhites{1.0f, 1.0f, 1.0f};
    Vector3 mFXTonemapFilmicRGBFarPivots{0.1f, 0.1f, 0.1f};
    Vector3 mFXTonemapFilmicRGBFarShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mFXTonemapFilmicRGBFarToeIntensities{0.0f, 0.0f, 0.0f};
    bool mbFXTonemapFilmicRGBFarSigns[3] = {false, false, false};
    float mFXBloomThreshold = 0.0f;
    float mFXBloomIntensity = 0.0f;
    bool mbFXAmbientOcclusionActive = false;
    float mFXAmbientOcclusionIntensity = 0.0f;
    float mFXAmbientOcclusionFalloff = 0.0f;
    float mFXAmbientOcclusionRadius = 0.0f;
    float mFXAmbientOcclusionLightmap = 0.0f;
    bool mbFXDOFEnabled = false;
    bool mbFXDOFFieldOfViewAdjustEnabled = false;
    bool mbFXDOFAutoFocusEnabled = false;
    float mFXDOFNear = 0.0f;
    float mFXDOFFar = 0.0f;
    float mFXDOFNearFallOff = 0.0f;
    float mFXDOFFarFallOff = 0.0f;
    float mFXDOFNearMax = 0.0f;
    float mFXDOFFarMax = 0.0f;
    float mFXDOFVignetteMax = 0.0f;
    float mFXDOFDebug = 0.0f;
    float mFXDOFCoverageBoost = 1.5f;
    bool mbFXVignetteTintEnabled = false;
    bool mbFXVignetteDOFEnabled = false;
    Color mFXVignetteTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXVignetteFallOff = 0.0f;
    float mFXVignetteStart = 0.0f;
    float mFXVignetteEnd = 0.0f;
    bool mbFogEnabled = false;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogStartDistance = 0.0f;
    float mFogEndDistance = 0.0f;
    bool mbLightEnvReflectionEnabled = false;
    HandleBase mhLightEnvReflectionTexture;
    float mLightEnvReflectionIntensity = 0.0f;
    Color mLightEnvReflectionTint{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbLightEnvEnabled = false;
    HandleBase mhLightEnvProbeData;
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    Color mLightEnvTint{0.0f, 0.0f, 0.0f, 1.0f};
    Color mLightEnvBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mLightEnvProbeDensityXZ = 0.0f;
    float mLightEnvProbeDensityY = 0.0f;
    bool mbBrushDOFEnable = false;
    bool mbBrushOutlineEnable = false;
    bool mbBrushOutlineFilterEnable = false;
    float mBrushOutlineSize = 0.0f;
    float mBrushOutlineThreshold = 0.0f;
    float mBrushOutlineColorThreshold = 0.0f;
    float mBrushOutlineFalloff = 0.0f;
    float mBrushOutlineScale = 0.0f;
    HandleBase mhBrushNearTexture;
    HandleBase mhBrushFarTexture;
    float mBrushNearScale = 0.0f;
    float mBrushNearDetail = 0.0f;
    float mBrushFarScale = 0.0f;
    float mBrushFarDetail = 0.0f;
    float mBrushFarScaleBoost = 0.0f;
    float mBrushFar = 0.0f;
    float mBrushFarFalloff = 0.0f;
    float mBrushFarMaxScale = 0.0f;
    bool mbSpecMultEnabled = false;
    float mSpecMultColor = 1.0f;
    float mSpecMultIntensity = 1.0f;
    float mSpecMultExponent = 1.0f;
    bool mbHDRLightMap = false;
    float mHDRLightMapIntensity = 1.0f;

    // ==== Scene audio (SceneAudio.cpp) ====
    // The agent whose position is the listener's: the view camera's listener override, the
    // "Scene Audio: Listener" agent, the listener module's listener agent, the view camera's agent, null.
    Ptr<Agent> GetAudioListenerAgent() const;
    // The agent standing for the player: the view camera's override, the "Scene Audio: Player Origin"
    // agent, the listener module's player-origin agent, else null.
    Ptr<Agent> GetAudioPlayerOriginAgent() const;
    // The reverb snapshot event: the view camera's override when it names one, else the snapshot of the
    // reverb module's agent, else the empty symbol.
    Symbol GetReverbEventSnapshot() const;
    // The view camera's reverb override when its definition is loaded or loads now, else the scene's
    // own reverb definition (possibly empty).
    HandleBase GetSceneReverbDefinition() const;
    HandleBase GetSceneSnapshotSuite() const { return mhSceneSnapshotSuite; }
    // The sound system unloads every event bank it holds for this scene, then loads each listed bank for
    // it in order. Nothing without a sound system.
    void SetSceneEventBanks(const std::vector<Symbol>& banks);
    // The same for the value of "Scene Audio Event Banks": the banks by their file names' symbols.
    void SetSceneEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks);
    // Unloads the scene's event banks when a sound system is installed (scene shutdown).
    void UnloadSceneEventBanks();

    // The agent of the scene's record of that name, when the record's agent exists; else null.
    void SetAudioListenerAgent(const String& name);
    void SetAudioPlayerOriginAgent(const String& name);
    // Values of at least 0 become the engine-wide audio group factors and reverb preset (through
    // spSetEngineAudioValue, the engine's); negative values are ignored.
    void SetSceneGroup_Master(float value);
    void SetSceneGroup_Voice(float value);
    void SetSceneGroup_SFX(float value);
    void SetSceneGroup_Music(float value);
    void SetSceneGroup_Ambient(float value);
    void SetSceneReverb(int preset);
    void SetSceneReverb(SoundReverbPreset preset) { SetSceneReverb(preset.mPreset); }
    void SetSceneSnapshotSuite(const HandleBase& suite) { mhSceneSnapshotSuite = suite; }
    void SetSceneReverbDefinition(const HandleBase& definition) { mhSceneReverbDefinition = definition; }
    enum EngineAudioValue { eAudioMaster, eAudioVoice, eAudioSFX, eAudioMusic, eAudioAmbient, eAudioReverb };
    using EngineAudioSetter = void (*)(EngineAudioValue which, float value);
    static constinit inline EngineAudioSetter spSetEngineAudioValue = nullptr;

    WeakPtr<Agent> mpAudioListenerAgent;
    WeakPtr<Agent> mpAudioPlayerOriginAgent;
    HandleBase mhSceneReverbDefinition;
    HandleBase mhSceneSnapshotSuite;
    // Names of the agents carrying the scene-wide sound modules; each module writes its agent's name on
    // set-up and clears it when destroyed.
    Symbol mAudioAmbienceAgentName;
    Symbol mAudioMusicAgentName;
    Symbol mAudioReverbAgentName;
    Symbol mAudioListenerAgentName;
    Symbol mAudioSfxAgentName;
    Symbol mAudioEventPreloadAgentName;

private:
    AgentInfo* MoveRecord(const Ptr<Agent>& agent, int where);
    // Frees a record's agent and releases its runtime set (destruction).
    void FreeRecordAgent(AgentInfo* info);
};
