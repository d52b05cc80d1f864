#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"
#include "resource/ResourceConcreteLocation.h"

class PropertySet;
class ResourceDirectory;
class ScriptThread;
struct lua_State;
template <class T>
class DCArray;

// Script threads belong to the script layer, which destroys them itself: a pointer to one never counts.
inline void PtrModifyRefCount(ScriptThread*, int) {}

// Every platform the engine tags data with. This build reports ePlatform_Mac.
enum PlatformType : int {
    ePlatform_None = 0,
    ePlatform_All = 1,
    ePlatform_PC = 2,
    ePlatform_Wii = 3,
    ePlatform_Xbox = 4,
    ePlatform_PS3 = 5,
    ePlatform_Mac = 6,
    ePlatform_iPhone = 7,
    ePlatform_Android = 8,
    ePlatform_Vita = 9,
    ePlatform_Linux = 10,
    ePlatform_PS4 = 11,
    ePlatform_XBOne = 12,
    ePlatform_WiiU = 13,
    ePlatform_Win10 = 14,
    ePlatform_Count = 15,
};

// The user's language; always 0..11 where the platform answers it.
enum SystemLanguage : int {
    eLanguage_English = 0,
    eLanguage_French = 1,
    eLanguage_Italian = 2,
    eLanguage_German = 3,
    eLanguage_Spanish = 4,
    eLanguage_Japanese = 5,
    eLanguage_Dutch = 6,
    eLanguage_Chinese = 7,
    eLanguage_Korean = 8,
    eLanguage_Portuguese = 9,
    eLanguage_Russian = 10,
    eLanguage_Polish = 11,
    eLanguage_Count = 12,
};

// One row of the platform-name table.
struct PlatformTypeEntry {
    const char* mName;
    Symbol mSymbol;
    PlatformType mType;
};

// What the platform tells about the machine on request.
struct SystemInformation {
    int mProcessorCount = 1;
    String mDeviceType;
    String mDeviceModel;
    String mDeviceName;
};

// Filled by the platform for the data-stream cache; the first field is the free space of the disk cache.
struct DiskCacheInfo {
    uint64_t mFreeBytes = 0;
};

// The platform object: everything that differs between platforms (system facts and language, machine and
// user identity, user, temporary and game-data folders, network, keys, achievements and statistics, data
// shared between the maker's games, system dialogs, save and shutdown notifications). Every operation has
// a working default here; a platform derives and overrides what it supports. The class also owns the
// platform settings read from "platform.prop" and the platform-name table.
//
// One object is installed at a time (smInstance). The engine's start-up makes it (Initialize), loads the
// settings (LoadPlatformProps) and destroys it at the end of shutdown (Shutdown). Main thread only.
class VHPlatform {
public:
    // The keys of "platform.prop" and its resource name (kPlatformProp, a String built in group 5).
    VH_DECLARE_ENGINE_CONSTANTS(VHPlatform)

    VHPlatform();
    VHPlatform(const VHPlatform&) = delete;
    VHPlatform& operator=(const VHPlatform&) = delete;

