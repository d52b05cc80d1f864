#include "core/GameEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "acting/Acting.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "core/AgentSaveWorld.h"
#include "core/Application.h"
#include "core/BuildInfo.h"
#include "core/EngineSteps.h"
#include "core/GameEngineCommand.h"
#include "core/GameEngineEntry.h"
#include "core/GameEngineInternal.h"
#include "core/GameWindow.h"
#include "core/GlobalPrefs.h"
#include "core/MaterialSystemHooks.h"
#include "core/MetaInitialize.h"
#include "core/SaveLoadManager.h"
#include "core/ScriptRuntime.h"
#include "dialog/DlgRuntime.h"
#include "dialog/DlgUtils.h"
#include "core/LegacyDialogHooks.h"
#include "dialog/NoteCategory.h"
#include "foundation/Assert.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/Metrics.h"
#include "foundation/services/ThreadPool.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "gamelogic/GameLogic.h"
#include "input/InputMapper.h"
#include "input/PlatformInputMapper.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResProxy.h"
#include "platform/VHPlatform.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/GFXUtility.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderOverlay.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderResource.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqSurfaceFormat.h"
#include "resource/address/ResourceAddress.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceConcreteLocation_Lazy.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourcePatchSet.h"
#include "resource/VersionRecordFiles.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "sound/system/SoundSystem.h"
#include "stream/Blowfish.h"
#include "stream/DataStream.h"
#include "stream/DataStreamCacheLocation_Posix.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

bool GameEngine::mbRequestedQuit = false;
String GameEngine::sExeName;
const char* GameEngine::spCommandLine = nullptr;
int64_t GameEngine::mApplicationBootTimeStamp = 0;
ConsoleBase* GameEngine::spConsole = nullptr;
ObjCacheMgr* GameEngine::spCache = nullptr;
GameWindow* GameEngine::spGW = nullptr;
uint32_t GameEngine::smJobGroupCount = 0;
bool GameEngine::sbSafeMode = false;
bool GameEngine::mbGamePermitsManualSaves = false;
int32_t GameEngine::mProjectID = 0;
bool GameEngine::mbSystemInterruptionsEnabled = false;
bool GameEngine::sbInitialized = false;
bool GameEngine::sbReset = false;
GameEngine::ResetCode GameEngine::sResetCode = GameEngine::kResetKindStart;
String GameEngine::sResetLaunchApp;
bool GameEngine::mbBrowserDuringShutdown = false;
String GameEngine::msEncryptionKey;
String GameEngine::msEncryptionKeyOverride;
String GameEngine::msShutdownLuaCB;
String GameEngine::msSuspendLuaCB;
char GameEngine::sProjectName[GameEngine::kProjectNameBufferSize] = {};

namespace {

// The idle transitions read the game's name for one game's special case.
[[maybe_unused]] const bool sActingGameNameInstalled = (ActingPaletteClass::spGameName = &GameEngine::GetGameName, true);

// One running sequence: its built steps and hooks are recorded under its name.
struct Sequence {
    const char* mSection;
    void Built(const char* step, const char* callee) const { EngineSteps::Built(mSection, step, callee); }
    void Hook(const char* step, const char* callee) const { EngineSteps::Hook(mSection, step, callee); }
};

// With VORNHOLM_VERBOSE=1 every line the engine console takes goes to the standard error as well, so that
// the notices for engine developers (hooks and parts a program was built without) reach whoever started
// the program; nothing else shows the console's lines.
void EchoConsoleLine(const TextBuffer::Line& line) {
    std::fprintf(stderr, "%s\n", line.GetText());
}
void EchoConsoleWhenVerbose(ConsoleBase& console) {
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose == nullptr || std::strcmp(verbose, "1") != 0) return;
    console.mLineCallbacks.AddCallbackBase(new FunctionImpl<void(const TextBuffer::Line&)>(&EchoConsoleLine));
}

// A step the legacy dialog runtime fills: run and recorded as built, or recorded as not built.
void LegacyDialogStep(const Sequence& s, const char* step, const char* callee, void (*run)()) {
    if (run == nullptr) {
        s.Hook(step, callee);
        return;
    }
    s.Built(step, callee);
    run();
}

// ---- Build-version list: 64 texts in 1024 bytes, the pointer array always ends with a null entry.
constexpr int kVersionBufferSize = 1024;
constexpr int kMaxVersionStrs = 64;
char sVerStrsBuf[kVersionBufferSize];
int sVerStrsBufEnd = 0;
int sNumVersionStrs = 0;
const char* sapVersionStrs[kMaxVersionStrs + 1] = {};

// Opens bare resource names for meta streams through the resource finder: reading from the location
// that holds the name, writing into the finder's default location. Other address kinds are not opened
// by name here.
Ptr<DataStream> OpenResourceForMetaStream(const ResourceAddressString& name, MetaStreamMode mode) {
    if (name.mKind != ResourceAddress::kLocator || name.mName.empty()) return Ptr<DataStream>();
    const Symbol symbol(name.mName.c_str());
    if (mode == eMetaStream_Read) {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(symbol);
        if (!location) return Ptr<DataStream>();
        return location->Open(symbol, eResourceAccess_Read, eResourceOpen_Existing);
    }
    if (mode == eMetaStream_Write) {
        Ptr<ResourceConcreteLocation> location = ResourceFinder::GetDefaultLocation();
        if (!location) return Ptr<DataStream>();
        return location->Create(name.mName, eResourceAccess_Write);
    }
    return Ptr<DataStream>();
}

// The sound buses' reset before a load or a change of scenes shuts every scene down.
void ResetSoundBusesForSceneTransition() {
    if (SoundSystem* sound = SoundSystem::Get()) sound->ResetBusFiltersForSceneTransition();
}

