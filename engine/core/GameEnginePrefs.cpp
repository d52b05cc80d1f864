// The engine's preferences: the master set, its files, the engine's keys and their change callbacks, the
// asynchronous saving of "prefs.prop", module defaults files and the small queries that read preferences.
#include <cstdint>
#include <cstring>

#include "acting/ActingCommand.h"
#include "acting/ActorAgentMapper.h"
#include "animation/AnimationMixerBase.h"
#include "animation/Animation.h"
#include "core/GameEngine.h"
#include "core/GameEngineInternal.h"
#include "core/ScriptRuntime.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgUtils.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Vector.h"
#include "foundation/text/StringMask.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobScheduler.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "localization/LocalizationHooks.h"
#include "platform/VHPlatform.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourcePatchSet.h"
#include "resource/UserFolderBudget.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "sound/SoundAssetHooks.h"
#include "sound/SoundData.h"
#include "sound/system/SoundAssetPlay.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"
#include "subtitle/Subtitle.h"

// ---- Keys -----------------------------------------------------------------------------------------------

constinit const Symbol GameEngine::msKeySimulateTouchInput("Simulate Touch Input");

namespace {

// The engine's own keys, in declaration order. Those marked "declared only" name settings that other
// tools read; the engine itself does nothing with them.
constinit const Symbol kPropKeyVolumeMaster("Volume Master");
constinit const Symbol kPropKeyVolumeMusic("Volume Music");
constinit const Symbol kPropKeyVolumeSound("Volume Sound");
constinit const Symbol kPropKeyVolumeVoice("Volume Voice");
constinit const Symbol kPropKeyMuteVoices("Mute Voices");
constinit const Symbol kPropKeyVolumeAmbient("Volume Ambient");
constinit const Symbol kPropKeyMixMaster("Audio Mix Master");
constinit const Symbol kPropKeyMixMusic("Audio Mix Music");
constinit const Symbol kPropKeyMixSound("Audio Mix Sound");
constinit const Symbol kPropKeyMixVoice("Audio Mix Voice");
constinit const Symbol kPropKeyMixAmbient("Audio Mix Ambient");
[[maybe_unused]] const Symbol kPropKeySoundMode("Sound Mode");
[[maybe_unused]] const Symbol kCompressAnimations("Compress Animations");
[[maybe_unused]] const Symbol kEncryptMetaStreams("Encrypt MetaStreams");
[[maybe_unused]] const Symbol kPropKeyROMRuntimeLoad("ROM Runtime Load");
[[maybe_unused]] const Symbol kPropKeyROMErrorDialogResource("ROM Error Dialog Resource");
[[maybe_unused]] const Symbol kPropKeyROMErrorTitle("ROM Error Title");
[[maybe_unused]] const Symbol kPropKeyROMErrorMessage("ROM Error Message");
[[maybe_unused]] const Symbol kPropKeyROMPackSubDir("ROM Pack Subdirectory");
constinit const Symbol kPropKeyTextMinSec("Timed Text Min Seconds");
constinit const Symbol kPropKeyTextSecPerLetter("Timed Text Seconds Per Letter");
[[maybe_unused]] const Symbol kPropKeyUserSpaceAsArchive("User space as archive");
[[maybe_unused]] const Symbol kPropKeyDisableDevFolders("Disable development folders");
constinit const Symbol kPropKeyUsageOS("Usage OS");
constinit const Symbol kPropKeyUsageCPU("Usage CPU");
constinit const Symbol kPropKeyUsageGPU("Usage GPU");
constinit const Symbol kPropKeyUsageDeviceType("Usage Device Type");
constinit const Symbol kPropKeyUsageDeviceModel("Usage Device Model");
constinit const Symbol kPropKeyUsageDeviceName("Usage Device Name");
constinit const Symbol kPropKeyUsageLaunchCount("Usage Launch Count");
[[maybe_unused]] const Symbol kPropKeyUsageShutdownCount("Usage Shutdown Count");
[[maybe_unused]] const Symbol kPropKeyUsageSessionExecutionTime("Usage Session Execution Time");
[[maybe_unused]] const Symbol kPropKeyUsageTotalExecutionTime("Usage Total Execution Time");
constinit const Symbol kChoreAgentGroupFilterIncludeNonSkeleton("Chore Agent Group Filter Includes Nonskeleton");
[[maybe_unused]] const Symbol kPropOpenLocalizations("Open Localizations");
[[maybe_unused]] const Symbol kHDScreenShotResolution("Screenshot resolution");

// Keys of other subsystems that the engine binds or writes.
constinit const Symbol kKeyEnableDialogSystem20("Enable Dialog System 2.0");
constinit const Symbol kKeyDialogDebuggingMode("Dialog Debugging Mode");
constinit const Symbol kKeyChoicePresentationProperties("Choice Presentation Properties");
constexpr Symbol kKeyUseAgentMetatables = EngineKey("ScriptManager", "kUseAgentMetatablesKey");
constinit const Symbol kKeyFullscreenSize("Fullscreen Size");

const char kPrefsFileName[] = "prefs.prop";
constinit const Symbol kUserLocationName("<User>/");
constinit const Symbol kUserSpaceName("<User>");

// Bit of a property set's flags that marks a set read or written only as a file's contents.
constexpr uint32_t kFileContentsSet = 0x100000;

// The game language reaches the language databases.
void SetLanguageDatabaseLanguage(const String& language) { LanguageDB::SetGameLanguage(language); }
// The legacy language database and the subtitle switch.
void SetGameLanguageDatabase(const String& name) { LanguageDatabase::SetGameLangDB(name); }
void EnableSubtitles(bool enabled) { Subtitle::Enable(enabled); }

// The newer dialog system's switch (it never turns off once on) and its debugging mode.
void SetDialog20Enabled(bool enabled) { DlgUtils::Dialog20SetEnabled(enabled); }
void SetDialogDebuggingMode(bool on) { DlgPrefs::SetDebuggingMode(on); }

// ---- Setters that hand a key's value to the subsystem that keeps it.

// The dialogs' per-language databases follow the game language.
void SetDialogLanguage(const String& language) { Dlg::SetGameLanguage(language); }

// The choices' presentation set takes the set the preference names as its parent.
void OnChoicePresentationPropsChanged(const Handle<PropertySet>& props) {
    DlgNodeChoices::OnProjectPresentationPropsChanged(props);
}

// The script runtime keeps whether agents get their script metatable.
void SetUseAgentMetatables(bool use) {
    if (ScriptRuntime* runtime = ScriptRuntime::Get()) runtime->SetUseAgentMetatables(use);
}

// A change callback over a plain setter of one value type. A value of another type is passed over, as a
// typed read of such a key would be: a file may hold any type under a key.
template <class T>
class PreferenceCallback : public FunctionBase {
public:
    using Setter = void (*)(T);
    using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
    explicit PreferenceCallback(Setter setter) : mpSetter(setter) {}

    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const PreferenceCallback*>(&other);
        return o != nullptr && o->mpSetter == mpSetter;
    }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return MetaClassDescription_Typed<Plain>::GetMetaClassDescription();
    }
    void Call(void* value, const MetaClassDescription* type) override {
        if (value == nullptr || type != GetArg1MetaClassDescription()) return;
        mpSetter(*static_cast<Plain*>(value));
    }

