#pragma once

#include <memory>

#include "platform/VHPlatform.h"

class InputManager_SDL;

// The platform object of the Linux build (docs/platform.md). It keeps the game's user data in
// $XDG_DATA_HOME (else ~/.local/share) under "Vornholm Games/<save folder>/", temporary files in
// $XDG_CACHE_HOME (else ~/.cache) under the same names (the save folder is bound to the game's folder and
// labelled after its project once the engine opens its user space, see UserFolderName), registers the
// game-data folder and all its sub-folders, answers the user's language, machine and user identity, and hands
// achievements, statistics and the player's context to the Steam layer. Main thread only.
class Platform_Linux : public VHPlatform {
public:
    // Reads the save-folder name and, unless a client factory is installed already, points the Steam
    // layer's local client at the user folder.
    Platform_Linux();
    // Shuts the Steam layer down unless the engine is resetting (the next engine keeps it).
    ~Platform_Linux() override;

    static VHPlatform* Create() { return new Platform_Linux(); }

    // The game's folder name under the user's folders before the engine names its project:
    // UserFolderName without a project.
    static String SaveFolderName(const String& resourceFolder);
    // The name the resource folder gives: the ".app" rule, or the folder's last part.
    static String FolderNameFromResourceFolder(const String& resourceFolder);
    // The name in the first line of the save-folder file's bytes (at most kSaveFolderLineMax bytes, cut
    // at a line feed or a zero byte, line ends removed); false when it is no bare folder name.
    static constexpr size_t kSaveFolderLineMax = 511;
    static bool ParseSaveFolderLine(const char* data, size_t size, String& name);
    // The save-folder file is read only as a regular file of the resource folder itself (not through a
    // link, never a FIFO or a device) of at most this many bytes; another is not read, with one line.
    static constexpr size_t kSaveFolderFileMax = 4096;
    // A name usable as one folder: not empty, no "/", not "." or "..".
    static bool IsBareFolderName(const String& name);
    // The part of the user folder's name that the game chooses: the save-folder file's line when the game
    // ships one; else the project name other than "default" (the name the engine passes for a game
    // without one); else the resource folder's name; else "default". Each only when it is a plain label:
    // a bare folder name of at most kFolderNameMax bytes, without control characters or zero bytes.
    static constexpr size_t kFolderNameMax = 64;
    static String GameFolderLabel(const String& resourceFolder, const String& projectName);
    // The game's identity as the engine sees it: the first kIdentityTagBytes of the SHA-256 of the
    // resource folder's resolved path, in lower-case hexadecimal.
    static constexpr size_t kIdentityTagBytes = 8;
    static String GameIdentityTag(const String& resourceFolder);
    // The save folder's name: the label, "-" and the identity tag, so a game can name its label but never
    // reach the folder of a game in another folder. $VORNHOLM_USER_FOLDER, when it is a plain label, is
    // taken instead, as it is: the player's own choice to share a folder or keep an older one.
    static String UserFolderName(const String& resourceFolder, const String& projectName);
    // A language from Steam's language text; -1 when the text is not one Steam reports for ours.
    static int LanguageFromSteam(const char* text);
    // A language from a system locale text by its first two letters; English for anything else.
    static SystemLanguage LanguageFromLocale(const char* text);

    const String& GetSaveFolderName() const { return mSaveFolderName; }
    const String& GetResourceDirectory() const { return mResourceDirectory; }

    // System descriptions, network, addresses, shared data.
    bool IsNetworkAvailable() override;
    void OpenURL(const String& url) override;
    void Reset() override;
    String GetOSString() override;
    String GetCPUString() override;
    String GetGPUString() override;
    SystemLanguage GetSystemLanguage() override;
    bool IsRestrictedContent() override { return true; }
    bool IsRunningFromPack() override { return mbRunningFromPack; }
    bool IsDebuggerActive() override { return false; }
    // The shell's modal sign-in and text boxes (ShellHelpers.h); an empty text is passed as none, so the
    // box keeps its own default. Results come back whole.
    bool OpenAuthDialog(const String& user, const String& message, bool verify) override;
    bool AuthDialogReady() override;
    bool AuthDialogGetResults(String& user, String& password, String& verify) override;
    bool OpenGenericDialog(const String& text, const String& message, bool flag) override;
    bool GenericDialogReady() override;
    bool GenericDialogGetResults(String& value) override;
    void OnApplicationWillTerminate() override;

    void GetSystemInformation(SystemInformation& info) override;
    void Update() override;
    // The shell's hashed machine identifier; never the hardware address, never logged.
    String GetMachineID() const override;
    String GetPlatformSKUID() const override;
    String GetUserID() const override;
    String GetBuildVersion() const override;
    bool HasJoystick() override;
    bool IsKeyPressed(int code) override;
    void UnlockAchievement(const String& name) override;
    void SetIntStat(const String& name, int value) override;
    void SetFloatStat(const String& name, float value) override;
    bool GetIntStat(const String& name, int& value) override;
    bool GetFloatStat(const String& name, float& value) override;
    void PlatformResetStatsAndAchievements(bool achievementsToo) override;
    void GetAchievements(Ptr<ScriptThread> thread, DCArray<String>* names) override;
    void StartExternalPlatforms() override;
    void OpenAchievementUI() override;
    void SetUserContext(const String& key, const String& value) override;
    void RegisterGameDataDirectories() override;
    // Both name the save folder after the project first (UserFolderName); the user folder, the temporary
    // folder and the local client's statistics follow from then on.
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String& projectName) override;
    // The same folder for every argument; empty without an absolute $XDG_DATA_HOME or $HOME.
    String GetUserLocation(const String& name) override;
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String& projectName) override;
    // The temporary folder; empty without an absolute $XDG_CACHE_HOME or $HOME.
    String GetTempLocation() const;

protected:
    // The maker's shared file (LinuxSystem::GlobalDataSet, GlobalDataGet).
    bool SharedData_Set(const String& group, const String& key, const String& value) override;
    bool SharedData_Set(const String& group, const String& key, int value) override;
    bool SharedData_Get(const String& group, const String& key, String& value) override;

private:
    void NameSaveFolderAfterProject(const String& projectName);

    String mResourceDirectory;
    bool mbRunningFromPack = false;
    std::unique_ptr<InputManager_SDL> mpInputManager;
    String mSaveFolderName;
    bool mbOlderFolderReported = false;
};