// The overlay that the preference object of that key names ("Save Overlay", "Loading Screen Overlay"); empty
// for another key, for no overlay and, when `loaded`, for one whose resource does not load.
Handle<ZqOverlayData> PreferredOverlay(const char* key, bool loaded) {
    const Symbol name(key);
    for (const GlobalPrefsObject<Handle<ZqOverlayData>>* object :
         {&GlobalPrefs::sPrefSavingOverlay, &GlobalPrefs::sLoadingScreenOverlay}) {
        if (object->mKey != name) continue;
        const Handle<ZqOverlayData>& overlay = object->GetValue();
        if (overlay.IsEmpty() || (loaded && overlay.GetObject() == nullptr)) return Handle<ZqOverlayData>();
        return overlay;
    }
    return Handle<ZqOverlayData>();
}

// What saving and loading ask of the rest of the engine: the overlays around a save and a new game's load, the
// platform's notices around a save, the script runtime's save-finished callback, most recent file and teardown
// steps, and the preference write (the manager hands a request's script to the installed runtime itself). Only
// the parts whose owners are present are installed; the others stay empty and their teardown steps report
// themselves as not built.
void InstallSaveLoadHooks() {
    SaveLoadManager::Hooks hooks;
    // The manager's modes are the overlay's show modes (0 with the transition, 1 at once, 2 hidden). A hide
    // reaches only an overlay that was shown, so it loads nothing.
    hooks.mpShowOverlay = [](const char* key, int mode) {
        if (mode < eRenderOverlayShow_Transition || mode > eRenderOverlayShow_Hide) return;
        const Handle<ZqOverlayData> overlay = PreferredOverlay(key, mode != eRenderOverlayShow_Hide);
        if (!overlay.IsEmpty()) RenderOverlay::ShowOverlay(overlay, static_cast<RenderOverlayShowMode>(mode));
    };
    hooks.mpHideLoadingOverlayWhenLoaded = [] {
        const Handle<ZqOverlayData> overlay = PreferredOverlay("Loading Screen Overlay", false);
        if (!overlay.IsEmpty()) RenderOverlay::HideOverlayOnLoadingFinished(overlay);
    };
    if (VHPlatform::Get() != nullptr) {
        hooks.mpPlatformPreSave = [] {
            if (VHPlatform* platform = VHPlatform::Get()) platform->OnPreSave();
        };
        hooks.mpPlatformPostSave = [] {
            if (VHPlatform* platform = VHPlatform::Get()) platform->OnPostSave();
        };
    }
    hooks.mpSavePrefs = &GameEngine::SavePrefs;
    SaveLoadManager::ClearTeardownSteps();
    SaveLoadManager::SetTeardownStep("Scene::ShutdownAll", &Scene::ShutdownAll);
    SaveLoadManager::SetTeardownStep("LanguageDB::gsHackyLanguageInvalidate", &LanguageDB::InvalidateLanguageDatabaseNames);
    if (DlgRuntime::sManagerHooks.mpOnChangeScenes != nullptr)
        SaveLoadManager::SetTeardownStep("DlgManager::OnChangeScenes", DlgRuntime::sManagerHooks.mpOnChangeScenes);
    if (sLegacyDialogHooks.mpUIShutDown != nullptr)
        SaveLoadManager::SetTeardownStep("DialogUI::ShutDown", sLegacyDialogHooks.mpUIShutDown);
    if (sLegacyDialogHooks.mpDeleteAll != nullptr)
        SaveLoadManager::SetTeardownStep("DialogManager::DeleteAll", sLegacyDialogHooks.mpDeleteAll);
    SaveLoadManager::SetTeardownStep("PlaybackController::TerminateAll", &PlaybackController::TerminateAll);
    SaveLoadManager::SetTeardownStep("PlaybackController::GarbageCollect", &PlaybackController::GarbageCollect);
    SaveLoadManager::SetTeardownStep("SoundSystem::ResetBusFiltersForSceneTransition", &ResetSoundBusesForSceneTransition);
    if (ScriptRuntime::Get() != nullptr) {
        hooks.mpCallFunction = [](const String& function) {
            if (ScriptRuntime* runtime = ScriptRuntime::Get()) runtime->CallFunctionWithoutArguments(function);
        };
        hooks.mpMostRecentScript = [] {
            ScriptRuntime* runtime = ScriptRuntime::Get();
            return runtime != nullptr ? runtime->GetMostRecentFile() : String();
        };
        SaveLoadManager::SetTeardownStep("ScriptManager::GarbageCollect", [] {
            if (ScriptRuntime* runtime = ScriptRuntime::Get()) runtime->GarbageCollect(1);
        });
        SaveLoadManager::SetTeardownStep("ScriptManager::Shutdown", [] {
            if (ScriptRuntime* runtime = ScriptRuntime::Get()) runtime->Shutdown();
        });
    }
    SaveLoadManager::SetHooks(hooks);
}

// The disk cache's folder: the concrete location "<DiskCache>/" that the platform made while the temporary
// space opened (a directory location; any other kind is not a folder the cache can write files into).
// Renames and deletions are made durable in the folder and then announced to the platform.
class DiskCacheFolder : public DataStreamCacheLocation_Posix {
public:
    using DataStreamCacheLocation_Posix::DataStreamCacheLocation_Posix;
    void Flush() override {
        DataStreamCacheLocation_Posix::Flush();
        if (VHPlatform* platform = VHPlatform::Get()) platform->FlushDiskCache();
    }
};

std::unique_ptr<DataStreamCacheLocation> FindDiskCacheFolder() {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<DiskCache>/"));
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
    if (directory == nullptr || !directory->GetDirectory()) return nullptr;
    return std::make_unique<DiskCacheFolder>(directory->GetDirectory()->GetPath());
}

