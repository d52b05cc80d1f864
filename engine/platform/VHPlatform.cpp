#include "platform/VHPlatform.h"

#include <lua.hpp>
#include <string_view>

#include "foundation/memory/StaticOrder.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderConfiguration.h"
#include "render/ZqMeshVertexFormat.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceFramer.h"

// ---- Static data ----------------------------------------------------------------------------------------

VH_DEFINE_ENGINE_TEXTS(VHPlatform)

namespace {

void QueueGameDataDirectoryWithFramer(const Ptr<ResourceDirectory>& directory) {
    if (ResourceFramer* framer = ResourceFramer::Get())
        framer->QueueGameDataDirectory(directory, ResourceFramer::FolderOrigin::kPlatform);
}

}  // namespace

namespace {
constinit VHPlatform::ScriptThreadStateHook spScriptThreadState = nullptr;

// The render configuration picks its quality for the running platform.
int RenderConfigurationPlatformType() { return int(VHPlatform::GetPlatformType()); }
const bool kRenderConfigurationPlatformHook =
    (RenderConfiguration::spGetPlatformType = &RenderConfigurationPlatformType, true);
// Mesh vertex data asks which platforms store big-endian data.
bool MeshPlatformBigEndian(int type) { return VHPlatform::GetPlatformTypeBigEndian(PlatformType(type)); }
const bool kMeshEndianHook = (ZqMeshUtil::spIsPlatformBigEndian = &MeshPlatformBigEndian, true);
}  // namespace

void (*VHPlatform::spAddGameDataDirectory)(const Ptr<ResourceDirectory>& directory) = &QueueGameDataDirectoryWithFramer;

const PlatformTypeEntry VHPlatform::sPlatTypeMap[ePlatform_Count] = {
    {"None", Symbol("None"), ePlatform_None},       {"All", Symbol("All"), ePlatform_All},
    {"PC", Symbol("PC"), ePlatform_PC},             {"Wii", Symbol("Wii"), ePlatform_Wii},
    {"Xbox", Symbol("Xbox"), ePlatform_Xbox},       {"PS3", Symbol("PS3"), ePlatform_PS3},
    {"Mac", Symbol("Mac"), ePlatform_Mac},          {"iPhone", Symbol("iPhone"), ePlatform_iPhone},
    {"Android", Symbol("Android"), ePlatform_Android}, {"Vita", Symbol("Vita"), ePlatform_Vita},
    {"Linux", Symbol("Linux"), ePlatform_Linux},    {"PS4", Symbol("PS4"), ePlatform_PS4},
    {"XBOne", Symbol("XBOne"), ePlatform_XBOne},    {"WiiU", Symbol("WiiU"), ePlatform_WiiU},
    {"Win10", Symbol("Win10"), ePlatform_Win10},
};

VH_STATIC_GROUP(5) String VHPlatform::mSaveGameFile("VHG");
VH_STATIC_GROUP(5) String VHPlatform::mSaveGameIcon("icon.png");
VH_STATIC_GROUP(5) String VHPlatform::mSaveGameTitle[eLanguage_Count];
VH_STATIC_GROUP(5) String VHPlatform::mSaveGameSubtitle[eLanguage_Count];
VH_STATIC_GROUP(5) String VHPlatform::mSaveGameDesc[eLanguage_Count];

namespace {

VH_STATIC_GROUP(5) HandleBase shResetTexture;
int32_t sSaveGameSize = 67108864;
bool sbRequireSignIn = false;
bool sbShowNetworkDisconnect = false;

constexpr const char* kLanguageNames[eLanguage_Count] = {"english", "french", "italian", "german",
                                                         "spanish", "japanese", "dutch",  "chinese",
                                                         "korean",  "portuguese", "russian", "polish"};

const String* LanguageStrings() {
    static const String names[eLanguage_Count] = {
        String(kLanguageNames[0]), String(kLanguageNames[1]), String(kLanguageNames[2]),
        String(kLanguageNames[3]), String(kLanguageNames[4]), String(kLanguageNames[5]),
        String(kLanguageNames[6]), String(kLanguageNames[7]), String(kLanguageNames[8]),
        String(kLanguageNames[9]), String(kLanguageNames[10]), String(kLanguageNames[11])};
    return names;
}

// The user's language, within the table whatever the platform answers.
int UserLanguage() {
    const int language = VHPlatform::smInstance ? int(VHPlatform::smInstance->GetSystemLanguage()) : 0;
    return language >= 0 && language < eLanguage_Count ? language : 0;
}

}  // namespace