private:
    Setter mpSetter;
};

template <class T>
void Bind(PropertySet& set, const Symbol& key, void (*setter)(T)) {
    FunctionBase* callback = new PreferenceCallback<T>(setter);
    if (callback != nullptr) set.AddCallbackBase(key, callback, true);
}

// Reads a set from a meta stream: SerializeAsync, then SerializeMain when that succeeded.
bool ReadSet(MetaStream& stream, PropertySet& set) {
    MetaOpResult result = PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess) result = PerformMetaOperation(&set, eMetaOpSerializeMain, nullptr, &stream);
    return result == eMetaOpResultSuccess;
}

// `set` as the complete contents of a file at `address`, in memory; null when it cannot be written.
Ptr<DataStream> WriteSetToMemory(const PropertySet& set, const ResourceAddress& address) {
    MetaStream stream;
    if (!stream.AttachToTempStream(address, MetaStreamParams())) return nullptr;
    auto* writable = const_cast<PropertySet*>(&set);
    MetaOpResult result = PerformMetaOperation(writable, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(writable, eMetaOpSerializeMain, nullptr, &stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    return result == eMetaOpResultSuccess ? file : nullptr;
}

// Writes an empty set into a new file of `location`.
void CreateEmptySetFile(const Ptr<ResourceConcreteLocation>& location, const char* name, bool fileContentsFlag) {
    Ptr<DataStream> file = location->Create(String(name), eResourceAccess_Write);
    if (!file) return;
    PropertySet empty;
    if (fileContentsFlag) empty.mPropertyFlags.mFlags |= kFileContentsSet;
    MetaStream stream;
    if (!stream.Attach(file, eMetaStream_Write, MetaStreamParams())) return;
    PerformMetaOperation(&empty, eMetaOpSerializeAsync, nullptr, &stream);
    PerformMetaOperation(&empty, eMetaOpSerializeMain, nullptr, &stream);
    stream.Close();
}

// Where a replacing write goes. In a folder the new contents go to a temporary file beside the file (named
// so that no resource mask matches it: a leading dot and the extension "tmp"), which is renamed into the
// file's place only once every byte is on the disk: an old file stays whole until then, and a new one is
// never seen half written (a module file cut short by a crash or a full disk would be read at every
// start). A location that cannot rename is written directly.
struct ReplacingWrite {
    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<ResourceDirectory> mpDirectory;
    String mName;
    String mTempPath;
    Ptr<DataStream> mpDest;
    // The engine files this write may reach (EngineFileWriter's kinds): the preferences' save says so.
    uint32_t mEngineKinds = 0;

    // `size`: the bytes that will be written, asked of the user's folders' budget before any file is made.
    bool Begin(const Ptr<ResourceConcreteLocation>& location, const String& name, uint64_t size) {
        const EngineFileWriter writer(mEngineKinds);
        mpLocation = location;
        mName = name;
        if (auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get())) {
            mpDirectory = folder->GetDirectory();
            if (!mpDirectory || !UserFolderBudget::MayWrite(*mpDirectory, name, size)) return false;
            mpDest = mpDirectory->CreateReplacement(name, mTempPath);
        } else {
            mpDest = location->Create(name, eResourceAccess_Write);
        }
        if (mpDest && GameEngine::spPrefsWriteFilter != nullptr) mpDest = GameEngine::spPrefsWriteFilter(mpDest);
        if (!mpDest) Discard();
        return static_cast<bool>(mpDest);
    }
    // Puts the written file in place (`written`) or drops it; true when the new file is in place.
    bool Finish(bool written) {
        const EngineFileWriter writer(mEngineKinds);
        mpDest = nullptr;
        bool placed = written;
        if (!mTempPath.empty()) {
            if (placed)
                placed = mpDirectory->CommitReplacement(mTempPath, mName);
            else
                ResourceDirectory::DiscardReplacement(mTempPath);
            mTempPath = String();
        }
        return placed;
    }
    void Discard() { Finish(false); }
};

// Writes `set` over the file `name` of `location` at once; true when the new file is in place.
bool ReplaceSetFile(const Ptr<ResourceConcreteLocation>& location, const String& name, const PropertySet& set) {
    Ptr<DataStream> contents =
        WriteSetToMemory(set, location->GetResourceAddress().CreateChildAddress(Symbol(name)));
    if (!contents) return false;
    ReplacingWrite write;
    if (!write.Begin(location, name, contents->GetSize())) return false;
    DataStreamCopyOp op;
    op.mpDestStream = write.mpDest;
    op.mSize = contents->GetSize();
    op.mbFinal = true;
    const bool copied = contents->Copy(op) && op.mCopiedBytes == op.mSize;
    op.mpDestStream = nullptr;
    return write.Finish(copied);
}

// ---- Pending saves ---------------------------------------------------------------------------------------

// One save of "prefs.prop" in progress: the new contents in memory, copied by an I/O job onto the
// temporary file; the completion puts the file in place on the main thread. New requests join at the
// head; the tail is the oldest. Only the main thread touches the list.
struct AsyncSavePrefs {
    AsyncSavePrefs* mpNext = nullptr;
    AsyncSavePrefs* mpPrev = nullptr;
    JobCallbacks::HandleBase mCallback;
    Ptr<DataStream> mpSource;
    ReplacingWrite mWrite;
    DataStreamCopyOp mOp;
    JobHandle<DataStreamOp> mJob;
    uint64_t mSize = 0;
    uint64_t mSequence = 0;  // order of the SavePrefs calls

    static AsyncSavePrefs* spHead;
    static AsyncSavePrefs* spTail;
    static int smAsyncPrefsRequests;
    static int sFailedSaves;
    static uint64_t sNextSequence;
    // The newest save whose file is in place: an older copy that ends later must not replace it.
    static uint64_t sPlacedSequence;

    void LinkAtHead() {
        mpNext = spHead;
        mpPrev = nullptr;
        if (spHead != nullptr) spHead->mpPrev = this;
        spHead = this;
        if (spTail == nullptr) spTail = this;
        ++smAsyncPrefsRequests;
    }
    void Unlink() {
        if (mpPrev != nullptr) mpPrev->mpNext = mpNext;
        if (mpNext != nullptr) mpNext->mpPrev = mpPrev;
        if (spHead == this) spHead = mpNext;
        if (spTail == this) spTail = mpPrev;
        mpNext = mpPrev = nullptr;
        --smAsyncPrefsRequests;
    }

    static void _OnAsyncCopyCompleteCallback(void* data) {
        auto* request = static_cast<AsyncSavePrefs*>(data);
        const DataStreamOp* output = request->mJob.GetOutput();
        const bool copied = JobHandleBase::GetResult(request->mJob) == eJobResult_Success && output != nullptr &&
                            output->mProcessedBytes == request->mSize;
        request->mJob = JobHandle<DataStreamOp>();
        request->mOp.mpDestStream = nullptr;
        if (copied && request->mSequence < sPlacedSequence) {
            request->mWrite.Discard();
        } else if (request->mWrite.Finish(copied)) {
            sPlacedSequence = request->mSequence;
        } else {
            ++sFailedSaves;
            Console_Printf("prefs.prop: the preferences could not be written; the previous file is kept\n");
        }
        request->Unlink();
        delete request;
    }
};

AsyncSavePrefs* AsyncSavePrefs::spHead = nullptr;
AsyncSavePrefs* AsyncSavePrefs::spTail = nullptr;
int AsyncSavePrefs::smAsyncPrefsRequests = 0;
int AsyncSavePrefs::sFailedSaves = 0;
uint64_t AsyncSavePrefs::sNextSequence = 0;
uint64_t AsyncSavePrefs::sPlacedSequence = 0;

Handle<PropertySet> shMasterPrefs;
// The game's own preferences (GetGamePreferences): made by OpenProjectPrefs, dropped with the master set.
PropertySet* spGamePrefs = nullptr;

}  // namespace