// A patch set changed the resource graph: an archive it brought in may now be cached, so the disk cache
// takes its step at once rather than in the next frame.
void UpdateDiskCacheAfterGraphChange() {
    if (DataStreamCacheManager* cache = DataStreamCache()) cache->Update();
}

// Keys the process-wide cipher with the override when one is set, otherwise with the built-in key.
void KeyEngineCipher(const String& keyOverride) {
    if (keyOverride.empty() || !Blowfish::SetBuiltInKey(keyOverride.c_str())) Blowfish::ResetBuiltInKey();
    Blowfish::Initialize();
}

}  // namespace

void GameEngineInternal::CopyCutAtCharacter(char* out, int capacity, const char* text) {
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(capacity - 1)) {
        length = static_cast<size_t>(capacity - 1);
        // Back off continuation bytes (10xxxxxx) of a character the cut would split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
}

// ---- Build versions ---------------------------------------------------------------------------------

void GameEngine_AddBuildVersionInfo(const char* text) {
    if (text == nullptr || text[0] == 0) return;
    const size_t size = std::strlen(text) + 1;
    if (size > static_cast<size_t>(kVersionBufferSize - sVerStrsBufEnd)) return;
    if (sNumVersionStrs >= kMaxVersionStrs) return;
    for (int i = 0; i < sNumVersionStrs; ++i)
        if (std::strcmp(sapVersionStrs[i], text) == 0) return;
    char* copy = sVerStrsBuf + sVerStrsBufEnd;
    std::memcpy(copy, text, size);
    sapVersionStrs[sNumVersionStrs++] = copy;
    sapVersionStrs[sNumVersionStrs] = nullptr;
    sVerStrsBufEnd += static_cast<int>(size);
}

const char** GameEngine_GetBuildVersionInfo(int* count) {
    if (count) *count = sNumVersionStrs;
    return sapVersionStrs;
}

String GameEngine::GetBuildVersionText() {
    char text[128];
    std::snprintf(text, sizeof(text), "%s.%s.%s %s %s", BuildInfo::kYear, BuildInfo::kMonth, BuildInfo::kDay,
                  BuildInfo::kTime, BuildInfo::kRevision);
    return String(text);
}

String GameEngine::GetBuildBranch() {
    return String(BuildInfo::kBranch);
}

// ---- Reset code -------------------------------------------------------------------------------------

void GameEngine::SetResetCode(ResetCode code, bool replaceKind) {
    if (replaceKind) sResetCode &= ~kResetKindMask;
    sResetCode |= code;
}

void GameEngine::SetResetUserBit(int n, bool on) {
    if (n < 0 || n > 7) return;
    const uint32_t bit = 1u << (n + 8);
    if (on)
        sResetCode |= bit;
    else
        sResetCode &= ~bit;
}

bool GameEngine::GetResetUserBit(int n) {
    if (n < 0 || n > 7) return false;
    return (sResetCode & (1u << (n + 8))) != 0;
}

// ---- Project, key, scripts --------------------------------------------------------------------------

bool GameEngine::GetProjectName(String& out) {
    if (VHPlatform::Get() == nullptr) return false;
    PropertySet* prefs = GetPreferences();
    if (prefs && prefs->GetKeyValue(kPropProjectName, out)) return true;
    Handle<PropertySet> general;
    general = Symbol(kProjectGeneralPropName);
    PropertySet* set = general.GetObject();
    return set != nullptr && set->GetKeyValue(kPropProjectName, out);
}

const char* GameEngine::GetProjectName() {
    if (sProjectName[0] == 0) {
        String name;
        if (GetProjectName(name)) GameEngineInternal::CopyCutAtCharacter(sProjectName, kProjectNameBufferSize, name.c_str());
    }
    return sProjectName;
}

String GameEngine::GetCurrentProject() {
    String project;
    if (PropertySet* prefs = GetPreferences()) prefs->GetKeyValue(Symbol("Current Project"), project);
    return project;
}

void GameEngine::SetEncryptionKeyOverride(const String& key) {
    msEncryptionKeyOverride = key;
    KeyEngineCipher(msEncryptionKeyOverride);
}

void GameEngine::CallShutdownLuaCallback() {
    ScriptRuntime* runtime = ScriptRuntime::Get();
    if (runtime && !msShutdownLuaCB.empty()) runtime->CallFunctionNoThread(msShutdownLuaCB);
    msShutdownLuaCB = String();
    msSuspendLuaCB = String();
}

bool GameEngine::PreTranslate(void* message) {
    return Application::PreTranslate(message);
}

void GameEngine::PumpMessageQueue() {
    Application::PumpMessageQueue();
}

// ---- Start-up ---------------------------------------------------------------------------------------

bool GameEngine::Initialize(const char* commandLine) {
    GameEngine_AddBuildVersionInfo(GetBuildVersionText().c_str());
    if (!sbInitialized) {
        Initialize2(commandLine);
        sbInitialized = true;
    }
    sbReset = false;
    return true;
}

