#include "core/SaveLoadManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/EngineSteps.h"
#include "core/ScriptRuntime.h"
#include "dialog/DlgUtils.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceBundleFile_Posix.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourcePatchSet.h"
#include "resource/UserFolderBudget.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "stream/MetaStream.h"

VH_DEFINE_ENGINE_TEXTS(SaveLoadManager)
int32_t SaveLoadManager::sSaveBookEndCount = 0;
String SaveLoadManager::sSaveFinishedCallback;
HandleLock<ResourceBundle> SaveLoadManager::shLastBundle;
HandleLock<ResourceBundle> SaveLoadManager::shSavingBundle;

namespace {

// The reason of a save the user's folders' disk budget refused, before anything was written or at the commit.
constexpr char kRefusedByBudget[] = "the disk budget refused it: the user's folders hold their disk budget";

struct InternalData {
    String mLuaFile;
    Handle<ResourceBundle> mhBundleToLoad;
    Handle<SaveGame> mhLoadedSaveGame;
    DCArray<SaveGame::AgentInfo> mPendingAgentInfo;
    List<Symbol> mNewGamePatchSets;
};

std::unique_ptr<InternalData> sgData;
SaveLoadManager::Hooks sHooks;

// The manager's own teardown step: runtime sets nobody holds are deleted, the others emptied.
constexpr const char* kClearRuntimePropertiesStep = "SaveLoadManager::ClearRuntimeProperties";

constexpr eEventSeverity kSeverity = static_cast<eEventSeverity>(10);
constexpr EventDataUpdateType kReplace = static_cast<EventDataUpdateType>(0);
constexpr EventDataUpdateType kAccumulate = static_cast<EventDataUpdateType>(2);

const MetaClassDescription* PropType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }
const MetaClassDescription* BundleType() {
    return MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
}
const MetaClassDescription* SaveGameType() {
    return MetaClassDescription_Typed<SaveGame>::GetMetaClassDescription();
}

void AddSaveEventData(const char* key, const String& value, EventDataUpdateType update) {
    EventLogger::AddEventData(Symbol(key), Symbol(value), kSeverity, update);
}

void EventTime() {
    const auto seconds = static_cast<int64_t>(Metrics::mTotalTime);
    EventLogger::AddEventData(Symbol("Time"), static_cast<long long>(seconds), kSeverity, kAccumulate);
}

// The object of a handle, loading it when needed; null when it cannot be had.
template <class T>
T* Resolve(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || handle.IsNotFound()) return nullptr;
    if (info->mpClassDescription != MetaClassDescription_Typed<T>::GetDescriptionAddress()) return nullptr;
    if (info->mpObject.load() == nullptr) {
        if (!handle.Loadable()) return nullptr;
        info->EnsureIsLoaded();
    }
    return static_cast<T*>(info->mpObject.load());
}

PropertySet* RuntimeSetOf(HandleObjectInfo* info) {
    if (info == nullptr || info->mpClassDescription != MetaClassDescription_Typed<PropertySet>::GetDescriptionAddress())
        return nullptr;
    if (!info->HasFlags(HandleObjectInfo::eLoaded)) return nullptr;
    // The flag first: it spares the location lookup (a lock and a count) to the sets found by name.
    if (!info->HasFlags(HandleObjectInfo::eFoundByName) &&
        info->GetLocationAddress().mKind != ResourceAddress::kCache)
        return nullptr;
    // A present object needs no handle to be had; one to load does.
    auto* set = static_cast<PropertySet*>(info->mpObject.load());
    if (set == nullptr) {
        HandleBase handle(info);
        set = Resolve<PropertySet>(handle);
    }
    if (set == nullptr || (set->mPropertyFlags.mFlags & SaveLoadManager::kRuntimeFlag) == 0) return nullptr;
    return set;
}

// Orders `handles` as a stable sort does. The cache is visited bucket by bucket, each bucket in name order,
// so the handles come as a few ascending runs: merging neighbouring runs (equal names keep their order, the
// earlier run's first) takes far fewer steps than sorting them afresh.
void OrderRunsStably(std::vector<HandleBase>& handles) {
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < handles.size(); ++i)
        if (handles[i] < handles[i - 1]) bounds.push_back(i);
    bounds.push_back(handles.size());
    while (bounds.size() > 2) {
        std::vector<size_t> merged{0};
        for (size_t r = 0; r + 2 < bounds.size(); r += 2) {
            std::inplace_merge(handles.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                               handles.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                               handles.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]));
            merged.push_back(bounds[r + 2]);
        }
        // An odd run out is merged in the next round.
        if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
        bounds.swap(merged);
    }
}

