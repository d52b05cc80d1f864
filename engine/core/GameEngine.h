#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class ConsoleBase;
class DataStream;
class GameWindow;
class ObjCacheMgr;
class PropertySet;
class ResourceConcreteLocation;
template <class T>
class Handle;
template <class T>
class Ptr;

// The engine's core: a class of static state and static operations, never instantiated. Shells and hosts
// drive it through the plain GameEngine_ functions (GameEngineEntry.h): Initialize brings the engine up
// once (Initialize2 with InitializeD3D), Loop runs one frame, Shutdown (with ShutdownD3D) takes it down in
// the reverse order. The orders are fixed; every subsystem plugs into its row (docs/engine-lifecycle.md).
// A reset request carries the reset code and the build-version list across a stop and a new start.
// Everything here runs on the main thread.
class GameEngine {
public:
    GameEngine() = delete;

    // Reset code bits: 0-3 sub-project, 4-6 reset kind, 8-15 user bits.
    using ResetCode = uint32_t;
    static constexpr ResetCode kResetKindMask = 0x70;
    static constexpr ResetCode kResetKindStart = 0x10;
    static constexpr ResetCode kResetKindEngine = 0x20;

    // ---- Start-up and shutdown ------------------------------------------------------------------------
    // Records this build's version text, runs Initialize2 when the engine is not up, clears the reset
    // request. Always true.
    static bool Initialize(const char* commandLine);
    // The ordered start-up. Always true; each subsystem handles its own failures.
    static bool Initialize2(const char* commandLine);
    static void InitializeD3D();
    // InitializeD3D, then records that the system cursor is hidden.
    static void InitializeEditor();
    // The ordered shutdown; nothing unless the engine is up.
    static void Shutdown();
    static void ShutdownD3D();
    static bool IsInitialized() { return sbInitialized; }

    // Opens the user and temporary locations through the platform; true whether or not one came back.
    static bool OpenUserSpace();
    static bool OpenTempSpace();
    static bool OpenToolSpace() { return true; }
    static bool OpenToolPrefs() { return true; }
    static void OnUserSpaceAvailable();
    static void OnUserSpaceLost() {}

    // Waits until pending preference saves and resource-bundle operations have finished.
    static void WaitForCriticalOperations();

    // ---- Reset --------------------------------------------------------------------------------------
    static void Reset() { sbReset = true; }
    static bool GetReset() { return sbReset; }
    static void SetReset(bool reset) { sbReset = reset; }
    static bool GetNeedResetEngine() { return false; }
    // With replaceKind the reset kind (bits 4-6) is cleared first; then `code` is ORed in.
    static void SetResetCode(ResetCode code, bool replaceKind);
    static void SetResetCodeRaw(int code) { sResetCode = static_cast<uint32_t>(code); }
    static ResetCode GetResetCode() { return sResetCode; }
    // n in 0..7 names user bit n (code bit n+8); other n change nothing and read false.
    static void SetResetUserBit(int n, bool on);
    static bool GetResetUserBit(int n);
    static void ClearSubProject() { sResetCode &= ~0xFu; }
    static void ClearUserBits() { sResetCode &= ~0xFF00u; }
    static void SetResetLaunchApp(const String& app) { sResetLaunchApp = app; }
    static void SetBrowerDuringShutdown(bool on) { mbBrowserDuringShutdown = on; }
    static bool GetBrowerDuringShutdown() { return mbBrowserDuringShutdown; }

    // ---- Preferences (GameEnginePrefs.cpp) -----------------------------------------------------------
    // The master preference set: created by start-up step 10 in the object cache as "vhcache:prefs.prop",
    // never unloaded, cleared by shutdown. GetPreferences is its object, or null while there is none.
    static Handle<PropertySet>& GetPreferencesHandle();
    static PropertySet* GetPreferences();
    // Imports "prefs.prop" of the user location "<User>/" into the master set through a temporary set; a
    // missing file is created empty; a file that cannot be read changes nothing. False without "<User>/".
    static bool OpenUserPrefs();
    // Loads "project.prop" (made in "<Project>/Properties/" when missing), gives it every "project_*.prop"
    // of "<Project>" as a parent once, moves its keys into the master set and makes it the master's parent.
    static bool OpenProjectPrefs();
    // The game's own preferences as start-up read them: the keys of "project.prop" and of its parents (the
    // "project_*.prop" files), from the game's own sets, copied into a set of their own before the keys
    // move into the master set. Nothing a script or a server writes reaches it (the user's "prefs.prop"
    // and every parent it names among them), and nothing changes it until shutdown: the keys that must
    // come from the game alone (the back end's address) are read here. Null before OpenProjectPrefs ran
    // (a program that installs a master set of its own has only that).
    static PropertySet* GetGamePreferences();
    // Start-up (false): the change callbacks, project defaults, usage keys, then every callback once.
    // Reload (true): "tool.prop" and "game_prefs.prop", when cached, become parents of the master set.
    static void SetupPreferences(bool reload);
    static void ImportSystemPrefs();
    // Starts writing the flattened master set to "prefs.prop" in "<User>/": the file is replaced only
    // once the new contents are on the disk, so a failed save leaves the previous file as it was. True
    // when the write was started; the completion runs on the main thread.
    static bool SavePrefs();
    static int GetNumPendingPrefsSaves();
    // Saves whose write failed since the process started (the previous file was kept).
    static int GetNumFailedPrefsSaves();
    // Lets a host or test stand between a preference or defaults file write and its destination stream
    // (null: none).
    static Ptr<DataStream> (*spPrefsWriteFilter)(const Ptr<DataStream>& destination);
    // Creates the module defaults file `fileName` in `location`, or adds the keys and types of `defaults`
    // it lacks; a file that already matches is not written. The file is left read-only. The bool is unused.
    static void GenerateProps(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                              const PropertySet& defaults, bool unused);