bool GameEngine::Initialize2(const char* commandLine) {
    const Sequence s{"Initialize2"};
    spCommandLine = commandLine;
    if (mApplicationBootTimeStamp == 0) {
        s.Built("2", "Metrics::GetCurrentTimestamp");
        mApplicationBootTimeStamp = Metrics::GetCurrentTimestamp();
    }
    // A start after a reset finds the thread system of the previous run still up.
    if (Thread::IsInitialized()) {
        s.Built("3", "Thread::Shutdown");
        Thread::Shutdown();
    }

    s.Built("4", "Memory::Initialize");
    Memory::Initialize();
    s.Built("4", "EventPool::Initialize");
    EventPool::Initialize();
    s.Built("4", "Thread::Initialize");
    Thread::Initialize();
    s.Built("4", "ResourceAddress::Initialize");
    ResourceAddress::Initialize();
    s.Built("4", "EventLogger::Initialize");
    EventLoggerImpl::Install(static_cast<uint64_t>(mApplicationBootTimeStamp));
    s.Built("4", "Meta::Initialize");
    Meta::Initialize();
    s.Built("4", "Metrics::Initialize");
    Metrics::Initialize();

    s.Built("5", "ConsoleBase::ConsoleBase");
    spConsole = new ConsoleBase();
    ConsoleBase::pgCon = spConsole;
    EchoConsoleWhenVerbose(*spConsole);

    s.Built("6", "HandleObjectInfoCache::Create");
    HandleObjectInfoCache::Create();
    s.Built("6", "ObjCacheMgr::ObjCacheMgr");
    spCache = new ObjCacheMgr();

    // The executable installs the maker of its platform object; a platform installed already stays.
    if (VHPlatform::Get() != nullptr || VHPlatform::spCreatePlatform != nullptr) {
        s.Built("7", "VHPlatform::Initialize");
        VHPlatform::Initialize();
    } else {
        s.Hook("7", "VHPlatform::Initialize");
    }
    s.Built("7", "ThreadPool::Initialize");
    ThreadPool::Initialize();
    s.Built("7", "JobScheduler::Initialize");
    JobScheduler::Initialize(smJobGroupCount);
    s.Built("7", "JobCallbacks::Initialize");
    JobCallbacks::Initialize();
    s.Built("7", "AsyncHeap::Initialize");
    AsyncHeap::Initialize();
    s.Built("7", "MainThreadActions::Initialize");
    MainThreadActions::Initialize();

    s.Built("8", "SetPresentAsserts");
    SetPresentAsserts(true);

    s.Built("9", "DataStreamFactory::Initialize");
    DataStreamFactory::Initialize();
    s.Built("9", "DataStreamContainer::InitializeCache");
    DataStreamContainer::InitializeCache();
    s.Built("9", "DataStreamCacheManager::Initialize");
    DataStreamCacheManager::Initialize();
    s.Built("9", "ResourceFramer::Initialize");
    ResourceFramer::Initialize();
    s.Hook("9", "Http::Initialize");
    s.Built("9", "Blowfish::Initialize");
    KeyEngineCipher(msEncryptionKeyOverride);

    s.Built("10", "ObjCacheMgr::AddCachedObject<PropertySet>");
    CreateMasterPreferences();

    s.Built("11", "InitializeD3D");
    InitializeD3D();

    s.Built("12", "ResourceFinder::Initialize");
    ResourceFinder::Initialize();
    // The resource finder's services to the stream layer: opening meta streams by name and finding
    // version records.
    s.Built("12", "MetaStream::SetResourceOpener");
    MetaStream::SetResourceOpener(&OpenResourceForMetaStream);
    s.Built("12", "VersionRecordFiles::Install");
    VersionRecordFiles::Install();
    s.Built("12", "ProjectFeatureManager::Initialize");
    ProjectFeatureManager::Initialize();
    // What must look again when a patch set changes the graph, and where the disk cache keeps its files.
    s.Built("12", "ResourcePatchSet::SetGraphChangeHooks");
    ResourcePatchSet::GraphChangeHooks graphHooks;
    graphHooks.mpUpdateSoundEventBankMaps = &SoundSystem::UpdateSoundEventBankMaps;
    graphHooks.mpCleanupInvalidSoundResources = [] {
        if (SoundSystem* sound = SoundSystem::Get()) sound->CleanupInvalidResources();
    };
    graphHooks.mpUpdateDiskCache = &UpdateDiskCacheAfterGraphChange;
    ResourcePatchSet::SetGraphChangeHooks(graphHooks);
    s.Built("12", "DataStreamCacheManager::SetLocationFinder");
    DataStreamCacheManager::SetLocationFinder(&FindDiskCacheFolder);

    if (VHPlatform* platform = VHPlatform::Get()) {
        s.Built("13", "VHPlatform::RegisterGameDataDirectories");
        platform->RegisterGameDataDirectories();
    } else {
        s.Hook("13", "VHPlatform::RegisterGameDataDirectories");
    }
    s.Built("13", "ResourceFramer::ConstructResourceSystemFromGameDataDirectories");
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->ConstructResourceSystemFromGameDataDirectories();

    s.Built("14", "Symbol::LoadSymbolMap");
    Symbol::LoadSymbolMap(String());
    if (VHPlatform::Get() != nullptr) {
        s.Built("14", "VHPlatform::LoadPlatformProps");
        VHPlatform::LoadPlatformProps();
    } else {
        s.Hook("14", "VHPlatform::LoadPlatformProps");
    }

    s.Built("15", "OpenUserSpace");
    OpenUserSpace();
    s.Built("15", "OpenTempSpace");
    OpenTempSpace();
    s.Built("15", "OpenUserPrefs");
    OpenUserPrefs();
    s.Built("15", "OpenProjectPrefs");
    OpenProjectPrefs();

    if (PropertySet* prefs = GetPreferences()) {
        s.Built("16", "PropertySet::Initialize");
        PropertySet::Initialize(*prefs);
    } else {
        s.Hook("16", "PropertySet::Initialize");
    }
    s.Built("16", "GlobalPrefs::Initialize");
    GlobalPrefs::Initialize();

    s.Hook("17", "NetworkIdentificationMgr::Initialize");
    s.Hook("17", "NetworkResourceMgr::Initialize");
    s.Built("17", "AsyncLoadManager::Create");
    AsyncLoadManager::Create();
    // Loads waited for on the main thread keep the platform's events moving.
    s.Built("17", "AsyncLoadManager::smpPumpMessageQueue");
    AsyncLoadManager::smpPumpMessageQueue = &GameEngine::PumpMessageQueue;

    s.Built("18", "EventLogDiskMgr::Initialize");
    EventLogDiskMgr::Initialize();
    s.Hook("18", "EventLogUploader::Initialize");
    s.Hook("18", "EventLogMgr::Initialize");
    s.Hook("18", "SessionEventLog::CreateDefaultEngineSessionLog");

    s.Built("19", "RenderUtility::InitializeResources");
    RenderUtility::InitializeResources();
    s.Built("19", "ZqEffectUtil::InitializeResources");
    ZqEffectUtil::InitializeResources();
    if (sMaterialSystemHooks.mpInitializeResources != nullptr) {
        s.Built("19", "ZqMaterialUtil::InitializeResources");
        sMaterialSystemHooks.mpInitializeResources();
    } else {
        s.Hook("19", "ZqMaterialUtil::InitializeResources");
    }

    s.Built("20", "SoundSystem::Initialize");
    SoundSystem::Initialize();
    Scene::spBeforeSceneTransition = &ResetSoundBusesForSceneTransition;
    s.Built("20", "PlatformInputMapper::Initialize");
    PlatformInputMapper::Initialize();
    s.Built("20", "InitializeAgentModules");
    InitializeAgentModules();
    SaveGameAgentWorld::Install(GetAgentSaveWorld());
    s.Built("20", "Animation::Initialize");
    Animation::Initialize();
    s.Built("20", "Cursor::Initialize");
    Cursor::Initialize();

    s.Built("21", "GameEngineCommand::Initialize");
    GameEngineCommand::Initialize();
    s.Built("21", "GameLogic::Initialize");
    GameLogic::Initialize();
    s.Built("21", "SaveLoadManager::Initialize");
    SaveLoadManager::Initialize();
    s.Built("21", "InstallSaveLoadHooks");
    InstallSaveLoadHooks();

    s.Built("22", "SetupPreferences");
    SetupPreferences(false);

    s.Built("23", "RenderOverlay::Initialize");
    RenderOverlay::Initialize();

    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        s.Built("24", "ScriptManager::Initialize");
        s.Built("24", "ScriptManager::DoLoad");
        s.Built("24", "ScriptManager::SetToolScript");
        runtime->StartUp(String("_project.lua"));
    } else {
        s.Hook("24", "ScriptManager::Initialize");
        s.Hook("24", "ScriptManager::DoLoad");
        s.Hook("24", "ScriptManager::SetToolScript");
    }

    // The legacy dialog element default sets live in the global object cache, which a reset makes anew, so
    // they are made on every start whichever dialog system the game runs. The newer dialog system's manager
    // and the language resource proxies start only when the system is enabled.
    LegacyDialogStep(s, "25", "DialogResource::Initialize", sLegacyDialogHooks.mpInitializeResource);
    LegacyDialogStep(s, "25", "DialogManager::Initialize", sLegacyDialogHooks.mpInitializeManager);
    s.Built("25", "DlgUtils::Dialog20Enabled");
    if (DlgUtils::Dialog20Enabled()) {
        if (DlgRuntime::sManagerHooks.mpInitialize != nullptr) {
            s.Built("25", "DlgManager::Initialize");
            DlgRuntime::sManagerHooks.mpInitialize();
        } else {
            s.Hook("25", "DlgManager::Initialize");
        }
        s.Built("25", "LanguageResProxy::Initialize");
        LanguageResProxy::Initialize();
    }

    s.Built("26", "Memory::LogStatus");
    Memory::LogStatus();
    return true;
}