// ---- Statics ------------------------------------------------------------------------------------------

float GameEngine::mUserMasterVolume = 1.0f;
float GameEngine::mUserVoiceVolume = 1.0f;
float GameEngine::mUserSFXVolume = 1.0f;
float GameEngine::mUserMusicVolume = 1.0f;
float GameEngine::mUserAmbientVolume = 1.0f;
float GameEngine::mMixMaster = 1.0f;
float GameEngine::mMixVoice = 1.0f;
float GameEngine::mMixSFX = 1.0f;
float GameEngine::mMixMusic = 1.0f;
float GameEngine::mMixAmbient = 1.0f;
float GameEngine::mSceneMaster = 1.0f;
float GameEngine::mSceneVoice = 1.0f;
float GameEngine::mSceneSFX = 1.0f;
float GameEngine::mSceneMusic = 1.0f;
float GameEngine::mSceneAmbient = 1.0f;
int32_t GameEngine::mSceneReverb = 0;
bool GameEngine::mUserMuteVoices = false;
bool GameEngine::mbLangRespectVolContrib = false;
bool GameEngine::mbFixRecursiveAnimationContribution = true;
bool GameEngine::mbMirrorNonSkeletalAnimations = false;
// The transform mixer reads the mirroring preference through its pointer.
namespace {
struct InstallMirrorPreference {
    InstallMirrorPreference() { AnimationMixerBase::spMirrorNonSkeletalAnimations = &GameEngine::mbMirrorNonSkeletalAnimations; }
} sInstallMirrorPreference;
}  // namespace
bool GameEngine::sbChoreAgentGroupFilterIncludesNonSkeleton = false;
char GameEngine::mGameName[GameEngine::kGameNameBufferSize] = {};
Ptr<DataStream> (*GameEngine::spPrefsWriteFilter)(const Ptr<DataStream>&) = nullptr;

