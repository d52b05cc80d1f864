#pragma once

// The world the binding tests and the binding fuzz target run scripts in: a real Lua state with every
// binding collection installed, scenes and agents made in memory with the engine's own types, a game
// window of fixed size, a console whose reports are recorded, and a frame step in the engine's frame
// order. No test framework: the fuzz target includes it too.
//
//     BindingWorld world;
//     world.Start();
//     Scene* room = world.MakeScene("Room");
//     world.MakeAgent(room, "Guard", Vector3(1, 0, 0));
//     world.Eval("return AgentGetParent('Guard')");     // "nil"
//     world.Stop();
//
// Everything made is undone by Stop, so one process can start and stop many worlds.

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "../support/SkeletonSupport.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/Style.h"
#include "bindings/ScriptBindings.h"
#include "core/GameWindow.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgUtils.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgManager.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogUI.h"
#include "legacydialog/TimedText.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "animation/PlaybackController.h"
#include "chore/ChoreInst.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Mover.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/SkeletonAgent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptThread.h"
#include "stream/Blowfish.h"
// Cameras, walk boxes, paths and physics.
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "foundation/Periodic.h"
#include "gamelogic/Physics.h"
#include "reflection/ObjData.h"
#include "particles/runtime/ParticleEmitter.h"  // particle emitters
#include "skeleton/WalkBoxes.h"
// Lines, languages and subtitles.
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "core/GameEngine.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageDatabase.h"
#include "resource/ResourcePatchSet.h"
#include "subtitle/Subtitle.h"
// Fonts and text agents.
#include "../render/MemoryFontSupport.h"
#include "font/AgentTextObject.h"
#include "font/RenderObject_Text.h"
#include "font/RenderObject_Text2.h"
// Meshes, textures, overlays, render settings and the user location.
#include <filesystem>
#include <stdlib.h>
#include "core/GlobalPrefs.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "particles/BlendMode.h"
#include "render/RenderConfiguration.h"
#include "render/RenderOverlay.h"
#include "render/RenderThread.h"
#include "render/ZqEffectPreload.h"
#include "render/ZqOverlayData.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqTexture.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"

// A game window of the world's fixed size whose cursor position tests set.
class BindingTestWindow : public GameWindow {
public:
    // Moves cursor 0 to a device pixel.
    void SetCursor(int x, int y) {
        if (Ptr<Cursor> cursor = Cursor::GetCursor(0)) cursor->SetPositionNoNotify(Vector2I(x, y));
    }
};

// One console report: the level and channel a binding set ("" for none).
struct BindingReport {
    int mLevel;
    std::string mChannel;
    bool operator==(const BindingReport&) const = default;
};

class BindingWorld {
public:
    // Conditional main-thread actions run per frame, as many as the engine's frame runs.
    static constexpr int kActionsPerFrame = 6;
    // The device and the game area inside it: 640 x 480 at offset (10, 10) of a 660 x 500 device.
    static constexpr int kDeviceWidth = 660, kDeviceHeight = 500, kGameWidth = 640, kGameHeight = 480;

    // Builds the world and its Lua state. False when the state cannot be made.
    bool Start() {
        Thread::Initialize();
        Thread::IsMainThread();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaToString_InitializeIntrinsics();
        Blowfish::Initialize();
        Animation::Initialize();  // full contributions and transform mixers: walks move their agents
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpObjCache = new ObjCacheMgr();

        mSavedRender = SavedRender::Take();
        ZqSamplerStateBlock::Initialize();  // the sampler-state fields textures are filtered by
        RenderDevice::mDeviceWidth = kDeviceWidth;
        RenderDevice::mDeviceHeight = kDeviceHeight;
        RenderDevice::mGameWidth = kGameWidth;
        RenderDevice::mGameHeight = kGameHeight;
        RenderDevice::mbWindowed = true;
        RenderDevice::mWindowSize = Vector2(static_cast<float>(kDeviceWidth), static_cast<float>(kDeviceHeight));
        mpWindow = new BindingTestWindow();
        mpWindow->mDeviceRect.right = kDeviceWidth;
        mpWindow->mDeviceRect.bottom = kDeviceHeight;
        mSavedHasWindow = Camera::spHasGameWindow;
        Camera::spHasGameWindow = [] { return true; };

        // The module sets the world's agents take, with their defaults.
        mSavedWriter = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyModuleDefaults;
        mCameraModule = WriteModule(kCameraPropName, &Camera::CreateModuleProps);
        mSelectableModule = WriteModule(kSelectablePropName, &Selectable::CreateModuleProps);
        // ---- Text agents: the legacy and the styled text modules.
        mTextModule = WriteModule(kTextPropName, &Text::CreateModuleProps);
        mText2Module = WriteModule(kText2PropName, &Text2::CreateModuleProps);
        // ---- End of text agents.
        AgentModules::spGenerateProps = mSavedWriter;
        mSkeletonModule = ModuleSet(kSkeletonPropName);
        InitializeAgentModules();
        Cursor::Initialize();
        mpWindow->SetCursor(kDeviceWidth / 2, kDeviceHeight / 2);

        mSavedFrame = Metrics::mFrameNum;
        mSavedFrameTime = Metrics::mFrameTime;
        mSavedTotalTime = Metrics::mTotalTime;
        Metrics::mFrameNum = 1;
        Metrics::mFrameTime = 0.0f;

        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
        mConsoleLines.clear();
        if (!mbLinesWatched) {
            mConsole.mLineCallbacks.AddCallbackBase(
                new MethodOptimizedImpl<BindingWorld, void(const TextBuffer::Line&)>(this, &BindingWorld::OnConsoleLine));
            mbLinesWatched = true;
        }
        spRecording = this;
        ConsoleBase::spOnTags = &RecordTags;

        ScriptBindings::Install();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        return L != nullptr;
    }