void GameEngine::InitializeD3D() {
    const Sequence s{"InitializeD3D"};
    s.Built("1", "GameRender::Initialize");
    GameRender::Initialize();
    s.Built("1", "ZqRenderStateBlock::Initialize");
    ZqRenderStateBlock::Initialize();
    s.Built("1", "ZqSamplerStateBlock::Initialize");
    ZqSamplerStateBlock::Initialize();
    s.Built("1", "ZqSurfaceFormatSet::Initialize");
    ZqSurfaceFormatSet::Initialize();
    s.Built("1", "ZqRenderResource::Initialize");
    ZqRenderResource::Initialize();
    s.Built("1", "ZqGFXResourceUtil::Initialize");
    ZqGFXResourceUtil::Initialize();
    s.Built("1", "RenderDevice::InitializePrefs");
    RenderDevice::InitializePrefs();

    if (spGW == nullptr) {
        if (GameWindow::spCreatePlatformWindow) {
            s.Built("2", "GameWindow_Mac::GameWindow_Mac");
            spGW = GameWindow::spCreatePlatformWindow();
        } else {
            s.Hook("2", "GameWindow_Mac::GameWindow_Mac");
        }
    }

    s.Built("3", "RenderThread::Shutdown");
    RenderThread::Shutdown();

    s.Built("4", "RenderDevice::Initialize");
    if (!RenderDevice::Initialize(spGW ? spGW->GetHandle() : 0)) {
        if (VHPlatform* platform = VHPlatform::Get()) {
            s.Built("4", "VHPlatform::ProcessError");
            platform->ProcessError(1);
        } else {
            s.Hook("4", "VHPlatform::ProcessError");
        }
    }

    s.Built("5", "GFXUtility::Initialize");
    // The graphics platform needs the device's context (it reads the context's limits).
    if (RenderDevice::mDeviceIsInitialized) GFXUtility::Initialize();
    s.Built("6", "RenderDevice::SwitchDefaultRenderTarget");
    ZqRenderClear clearAll;
    clearAll.mbClearColor = clearAll.mbClearDepth = clearAll.mbClearStencil = true;
    RenderDevice::SwitchDefaultRenderTarget(clearAll);
    s.Built("7", "RenderUtility::Initialize");
    RenderUtility::Initialize();
    s.Built("7", "ZqEffectUtil::Initialize");
    ZqEffectUtil::Initialize();
    s.Built("7", "RenderConfiguration::Initialize");
    RenderConfiguration::Initialize();
    s.Built("7", "ZqRenderTargetManager::Initialize");
    ZqRenderTargetManager::Initialize();
    s.Built("7", "ZqEffectParameterCache::Initialize");
    ZqEffectParameterCache::Initialize();
    s.Built("7", "RenderThread::Initialize");
    RenderThread::Initialize();
    if (sMaterialSystemHooks.mpInitialize != nullptr) {
        s.Built("7", "ZqMaterialUtil::Initialize");
        sMaterialSystemHooks.mpInitialize();
    } else {
        s.Hook("7", "ZqMaterialUtil::Initialize");
    }
}