namespace {

void StoreSceneAudioValue(Scene::EngineAudioValue which, float value) { GameEngine::SetSceneAudioValue(which, value); }

// The engine owns the scene audio values, so it fills the scenes' hook while this file is statically
// initialised.
const bool sSceneAudioHookInstalled = [] {
    Scene::spSetEngineAudioValue = &StoreSceneAudioValue;
    return true;
}();

}  // namespace

// ---- The master set ------------------------------------------------------------------------------------

Handle<PropertySet>& GameEngine::GetPreferencesHandle() {
    return shMasterPrefs;
}

PropertySet* GameEngine::GetPreferences() {
    return shMasterPrefs.IsEmpty() ? nullptr : shMasterPrefs.GetObject();
}

namespace {
// The folders below the core (render, game logic) read the preferences through EngineProperties.
[[maybe_unused]] const bool sPreferencesGetterInstalled =
    (EngineProperties::InstallPreferencesGetter(&GameEngine::GetPreferences), true);
// The agent modules write their defaults files through GenerateProps.
[[maybe_unused]] const bool sModuleGeneratePropsInstalled =
    (AgentModules::spGenerateProps =
         [](const Ptr<ResourceConcreteLocation>& location, const String& fileName, const PropertySet& defaults) {
             GameEngine::GenerateProps(location, fileName, defaults, false);
         },
     true);
// Localization reaches the project id, the defaults files, the stored handle types of its lines, the silent
// command's length and the agent of a speaker here.
[[maybe_unused]] const bool sLocalizationHooksInstalled = [] {
    LocalizationHooks& hooks = LocalizationHooks::Get();
    hooks.mpProjectID = [] { return GameEngine::mProjectID; };
    hooks.mpGenerateProps = [](const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                               const PropertySet& defaults) { GameEngine::GenerateProps(location, fileName, defaults, false); };
    hooks.mpAnimationHandleType = &MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription;
    hooks.mpVoiceHandleType = &MetaClassDescription_Typed<Handle<SoundData>>::GetMetaClassDescription;
    hooks.mpParseSilentCommand = &ActingCommand::ParseSilentCommand;
    hooks.mpGameActorToAgent = &ActorAgentMapper::GameActorToAgent;
    return true;
}();
// The sound assets reach the sound system (chore play, voices and their lengths) and the defaults files here.
[[maybe_unused]] const bool sSoundAssetHooksInstalled = [] {
    SoundAssetPlay::Install();
    SoundAssetHooks::Get().mpGenerateProps = [](const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                                const PropertySet& defaults) {
        GameEngine::GenerateProps(location, fileName, defaults, false);
    };
    return true;
}();
// Lines of both generations play in chore instances through the chore side's operation 3.
[[maybe_unused]] const bool sLineChoreInstInstalled =
    (LanguageRes::spAddToChoreInst = &LineChoreInst::LanguageResAddToChoreInst,
     LanguageResource::spAddToChoreInst = &LineChoreInst::LanguageResourceAddToChoreInst, true);
}  // namespace