    // Text timing from the master set: 1.0 and 0.075 seconds when the set or the key is missing.
    static float GetTextMinSeconds();
    static float GetTextSecondsPerLetter();
    // Scene audio groups: first refreshed from the bottom scene's own agent ("Scene Audio: Voice" ... in
    // its runtime properties, parents searched) when it has the key, then the stored value (the last
    // value a scene set or read, 1.0 at first).
    static float GetSceneGroup_Voice();
    static float GetSceneGroup_SFX();
    static float GetSceneGroup_Ambient();
    static float GetSceneGroup_Music();
    // Stores a value a scene's audio key set (which: Scene::EngineAudioValue); the scenes reach it through
    // Scene::spSetEngineAudioValue, filled while GameEnginePrefs.cpp is statically initialised.
    static void SetSceneAudioValue(int which, float value);
    // The change callbacks of the engine's keys: each stores its argument in its static.
    static void SetUserGroup_Master(float value) { mUserMasterVolume = value; }
    static void SetUserGroup_Voice(float value) { mUserVoiceVolume = value; }
    static void SetUserGroup_SFX(float value) { mUserSFXVolume = value; }
    static void SetUserGroup_Music(float value) { mUserMusicVolume = value; }
    static void SetUserGroup_Ambient(float value) { mUserAmbientVolume = value; }
    static void SetUserMuteVoices(bool value) { mUserMuteVoices = value; }
    static void SetMixGroup_Master(float value) { mMixMaster = value; }
    static void SetMixGroup_Voice(float value) { mMixVoice = value; }
    static void SetMixGroup_SFX(float value) { mMixSFX = value; }
    static void SetMixGroup_Music(float value) { mMixMusic = value; }
    static void SetMixGroup_Ambient(float value) { mMixAmbient = value; }
    static void SetLanguageRespectVolumeContribution(bool value) { mbLangRespectVolContrib = value; }
    static void SetFixRecursiveAnimationContribution(bool value) { mbFixRecursiveAnimationContribution = value; }
    static void SetMirrorNonSkeletalAnimations(bool value) { mbMirrorNonSkeletalAnimations = value; }
    static void SetChoreAgentGroupFilterIncludesNonSkeleton(bool value) {
        sbChoreAgentGroupFilterIncludesNonSkeleton = value;
    }
    static bool GetChoreAgentGroupFilterIncludesNonSkeleton() { return sbChoreAgentGroupFilterIncludesNonSkeleton; }
    // A non-empty text stays; an empty one gets the default language ("english").
    static void GetCurrentLanguage(String& language);
    // Adds the names of all fifteen languages.
    static void GetAvailableLanguages(Set<Symbol>& languages);
    // Copies the name into mGameName, cut at the last whole UTF-8 character that fits its 511 bytes.
    static void SetGameName(const char* name);
    static const char* GetGameName() { return mGameName; }
    static constexpr int kGameNameBufferSize = 512;

    static const Symbol msKeySimulateTouchInput;
    static float mUserMasterVolume, mUserVoiceVolume, mUserSFXVolume, mUserMusicVolume, mUserAmbientVolume;
    static float mMixMaster, mMixVoice, mMixSFX, mMixMusic, mMixAmbient;
    static float mSceneMaster, mSceneVoice, mSceneSFX, mSceneMusic, mSceneAmbient;
    // The reverb preset number the scenes set last (0 at first).
    static int32_t mSceneReverb;
    static bool mUserMuteVoices;
    static bool mbLangRespectVolContrib;
    static bool mbFixRecursiveAnimationContribution;
    static bool mbMirrorNonSkeletalAnimations;
    static bool sbChoreAgentGroupFilterIncludesNonSkeleton;
    static char mGameName[kGameNameBufferSize];

    // ---- Project, key -------------------------------------------------------------------------------
    // "Project Name" from the preferences (parents searched). False without a platform or without the
    // key; `out` changes only when found.
    static bool GetProjectName(String& out);
    // The cached project name: filled once from GetProjectName(String&); a name longer than 55 bytes is
    // cut at the last whole UTF-8 character that fits.
    static const char* GetProjectName();
    static constexpr int kProjectNameBufferSize = 56;
    static String GetCurrentProject();
    static String GetEncryptionKey() { return msEncryptionKey; }
    // Stores the override and keys the engine cipher again with it (empty: the built-in key).
    static void SetEncryptionKeyOverride(const String& key);