// Every cached runtime set, ordered by handle (by name; of several records of one name, the first the walk
// meets). The visit only collects; the sets are touched afterwards, outside the cache's bucket locks. The
// handles are kept and filtered in place, then ordered once: no node per set, no copy of a handle.
std::vector<HandleBase> CollectRuntimeSets() {
    std::vector<HandleBase> handles;
    if (HandleObjectInfoCache::smSingleton == nullptr) return handles;
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(
        [](HandleObjectInfo* info, void* data) {
            if (info->mpClassDescription == MetaClassDescription_Typed<PropertySet>::GetDescriptionAddress())
                static_cast<std::vector<HandleBase>*>(data)->emplace_back(info);
            return 0;
        },
        &handles);
    handles.erase(std::remove_if(handles.begin(), handles.end(),
                                 [](const HandleBase& handle) {
                                     return RuntimeSetOf(handle.GetHandleObjectInfo()) == nullptr;
                                 }),
                  handles.end());
    // Stable, so that of equal names the first met stays first and the others go, as a set would keep it.
    OrderRunsStably(handles);
    handles.erase(std::unique(handles.begin(), handles.end(),
                              [](const HandleBase& a, const HandleBase& b) { return !(a < b) && !(b < a); }),
                  handles.end());
    return handles;
}

void ShowOverlay(const char* name, int mode) {
    if (sHooks.mpShowOverlay != nullptr) sHooks.mpShowOverlay(name, mode);
}

void LoadScript(const String& file, bool fromSave) {
    if (sHooks.mpLoadScript != nullptr) {
        sHooks.mpLoadScript(file, fromSave);
    } else if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        if (fromSave)
            runtime->LoadSavedGame(file);
        else
            runtime->Load(file);
    }
}

using PatchSetSet = Set<Ptr<ResourcePatchSet>>;

void ReconfigureResourceSets(PatchSetSet& removal, PatchSetSet& application, bool showLoading) {
    if (showLoading) ShowOverlay("Loading Screen Overlay", 0);
    if ((!removal.empty() || !application.empty()) && ObjCacheMgr::spGlobalObjCache != nullptr) {
        const MetaClassDescription* scene = MetaClassDescription::FindMetaClassDescription(Symbol("Scene"));
        const MetaClassDescription* dlg = MetaClassDescription::FindMetaClassDescription(Symbol("Dlg"));
        if (scene != nullptr) ObjCacheMgr::spGlobalObjCache->UnloadAllOfType(scene);
        if (dlg != nullptr) ObjCacheMgr::spGlobalObjCache->UnloadAllOfType(dlg);
    }
    for (const Ptr<ResourcePatchSet>& set : removal) set->Remove(true, nullptr);
    for (const Ptr<ResourcePatchSet>& set : application) set->Apply(true, true);
    if (showLoading && sHooks.mpHideLoadingOverlayWhenLoaded != nullptr) sHooks.mpHideLoadingOverlayWhenLoaded();
}

// The bundle's writer has serialized it: a loadable saving bundle becomes the last bundle.
void OnBundleSerialized(ResourceBundle*) {
    if (!SaveLoadManager::shSavingBundle.IsEmpty() && SaveLoadManager::shSavingBundle.Loadable()) {
        SaveLoadManager::shLastBundle = SaveLoadManager::shSavingBundle;
        ResourceBundle::SetOtherBundleSource(Resolve<ResourceBundle>(SaveLoadManager::shLastBundle));
    }
    SaveLoadManager::shSavingBundle = HandleBase();
}

void SetLastBundle(const HandleBase& bundle) {
    SaveLoadManager::shLastBundle = bundle;
    ResourceBundle::SetOtherBundleSource(bundle.IsEmpty() ? nullptr : Resolve<ResourceBundle>(bundle));
}

bool RotationUnmoved(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f && std::fabs(a.z - b.z) <= 0.001f &&
           std::fabs(a.w - b.w) <= 0.001f;
}