void GameEngine::CreateMasterPreferences() {
    if (spCache == nullptr) return;
    // From the property-set pool, as the cache destroys it through the set's description.
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    void* set = type->New();
    if (set == nullptr) return;
    shMasterPrefs = spCache->AddCachedObject(ResourceAddress("vhcache:prefs.prop"), set, type);
    if (HandleObjectInfo* info = shMasterPrefs.GetHandleObjectInfo(); info != nullptr && !shMasterPrefs.IsNotFound()) {
        info->LockAsNotUnloadable(true);
        // QuickSave of the master set's record saves the preferences.
        HandleObjectInfo::spMasterPreferences = info;
        HandleObjectInfo::spSaveMasterPreferences = &GameEngine::SavePrefs;
    }
    // Applied and removed patch sets are recorded in the master set.
    ResourcePatchSet::SetPreferences(GetPreferences());
}

void GameEngine::ReleaseMasterPreferences() {
    ResourcePatchSet::SetPreferences(nullptr);
    HandleObjectInfo::spMasterPreferences = nullptr;
    HandleObjectInfo::spSaveMasterPreferences = nullptr;
    HandleObjectInfo* info = shMasterPrefs.GetHandleObjectInfo();
    if (info != nullptr && !shMasterPrefs.IsNotFound()) info->LockAsNotUnloadable(false);
    shMasterPrefs.Clear();
    delete spGamePrefs;
    spGamePrefs = nullptr;
}

PropertySet* GameEngine::GetGamePreferences() {
    return spGamePrefs;
}

// ---- Files -----------------------------------------------------------------------------------------------