    void Stop() {
        // Physics moves and their done callbacks (script functions), the render delay cameras raise.
        Physics::StopAllMovingAgents(false);
        Physics::msAgentDoneCallback.Clear();
        RenderDevice::mRenderDelayFrames = 0;
        if (mbDialogs) {
            DlgManager::Shutdown();
            SaveLoadManager::ClearRuntimeProperties(true);
            SaveLoadManager::Shutdown();
            mbDialogs = false;
        }
        // What dialog scripts may set without a manager: the system switch, the callbacks (they hold
        // references into the state), the exchange remap and the script-node blocking default.
        DlgCallbacks::Shutdown();
        DlgUtils::ResetDialog20Enabled();
        DlgNodeExchange::ClearAgentRemap();
        DlgUtils::SetScriptNodeBlockingDefault(false);
        // Legacy dialogs: every instance, the behaviour switches, the remap, the repeat callback, the user
        // interface's timed texts and the timed-text chore mode.
        DialogManager::msDialogManager.Shutdown();
        DialogManager::msDialogManager.mExchangeRepeatedCallback = String();
        DialogUI::msDialogUI.DeleteAll();
        TimedText::msFlags = 0;
        // The process-wide style idle switches, and the agent map's first load and warnings.
        Style::ResetSwitches();
        AgentMap::Shutdown();
        ActorAgentMapper::Shutdown();
        // Every controller ends, as at engine shutdown: chores still playing let go of their controllers.
        PlaybackController::TerminateAll();
        ScriptManager::Shutdown();
        L = nullptr;
        PlaybackController::GarbageCollect();
        StopLines();
        Scene::ShutdownAll();
        Scene::mDoOpenSceneAddr = ResourceAddress();
        Scene::mDoOpenSceneNameEntryPoint.clear();
        Scene::mAddedSceneInfo.Clear(0);
        Scene::mRemoveScenes.Clear(0);
        mScenes.clear();
        // The process-wide chore remap a script set would otherwise follow into the next world.
        Chore::SetAgentRemap(nullptr);
        for (int i = 0; i < AgentModules::kNumSetupRows; ++i) AgentModules::SetSetupFunction(i, nullptr);
        ShutdownAgentModules();
        PropertySet::UpdatePropertyChanges();
        SaveLoadManager::ClearRuntimeProperties(true);
        Cursor::Shutdown();
        Cursor::EnableMultipleCursorSupport(false);
        delete mpWindow;
        mpWindow = nullptr;
        Camera::spHasGameWindow = mSavedHasWindow;
        RenderDevice::mDeviceWidth = RenderDevice::mDeviceHeight = 0;
        RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
        StopRendering();
        mCameraModule = mSelectableModule = mSkeletonModule = Handle<PropertySet>();
        // ---- Text agents: the modules and the switches scripts set on every text object.
        mTextModule = mText2Module = Handle<PropertySet>();
        RenderObject_Text::msbRenderEmptyChars = RenderObject_Text2::msbRenderEmptyChars = false;
        RenderObject_Text::msForceCreateTextFrame = RenderObject_Text2::msForceCreateTextFrame = -1;
        // ---- End of text agents.
        delete mpObjCache;
        mpObjCache = nullptr;
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
        Metrics::mFrameNum = mSavedFrame;
        Metrics::mFrameTime = mSavedFrameTime;
        Metrics::mTotalTime = mSavedTotalTime;
        ConsoleBase::spOnTags = nullptr;
        spRecording = nullptr;
        ConsoleBase::pgCon = mpPrevious;
    }

    // ---- Making the world.