void CaptureAgentPlacements(SaveGame& record) {
    SaveGameAgentWorld* world = SaveGameAgentWorld::Get();
    if (world == nullptr) return;
    std::vector<SaveGameAgentWorld::AgentView> agents;
    world->GetAgents(agents);
    if (record.mAgentInfo.mCapacity < static_cast<int>(agents.size()))
        record.mAgentInfo.Resize(static_cast<int>(agents.size()) - record.mAgentInfo.mCapacity);
    for (SaveGameAgentWorld::AgentView& agent : agents) {
        PropertySet* runtime = Resolve<PropertySet>(agent.mhRuntimeProps);
        if (agent.mbInScene) {
            if (!agent.mbSceneKnowsAgent) continue;
            if (agent.mbSceneExcluded || agent.mbTransient) {
                if (runtime != nullptr) runtime->mPropertyFlags.mFlags |= SaveLoadManager::kExcludeFromSavesFlag;
                continue;
            }
        }
        Quaternion sceneRotation;
        Vector3 scenePosition;
        if (agent.mbHasScenePlacement) {
            sceneRotation = agent.mSceneRotation;
            scenePosition = agent.mScenePosition;
        }
        const float dx = agent.mPosition.x - scenePosition.x;
        const float dy = agent.mPosition.y - scenePosition.y;
        const float dz = agent.mPosition.z - scenePosition.z;
        if (RotationUnmoved(agent.mRotation, sceneRotation) && dx * dx + dy * dy + dz * dz < 1e-12f) continue;
        if (runtime != nullptr) runtime->mPropertyFlags.mFlags &= ~SaveLoadManager::kExcludeFromSavesFlag;
        SaveGame::AgentInfo info;
        info.mAgentName = agent.mName;
        info.mPosition = agent.mPosition;
        info.mQuaternion = agent.mRotation;
        info.mbAttached = agent.mbAttached;
        if (agent.mbAttached) {
            info.mAttachedToAgent = agent.mAttachedToAgent;
            info.mAttachedToNode = agent.mAttachedToNode;
        }
        if (agent.mbUseRuntimeInitial) {
            info.mPosition = agent.mRuntimeInitialPosition;
            info.mQuaternion = agent.mRuntimeInitialRotation;
        }
        record.mAgentInfo.Push_Back(info);
    }
}

void CollectRuntimeSets(SaveGame& record, const Handle<ResourceBundle>& saving, ResourceBundle* bundle) {
    ResourceBundle* last = SaveLoadManager::shLastBundle.IsEmpty()
                               ? nullptr
                               : Resolve<ResourceBundle>(SaveLoadManager::shLastBundle);
    constexpr Symbol visible = Agent::kRuntimeVisibilityKeySymbol;
    constexpr Symbol startVisible = EngineKey("Scene", "kSceneStartVisibilityKey");
    for (const HandleBase& handle : CollectRuntimeSets()) {
        PropertySet* set = RuntimeSetOf(handle.GetHandleObjectInfo());
        if (set == nullptr) continue;
        if ((set->mPropertyFlags.mFlags & SaveLoadManager::kExcludeFromSavesFlag) != 0) continue;
        const int own = set->GetNumKeys(false);
        if (own < 1) continue;
        if (own == 1) {
            bool a = false;
            bool b = false;
            if (set->GetKeyValue<bool>(visible, a) && set->GetKeyValue<bool>(startVisible, b) && a == b) continue;
        }
        const Symbol name = handle.GetObjectName();
        record.mRuntimePropNames.insert(name);
        const bool carried = last != nullptr && last->_GetResourceInfoByName(name) != nullptr &&
                             !SaveLoadManager::IsModified(*set);
        if (carried) {
            if (last != bundle) bundle->AddOtherBundleInternalResource(handle);
        } else {
            bundle->AddExternalResource(handle);
        }
        SaveLoadManager::ClearModified(*set);
    }
    (void)saving;
}

}  // namespace

void SaveLoadManager::SetHooks(const Hooks& hooks) { sHooks = hooks; }
SaveLoadManager::Hooks& SaveLoadManager::GetHooks() { return sHooks; }