bool GameEngine::OpenUserPrefs() {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(kUserLocationName);
    if (!user) return false;
    // The preferences' own reader: to any other code the file is not there.
    const EngineFileReader reader(EngineFileWriter::kPreferences);
    const Symbol name(kPrefsFileName);
    Ptr<ResourceLogicalLocation> space = ResourceLogicalLocation::Find(kUserSpaceName);
    if (space && space->LocateResource(name)) {
        Ptr<DataStream> file = user->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
        MetaStream stream;
        if (file && stream.Attach(file, eMetaStream_Read, MetaStreamParams())) {
            // Read into a set of its own first: a file that cannot be read leaves the master set as it was.
            PropertySet read;
            read.mPropertyFlags.mFlags |= kFileContentsSet;
            PropertySet* master = GetPreferences();
            if (ReadSet(stream, read) && master != nullptr)
                master->ImportKeysValuesAndParents(read, false, false, Handle<PropertySet>(), true);
            stream.Close();
        }
    } else {
        const EngineFileWriter writer(EngineFileWriter::kPreferences);
        CreateEmptySetFile(user, kPrefsFileName, false);
    }
    return true;
}

bool GameEngine::OpenProjectPrefs() {
    Ptr<ResourceLogicalLocation> project = ResourceLogicalLocation::Find(Symbol("<Project>"));
    // The project's files come from the game's own sets: a copy in a folder scripts or servers write is none.
    const ResourceLogicalLocation::HolderFilter gameHolder = [](ResourceConcreteLocation* holder) {
        return !ResourceFolderRoots::IsWritableFolder(holder);
    };
    if (project && !project->LocateResourceWhere(Symbol("project.prop"), gameHolder)) {
        if (Ptr<ResourceConcreteLocation> properties = ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"))) {
            properties->SetAccess(Symbol("project.prop"), eResourceAccess_Write);
            CreateEmptySetFile(properties, "project.prop", true);
        }
    }
    Handle<PropertySet> hProject;
    hProject = Symbol("project.prop");
    PropertySet* projectSet = hProject.GetObject();
    if (project && projectSet != nullptr) {
        Set<Symbol> names;
        const StringMask mask(String("project_*.prop"));
        project->GetResources(names, &mask);
        for (const Symbol& name : names) {
            Handle<PropertySet> parent;
            parent = name;
            if (parent.GetObject() != nullptr && !projectSet->IsMyParent(parent, true))
                projectSet->AddParent(parent, false, true, false, false);
        }
    }
    // What the game's files say, kept before the keys move: the start-up keys of the game alone are read
    // there, whatever the user's file (imported into the master set before) holds.
    delete spGamePrefs;
    spGamePrefs = new PropertySet();
    if (projectSet != nullptr) spGamePrefs->ImportKeysValuesAndParents(*projectSet, true, false, Handle<PropertySet>(), true);
    PropertySet* master = GetPreferences();
    if (projectSet != nullptr && master != nullptr) {
        // The project's own keys move into the master set; the project set stays behind it as a parent.
        master->ImportKeysValuesAndParents(*projectSet, false, false, Handle<PropertySet>(), true);
        projectSet->ClearKeys(true);
        master->AddParent(hProject, false, true, false, false);
    }
    return true;
}