void GameEngine::InitializeEditor() {
    InitializeD3D();
    Application::ShowWinCursor(false);
}

bool GameEngine::OpenUserSpace() {
    const Sequence s{"OpenUserSpace"};
    String projectName("default");
    GetProjectName(projectName);
    VHPlatform* platform = VHPlatform::Get();
    if (platform == nullptr) {
        s.Hook("2", "VHPlatform::CreateUserLocation");
        return true;
    }
    s.Built("2", "VHPlatform::CreateUserLocation");
    Ptr<ResourceConcreteLocation> user = platform->CreateUserLocation(Symbol("<User>/"), projectName);
    if (user) {
        s.Built("3", "ResourceFinder::InitializeUser");
        ResourceFinder::InitializeUser(user);
        // A lazy location is bound later; the user space becomes available then.
        if (dynamic_cast<ResourceConcreteLocation_Lazy*>(user.get()) == nullptr) {
            s.Built("3", "OnUserSpaceAvailable");
            OnUserSpaceAvailable();
        }
    }
    return true;
}

bool GameEngine::OpenTempSpace() {
    const Sequence s{"OpenTempSpace"};
    String projectName("default");
    GetProjectName(projectName);
    VHPlatform* platform = VHPlatform::Get();
    if (platform == nullptr) {
        s.Hook("2", "VHPlatform::CreateTempLocation");
        s.Hook("3", "VHPlatform::CreateDiskCacheLocation");
        return true;
    }
    s.Built("2", "VHPlatform::CreateTempLocation");
    Ptr<ResourceConcreteLocation> temp = platform->CreateTempLocation(Symbol("<Temp>/"), projectName);
    if (temp) {
        s.Built("2", "ResourceFinder::InitializeTemp");
        ResourceFinder::InitializeTemp(temp);
    }
    s.Built("3", "VHPlatform::CreateDiskCacheLocation");
    platform->CreateDiskCacheLocation(Symbol("<DiskCache>/"), projectName);
    return true;
}

void GameEngine::OnUserSpaceAvailable() {
    const Sequence s{"OnUserSpaceAvailable"};
    s.Hook("1", "NetworkCloudSync::Initialize");
    s.Hook("1", "NetworkCloudSyncFileManager::Initialize");
    s.Hook("1", "SyncFs::Manager::Initialize");
    s.Built("1", "ResourceFramer::ConstructResourceSystemFromGameDataDirectories");
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->ConstructResourceSystemFromGameDataDirectories();
    s.Hook("1", "SessionEventLog::CreateDefaultEngineSessionLog");
}

void GameEngine::WaitForCriticalOperations() {
    const Sequence s{"WaitForCriticalOperations"};
    s.Built("1", "JobCallbacks::Wait(pending preference saves)");
    GameEngineInternal::WaitForPrefsSaves();
    s.Built("2", "ResourceBundle::WaitForAyncOperations");
    ResourceBundle::WaitForAyncOperations();
}

// ---- Shutdown ---------------------------------------------------------------------------------------