// Dialogs go first (the newer system's change of scenes, or the legacy UI and its instances), then the
// language databases' invalidation flag, the sound buses, a full script collection, the scenes, the
// script state, the runtime property sets and finally the playback controllers.
const SaveLoadManager::TeardownStep SaveLoadManager::kTeardownSteps[] = {
    {"1", "DlgManager::OnChangeScenes"},
    {"1", "DialogUI::ShutDown"},
    {"1", "DialogManager::DeleteAll"},
    {"2", "LanguageDB::gsHackyLanguageInvalidate"},
    {"3", "SoundSystem::ResetBusFiltersForSceneTransition"},
    {"4", "ScriptManager::GarbageCollect"},
    {"5", "Scene::ShutdownAll"},
    {"6", "ScriptManager::Shutdown"},
    {"7", kClearRuntimePropertiesStep},
    {"8", "PlaybackController::TerminateAll"},
    {"8", "PlaybackController::GarbageCollect"},
};
const int SaveLoadManager::kTeardownStepCount =
    static_cast<int>(sizeof(SaveLoadManager::kTeardownSteps) / sizeof(SaveLoadManager::kTeardownSteps[0]));

namespace {
void (*sTeardownRuns[sizeof(SaveLoadManager::kTeardownSteps) / sizeof(SaveLoadManager::kTeardownSteps[0])])() = {};

// The dialogs' step: the newer dialog system's manager when the system is enabled, else the legacy
// dialog system's interface and dialogs.
bool TeardownStepApplies(const SaveLoadManager::TeardownStep& step) {
    if (std::strcmp(step.mpCallee, "DlgManager::OnChangeScenes") == 0) return DlgUtils::Dialog20Enabled();
    if (std::strcmp(step.mpCallee, "DialogUI::ShutDown") == 0 || std::strcmp(step.mpCallee, "DialogManager::DeleteAll") == 0)
        return !DlgUtils::Dialog20Enabled();
    return true;
}

void RunTeardown() {
    for (int i = 0; i < SaveLoadManager::kTeardownStepCount; ++i) {
        const SaveLoadManager::TeardownStep& step = SaveLoadManager::kTeardownSteps[i];
        if (!TeardownStepApplies(step)) continue;
        if (std::strcmp(step.mpCallee, kClearRuntimePropertiesStep) == 0) {
            EngineSteps::Built("LoadTeardown", step.mpStep, step.mpCallee);
            SaveLoadManager::ClearRuntimeProperties(false);
        } else if (sTeardownRuns[i] != nullptr) {
            EngineSteps::Built("LoadTeardown", step.mpStep, step.mpCallee);
            sTeardownRuns[i]();
        } else {
            EngineSteps::Hook("LoadTeardown", step.mpStep, step.mpCallee);
        }
    }
}
}  // namespace

bool SaveLoadManager::SetTeardownStep(const char* callee, void (*run)()) {
    if (callee == nullptr || std::strcmp(callee, kClearRuntimePropertiesStep) == 0) return false;
    for (int i = 0; i < kTeardownStepCount; ++i) {
        if (std::strcmp(kTeardownSteps[i].mpCallee, callee) == 0) {
            sTeardownRuns[i] = run;
            return true;
        }
    }
    return false;
}

void SaveLoadManager::ClearTeardownSteps() {
    for (auto& run : sTeardownRuns) run = nullptr;
}

void SaveLoadManager::Initialize() {
    sgData = std::make_unique<InternalData>();
    sSaveBookEndCount = 0;
    ResourceBundle::SaveObserver observer;
    observer.mpOnPreSave = &SaveLoadManager::OnPreSave;
    observer.mpOnPostSave = &SaveLoadManager::OnPostSave;
    observer.mpOnSerialized = &OnBundleSerialized;
    ResourceBundle::SetSaveObserver(observer);
}

void SaveLoadManager::Shutdown() {
    sgData.reset();
    ClearRuntimeProperties(true);
    SetLastBundle(HandleBase());
    shSavingBundle = HandleBase();
    ResourceBundle::SetSaveObserver(ResourceBundle::SaveObserver());
}

bool SaveLoadManager::IsInitialized() { return sgData != nullptr; }

namespace {
// The folders below the core (game logic) reach the runtime sets through EngineProperties.
[[maybe_unused]] const bool sRuntimePropertiesGetterInstalled =
    (EngineProperties::InstallRuntimePropertiesGetter(&SaveLoadManager::GetRuntimeProperties), true);
// Agents hand their runtime sets back here and are restored from a loaded game's placements.
[[maybe_unused]] const bool sAgentSaveHooksInstalled =
    (Scene::spReleaseRuntimeProperties = &SaveLoadManager::ReleaseRuntimeProperties,
     Scene::spDeleteRuntimeProperties = &SaveLoadManager::DeleteRuntimeProperties,
     Agent::spRestoreAgents = &SaveLoadManager::RestoreAgents, true);
}  // namespace