    // ---- The operations, in their fixed order ----
    // Leaves the record unchanged.
    virtual void GetSystemInformation(SystemInformation& info) { (void)info; }
    virtual bool IsUserOnline() { return false; }
    virtual bool IsNetworkAvailable() { return false; }
    virtual bool IsSystemUpdateRequired() const { return false; }
    virtual bool IsTitleUpdateRequired() const { return false; }
    virtual void SetRequestSignIn(bool request, Ptr<ScriptThread> thread) { (void)request, (void)thread; }
    virtual bool IsUserSpaceAvailable() { return true; }
    virtual bool IsUserSignedIn() { return true; }
    virtual void OpenURL(const String& url) { (void)url; }
    virtual void OpenStore(const String& store) { (void)store; }
    virtual void OpenVirtualKeyboard(const String& title, const String& text, bool password, int maxLength, bool multiLine) {
        (void)title, (void)text, (void)password, (void)maxLength, (void)multiLine;
    }
    virtual bool IsVirtualKeyboardFinished() { return true; }
    virtual void GetVirtualKeyboardResult(String& text, bool& ok) { (void)text, (void)ok; }
    virtual void Reset() {}
    virtual void Exit() {}
    // The engine calls it at the start of its shutdown.
    virtual void BeginShutdown() {}
    // Once per pass of the main loop, also while the game loop is suspended.
    virtual void Update() {}
    virtual void PumpMessageQueue() {}
    virtual String GetMachineID() const { return String(); }
    virtual int GetAgeRestriction() { return 0; }
    // The name of this build's platform type.
    virtual String GetPlatformSKUID() const { return String(GetPlatformTypeString(GetPlatformType())); }
    virtual String GetRegion() const { return String(); }
    virtual String GetUserID() const { return String(); }
    virtual String GetBuildVersion() const { return String(); }
    // A start-up failure; 1: the render device could not be started.
    virtual void ProcessError(int code) { (void)code; }
    virtual bool IsPaused() { return false; }
    virtual String GetOSString() { return String(); }
    virtual String GetCPUString() { return String(); }
    virtual String GetGPUString() { return String(); }
    virtual String GetNotificationID() { return String(); }
    virtual void ImportSystemSettingsIntoPreferences() {}
    virtual SystemLanguage GetSystemLanguage() { return eLanguage_English; }
    virtual String GetSystemLanguageString() { return GetLanguageString(GetSystemLanguage()); }
    virtual bool IsRestrictedContent() { return true; }
    virtual bool IsRunningFromPack() { return true; }
    // The crash handler is installed only while this is false.
    virtual bool IsDebuggerActive() { return false; }
    virtual bool HasJoystick() { return true; }
    virtual bool HasTouch() { return false; }
    // A key by its engine input code.
    virtual bool IsKeyPressed(int code) { (void)code; return false; }
    // Data shared between the maker's games, by group and key. False when not stored. Every road to the
    // store passes here, and the group the engine's sign-in reads (IsSignInGroup) is refused on all of them:
    // it answers as for a missing key, with one line on the console; only SignInData_Get reads it.
    bool GlobalData_Set(const String& group, const String& key, const String& value);
    bool GlobalData_Set(const String& group, const String& key, int value);
    // True with the value when it exists; value is left alone otherwise.
    bool GlobalData_Get(const String& group, const String& key, String& value);
    // The launcher's stored sign-in ("login", "pwd"), for the engine's own sign-in alone
    // (NetworkIdentificationMgr::LoadStoredCredentials).
    bool SignInData_Get(const String& key, String& value) { return SharedData_Get(String(kSignInGroup), key, value); }
    static constexpr char kSignInGroup[] = "Launcher";
    // The sign-in's group in any letter case, judged on the text up to the first ':' or NUL (a store that
    // joins group and key with ':' or stops at a NUL would reach the same entries).
    static bool IsSignInGroup(const String& group);
    virtual void UnlockAchievement(const String& name) { (void)name; }
    virtual void SetIntStat(const String& name, int value) { (void)name, (void)value; }
    virtual void SetFloatStat(const String& name, float value) { (void)name, (void)value; }
    // True when the value was read; value is left alone otherwise.
    virtual bool GetIntStat(const String& name, int& value) { (void)name, (void)value; return false; }
    virtual bool GetFloatStat(const String& name, float& value) { (void)name, (void)value; return false; }
    virtual void PlatformResetStatsAndAchievements(bool achievementsToo) { (void)achievementsToo; }
    // Pushes exactly one value onto the calling thread's own Lua stack (here nil); nothing when the script
    // runtime knows no state for the thread.
    virtual void GetAchievements(Ptr<ScriptThread> thread, DCArray<String>* names);
    virtual void StartExternalPlatforms() {}
    virtual void OpenAccountPickerUI(Ptr<ScriptThread> thread) { (void)thread; }
    virtual void OpenHelpUI() {}
    virtual void OpenAchievementUI() {}
    virtual void PlayerSessionStartEnd(bool start) { (void)start; }
    virtual void PlayerSessionPauseResume(bool pause) { (void)pause; }
    virtual void ReportProgress(float progress) { (void)progress; }
    virtual void ReportEpisodesCompleted(int episodes) { (void)episodes; }
    virtual void ReportIncrementChoiceMade() {}
    virtual void ReportIncrementTimesDied() {}
    virtual void SetUserContext(const String& key, const String& value) { (void)key, (void)value; }
    virtual void PrepareSavePreferences(PropertySet& preferences) { (void)preferences; }
    virtual void WaitForSystemDialogs() {}
    virtual void OnApplicationWillTerminate() {}
    // During start-up, before the resource system is built from the game-data directories.
    virtual void RegisterGameDataDirectories() {}
    virtual ResourceDirectory* GetSaveDirectory() { return nullptr; }
    virtual ResourceDirectory* GetLegacyDirectory() { return nullptr; }
    // The concrete location `name` on the user's folder; null leaves the engine without user space.
    virtual Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String& projectName) {
        (void)name, (void)projectName;
        return Ptr<ResourceConcreteLocation>();
    }
    // The folder of user data, with a trailing "/"; empty when there is none.
    virtual String GetUserLocation(const String& name) { (void)name; return String(); }
    virtual String GetVolatileLocation(const String& name) { return GetUserLocation(name); }
    virtual Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String& projectName) {
        (void)name, (void)projectName;
        return Ptr<ResourceConcreteLocation>();
    }
    virtual Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(const Symbol& name, const String& projectName) {
        (void)name, (void)projectName;
        return Ptr<ResourceConcreteLocation>();
    }
    virtual uint64_t GetFreeDiskSpace() { return 0; }
    virtual bool GetDiskCacheInfo(DiskCacheInfo& info) { (void)info; return false; }
    virtual bool FlushDiskCache() { return false; }
    // The sign-in and text boxes: Open answers true when the box opened (it may have been answered at
    // once) and false when it was refused; Ready answers false while the box is up, which may span frames.
    virtual bool OpenAuthDialog(const String& user, const String& message, bool verify) {
        (void)user, (void)message, (void)verify;
        return false;
    }
    virtual bool AuthDialogReady() { return false; }
    virtual bool AuthDialogGetResults(String& user, String& password, String& verify) {
        (void)user, (void)password, (void)verify;
        return false;
    }
    virtual bool OpenGenericDialog(const String& text, const String& message, bool flag) {
        (void)text, (void)message, (void)flag;
        return false;
    }
    virtual bool GenericDialogReady() { return false; }
    virtual bool GenericDialogGetResults(String& value) { (void)value; return false; }
    virtual bool IsDiscBootGame() { return false; }
    virtual void OnPreSave() {}
    virtual void OnPostSave() {}
    virtual ~VHPlatform() = default;
    // Called at the end of LoadPlatformProps with the handle of "platform.prop" (which may be empty).
    virtual void InternalLoadPlatformProps(Handle<PropertySet>& props) { (void)props; }

    // ---- The installed object ----
    // Makes the platform object of this build through spCreatePlatform and installs it (owned). An
    // object already installed stays; without a maker nothing is made.
    static void Initialize();
    // Destroys the owned object and uninstalls it (an object installed by SetInstance stays installed:
    // its owner removes it), clears the reset texture and empties the save-game file name and every
    // title, subtitle and description. The icon, size, sign-in flag and network flag keep their values.
    static void Shutdown();
    // Releases the reset texture.
    static void ClearResources();
    // Installs an object the caller owns (tests, tools); null uninstalls.
    static void SetInstance(VHPlatform* platform);
    static VHPlatform* Get() { return smInstance; }

    static PlatformType GetPlatformType() { return ePlatform_Mac; }
    // "Unknown" for a value outside the table.
    static const char* GetPlatformTypeString(PlatformType type);
    // By symbol, so the case of A-Z does not count; ePlatform_None when no row matches.
    static PlatformType GetPlatformTypeFromString(const String& name);
    // Wii, Xbox, PS3 and WiiU.
    static bool GetPlatformTypeBigEndian(PlatformType type);
    // The language's name ("english", ...); English for a value outside 0..11.
    static const String& GetLanguageString(SystemLanguage language);

    // Reads "platform.prop" over the defaults, then calls InternalLoadPlatformProps.
    static void LoadPlatformProps();

    static String& GetSaveGameFile() { return mSaveGameFile; }
    static String& GetSaveGameIcon() { return mSaveGameIcon; }
    // The texts for the user's language; a language without its own title shows all three in English.
    static String& GetSaveGameTitle();
    static String& GetSaveGameSubtitle();
    static String& GetSaveGameDesc();
    static int32_t GetSaveGameSize();
    static bool GetRequireSignIn();
    // The texture shown while the engine resets. Untyped: it holds the record that "Reset Texture" names.
    static HandleBase& GetResetTexture();
    static void SetShowNetworkDisconnectMessage(bool show);
    static bool GetShowNetworkDisconnectMessage();

    static inline VHPlatform* smInstance = nullptr;
    // Makes this build's platform object; installed by the executable (null: the engine runs without one).
    static inline VHPlatform* (*spCreatePlatform)() = nullptr;
    // Hands one game-data directory to the resource framer (RegisterGameDataDirectories): queued there as
    // a platform folder for the next construction. Tests may replace it; null registers nothing.
    static void (*spAddGameDataDirectory)(const Ptr<ResourceDirectory>& directory);
    // The Lua state a script thread runs in, through the installed script runtime; null without one. The
    // engine core installs the hook (core/ScriptRuntime.cpp), since the runtime sits above this folder.
    using ScriptThreadStateHook = lua_State* (*)(ScriptThread* thread);
    static lua_State* GetScriptThreadState(ScriptThread* thread);
    static void SetScriptThreadStateHook(ScriptThreadStateHook hook);

    static const PlatformTypeEntry sPlatTypeMap[ePlatform_Count];
    static String mSaveGameFile;
    static String mSaveGameIcon;
    static String mSaveGameTitle[eLanguage_Count];
    static String mSaveGameSubtitle[eLanguage_Count];
    static String mSaveGameDesc[eLanguage_Count];

protected:
    // The platform's store behind GlobalData_* and SignInData_Get, with the same answers.
    virtual bool SharedData_Set(const String& group, const String& key, const String& value) {
        (void)group, (void)key, (void)value;
        return false;
    }
    virtual bool SharedData_Set(const String& group, const String& key, int value) {
        (void)group, (void)key, (void)value;
        return false;
    }
    virtual bool SharedData_Get(const String& group, const String& key, String& value) {
        (void)group, (void)key, (void)value;
        return false;
    }

private:
    static inline bool sbOwnsInstance = false;
};