void GameEngine::Shutdown() {
    if (!sbInitialized) return;
    const Sequence s{"Shutdown"};

    s.Built("2", "MainThreadActions::Shutdown");
    MainThreadActions::Shutdown();
    if (VHPlatform* platform = VHPlatform::Get()) {
        s.Built("2", "VHPlatform::BeginShutdown");
        platform->BeginShutdown();
    } else {
        s.Hook("2", "VHPlatform::BeginShutdown");
    }

    PropertySet* prefs = GetPreferences();
    if (!sbReset && prefs) {
        int32_t count = 0;
        prefs->GetKeyValue(Symbol("Usage Shutdown Count"), count);
        prefs->SetKeyValue(Symbol("Usage Shutdown Count"), count + 1);
        prefs->SetKeyValue(Symbol("Usage Session Execution Time"), Metrics::mTotalTime);
        float total = 0.0f;
        prefs->GetKeyValue(Symbol("Usage Total Execution Time"), total);
        prefs->SetKeyValue(Symbol("Usage Total Execution Time"), total + Metrics::mTotalTime);
    }

    s.Built("4", "GlobalPrefs::Shutdown");
    GlobalPrefs::Shutdown(sbReset);
    if (prefs) {
        s.Built("4", "PropertySet::Shutdown");
        PropertySet::Shutdown(*prefs);
        // Whatever a script set during the session, the text timing starts from its defaults next time.
        prefs->SetKeyValue(Symbol("Timed Text Seconds Per Letter"), 0.075f);
        prefs->SetKeyValue(Symbol("Timed Text Min Seconds"), 1.0f);
    } else {
        s.Hook("4", "PropertySet::Shutdown");
    }

    s.Built("6", "SavePrefs");
    SavePrefs();

    if (ScriptRuntime::Get()) {
        s.Built("7", "CallShutdownLuaCallback");
    } else {
        s.Hook("7", "CallShutdownLuaCallback");
    }
    CallShutdownLuaCallback();

    s.Built("8", "Scene::ShutdownAll");
    Scene::ShutdownAll();
    s.Built("9", "LanguageDatabase::GetGameLangDB");
    LanguageDatabase::UnlockGameLangDB();

    s.Built("10", "InputMapper::Shutdown");
    InputMapper::Shutdown();
    s.Built("10", "PlaybackController::TerminateAll");
    PlaybackController::TerminateAll();
    s.Built("10", "LanguageResProxy::Shutdown");
    LanguageResProxy::Shutdown();
    // The next run in this process may see other locations and another language.
    LanguageDB::InvalidateLanguageDatabaseNames();
    s.Built("10", "GameEngineCommand::Shutdown");
    GameEngineCommand::Shutdown();

    s.Built("11", "PropertySet::UpdatePropertyChanges");
    PropertySet::UpdatePropertyChanges();
    if (!DlgUtils::Dialog20Enabled()) LegacyDialogStep(s, "11", "DialogManager::DeleteAll", sLegacyDialogHooks.mpDeleteAll);
    s.Built("11", "PropertySet::UpdatePropertyChanges");
    PropertySet::UpdatePropertyChanges();

    msSuspendLuaCB = String();
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        s.Built("12", "ScriptManager::Shutdown");
        runtime->Shutdown();
    } else {
        s.Hook("12", "ScriptManager::Shutdown");
    }
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) {
        s.Built("12", "LuaReference::Shutdown");
        runtime->ShutdownReferences();
    } else {
        s.Hook("12", "LuaReference::Shutdown");
    }
    s.Built("12", "ActingPaletteClass::DeleteAllPaletteClassStatus");
    ActingPaletteClass::DeleteAllPaletteClassStatus();

    if (!DlgUtils::Dialog20Enabled()) {
        LegacyDialogStep(s, "13", "DialogUI::ShutDown", sLegacyDialogHooks.mpUIShutDown);
        LegacyDialogStep(s, "13", "DialogManager::Shutdown", sLegacyDialogHooks.mpShutdown);
    }

    s.Built("14", "Acting::Shutdown");
    Acting::Shutdown();
    if (DlgRuntime::sManagerHooks.mpShutdown != nullptr) {
        s.Built("14", "DlgManager::Shutdown");
        DlgRuntime::sManagerHooks.mpShutdown();
    } else {
        s.Hook("14", "DlgManager::Shutdown");
    }
    s.Built("14", "GameLogic::Shutdown");
    GameLogic::Shutdown();
    s.Built("14", "StyleGuide::Shutdown");
    StyleGuide::Shutdown();
    s.Built("14", "PlaybackController::GarbageCollect");
    PlaybackController::GarbageCollect();
    s.Built("14", "LanguageDatabase::Shutdown");
    LanguageDatabase::Shutdown();
    s.Built("14", "Camera::Shutdown");
    Camera::Shutdown();
    s.Built("14", "ShutdownAgentModules");
    ShutdownAgentModules();
    if (SaveGameAgentWorld::Get() == GetAgentSaveWorld()) SaveGameAgentWorld::Install(nullptr);
    s.Built("14", "SaveLoadManager::Shutdown");
    SaveLoadManager::Shutdown();
    SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
    SaveLoadManager::ClearTeardownSteps();
    s.Built("14", "Cursor::Shutdown");
    Cursor::Shutdown();
    if (VHPlatform::Get() != nullptr) {
        s.Built("14", "VHPlatform::ClearResources");
        VHPlatform::ClearResources();
    } else {
        s.Hook("14", "VHPlatform::ClearResources");
    }
    s.Built("14", "PlatformInputMapper::Shutdown");
    PlatformInputMapper::Shutdown();
    s.Built("14", "AsyncLoadManager::Destroy");
    AsyncLoadManager::Destroy();
    s.Built("14", "AsyncLoadManager::smpPumpMessageQueue");
    AsyncLoadManager::smpPumpMessageQueue = nullptr;

    s.Built("15", "ShutdownD3D");
    ShutdownD3D();
    s.Built("15", "PlaybackController::GarbageCollect");
    PlaybackController::GarbageCollect();

    // Every critical operation (preference saves and bundle writes) ends before sound and the workers go.
    s.Built("16", "WaitForCriticalOperations");
    WaitForCriticalOperations();

    if (sMaterialSystemHooks.mpShutdown != nullptr) {
        s.Built("17", "ZqMaterialUtil::Shutdown");
        sMaterialSystemHooks.mpShutdown();
    } else {
        s.Hook("17", "ZqMaterialUtil::Shutdown");
    }
    s.Built("17", "SoundSystem::Shutdown");
    SoundSystem::Shutdown();
    Scene::spBeforeSceneTransition = nullptr;
    s.Built("17", "PlaybackController::GarbageCollect");
    PlaybackController::GarbageCollect();

    s.Built("18", "NoteCategory::msCategories");
    NoteCategory::ClearCategories();
    s.Hook("19", "VHGMail::GetMailObj");

    s.Built("20", "Application::Shutdown");
    Application::Shutdown();

    if (!sbReset && spGW) {
        s.Built("21", "GameWindow_Mac::~GameWindow_Mac");
        delete spGW;
        spGW = nullptr;
    }

    s.Hook("22", "Http::Shutdown");
    s.Hook("22", "SyncFs::Manager::Deinitialize");
    s.Hook("22", "NetworkIdentificationMgr::Shutdown");
    s.Hook("22", "NetworkResourceMgr::Shutdown");
    s.Hook("22", "NetworkCloudSyncFileManager::Shutdown");
    s.Hook("22", "NetworkCloudSync::Shutdown");
    s.Hook("22", "EventLogMgr::Shutdown");
    s.Built("22", "EventLogDiskMgr::Shutdown");
    EventLogDiskMgr::Shutdown();
    s.Hook("22", "EventLogUploader::Shutdown");
    s.Built("22", "Blowfish::Shutdown");
    Blowfish::Shutdown();

    ReleaseMasterPreferences();
    s.Built("23", "ObjCacheMgr::~ObjCacheMgr");
    delete spCache;
    spCache = nullptr;
    s.Built("23", "HandleObjectInfoCache::Destroy");
    HandleObjectInfoCache::Destroy();

    s.Built("24", "ResourceFramer::Shutdown");
    ResourceFramer::Shutdown();
    // No set may reach the disk cache, and the cache may not look for its folder again, once the graph
    // goes.
    s.Built("24", "ResourcePatchSet::SetGraphChangeHooks");
    ResourcePatchSet::SetGraphChangeHooks(ResourcePatchSet::GraphChangeHooks());
    s.Built("24", "DataStreamCacheManager::SetLocationFinder");
    DataStreamCacheManager::SetLocationFinder(nullptr);
    s.Built("24", "DataStreamCacheManager::ReleaseLocation");
    DataStreamCacheManager::ReleaseLocation();
    // The sets the user and temporary spaces entered go with the graph they changed.
    s.Built("24", "ResourcePatchSet::Shutdown");
    ResourcePatchSet::Shutdown();
    s.Built("24", "ResourceLogicalLocation::Shutdown");
    ResourceLogicalLocation::Shutdown();
    s.Built("24", "ResourceDirectory::Shutdown");
    ResourceDirectory::Shutdown();
    s.Built("24", "ResourceFinder::Shutdown");
    ResourceFinder::Shutdown();
    MetaStream::SetResourceOpener(nullptr);
    SerializedVersionInfo::SetVersLocator(nullptr);

    s.Built("25", "DataStreamContainer::ShutdownCache");
    DataStreamContainer::ShutdownCache();
    s.Built("25", "DataStreamCacheManager::Shutdown");
    DataStreamCacheManager::Shutdown();
    s.Built("25", "DataStreamFactory::Shutdown");
    DataStreamFactory::Shutdown();

    // A job still running (a save's copy, say) completes into the callback queues: every worker is idle
    // before they go.
    if (JobScheduler* scheduler = JobScheduler::Get()) scheduler->Drain();
    s.Built("26", "JobCallbacks::Shutdown");
    JobCallbacks::Shutdown();
    s.Built("26", "JobScheduler::Shutdown");
    JobScheduler::Shutdown();
    s.Built("26", "ThreadPool::Shutdown");
    ThreadPool::Shutdown();
    if (VHPlatform::Get() != nullptr) {
        s.Built("26", "VHPlatform::Shutdown");
        VHPlatform::Shutdown();
    } else {
        s.Hook("26", "VHPlatform::Shutdown");
    }
    s.Built("26", "AsyncHeap::Shutdown");
    AsyncHeap::Shutdown();
    s.Built("26", "MetaClassDescription::Shutdown");
    MetaClassDescription::Shutdown();

    s.Built("27", "ConsoleBase::~ConsoleBase");
    if (ConsoleBase::pgCon == spConsole) ConsoleBase::pgCon = nullptr;
    delete spConsole;
    spConsole = nullptr;

    s.Built("28", "EventLogger::Shutdown");
    EventLoggerImpl::Remove();
    s.Built("28", "ResourceAddress::Shutdown");
    ResourceAddress::Shutdown();
    s.Built("28", "Thread::Shutdown");
    Thread::Shutdown();
    s.Built("28", "EventPool::Shutdown");
    EventPool::Shutdown();
    s.Built("28", "Memory::Shutdown");
    Memory::Shutdown();

    sbInitialized = false;
}