namespace {
// A new runtime set, from the property sets' own block pool, as the cache's loads make them (the cache frees
// them there).
void* MakeRuntimeSet(void*) {
    auto* set = static_cast<PropertySet*>(PropType()->New());
    if (set == nullptr) return nullptr;
    set->mPropertyFlags.mFlags |= SaveLoadManager::kRuntimeFlag;
    set->mbRuntimeModified = true;
    return set;
}
}  // namespace

Handle<PropertySet> SaveLoadManager::GetRuntimeProperties(const Symbol& name) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (name.mCrc64 == 0 || cache == nullptr) return Handle<PropertySet>();
    const ResourceAddress address(name, ResourceAddress::kCache);
    // A name without a record gets its new set in the same lookup.
    bool made = false;
    HandleBase found = cache->FindOrInstallMadeObject(address, PropType(), &MakeRuntimeSet, nullptr, made);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    Handle<PropertySet> handle;
    if (made) {
        if (info == nullptr) return Handle<PropertySet>();
        info->LockAsNotUnloadable(true);
        handle = std::move(found);
        return handle;
    }
    if (info != nullptr && Resolve<PropertySet>(found) != nullptr && found.Loaded()) {
        info->LockAsNotUnloadable(true);
        handle = std::move(found);
        return handle;
    }
    auto* set = static_cast<PropertySet*>(MakeRuntimeSet(nullptr));
    if (set == nullptr) return Handle<PropertySet>();
    if (!cache->InstallMadeObjectHeld(found, address, set, PropType())) return Handle<PropertySet>();
    info = found.GetHandleObjectInfo();
    info->LockAsNotUnloadable(true);
    handle = std::move(found);
    return handle;
}

void SaveLoadManager::ReleaseRuntimeProperties(Handle<PropertySet>& handle) {
    HandleObjectInfo* info = handle.IsNotFound() ? nullptr : handle.GetHandleObjectInfo();
    if (info == nullptr) return;
    info->LockAsNotUnloadable(false);
    info->mLastUsedFrame.store(0, std::memory_order_relaxed);
}

void SaveLoadManager::DeleteRuntimeProperties(Handle<PropertySet>& handle) {
    HandleObjectInfo* info = handle.IsNotFound() ? nullptr : handle.GetHandleObjectInfo();
    if (info == nullptr) return;
    info->LockAsNotUnloadable(false);
    // A set that exists only in the cache has no other copy: it goes now, whichever frame used it last.
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load() - 1;
    HandleBase keep(std::move(handle));
    if (ObjCacheMgr::spGlobalObjCache != nullptr) {
        ObjCacheMgr::spGlobalObjCache->FlushCachedObject(keep);
    } else if (HandleObjectInfoCache::smSingleton != nullptr) {
        HandleObjectInfoCache::smSingleton->FlushObject(keep);
    }
}

void SaveLoadManager::ClearRuntimeProperties(bool unlock) {
    if (HandleObjectInfoCache::smSingleton == nullptr) return;
    std::vector<Handle<PropertySet>> sets;
    {
        std::vector<HandleBase> handles = CollectRuntimeSets();
        sets.reserve(handles.size());
        for (HandleBase& entry : handles) sets.emplace_back(std::move(entry));
    }
    for (Handle<PropertySet>& handle : sets) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        // The cache's own reference and this list's: nobody else holds the set.
        if (info->mHandleCount.load() <= 2) {
            DeleteRuntimeProperties(handle);
            continue;
        }
        if (auto* set = static_cast<PropertySet*>(info->mpObject.load())) {
            set->ClearKeys(true);
            set->mPropertyFlags.mFlags &= ~kExcludeFromSavesFlag;
        }
        if (unlock) info->LockAsNotUnloadable(false);
    }
}

void SaveLoadManager::OnPreSave() {
    if (sSaveBookEndCount++ == 0) {
        ShowOverlay("Save Overlay", 1);
        if (sHooks.mpPlatformPreSave != nullptr) sHooks.mpPlatformPreSave();
    }
}