// ---- The object -------------------------------------------------------------------------------------------

VHPlatform::VHPlatform() {
    // Every construction (also the one after an engine reset) starts from these defaults.
    mSaveGameFile = "VHG";
    sSaveGameSize = 67108864;
    sbRequireSignIn = false;
    mSaveGameTitle[0] = "Vornholm Games";
}

void VHPlatform::GetAchievements(Ptr<ScriptThread> thread, DCArray<String>* names) {
    (void)names;
    lua_State* L = GetScriptThreadState(thread.get());
    if (L == nullptr || !lua_checkstack(L, 1)) return;
    lua_pushnil(L);
}

lua_State* VHPlatform::GetScriptThreadState(ScriptThread* thread) {
    return spScriptThreadState != nullptr ? spScriptThreadState(thread) : nullptr;
}

void VHPlatform::SetScriptThreadStateHook(ScriptThreadStateHook hook) {
    spScriptThreadState = hook;
}

void VHPlatform::Initialize() {
    if (smInstance != nullptr || spCreatePlatform == nullptr) return;
    smInstance = spCreatePlatform();
    sbOwnsInstance = smInstance != nullptr;
}

void VHPlatform::Shutdown() {
    if (smInstance != nullptr && sbOwnsInstance) {
        delete smInstance;
        smInstance = nullptr;
    }
    sbOwnsInstance = false;
    shResetTexture.Clear();
    mSaveGameFile.clear();
    for (int i = 0; i < eLanguage_Count; ++i) {
        mSaveGameTitle[i].clear();
        mSaveGameSubtitle[i].clear();
        mSaveGameDesc[i].clear();
    }
}

void VHPlatform::ClearResources() { shResetTexture.Clear(); }

void VHPlatform::SetInstance(VHPlatform* platform) {
    if (platform == smInstance) return;
    if (smInstance != nullptr && sbOwnsInstance) delete smInstance;
    smInstance = platform;
    sbOwnsInstance = false;
}

// ---- Tables -----------------------------------------------------------------------------------------------

const char* VHPlatform::GetPlatformTypeString(PlatformType type) {
    const unsigned index = static_cast<unsigned>(type);
    return index < ePlatform_Count ? sPlatTypeMap[index].mName : "Unknown";
}

PlatformType VHPlatform::GetPlatformTypeFromString(const String& name) {
    const Symbol wanted(name.c_str());
    for (const PlatformTypeEntry& entry : sPlatTypeMap) {
        if (entry.mSymbol == wanted) return entry.mType;
    }
    return ePlatform_None;
}

bool VHPlatform::IsSignInGroup(const String& group) {
    const std::string_view text(group.data(), group.size());
    const std::string_view head = text.substr(0, text.find_first_of(std::string_view(":\0", 2)));
    return String(head).IsEquivalentTo(kSignInGroup);
}

namespace {

// The store answers as for a missing key; the line says why, whoever asked.
bool RefusedSignInGroup(const String& group) {
    if (!VHPlatform::IsSignInGroup(group)) return false;
    Console_Printf("Shared data: refused the group \"%.64s\": the launcher's sign-in is read by the engine alone\n",
                   group.c_str());
    return true;
}

}  // namespace

bool VHPlatform::GlobalData_Set(const String& group, const String& key, const String& value) {
    return !RefusedSignInGroup(group) && SharedData_Set(group, key, value);
}

bool VHPlatform::GlobalData_Set(const String& group, const String& key, int value) {
    return !RefusedSignInGroup(group) && SharedData_Set(group, key, value);
}