    static void SetShutdownLuaCallback(const String& functionName) { msShutdownLuaCB = functionName; }
    static void CallShutdownLuaCallback();

    // ---- Build information ---------------------------------------------------------------------------
    static bool GetRunningFromCommandLine() { return spCommandLine != nullptr && spCommandLine[0] != 0; }
    static String GetProductVersion() { return String("1.0.0.3"); }
    static int GetBuildNumber() { return 0; }
    static String GetBuildBranch();
    static String GetPDBLocation() { return String(); }
    static String GetSymbolStoreLocation() { return String(); }
    static String GetDLLPath() { return String(); }
    static String GetExecutable() { return sExeName; }
    // This build's version text, "%s.%s.%s %s %s" of year, month, day, time and source revision.
    static String GetBuildVersionText();

    // ---- Recoverable-error hooks and splash (no effect) -----------------------------------------------
    static bool PreRecoverableError() { return false; }
    static void PreUnrecoverableError() {}
    static void PostRecoverableError() {}
    static int GetCurNumRecoverableErrors() { return 0; }
    static void ProcessRecoverableError(bool) {}
    static void DoProcessRecoverableError(bool) {}
    static void DoProcessRecoverableErrorNotAwaiting() {}
    static void DoProcessRecoverableErrorAwaiting() {}
    static void ClearSplash() {}
    static void ShowSplash() {}
    static bool PreTranslate(void* message);
    static void PumpMessageQueue();

    // ---- The frame (GameEngineFrame.cpp) --------------------------------------------------------------
    // One frame; returns whether the game window exists.
    static bool Loop();
    // Whether an image was rendered.
    static bool Render();
    static bool RenderFX();
    static void SetSuspendGameLoop(bool suspend);
    static bool GetSuspendGameLoop() { return mbSuspendGameLoop; }
    static void SetDoPostUpdateScriptCall(bool on) { mbDoPostUpdateScriptCall = on; }
    static bool GetDoPostUpdateScriptCall() { return mbDoPostUpdateScriptCall; }
    static void DoPostUpdateScriptCall();
    // Names the script function told about suspension (called with true, then false on resuming).
    static void SetSuspendLuaCallback(const String& functionName) { msSuspendLuaCB = functionName; }
    static void PresentAuthenticationDialog(const String& entry, const String& message, bool verify);
    static bool GetAuthenticationDialogState(String&, String&, String&) { return true; }
    static void PresentGenericDialog(const String& entry, const String& message);
    static bool GetGenericDialogState(String&) { return true; }

    // ---- Hosted commands (GameEngineCommand.cpp) ------------------------------------------------------
    // Runs a command line: exactly "Run " selects hosted mode; a line of two or more characters runs the
    // named command. Then the application loop runs until it ends, and scripts and scenes shut down.
    // Returns the command's own result; false when no command ran.
    static bool Run(const char* commandLine);
    static int GetNumResults() { return mResultString.GetSize(); }
    // The result text at `index`, or the empty text outside 0 .. GetNumResults() - 1.
    static String GetResultString(int index);

    // ---- State --------------------------------------------------------------------------------------
    static bool mbRequestedQuit;
    static String sExeName;
    static bool mbSuspendGameLoop;
    static bool mbDoPostUpdateScriptCall;
    static String mPostUpdateScriptCall;
    static int32_t bPresentMessageDialog;
    static bool mbUseQtFromMaya;
    static bool mbRunningFromMaya;
    static DCArray<String> mResultString;
    static const char* spCommandLine;
    static int64_t mApplicationBootTimeStamp;
    static ConsoleBase* spConsole;
    static ObjCacheMgr* spCache;
    static GameWindow* spGW;
    // Worker groups the job scheduler starts with (0: one per processor). Hosts and tests lower it.
    static uint32_t smJobGroupCount;
    // Flags and the project number that scripts set or read: the safe-mode start, whether the game lets the
    // player save by hand, the project's number, whether system interruptions are enabled.
    static bool sbSafeMode;
    static bool mbGamePermitsManualSaves;
    static int32_t mProjectID;
    static bool mbSystemInterruptionsEnabled;

private:
    friend struct GameEngineTestAccess;

    static bool sbInitialized;
    static bool sbReset;
    static ResetCode sResetCode;
    static String sResetLaunchApp;
    static bool mbBrowserDuringShutdown;
    // Start-up step 10 and shutdown step 23.
    static void CreateMasterPreferences();
    static void ReleaseMasterPreferences();
    static String msEncryptionKey;
    static String msEncryptionKeyOverride;
    static String msShutdownLuaCB;
    static String msSuspendLuaCB;
    static char sProjectName[kProjectNameBufferSize];
};