void SaveLoadManager::OnPostSave() {
    if (sSaveBookEndCount <= 0) {
        // An unpaired close is a caller's mistake: the count stays at 0 so later saves keep their overlay.
        Console_Printf("save book-end closed without an open one; ignored\n");
        sSaveBookEndCount = 0;
        return;
    }
    if (--sSaveBookEndCount == 0) {
        if (sHooks.mpPlatformPostSave != nullptr) sHooks.mpPlatformPostSave();
        if (!sSaveFinishedCallback.empty() && sHooks.mpCallFunction != nullptr)
            sHooks.mpCallFunction(sSaveFinishedCallback);
        ShowOverlay("Save Overlay", 2);
    }
}

bool SaveLoadManager::IsPlainFunctionName(const String& text) {
    static const char* const kKeywords[] = {"and",   "break", "do",  "else", "elseif", "end",    "false",
                                            "for",   "function", "goto", "if", "in",   "local",  "nil",
                                            "not",   "or",    "repeat", "return", "then", "true", "until",
                                            "while"};
    if (text.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (const char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    for (const char* keyword : kKeywords)
        if (text == String(keyword)) return false;
    return true;
}

bool SaveLoadManager::SetSaveFinishedCallback(const String& function) {
    if (function.empty() || IsPlainFunctionName(function)) {
        sSaveFinishedCallback = function;
        return true;
    }
    // The callback names a function; it is never run as script text.
    Console_Printf("save-finished callback refused: not a plain function name\n");
    sSaveFinishedCallback = String();
    return false;
}

bool SaveLoadManager::Save(const Handle<ResourceBundle>& handle) {
    ResourceBundle* bundle = Resolve<ResourceBundle>(handle);
    if (bundle == nullptr || !handle.GetLocation()) return false;
    OnPreSave();
    HandleBase recordHandle = bundle->CreateResource(kSaveGameName, SaveGameType());
    SaveGame* record = Resolve<SaveGame>(recordHandle);
    if (record == nullptr) {
        OnPostSave();
        return false;
    }
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventTime();
    AddSaveEventData("Saving", bundle->mName, kReplace);
    EventLogger::EndEvent();

    record->mAgentInfo.Clear(0);
    record->mRuntimePropNames.clear();
    record->mEnabledDynamicSets.clear();
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::_GetSetsImpl(sets, nullptr);
    const Symbol writeback("Writeback Cache");
    for (const auto& [name, set] : sets) {
        const uint32_t flags = set->GetFlags();
        if ((flags & ResourcePatchSet::ePatchSetBootable) && (flags & ResourcePatchSet::ePatchSetApplied) &&
            name != writeback)
            record->mEnabledDynamicSets.insert(name);
    }
    record->mLuaDoFile = sHooks.mpMostRecentScript != nullptr ? sHooks.mpMostRecentScript() : String();
    CaptureAgentPlacements(*record);
    CollectRuntimeSets(*record, handle, bundle);
    shSavingBundle = handle;
    OnPostSave();
    return true;
}

void SaveLoadManager::ReportNotSaved(const String& where, const char* reason) {
    std::fprintf(stderr, "Not saved: %s: %s\n", where.c_str(), reason);
}

bool SaveLoadManager::Save(const ResourceAddressString& addressText) {
    OnPreSave();
    BundleFile::TakeLastFailure();
    const float start = Metrics::mTotalTime;
    const ResourceAddress address(addressText);
    HandleLock<ResourceBundle> bundle;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    HandleBase found = cache != nullptr ? cache->FindCachedObject(address) : HandleBase();
    if (cache != nullptr && (found.IsEmpty() || found.IsNotFound())) {
        auto* fresh = new ResourceBundle;
        found = cache->AddCachedObject(address, fresh, BundleType());
        if (found.IsEmpty()) delete fresh;
    }
    bundle = found;
    bool result = false;
    Ptr<ResourceConcreteLocation> location = Resolve<ResourceBundle>(bundle) != nullptr ? bundle.GetLocation() : nullptr;
    // A new save needs room in the user's folders' budget (a byte at least, and a file unless it replaces
    // one): without it nothing is assembled, and the budget's line tells why.
    const bool refused = location && !UserFolderBudget::MayWrite(location.get(), addressText.GetResource(), 1);
    if (refused) location = nullptr;
    if (location) {
        // Nothing is made in the location ahead of the write: the bundle's file appears, or replaces the
        // old one, only once all of it is on the disk, so a failed save leaves the folder as it was.
        const Symbol name = address.GetResource();
        Save(Handle<ResourceBundle>(bundle));
        ResourceBundle* object = Resolve<ResourceBundle>(bundle);
        // A new file takes the name as the address writes it (the cache knows only its symbol).
        if (object != nullptr && location->GetResourceName(name).empty() && !addressText.mName.empty())
            object->mName = addressText.mName;
        bool written = false;
        if (sHooks.mpWriteBundle != nullptr) {
            written = sHooks.mpWriteBundle(object, name, location);
        } else {
            // The bundle type's Save waits for its write: its answer is whether the file is in place.
            Meta::SaveInfo info;
            info.mpHandleObjectInfo = bundle.GetHandleObjectInfo();
            info.mResourceName = name;
            info.mResourceText = addressText.mName;
            info.mpLocation = location;
            written = PerformMetaOperation(object, BundleType(), nullptr, eMetaOpSave, &ResourceBundle::MetaOperation_Save,
                                           &info) == eMetaOpResultSuccess;
        }
        if (written) {
            if (sHooks.mpSavePrefs != nullptr) sHooks.mpSavePrefs();
            result = true;
        } else {
            // Where it was to go (the file's path in a folder) and the system's reason, when it gave one.
            const ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location.get());
            const String where = folder != nullptr ? folder->GetPath() + addressText.mName : addressText.mName;
            const int failure = BundleFile::TakeLastFailure();
            ReportNotSaved(where, failure == BundleFile::kRefusedByBudget ? kRefusedByBudget
                                  : failure != 0                          ? std::strerror(failure)
                                                                          : "the file could not be written");
        }
    } else {
        ReportNotSaved(addressText.mName, refused ? kRefusedByBudget : "there is no folder to save in");
    }
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Save Duration"), static_cast<double>(Metrics::mTotalTime - start), kSeverity,
                              kAccumulate);
    EventLogger::EndEvent();
    OnPostSave();
    return result;
}