void GameEngine::SetupPreferences(bool reload) {
    PropertySet* master = GetPreferences();
    if (reload) {
        for (const char* name : {"tool.prop", "game_prefs.prop"}) {
            if (spCache == nullptr || !spCache->ExistObject(ResourceAddress(Symbol(name)))) continue;
            Handle<PropertySet> set;
            set = Symbol(name);
            if (PropertySet* object = set.GetObject()) object->ClearKeys(true);
            if (master != nullptr) master->AddParent(set, false, true, false, false);
        }
    } else if (master != nullptr) {
        Bind<bool>(*master, kPropKeySubtitles, &EnableSubtitles);
        Bind<float>(*master, kPropKeyVolumeMaster, &SetUserGroup_Master);
        Bind<float>(*master, kPropKeyVolumeVoice, &SetUserGroup_Voice);
        Bind<float>(*master, kPropKeyVolumeSound, &SetUserGroup_SFX);
        Bind<float>(*master, kPropKeyVolumeMusic, &SetUserGroup_Music);
        Bind<float>(*master, kPropKeyVolumeAmbient, &SetUserGroup_Ambient);
        Bind<bool>(*master, kPropKeyMuteVoices, &SetUserMuteVoices);
        Bind<float>(*master, kPropKeyMixMaster, &SetMixGroup_Master);
        Bind<float>(*master, kPropKeyMixVoice, &SetMixGroup_Voice);
        Bind<float>(*master, kPropKeyMixSound, &SetMixGroup_SFX);
        Bind<float>(*master, kPropKeyMixMusic, &SetMixGroup_Music);
        Bind<float>(*master, kPropKeyMixAmbient, &SetMixGroup_Ambient);
        Bind<bool>(*master, kPropLanguageRespectVolumeContribution, &SetLanguageRespectVolumeContribution);
        Bind<bool>(*master, kPropFixRecursiveAnimationContribution, &SetFixRecursiveAnimationContribution);
        Bind<bool>(*master, kPropMirrorNonSkeletalAnimations, &SetMirrorNonSkeletalAnimations);
        Bind<const String&>(*master, kPropKeyGameLangDB, &SetGameLanguageDatabase);
        Bind<const String&>(*master, kPropKeyGameLanguage, &SetLanguageDatabaseLanguage);
        Bind<bool>(*master, kKeyEnableDialogSystem20, &SetDialog20Enabled);
        Bind<const String&>(*master, kPropKeyGameLanguage, &SetDialogLanguage);
        Bind<bool>(*master, kChoreAgentGroupFilterIncludeNonSkeleton, &SetChoreAgentGroupFilterIncludesNonSkeleton);
        Bind<bool>(*master, kKeyDialogDebuggingMode, &SetDialogDebuggingMode);
        Bind<const Handle<PropertySet>&>(*master, kKeyChoicePresentationProperties, &OnChoicePresentationPropsChanged);
        Bind<bool>(*master, kKeyUseAgentMetatables, &SetUseAgentMetatables);
        String database;
        if (master->GetKeyValue(kPropKeyGameLangDB, database)) SetGameLanguageDatabase(database);
    }

    ImportSystemPrefs();

    for (const char* name : {"tool.prop", "project.prop"}) {
        if (spCache == nullptr || !spCache->ExistObject(ResourceAddress(Symbol(name)))) continue;
        Handle<PropertySet> set;
        set = Symbol(name);
        if (HandleObjectInfo* info = set.GetHandleObjectInfo(); info != nullptr && !set.IsNotFound())
            info->LockAsNotUnloadable(true);
    }

    Handle<PropertySet> gameWindow;
    gameWindow = Symbol("project_gamewindow.prop");
    if (PropertySet* set = gameWindow.GetObject()) set->SetKeyValue(kKeyFullscreenSize, Vector2(1024.0f, 768.0f), true);
    Handle<PropertySet> general;
    general = Symbol(kProjectGeneralPropName);
    if (PropertySet* set = general.GetObject()) set->SetKeyValue(kPropKeySubtitles, false, true);

    master = GetPreferences();
    if (master == nullptr) return;
    int32_t launches = 0;
    master->GetKeyValue(kPropKeyUsageLaunchCount, launches);
    master->SetKeyValue(kPropKeyUsageLaunchCount, launches + 1);
    if (VHPlatform* platform = VHPlatform::Get()) {
        SystemInformation info;
        platform->GetSystemInformation(info);
        master->SetKeyValue(kPropKeyUsageOS, platform->GetOSString());
        master->SetKeyValue(kPropKeyUsageCPU, platform->GetCPUString());
        master->SetKeyValue(kPropKeyUsageGPU, platform->GetGPUString());
        master->SetKeyValue(kPropKeyUsageDeviceType, info.mDeviceType);
        master->SetKeyValue(kPropKeyUsageDeviceModel, info.mDeviceModel);
        master->SetKeyValue(kPropKeyUsageDeviceName, info.mDeviceName);
    }
    // The bound statics take the stored values.
    master->CallAllCallbacks(nullptr);
}

void GameEngine::ImportSystemPrefs() {
    VHPlatform* platform = VHPlatform::Get();
    PropertySet* master = GetPreferences();
    if (platform == nullptr || master == nullptr) return;
    platform->ImportSystemSettingsIntoPreferences();
    master->SetKeyValue(kPropKeySystemLang, platform->GetSystemLanguageString());
}

// ---- Saving ----------------------------------------------------------------------------------------------