bool VHPlatform::GlobalData_Get(const String& group, const String& key, String& value) {
    return !RefusedSignInGroup(group) && SharedData_Get(group, key, value);
}

bool VHPlatform::GetPlatformTypeBigEndian(PlatformType type) {
    const unsigned index = static_cast<unsigned>(type);
    return index < ePlatform_Count && ((0x2038u >> index) & 1u) != 0;
}

const String& VHPlatform::GetLanguageString(SystemLanguage language) {
    const unsigned index = static_cast<unsigned>(language);
    return LanguageStrings()[index < eLanguage_Count ? index : 0];
}

// ---- Settings ---------------------------------------------------------------------------------------------

void VHPlatform::LoadPlatformProps() {
    Handle<PropertySet> props;
    props = Symbol(kPlatformProp);
    // Each read resolves the handle again (stamping it as used, loading it when it has a name only).
    if (props.GetObject() != nullptr) {
        for (int i = 0; i < eLanguage_Count; ++i) {
            Symbol title = kPropKeySaveGameTitle;
            Symbol subtitle = kPropKeySaveGameSubtitle;
            Symbol desc = kPropKeySaveGameDesc;
            if (i > 0) {
                title.Concat(" ").Concat(kLanguageNames[i]);
                subtitle.Concat(" ").Concat(kLanguageNames[i]);
                desc.Concat(" ").Concat(kLanguageNames[i]);
            }
            if (PropertySet* set = props.GetObject()) set->GetKeyValue(title, mSaveGameTitle[i]);
            if (PropertySet* set = props.GetObject()) set->GetKeyValue(subtitle, mSaveGameSubtitle[i]);
            if (PropertySet* set = props.GetObject()) set->GetKeyValue(desc, mSaveGameDesc[i]);
        }
        if (PropertySet* set = props.GetObject()) set->GetKeyValue(kPropKeySaveGameFile, mSaveGameFile);
        if (PropertySet* set = props.GetObject()) set->GetKeyValue(kPropKeySaveGameIcon, mSaveGameIcon);
        // A value of another type is ignored.
        if (PropertySet* set = props.GetObject()) set->GetKeyValue(kPropKeySaveGameSize, sSaveGameSize);
        if (PropertySet* set = props.GetObject()) set->GetKeyValue(kPropKeyRequireSignIn, sbRequireSignIn);
        if (PropertySet* set = props.GetObject()) {
            const MetaClassDescription* type = set->GetKeyMetaClassDescription(kPropKeyResetTexture);
            if (type != nullptr && (type->mClassFlags.load(std::memory_order_acquire) & eClassFlagHandle) != 0) {
                if (auto* stored = static_cast<const HandleBase*>(set->GetBlindKeyValue(kPropKeyResetTexture, true))) {
                    shResetTexture.Clear();
                    shResetTexture.SetObject(stored->GetHandleObjectInfo());
                }
            }
        }
    }
    if (smInstance != nullptr) smInstance->InternalLoadPlatformProps(props);
}

String& VHPlatform::GetSaveGameTitle() {
    const int l = UserLanguage();
    return mSaveGameTitle[mSaveGameTitle[l].empty() ? 0 : l];
}

String& VHPlatform::GetSaveGameSubtitle() {
    const int l = UserLanguage();
    return mSaveGameSubtitle[mSaveGameTitle[l].empty() ? 0 : l];
}

String& VHPlatform::GetSaveGameDesc() {
    const int l = UserLanguage();
    return mSaveGameDesc[mSaveGameTitle[l].empty() ? 0 : l];
}

int32_t VHPlatform::GetSaveGameSize() { return sSaveGameSize; }
bool VHPlatform::GetRequireSignIn() { return sbRequireSignIn; }
HandleBase& VHPlatform::GetResetTexture() { return shResetTexture; }
void VHPlatform::SetShowNetworkDisconnectMessage(bool show) { sbShowNetworkDisconnect = show; }
bool VHPlatform::GetShowNetworkDisconnectMessage() { return sbShowNetworkDisconnect; }