void SaveLoadManager::NewGame(const String& file, const List<Symbol>& patchSets) {
    if (sgData == nullptr) return;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventTime();
    AddSaveEventData("New Game", file, kReplace);
    EventLogger::EndEvent();
    sgData->mLuaFile = file;
    sgData->mhBundleToLoad = HandleBase();
    sgData->mNewGamePatchSets = patchSets;
    SetLastBundle(HandleBase());
    shSavingBundle = HandleBase();
}

void SaveLoadManager::Load(const Handle<ResourceBundle>& bundle) {
    if (sgData == nullptr) return;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventTime();
    EventLogger::AddEventData(Symbol("Loading"), bundle.GetObjectName(), kSeverity, kReplace);
    EventLogger::EndEvent();
    sgData->mhBundleToLoad = bundle;
    sgData->mLuaFile = String();
    sgData->mNewGamePatchSets.clear();
    SetLastBundle(bundle);
}

bool SaveLoadManager::HasPendingRequest() {
    return sgData != nullptr && (!sgData->mLuaFile.empty() || Resolve<ResourceBundle>(sgData->mhBundleToLoad) != nullptr);
}

const DCArray<SaveGame::AgentInfo>* SaveLoadManager::GetPendingAgentInfo() {
    return sgData != nullptr ? &sgData->mPendingAgentInfo : nullptr;
}

Handle<SaveGame> SaveLoadManager::GetLoadedSaveGame() {
    return sgData != nullptr ? sgData->mhLoadedSaveGame : Handle<SaveGame>();
}

bool SaveLoadManager::IsAcceptableSavedScriptName(const String& name) {
    if (name.size() < 5 || name.Extension() != String("lua")) return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    return name.find("..") == String::npos;
}