void GameEngine::ShutdownD3D() {
    const Sequence s{"ShutdownD3D"};
    s.Built("1", "RenderThread::FinishFrame");
    RenderThread::FinishFrame();
    s.Built("1", "RenderOverlay::Shutdown");
    RenderOverlay::Shutdown();
    s.Built("1", "RenderDevice::ShutdownPrefs");
    RenderDevice::ShutdownPrefs();
    s.Built("1", "RenderThread::Shutdown");
    RenderThread::Shutdown();
    s.Built("1", "RenderUtility::ReleaseResources");
    RenderUtility::ReleaseResources();
    if (spCache) {
        s.Built("2", "ObjCacheMgr::UnlockAll");
        spCache->UnlockAll();
        s.Built("2", "ObjCacheMgr::FlushAll");
        spCache->FlushAll();
    }
    s.Built("3", "ZqEffectParameterCache::Shutdown");
    ZqEffectParameterCache::Shutdown();
    s.Built("3", "RenderConfiguration::Shutdown");
    RenderConfiguration::Shutdown();
    s.Built("3", "GameRender::Shutdown");
    GameRender::Shutdown();
    if (sbReset) {
        // The device, its targets and resources stay for the next start.
        s.Built("4", "RenderUtility::ReleaseResources");
        RenderUtility::ReleaseResources();
        return;
    }
    s.Built("5", "RenderUtility::Shutdown");
    RenderUtility::Shutdown();
    s.Built("5", "ZqEffectUtil::Shutdown");
    ZqEffectUtil::Shutdown();
    s.Built("5", "ZqRenderTargetManager::FreeAllRenderTargets");
    ZqRenderTargetManager::FreeAllRenderTargets();
    s.Built("5", "ZqGFXResourceUtil::Shutdown");
    ZqGFXResourceUtil::Shutdown();
    s.Built("5", "GFXUtility::Shutdown");
    GFXUtility::Shutdown();
    s.Built("5", "RenderDevice::Shutdown");
    RenderDevice::Shutdown();
    s.Built("5", "ZqRenderResource::Shutdown");
    ZqRenderResource::Shutdown();
}