bool GameEngine::SavePrefs() {
    PropertySet* master = GetPreferences();
    JobCallbacks* callbacks = JobCallbacks::Get();
    // The player's file lives in the user location, where OpenUserPrefs reads it; a "prefs.prop" that
    // another location holds (shipped with the game data) is never written.
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(kUserLocationName);
    if (master == nullptr || callbacks == nullptr || !user) return false;

    PropertySet flat;
    flat.ImportKeysValuesAndParents(*master, false, false, shMasterPrefs, true);
    Ptr<DataStream> contents =
        WriteSetToMemory(flat, user->GetResourceAddress().CreateChildAddress(Symbol(kPrefsFileName)));
    if (!contents) return false;

    auto* request = new AsyncSavePrefs();
    if (request == nullptr) return false;
    request->mWrite.mEngineKinds = EngineFileWriter::kPreferences;
    // A save the user's folders' budget refuses answers false before any file is made; the commit asks
    // again, for what other writes did meanwhile.
    if (!request->mWrite.Begin(user, String(kPrefsFileName), contents->GetSize())) {
        delete request;
        return false;
    }
    request->mpSource = contents;
    request->mSequence = ++AsyncSavePrefs::sNextSequence;
    request->mSize = contents->GetSize();
    request->mOp.mpDestStream = request->mWrite.mpDest;
    request->mOp.mSize = request->mSize;
    request->mOp.mbFinal = true;  // the temporary file syncs itself on its last write
    request->mJob = contents->AsyncCopy(request->mOp);
    callbacks->_AddWaitableCallback(request->mCallback, request->mJob, &AsyncSavePrefs::_OnAsyncCopyCompleteCallback,
                                    request, 0);
    if (request->mCallback.IsEmpty()) {
        // The copy may still be running: let it end before its destination goes.
        if (JobScheduler* scheduler = JobScheduler::Get()) scheduler->Wait(request->mJob, nullptr);
        request->mWrite.Discard();
        delete request;
        return false;
    }
    request->LinkAtHead();
    return true;
}

int GameEngine::GetNumPendingPrefsSaves() {
    return AsyncSavePrefs::smAsyncPrefsRequests;
}

int GameEngine::GetNumFailedPrefsSaves() {
    return AsyncSavePrefs::sFailedSaves;
}

void GameEngineInternal::WaitForPrefsSaves() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    while (AsyncSavePrefs* oldest = AsyncSavePrefs::spTail) {
        if (callbacks == nullptr) break;
        // The completion frees the request and its handle: wait through a handle of our own.
        JobCallbacks::HandleBase wait;
        JobCallbacks::Waitable* waitable = oldest->mCallback._Get();
        waitable->mReferences.fetch_add(1, std::memory_order_acq_rel);
        wait._Set(waitable);
        callbacks->Wait(wait, 0);
        // A completion that did not run here (not the main thread) must not make this loop spin.
        if (AsyncSavePrefs::spTail == oldest) break;
    }
}

void GameEngine::GenerateProps(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                               const PropertySet& defaults, bool) {
    if (!location || fileName.empty()) return;
    const Symbol name(fileName);
    if (location->HasResource(name)) {
        Handle<PropertySet> file;
        file = location->GetResourceAddress().CreateChildAddress(name);
        PropertySet* set = file.GetObject();
        if (set == nullptr || !set->ImportNewKeysAndUpdateTypes(defaults)) return;
        location->SetAccess(name, eResourceAccess_Write);
        ReplaceSetFile(location, fileName, *set);
        location->SetAccess(name, eResourceAccess_Read);
        return;
    }
    ReplaceSetFile(location, fileName, defaults);
    location->SetAccess(name, eResourceAccess_Read);
}

// ---- Queries ---------------------------------------------------------------------------------------------

float GameEngine::GetTextMinSeconds() {
    float seconds = 1.0f;
    if (PropertySet* master = GetPreferences()) master->GetKeyValue(kPropKeyTextMinSec, seconds);
    return seconds;
}

float GameEngine::GetTextSecondsPerLetter() {
    float seconds = 0.075f;
    if (PropertySet* master = GetPreferences()) master->GetKeyValue(kPropKeyTextSecPerLetter, seconds);
    return seconds;
}

void GameEngine::GetCurrentLanguage(String& language) {
    if (language.empty()) language = LanguageDB::GetDefaultLanguage();
}

void GameEngine::GetAvailableLanguages(Set<Symbol>& languages) { LocalizeInfo::LocalizeInfoGetLanguages(languages); }

void GameEngine::SetGameName(const char* name) {
    GameEngineInternal::CopyCutAtCharacter(mGameName, kGameNameBufferSize, name != nullptr ? name : "");
}