bool SaveLoadManager::Update() {
    if (sgData == nullptr) return false;
    InternalData& data = *sgData;
    if (data.mLuaFile.empty() && Resolve<ResourceBundle>(data.mhBundleToLoad) == nullptr) {
        data.mLuaFile = String();
        data.mhBundleToLoad = HandleBase();
        return false;
    }

    // Whatever happens now the request is spent: a refusal is reported once, not repeated every frame.
    // Everything that can refuse it is checked before the running game is torn down, so a request that
    // cannot start a game leaves the game running.
    const String newGameFile = data.mLuaFile;
    HandleLock<ResourceBundle> bundleHandle;
    bundleHandle = data.mhBundleToLoad;
    List<Symbol> newGameSets = data.mNewGamePatchSets;
    data.mhBundleToLoad = HandleBase();
    data.mLuaFile = String();
    data.mNewGamePatchSets.clear();
    const bool newGame = !newGameFile.empty();
    ResourceBundle* bundle = nullptr;
    HandleLock<SaveGame> recordHandle;
    SaveGame* record = nullptr;
    if (newGame) {
        if (newGameFile.Extension() != String("lua")) {
            Console_Printf("cannot start a new game with %s: not a .lua script\n", newGameFile.c_str());
            return false;
        }
    } else {
        bundle = Resolve<ResourceBundle>(bundleHandle);
        if (bundle != nullptr) {
            recordHandle = bundle->GetResource(Symbol(kSaveGameName));
            record = Resolve<SaveGame>(recordHandle);
        }
        if (record == nullptr || !IsAcceptableSavedScriptName(record->mLuaDoFile)) {
            Console_Printf("cannot start %s: %s\n", bundle != nullptr ? bundle->mName.c_str() : "the saved game",
                          record == nullptr ? "no saved game" : "its script name is not a plain .lua resource");
            return false;
        }
    }
    RunTeardown();

    PatchSetSet removal;
    Set<Symbol> names;
    ResourcePatchSet::_GetSetsImpl(names, nullptr);
    for (const Symbol& name : names) {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set) continue;
        const uint32_t flags = set->GetFlags();
        if ((flags & ResourcePatchSet::ePatchSetBootable) && (flags & ResourcePatchSet::ePatchSetApplied))
            removal.insert(set);
    }
    const PatchSetSet applied = removal;
    PatchSetSet application;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (const Symbol& name : newGameSets) {
        EventLogger::AddEventData(Symbol("New Game PatchSet"), name, kSeverity, kReplace);
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set) continue;
        removal.erase(set);
        if (applied.find(set) == applied.end()) application.insert(set);
    }
    EventLogger::EndEvent();

    if (newGame) {
        ReconfigureResourceSets(removal, application, true);
        LoadScript(newGameFile, false);
        return true;
    }

    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (const Symbol& name : record->mEnabledDynamicSets) {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set || (set->GetFlags() & ResourcePatchSet::ePatchSetBootable) == 0) {
            Console_Printf("saved game %s names patch set %s, which is %s; skipped\n", bundle->mName.c_str(),
                          name.CRCAsCstr(), set ? "not bootable" : "not registered");
            continue;
        }
        EventLogger::AddEventData(Symbol("Load Game PatchSet"), name, kSeverity, kReplace);
        removal.erase(set);
        if (applied.find(set) == applied.end()) application.insert(set);
    }
    EventLogger::EndEvent();
    ReconfigureResourceSets(removal, application, false);

    data.mhLoadedSaveGame = recordHandle;
    data.mPendingAgentInfo = record->mAgentInfo;
    for (const Symbol& name : record->mRuntimePropNames) {
        Ptr<DataStream> stream = bundle->OpenResourceStream(name);
        if (!stream) {
            Console_Printf("saved game %s has no runtime set %s\n", bundle->mName.c_str(), name.CRCAsCstr());
            continue;
        }
        Handle<PropertySet> handle = GetRuntimeProperties(name);
        PropertySet* set = handle.GetObject();
        if (set == nullptr) continue;
        MetaStream meta;
        if (!meta.Attach(stream, eMetaStream_Read, MetaStreamParams{})) continue;
        set->ClearKeys(true);
        set->mPropVersion = 0;
        const int32_t flags = set->mPropertyFlags.mFlags;
        if (PerformMetaOperation(set, PropType(), nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                 &meta) == eMetaOpResultSuccess)
            PerformMetaOperation(set, PropType(), nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                 &meta);
        // The stored flags do not decide whether the set is a runtime set.
        set->mPropertyFlags.mFlags |= (flags & kRuntimeFlag);
        ClearModified(*set);
    }
    LoadScript(record->mLuaDoFile, true);
    return true;
}

void SaveLoadManager::RestoreAgents() {
    SaveGameAgentWorld* world = SaveGameAgentWorld::Get();
    if (sgData == nullptr || world == nullptr) return;
    DCArray<SaveGame::AgentInfo>& pending = sgData->mPendingAgentInfo;
    for (int i = pending.GetSize() - 1; i >= 0; --i)
        if (world->ApplyPlacement(pending[i])) pending.DoRemoveElement(i);
}