    // A scene, active, linked in by its priority as opening one links it in. The scene of the lowest
    // priority is the bottom scene (new agents of scripts go there).
    Scene* MakeScene(const char* name, int priority = 0) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        scene->mPriority = priority;
        scene->mbActive = true;
        Scene::msActiveSceneList.PushBack(scene);
        scene->SetPriority(priority);
        return scene;
    }
    // An in-memory property set under a cache name ("guard.prop").
    static Handle<PropertySet> MakePropertySet(const char* name) { return testsupport::CachedPropertySet(name); }
    static PropertySet* SetOf(const HandleBase& handle) { return PropertySet::ResolveParent(handle); }
    // An agent at `at`. Its class set ("<scene>_<name>_kind.prop") inherits the selectable module with a
    // box from `min` to `max`; `kind` instead gives the class set outright.
    Ptr<Agent> MakeAgent(Scene* scene, const char* name, const Vector3& at = Vector3(),
                         const Quaternion& rotation = Quaternion::kIdentity,
                         Handle<PropertySet> kind = Handle<PropertySet>()) {
        if (kind.IsEmpty()) kind = BoxKind(scene, name, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
        return scene->CreateAgent(name, kind, at, rotation, false, false, Map<String, String>());
    }
    // A class set with a selection box.
    Handle<PropertySet> BoxKind(Scene* scene, const char* name, const Vector3& min, const Vector3& max) {
        Handle<PropertySet> kind =
            MakePropertySet((std::string(scene->mName.c_str()) + "_" + name + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mSelectableModule);
        SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMin, min);
        SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMax, max);
        return kind;
    }
    // A class set that gives its agents a skeleton of these bones (cached as "<setName>.skl").
    Handle<PropertySet> SkeletonKind(const char* setName, std::initializer_list<testsupport::Bone> bones) {
        Handle<Skeleton> skeleton = testsupport::CacheSkeleton((std::string(setName) + ".skl").c_str(), bones);
        Handle<PropertySet> kind = MakePropertySet((std::string(setName) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mSkeletonModule);
        SetOf(kind)->SetKeyValue<Handle<Skeleton>>(SkeletonAgent::kSkeletonKey, skeleton);
        return kind;
    }
    // The usual body: root, spine one unit above it, head one unit above that.
    Handle<PropertySet> BodyKind() {
        return SkeletonKind("body", {{"root", -1, Vector3(0, 0, 0)}, {"spine", 0, Vector3(0, 1, 0)},
                                     {"head", 1, Vector3(0, 1, 0)}});
    }
    // A new, empty resource of type T in the object cache under a name ("walk.chore", "talk.dlog",
    // "lines.langdb"), as a loaded file would be; the caller fills it through the handle.
    template <class T>
    static Handle<T> MakeResource(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
    }
    // Switches the node-graph dialog system on and makes its manager (with the saved-game manager's
    // runtime sets it keeps its state in); Stop ends both.
    bool StartDialogs() {
        if (!mbDialogs) {
            SaveLoadManager::Initialize();
            DlgUtils::Dialog20SetEnabled(true);
            DlgManager::Initialize();
            mbDialogs = true;
        }
        return DlgManager::GetManager() != nullptr;
    }
    // ---- Node-graph dialogs.

    // A dialog cached as "<name>.dlog" whose mName is `name`; the caller adds its nodes.
    static Dlg* MakeDialog(const char* name) {
        Dlg* dlg = MakeResource<Dlg>((std::string(name) + ".dlog").c_str()).GetObject();
        dlg->mName = name;
        return dlg;
    }
    // The id that "dlg_id: <value>" names.
    static DlgObjID DlgID(uint64_t value) {
        Symbol id;
        id.SetCRC(value);
        return DlgObjID(id);
    }
    // A node of the kind with that id (and name, when given), entered in the dialog.
    template <class Kind>
    static Kind* AddDlgNode(Dlg* dlg, uint64_t id, const char* name = nullptr) {
        auto* node = new Kind();
        node->mDlgObjID = DlgID(id);
        if (name != nullptr) node->SetName(Symbol(name));
        dlg->AddNode(node);
        return node;
    }
    // Links the nodes into a chain, in order (next and previous links).
    static void ChainDlgNodes(std::initializer_list<DlgNode*> nodes) {
        DlgNode* previous = nullptr;
        for (DlgNode* node : nodes) {
            if (previous != nullptr) {
                previous->mNext = node->GetID();
                node->mPrev = previous->GetID();
            }
            previous = node;
        }
    }
    // A child of the kind in the owner's set, heading a chain that starts at `first` (none when null). Call
    // the dialog's UpdateChildLookupMap once the children are in.
    template <class Child>
    static Child* AddDlgChild(DlgChildSet& set, DlgNode* owner, uint64_t id, DlgNode* first = nullptr,
                              const char* name = nullptr) {
        auto* child = new Child();
        child->mDlgObjID = DlgID(id);
        child->mParent = owner->GetID();
        if (name != nullptr) child->mName = Symbol(name);
        if (first != nullptr) {
            child->AssignLink(first->GetID());
            first->mPrev = child->GetID();
        }
        set.AddChild(child);
        return child;
    }

    // ---- Cameras and walk boxes.

    // A camera agent of `scene` (looking along its own +z) with a horizontal field of view, made the
    // scene's view camera.
    Ptr<Agent> MakeCamera(Scene* scene, const char* name, const Vector3& at = Vector3(), float hfov = 60.0f,
                          const Quaternion& rotation = Quaternion::kIdentity) {
        if (scene->GetBaseCameraLayer() == nullptr) scene->CreateCameraLayer(scene->mName, 0);
        Handle<PropertySet> kind =
            MakePropertySet((std::string(scene->mName.c_str()) + "_" + name + "_camera.prop").c_str());
        SetOf(kind)->AddParent(mCameraModule);
        Ptr<Agent> agent = scene->CreateAgent(name, kind, at, rotation, false, false, Map<String, String>());
        Camera* camera = agent->GetNode()->GetObjData<Camera>(Symbol(), false);
        if (camera != nullptr) {
            camera->SetHFOV(hfov);
            scene->SetViewCamera(Ptr<Camera>(camera));
        }
        return agent;
    }
    static Camera* CameraOf(const Agent* agent) { return agent->GetNode()->GetObjData<Camera>(Symbol(), false); }
    // Walk boxes cached as `name` ("floor.wbox"): a grid of cells x cells squares of `size`, two triangles
    // each, on y = 0 from the origin towards +x and +z. Triangle 2k and 2k + 1 make square k (row by row).
    static Handle<WalkBoxes> MakeWalkBoxes(const char* name, int cells = 1, float size = 10.0f) {
        Handle<WalkBoxes> handle = MakeResource<WalkBoxes>(name);
        WalkBoxes* boxes = handle.GetObject();
        for (int z = 0; z <= cells; ++z)
            for (int x = 0; x <= cells; ++x) boxes->mVerts.Push_Back()->mPos = Vector3(x * size, 0.0f, z * size);
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x) {
                const int a = z * (cells + 1) + x, b = a + 1, c = a + cells + 2, d = a + cells + 1;
                const int corners[2][3] = {{a, c, b}, {a, d, c}};
                for (const auto& t : corners) {
                    WalkBoxes::Tri* tri = boxes->mTris.Push_Back();
                    for (int i = 0; i < 3; ++i) tri->mVerts[i] = t[i];
                }
            }
        boxes->Rebuild();
        return handle;
    }

    // ---- Scenes held by the object cache (the scene functions find them by name).

    // A scene cached as "<name>.scene" under that name, with the record of its own agent (class set
    // "<name>_scene.prop"); not active until it is opened or `active` asks for it (Initialize).
    static Scene* MakeCachedScene(const char* name, bool active = false, int priority = 0) {
        const std::string file = std::string(name) + ".scene";
        Scene* scene = MakeResource<Scene>(file.c_str()).GetObject();
        Handle<PropertySet> props = MakePropertySet((std::string(name) + "_scene.prop").c_str());
        scene->CreateNewScene(String(file.c_str()), props);
        scene->mPriority = priority;
        if (active) scene->Initialize();
        return scene;
    }

    // Frees an agent now (its table stays with the script, finding nothing).
    static void FreeAgent(Ptr<Agent> agent) { Agent::FreeAgent(agent); }
    // Sets the global to the agent's table.
    void SetAgentGlobal(const char* global, Agent* agent) {
        Ptr<ScriptObject> record =
            ScriptManager::RetrieveScriptObject(agent, MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
        if (!record) return;
        record->PushTable(L, false);
        lua_setglobal(L, global);
    }

    // ---- Fonts and text agents.

    // A cell font cached under `name` ("cells.font"), as a loaded font file would be: the printable ASCII
    // range in cells 10 wide and 20 high (base 16), each advancing by its width.
    static Handle<Font> MakeFont(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        return Handle<Font>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), NewCellFont(), type));
    }
    // The class set ("<scene>_<name>_text.prop") of an agent that shows `text` in `font` through a legacy
    // text object, or with `styled` through a styled one (RenderObject_Text2).
    Handle<PropertySet> TextKind(Scene* scene, const char* name, const Handle<Font>& font, bool styled = false,
                                 const char* text = "") {
        Handle<PropertySet> kind =
            MakePropertySet((std::string(scene->mName.c_str()) + "_" + name + "_text.prop").c_str());
        SetOf(kind)->AddParent(styled ? mText2Module : mTextModule);
        SetOf(kind)->SetKeyValue<Handle<Font>>(Symbol("Text Font"), font);
        SetOf(kind)->SetKeyValue<String>(Symbol("Text String"), String(text));
        return kind;
    }
    // An agent of that class set.
    Ptr<Agent> MakeTextAgent(Scene* scene, const char* name, const Handle<Font>& font, bool styled = false,
                             const char* text = "") {
        return MakeAgent(scene, name, Vector3(), Quaternion::kIdentity, TextKind(scene, name, font, styled, text));
    }
    static RenderObject_Text* TextOf(const Agent* agent) { return AgentTextObject::Find(agent).mpText; }
    static RenderObject_Text2* Text2Of(const Agent* agent) { return AgentTextObject::Find(agent).mpText2; }

    // ---- Lines, languages and subtitles.

    // The engine preferences (an in-memory set, made on first use; Stop takes them away again).
    PropertySet* Preferences() {
        Handle<PropertySet>& master = GameEngine::GetPreferencesHandle();
        if (master.IsEmpty()) {
            master = MakePropertySet("bindingprefs.prop");
            mbLines = true;
        }
        return master.GetObject();
    }
    // A legacy language database cached under `name` (its mName too); `game` makes it the game's.
    LanguageDatabase* MakeLegacyDatabase(const char* name, bool game) {
        LanguageDatabase* db = MakeResource<LanguageDatabase>(name).GetObject();
        db->mName = name;
        mbLines = true;
        if (game) LanguageDatabase::SetGameLangDB(name);
        return db;
    }
    static LanguageResource& LegacyLine(LanguageDatabase& db, int id, const char* text, const char* prefix = "") {
        LanguageResource& line = db.mLanguageResources[id];
        line.SetID(id);
        line.SetText(text);
        line.mPrefix = prefix;
        return line;
    }
    // A current language database with that id, in the global list until Stop.
    LanguageDB& MakeLanguageDB(int32_t dbID) {
        mLanguageDBs.push_back(std::make_unique<LanguageDB>());
        LanguageDB& db = *mLanguageDBs.back();
        db.miUniqueID = dbID;
        db.mProjectID = 1;
        db.AddToGlobalList();
        mbLines = true;
        return db;
    }
    // A current line (record name "<id>.lang") with one variant of that text and prefix.
    static LanguageRes& CurrentLine(LanguageDB& db, uint32_t id, const char* text, const char* prefix = "") {
        LanguageRes& line = db.mLanguageResources[id];
        line.mID = id;
        line.mResName = Symbol((std::to_string(id) + ".lang").c_str());
        LanguageResLocal* variant = line.mLocalData.Push_Back();
        variant->mText = text;
        variant->mPrefix = prefix;
        return line;
    }
    // A chore `name` of `length` seconds in which the chore agent `agent` speaks the line resource `line`
    // ("1234.lang" or "7.langres"): playing it makes the line's subtitle.
    static Chore* LineChore(const char* name, const char* agent, const char* line, float length) {
        Chore* chore = MakeResource<Chore>(name).GetObject();
        chore->mName = name;
        chore->mLength = length;
        const int agentIndex = chore->AddAgent(agent);
        const MetaClassDescription* type = std::string(line).ends_with(".lang")
                                               ? MetaClassDescription_Typed<LanguageRes>::GetMetaClassDescription()
                                               : MetaClassDescription_Typed<LanguageResource>::GetMetaClassDescription();
        const int index = chore->AddResource(Symbol(line), type, Chore::eAgentResource);
        chore->GetAgent(agentIndex)->AddChoreResource(index);
        chore->GetResource(index)->mResLength = length;
        return chore;
    }
    // The newest live subtitle (null when none).
    static Subtitle* LastSubtitle() { return Subtitle::msSubtitleList.mpTail; }
    // The subtitles' per-frame step (the engine runs it with every periodic object); StepFrame runs it.
    static void UpdateSubtitles() {
        for (Subtitle* s = Subtitle::msSubtitleList.mpHead; s != nullptr;) {
            Subtitle* next = s->mpNextSubtitle;
            s->PeriodicCall();
            s = next;
        }
    }

    // ---- Meshes, textures, overlays and render settings.

    // A texture cached as `name` ("rock01.d3dtx"), named so, 64 x 64 with `mips` levels.
    static Handle<ZqTexture> MakeTexture(const char* name, uint32_t mips = 1) {
        Handle<ZqTexture> handle = MakeResource<ZqTexture>(name);
        ZqTexture* texture = handle.GetObject();
        texture->mName = name;
        texture->mWidth = texture->mHeight = 64;
        texture->mNumMipLevels = mips;
        return handle;
    }
    // A mesh cached as `name` ("rock.d3dmesh") with that many vertices and one material per blend mode, each
    // material set ("<name>_<i>.prop") holding its mode (kNoBlendMode: no blend key).
    static constexpr int kNoBlendMode = -100;
    static Handle<D3DMesh> MakeMesh(const char* name, uint32_t vertices, std::initializer_list<int> blendModes) {
        Handle<D3DMesh> handle = MakeResource<D3DMesh>(name);
        D3DMesh* mesh = handle.GetObject();
        mesh->mMeshData.mVertexCount = vertices;
        int index = 0;
        for (int mode : blendModes) {
            Handle<PropertySet> set = MakePropertySet((std::string(name) + "_" + std::to_string(index++) + ".prop").c_str());
            if (mode != kNoBlendMode) {
                BlendMode value;
                value.mVal = mode;
                SetOf(set)->SetKeyValue(ZqMaterialUtil::kPropKeyBlendMode, value);
            }
            mesh->mMeshData.mMaterials.Push_Back()->mhMaterial = set;
        }
        return handle;
    }
    // Gives the agent a mesh render object drawing `mesh`, already prepared, with one material instance per
    // texture name: its first slot holds that texture (the primary colour) and its light-group key is the
    // texture's name.
    static RenderObject_Mesh* GiveMesh(const Ptr<Agent>& agent, Handle<D3DMesh> mesh,
                                       std::initializer_list<const char*> textures) {
        auto* object = new RenderObject_Mesh(Ptr<Scene>(agent->GetScene()));
        object->SetAgent(agent);
        agent->GetNode()->AddObjData<RenderObject_Mesh>(object, Symbol());
        object->mhMesh = mesh;
        for (const char* texture : textures) {
            ZqMaterialInstance& material = object->mMaterialInstances.emplace_back();
            material.mSlots[0].mhMaterialTexture = ResourceAddress(Symbol(texture));
            material.mSlots[0].mTextureTypes.mWords[0] = 1u << eMaterialTexture_PrimaryColor;
            material.mLightGroupKey = Symbol(texture);
        }
        object->mbPreparedToDraw = true;
        return object;
    }
    static RenderObject_Mesh* MeshObjectOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    // ---- Particle emitters.
    // Gives the agent an emitter bound to its own property set and attached to its node under `name`; the
    // node owns it. It spawns only into a bucket that keeps particles (ParticleManager::spMakeBucket).
    static ParticleEmitter* GiveEmitter(const Ptr<Agent>& agent, const char* name = "") {
        auto* emitter = new ParticleEmitter();
        Handle<PropertySet> own = agent->mhAgentProps;
        emitter->SetAgent(agent.get(), own);
        agent->GetNode()->AddObjData<ParticleEmitter>(emitter, *name == '\0' ? Symbol() : Symbol(name));
        return emitter;
    }
    // ---- End of particle emitters.
    // An overlay cached as `name` ("title.overlay").
    static Handle<ZqOverlayData> MakeOverlay(const char* name) { return MakeResource<ZqOverlayData>(name); }
    // The overlay service, and the loading-screen overlay of the preferences (Stop ends both).
    void StartOverlays() {
        RenderOverlay::Initialize();
        mbOverlays = true;
    }
    static void SetLoadingScreen(const Handle<ZqOverlayData>& overlay) {
        GlobalPrefs::sLoadingScreenOverlay._InternalSetValue(overlay);
    }
    // The render configuration of a platform that starts at quality type 0 (Stop ends it).
    void StartRenderConfiguration() {
        if (!mbRenderConfiguration) mSavedPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 6; };
        RenderConfiguration::Initialize();
        mbRenderConfiguration = true;
    }
    // A new scratch folder registered as the user location "<User>/", and the effect preload (recording
    // enabled); Stop removes the folder with what is in it. Gives the folder's path.
    std::string StartUserLocation() {
        if (mpUser) return mUserFolder;
        char pattern[] = "/tmp/vh-bindings-user-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return "";
        mUserFolder = pattern;
        mpUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String((mUserFolder + "/").c_str()), false);
        ZqEffectPreload::Initialize();
        return mUserFolder;
    }

    // ---- Running.

    // One frame of dt seconds in the engine's frame order: controllers, the conditional main-thread
    // actions, property changes, scenes and new agents, script threads, the dialog manager, chores and
    // animation, movers, subtitles, and last the background loader's main phases (when a loader exists).
    void StepFrame(float dt) {
        ++Metrics::mFrameNum;
        Metrics::mFrameTime = dt;
        Metrics::mTotalTime += dt;  // the clock of physics moves
        HandleObjectInfo::smCurrentFrame.fetch_add(1);
        PlaybackController::UpdatePlaybackControllers(dt, dt);
        MainThreadActions::UpdateConditionalQueue(kActionsPerFrame);
        PropertySet::UpdatePropertyChanges();
        Scene::UpdateScenes();
        Agent::SetupNewAgents();
        ScriptManager::Update(dt);
        PropertySet::UpdatePropertyChanges();
        if (DlgManager* dialogs = DlgManager::GetManager()) dialogs->PeriodicCall();
        DialogManager::msDialogManager.PeriodicCall();  // legacy dialogs
        ChoreInst::UpdateChoreInstances();
        AnimationManager::UpdateAnimationManagers(-2);
        PropertySet::UpdatePropertyChanges();
        Mover::UpdateMovers(dt);
        Periodic::CallAll();  // path movers and physics moves
        UpdateSubtitles();
        if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton) loader->Update();
    }
    // Runs a chunk as a script thread (it may wait and go on in later frames). "" when it started, else
    // the compile error; an error while it runs is kept in the global "bindingRunError".
    std::string Run(const std::string& chunk) {
        const std::string wrapped = "bindingRunError = nil local ok, e = pcall(function()\n" + chunk +
                                    "\nend) if not ok then bindingRunError = tostring(e) end";
        if (luaL_loadbufferx(L, wrapped.c_str(), wrapped.size(), "=run", "t") != LUA_OK) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
            return message;
        }
        ScriptManager::CreateThread(L, lua_gettop(L), 0);
        lua_settop(L, 0);
        return "";
    }
    // Runs a chunk at once, outside a thread, and gives its results as text separated by ", " (as
    // ValueText writes them), or "error: ..." when it raises. The stack is left empty.
    std::string Eval(const std::string& chunk) {
        const int top = lua_gettop(L);
        if (luaL_loadbufferx(L, chunk.c_str(), chunk.size(), "=eval", "t") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_settop(L, top);
            return message;
        }
        std::string text;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) text += ", ";
            text += ValueText(i);
        }
        lua_settop(L, top);
        return text;
    }
    // A value's text as Eval writes it: "nil", "true", numbers "%g" rounded to 1e-5, strings as they are,
    // a vector as "(x, y, z)", an agent's table as "agent <name>", another script object's table as
    // "table", a plain table as its sequence "{a, b}", a Symbol as SymbolText writes it.
    std::string ValueText(int index) {
        switch (lua_type(L, index)) {
            case LUA_TNIL:
                return "nil";
            case LUA_TBOOLEAN:
                return lua_toboolean(L, index) ? "true" : "false";
            case LUA_TNUMBER:
                return Number(lua_tonumber(L, index));
            case LUA_TSTRING:
                return lua_tostring(L, index);
            default:
                break;
        }
        if (ScriptManager::IsSymbol(L, index)) return SymbolText(ScriptManager::PopSymbol(L, index));
        if (ScriptManager::IsVector3(L, index)) {
            return VectorText(*ScriptManager::GetVector3(L, index));
        }
        if (lua_istable(L, index)) {
            Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, true);
            if (record && record->GetObjectPtr<Agent>() != nullptr)
                return std::string("agent ") + record->GetObjectPtr<Agent>()->GetName().c_str();
            if (record) return "table";
            // A plain table: its sequence, as "{a, b}".
            const int table = lua_absindex(L, index);
            std::string text = "{";
            for (lua_Integer i = 1;; ++i) {
                lua_rawgeti(L, table, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                if (i > 1) text += ", ";
                text += ValueText(lua_gettop(L));
                lua_pop(L, 1);
            }
            return text + "}";
        }
        return lua_typename(L, lua_type(L, index));
    }
    // A Symbol as ValueText writes it: "symbol " and its hash in hex (symbols keep no text).
    static std::string SymbolText(const Symbol& symbol) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "symbol %llx", static_cast<unsigned long long>(symbol.GetCRC()));
        return buffer;
    }
    static std::string Number(double value) {
        double rounded = std::round(value * 100000.0) / 100000.0;
        if (rounded == 0.0) rounded = 0.0;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", rounded);
        return buffer;
    }
    // "(x, y, z)" with each number as Number writes it. Appended piece by piece: GCC 12 at -O3 warns of an
    // overlapping copy that is not there in a chain of "text" + string.
    static std::string VectorText(const Vector3& v) {
        std::string text = "(";
        text += Number(v.x);
        text += ", ";
        text += Number(v.y);
        text += ", ";
        text += Number(v.z);
        text += ")";
        return text;
    }

    // ---- Reports.

    // The reports since the last call, oldest first.
    std::vector<BindingReport> TakeReports() {
        std::vector<BindingReport> reports;
        reports.swap(mReports);
        return reports;
    }
    // How many console lines since Start contain the text.
    int CountConsoleLines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : mConsoleLines) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Forgets the console lines and reports kept so far (a long run keeps no more than its last frame's).
    void ForgetConsoleLines() {
        mConsoleLines.clear();
        mReports.clear();
    }
    const std::vector<std::string>& ConsoleLines() const { return mConsoleLines; }
    // How many reports on that channel ("" for none) since the last TakeReports.
    int CountReports(const std::string& channel) const {
        int count = 0;
        for (const BindingReport& report : mReports) count += report.mChannel == channel ? 1 : 0;
        return count;
    }

    lua_State* L = nullptr;
    BindingTestWindow* mpWindow = nullptr;
    Handle<PropertySet> mCameraModule, mSelectableModule, mSkeletonModule;
    Handle<PropertySet> mTextModule, mText2Module;  // text agents

private:
    // The render device's settings the render functions change, put back by Stop.
    struct SavedRender {
        bool mbEnable, mbReInitialize, mbForceAspect, mbMultithread;
        float mGamma, mPendingAspect;
        Vector2 mWindowSize, mFullScreenSize;
        uint32_t mCaps;
        static SavedRender Take() {
            return {RenderDevice::mbEnableRendering, RenderDevice::mbReInitializeDevice, RenderDevice::sbForceAspectRatio,
                    gMultithreadRenderEnable.load(),  RenderDevice::smGammaValue, RenderDevice::sfPendingGameContentAspectRatio,
                    RenderDevice::mWindowSize, RenderDevice::mFullScreenSize, RenderDevice::mRenderCaps};
        }
        void Restore() const {
            RenderDevice::mbEnableRendering = mbEnable;
            RenderDevice::mbReInitializeDevice = mbReInitialize;
            RenderDevice::sbForceAspectRatio = mbForceAspect;
            gMultithreadRenderEnable = mbMultithread;
            RenderDevice::smGammaValue = mGamma;
            RenderDevice::sfPendingGameContentAspectRatio = mPendingAspect;
            RenderDevice::mWindowSize = mWindowSize;
            RenderDevice::mFullScreenSize = mFullScreenSize;
            RenderDevice::mRenderCaps = mCaps;
        }
    };
    // Undoes what the mesh, overlay, render and user-location helpers made.
    void StopRendering() {
        mSavedRender.Restore();
        SetLoadingScreen(Handle<ZqOverlayData>());
        if (mbOverlays) RenderOverlay::Shutdown();
        mbOverlays = false;
        if (mbRenderConfiguration) {
            RenderConfiguration::Shutdown();
            RenderConfiguration::spGetPlatformType = mSavedPlatformType;
            mbRenderConfiguration = false;
        }
        if (ResourceConcreteLocation* user = mpUser.get()) {
            ZqEffectPreload::Shutdown();
            ForgetRecordsIn(user);
            mpUser = nullptr;
            user->ClearSets();
            delete user;
            ResourceDirectory::Shutdown();
            std::error_code ignored;
            std::filesystem::remove_all(mUserFolder, ignored);
            mUserFolder.clear();
        }
    }
    // The cache records of files in a location (saved event storages and their pages, say) go before the
    // location does: each holds the location.
    static void ForgetRecordsIn(ResourceConcreteLocation* location) {
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void* folder) {
                if (info->GetLocation().get() != folder) return static_cast<int>(HandleObjectInfoCache::eVisitContinue);
                info->mLockCount = 0;
                info->LockAsNotUnloadable(false);
                info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                info->Unload();
                return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            location);
    }
    SavedRender mSavedRender{};
    bool mbOverlays = false;
    bool mbRenderConfiguration = false;
    int (*mSavedPlatformType)() = nullptr;
    Ptr<ResourceConcreteLocation> mpUser;
    std::string mUserFolder;

    // Undoes what the line, language and subtitle helpers made (after the script runtime is gone).
    void StopLines() {
        if (!mbLines) return;
        LanguageDatabase::Shutdown();
        mLanguageDBs.clear();
        LanguageDB::msLanguageDBList = LanguageDB::List();
        ResourcePatchSet::Shutdown();
        GameEngine::GetPreferencesHandle().Clear();
        mbLines = false;
    }

    static inline BindingWorld* spRecording = nullptr;
    static inline PropertySet* spModuleTarget = nullptr;

    static void RecordTags(int32_t level, const char* channel) {
        // Console_Printf and the lines themselves do not come here: every call is a report.
        if (spRecording) spRecording->mReports.push_back({level, channel ? channel : ""});
    }
    static void CopyModuleDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
        if (spModuleTarget != nullptr) *spModuleTarget = defaults;
    }
    static Handle<PropertySet> ModuleSet(const String& name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        return Handle<PropertySet>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(), type));
    }
    static Handle<PropertySet> WriteModule(const String& name, void (*writer)(const Ptr<ResourceConcreteLocation>&)) {
        Handle<PropertySet> module = ModuleSet(name);
        spModuleTarget = SetOf(module);
        writer(nullptr);
        spModuleTarget = nullptr;
        return module;
    }

    void OnConsoleLine(const TextBuffer::Line& line) { mConsoleLines.push_back(line.GetText()); }

    ObjCacheMgr* mpObjCache = nullptr;
    std::vector<std::string> mConsoleLines;
    bool mbLinesWatched = false;
    bool mbDialogs = false;
    bool mbLines = false;
    std::vector<std::unique_ptr<LanguageDB>> mLanguageDBs;
    std::vector<std::unique_ptr<Scene>> mScenes;
    ConsoleBase mConsole;
    ConsoleBase* mpPrevious = nullptr;
    std::vector<BindingReport> mReports;
    AgentModules::GeneratePropsFunction mSavedWriter = nullptr;
    Camera::WindowQuery mSavedHasWindow = nullptr;
    int32_t mSavedFrame = 0;
    float mSavedFrameTime = 0.0f;
    float mSavedTotalTime = 0.0f;
};
