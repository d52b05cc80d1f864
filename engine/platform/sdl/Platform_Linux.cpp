#include "platform/sdl/Platform_Linux.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/ScriptRuntime.h"
#include "foundation/text/SHA2.h"
#include "input/InputManager_SDL.h"
#include "platform/linux/BoxPacing.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/MachineAddress.h"
#include "platform/posix/SystemInfo.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "platform/Steam.h"
#include "reflection/Console.h"
#include "resource/ResourceDirectory.h"

namespace {

constexpr char kMakerFolder[] = "/Vornholm Games/";

// The folder the Steam layer's local client keeps its file in (set by the platform object).
std::string& LocalStatsFolder() {
    static std::string folder;
    return folder;
}

std::unique_ptr<Steam::SteamClient> MakeLocalClient() {
    return std::make_unique<Steam::NoSteam>(LocalStatsFolder());
}

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The name the engine passes for the project of a game that names none.
constexpr char kUnnamedProject[] = "default";

// The save-folder file's first line when the resource folder holds it as a regular file of at most
// kSaveFolderFileMax bytes and the line is a bare folder name. The file is opened without following a
// link (a link could lead anywhere on the machine) and without blocking (a FIFO in its place would hold
// the start until some other process opened its other end).
bool ReadSaveFolderFile(const String& resourceFolder, String& name) {
    std::string path = resourceFolder.c_str();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "mac_save_folder.txt";
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    // The platform object names its folder more than once: one line for each game folder.
    static std::string sReported;
    const auto refuse = [&path]() {
        if (sReported != path)
            std::fprintf(
                stderr,
                "Platform: mac_save_folder.txt is not read: it is no regular file of at most %zu bytes in "
                "the game folder\n",
                Platform_Linux::kSaveFolderFileMax);
        sReported = path;
        return false;
    };
    if (descriptor < 0) return errno == ENOENT || errno == ENOTDIR ? false : refuse();
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(Platform_Linux::kSaveFolderFileMax)) {
        close(descriptor);
        return refuse();
    }
    char bytes[Platform_Linux::kSaveFolderLineMax];
    size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t got = read(descriptor, bytes + size, sizeof bytes - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<size_t>(got);
    }
    close(descriptor);
    return Platform_Linux::ParseSaveFolderLine(bytes, size, name);
}

// A name the game gives that can be the first part of one folder name below the maker's folder as it is.
bool IsPlainFolderLabel(const String& name) {
    if (std::strlen(name.c_str()) != name.size() || name.size() > Platform_Linux::kFolderNameMax) return false;
    for (const char* at = name.c_str(); *at != '\0'; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return Platform_Linux::IsBareFolderName(name);
}

// The game's folder under one XDG base folder: `xdgName` when it is absolute, else $HOME + `homeSuffix`
// when HOME is absolute, then the maker's folder and `saveFolder`. Built in full from the environment,
// however long; empty when there is no absolute base.
std::string GameFolder(const char* xdgName, const char* homeSuffix, const String& saveFolder) {
    std::string folder;
    const char* xdg = std::getenv(xdgName);
    const char* home = std::getenv("HOME");
    if (IsAbsolute(xdg))
        folder = xdg;
    else if (IsAbsolute(home))
        folder = std::string(home) + homeSuffix;
    else
        return std::string();
    folder += kMakerFolder;
    folder += saveFolder.c_str();
    folder += '/';
    return folder;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------------------------

Platform_Linux::Platform_Linux() {
    const char* resources = Apple_GetBundleResourceDirectory();
    mResourceDirectory = resources != nullptr ? resources : "";
    mbRunningFromPack = false;
    // The engine's executable path is the resource folder; the save folder's name never comes from it
    // (GetUserLocation ignores its argument).
    GameEngine_SetExeFile(mResourceDirectory.c_str());
    mpInputManager = std::make_unique<InputManager_SDL>();
    mpInputManager->Initialize();
    mSaveFolderName = SaveFolderName(mResourceDirectory);
    // The local client (no storefront) keeps its statistics beside the user's other data. A factory
    // installed before (a storefront, a test) stays.
    if (SteamPlatform::GetClientFactory() == nullptr || SteamPlatform::GetClientFactory() == &MakeLocalClient) {
        LocalStatsFolder() = GetUserLocation(String()).c_str();
        if (SteamPlatform::GetClientFactory() == nullptr) SteamPlatform::SetClientFactory(&MakeLocalClient);
    }
}

Platform_Linux::~Platform_Linux() {
    // During a reset the Steam layer stays up for the engine that starts next.
    if (!GameEngine::GetReset()) SteamPlatform::Shutdown();
    // Its devices are closed, but not through its Shutdown: that quits SDL, which the shell's window
    // still needs (also across a reset).
    if (mpInputManager) mpInputManager->CloseDevices();
    mpInputManager.reset();
}

bool Platform_Linux::IsBareFolderName(const String& name) {
    return !name.empty() && std::strchr(name.c_str(), '/') == nullptr && name != "." && name != "..";
}

String Platform_Linux::FolderNameFromResourceFolder(const String& resourceFolder) {
    std::string text = resourceFolder.c_str();
    if (text.size() > 3) {
        const size_t app = text.find(".app");
        // Cut after the ".app" and the character that follows it (the bundle's "/").
        if (app != std::string::npos && app + 5 < text.size()) text.resize(app + 5);
    }
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos) text.resize(slash);
    String name = String(text.c_str()).FileName();
    name.RemoveExtension();
    return name;
}

bool Platform_Linux::ParseSaveFolderLine(const char* data, size_t size, String& name) {
    if (size > kSaveFolderLineMax) size = kSaveFolderLineMax;
    size_t length = 0;
    while (length < size && data[length] != '\n' && data[length] != '\0') ++length;
    // The line ends are removed (a text line keeps its "\n"; a line cut at the limit has none).
    while (length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n')) --length;
    String line(data, length);
    // Only a bare folder name counts; anything else could leave the maker's folder.
    if (!IsBareFolderName(line)) return false;
    name = line;
    return true;
}

String Platform_Linux::GameFolderLabel(const String& resourceFolder, const String& projectName) {
    String name;
    if (ReadSaveFolderFile(resourceFolder, name) && IsPlainFolderLabel(name)) return name;
    if (projectName != kUnnamedProject && IsPlainFolderLabel(projectName)) return projectName;
    name = FolderNameFromResourceFolder(resourceFolder);
    return IsPlainFolderLabel(name) ? name : String(kUnnamedProject);
}

String Platform_Linux::GameIdentityTag(const String& resourceFolder) {
    // The folder as the file system names it, however the shell was pointed at it: a link or a ".." in
    // the path given does not make another game of it.
    std::string folder = resourceFolder.c_str();
    if (char* resolved = realpath(folder.c_str(), nullptr)) {
        folder = resolved;
        std::free(resolved);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256(reinterpret_cast<const uint8_t*>(folder.data()), static_cast<uint32_t>(folder.size()), digest);
    char text[2 * kIdentityTagBytes + 1];
    for (size_t i = 0; i < kIdentityTagBytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return String(text);
}

String Platform_Linux::SaveFolderName(const String& resourceFolder) {
    return UserFolderName(resourceFolder, String());
}

String Platform_Linux::UserFolderName(const String& resourceFolder, const String& projectName) {
    // The player may put games together (or keep an older version's saves) by naming the folder.
    if (const char* chosen = std::getenv("VORNHOLM_USER_FOLDER"); chosen != nullptr && chosen[0] != '\0') {
        const String name(chosen);
        if (IsPlainFolderLabel(name)) return name;
        static bool sReported = false;
        if (!sReported)
            std::fprintf(stderr,
                         "Platform: VORNHOLM_USER_FOLDER is not used: it must be one folder name of at most "
                         "%zu bytes\n",
                         kFolderNameMax);
        sReported = true;
    }
    return GameFolderLabel(resourceFolder, projectName) + "-" + GameIdentityTag(resourceFolder);
}

void Platform_Linux::NameSaveFolderAfterProject(const String& projectName) {
    mSaveFolderName = UserFolderName(mResourceDirectory, projectName);
    // Earlier versions named the folder by the label alone. Such a folder is never taken on its own (any
    // game can claim a label), but the player is told where the saves went and how to keep them.
    const String label = GameFolderLabel(mResourceDirectory, projectName);
    const std::string folder = GameFolder("XDG_DATA_HOME", "/.local/share", mSaveFolderName);
    const std::string older = GameFolder("XDG_DATA_HOME", "/.local/share", label);
    struct stat status;
    if (!mbOlderFolderReported && !folder.empty() && label != mSaveFolderName &&
        stat(folder.c_str(), &status) != 0 && stat(older.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fprintf(
            stderr,
            "Platform: this game keeps its data in \"%s\"; \"%s\", named as earlier versions named it, is "
            "not opened (if it holds this game's saves, move them into the new folder)\n",
            folder.c_str(), older.c_str());
        mbOlderFolderReported = true;
    }
    // The local client started from now on keeps its statistics in the same folder.
    if (SteamPlatform::GetClientFactory() == &MakeLocalClient) LocalStatsFolder() = GetUserLocation(String()).c_str();
}

// ---- System facts -----------------------------------------------------------------------------------------

bool Platform_Linux::IsNetworkAvailable() { return Apple_IsNetworkAvailable(); }
void Platform_Linux::OpenURL(const String& url) {
    if (!LinuxSystem::IsWebAddress(url.c_str())) {
        Console_Printf("Platform: refused to open an address: only https addresses of at most %zu bytes are opened\n",
                       LinuxSystem::kMaxOpenedAddress);
        return;
    }
    // Each address starts a program and puts a window before the player, like a box: paced the same way.
    // One line when the refusals begin; the pacing's quiet while ends them.
    static BoxPacing sPacing;
    static bool sRefusing = false;
    if (!sPacing.Allow(BoxPacing::Now())) {
        if (!sRefusing)
            std::fprintf(
                stderr,
                "Platform: refused to open an address: at most %zu addresses are opened in %.0f seconds\n",
                BoxPacing::kMaxBoxes, BoxPacing::kPeriodSeconds);
        sRefusing = true;
        return;
    }
    sRefusing = false;
    Apple_OpenURL(url.c_str());
}
void Platform_Linux::Reset() { GameEngine::Reset(); }
String Platform_Linux::GetOSString() { return String(Apple_GetOSString()); }
String Platform_Linux::GetCPUString() { return String(Apple_GetCPUString()); }
String Platform_Linux::GetGPUString() { return String(Apple_GetGPUString()); }

int Platform_Linux::LanguageFromSteam(const char* text) {
    if (text == nullptr) return -1;
    static const struct {
        const char* name;
        int language;
    } kNames[] = {{"english", 0},    {"french", 1},  {"italian", 2},    {"german", 3},
                  {"spanish", 4},    {"japanese", 5}, {"russian", 10},  {"brazilian", 9},
                  {"portuguese", 9}, {"tchinese", 7}, {"schinese", 7}};
    for (const auto& entry : kNames) {
        if (std::strcmp(text, entry.name) == 0) return entry.language;
    }
    return -1;
}

SystemLanguage Platform_Linux::LanguageFromLocale(const char* text) {
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return eLanguage_English;
    static const struct {
        const char* prefix;
        SystemLanguage language;
    } kPrefixes[] = {{"en", eLanguage_English},  {"fr", eLanguage_French},     {"it", eLanguage_Italian},
                     {"de", eLanguage_German},   {"es", eLanguage_Spanish},    {"nl", eLanguage_Dutch},
                     {"ja", eLanguage_Japanese}, {"ko", eLanguage_Korean},     {"zh", eLanguage_Chinese},
                     {"pt", eLanguage_Portuguese}, {"ru", eLanguage_Russian},  {"pl", eLanguage_Polish}};
    for (const auto& entry : kPrefixes) {
        if (strncasecmp(text, entry.prefix, 2) == 0) return entry.language;
    }
    return eLanguage_English;
}

SystemLanguage Platform_Linux::GetSystemLanguage() {
    if (!SteamPlatform::sbIsLoaded) {
        SteamPlatform::Initialize();
        SteamPlatform::SteamUpdate();
    }
    if (SteamPlatform::sbIsLoaded) {
        if (Steam::SteamClient* client = SteamPlatform::Client()) {
            const int language = LanguageFromSteam(client->GetCurrentGameLanguage());
            if (language >= 0) return static_cast<SystemLanguage>(language);
        }
    }
    char locale[1024] = {};
    Apple_GetSystemLanguage(locale);
    return LanguageFromLocale(locale);
}

bool Platform_Linux::SharedData_Set(const String& group, const String& key, const String& value) {
    return LinuxSystem::GlobalDataSet(std::string(group.c_str(), group.size()), std::string(key.c_str(), key.size()),
                                      std::string(value.c_str(), value.size()));
}

bool Platform_Linux::SharedData_Set(const String& group, const String& key, int value) {
    return Apple_GlobalData_Set_Int(group.c_str(), key.c_str(), value);
}

bool Platform_Linux::SharedData_Get(const String& group, const String& key, String& value) {
    // The whole stored text, however long another game made it.
    std::string text;
    if (!LinuxSystem::GlobalDataGet(std::string(group.c_str(), group.size()), std::string(key.c_str(), key.size()), text))
        return false;
    value = String(text.data(), text.size());
    return true;
}

namespace {
// A text argument of the shell's dialogs: none for the empty text.
const char* TextOrNone(const String& text) { return text.empty() ? nullptr : text.c_str(); }

// One answer of a closed box, through the helpers' two-call copy.
String DialogText(void (*copy)(char*, int*)) {
    int size = 0;
    copy(nullptr, &size);
    if (size <= 1) return String();
    std::string bytes(static_cast<size_t>(size), '\0');
    copy(bytes.data(), &size);
    return String(bytes.c_str(), static_cast<String::size_type>(size - 1));
}
}  // namespace

bool Platform_Linux::OpenAuthDialog(const String& user, const String& message, bool verify) {
    return Mac_OpenAuthDialog(TextOrNone(user), TextOrNone(message), verify);
}

bool Platform_Linux::AuthDialogReady() { return Mac_AuthDialogReady(); }

bool Platform_Linux::AuthDialogGetResults(String& user, String& password, String& verify) {
    if (!Mac_AuthDialogSuccess()) return false;
    user = DialogText(&Mac_AuthUsername);
    password = DialogText(&Mac_AuthPassword);
    verify = DialogText(&Mac_AuthVerifyPassword);
    return true;
}

bool Platform_Linux::OpenGenericDialog(const String& text, const String& message, bool flag) {
    (void)flag;
    return Mac_OpenGenericDialog(TextOrNone(text), TextOrNone(message));
}

bool Platform_Linux::GenericDialogReady() { return Mac_GenericDialogReady(); }

bool Platform_Linux::GenericDialogGetResults(String& value) {
    if (!Mac_GenericDialogSuccess()) return false;
    value = DialogText(&Mac_GenericValue);
    return true;
}

void Platform_Linux::OnApplicationWillTerminate() { GameEngine_Stop(); }

void Platform_Linux::GetSystemInformation(SystemInformation& info) {
    const unsigned count = SystemInfo::OnlineProcessorCount();
    if (count > 0) info.mProcessorCount = static_cast<int>(count);
}

void Platform_Linux::Update() {
    if (mpInputManager) mpInputManager->Update();
}

String Platform_Linux::GetMachineID() const { return String(GetPrimaryMACAddress()); }

String Platform_Linux::GetPlatformSKUID() const {
    String sku(GetPlatformTypeString(GetPlatformType()));
    if (SteamPlatform::sbIsLoaded) sku += "-steam";
    return sku;
}

String Platform_Linux::GetUserID() const {
    if (!SteamPlatform::sbIsLoaded) return String();
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, Steam::AchievementManager::GetUserID());
    return String(text);
}

String Platform_Linux::GetBuildVersion() const {
    char text[1024] = {};
    Mac_GetBuildVersion(text, sizeof text);
    return String(text);
}

bool Platform_Linux::HasJoystick() { return mpInputManager != nullptr && mpInputManager->HasJoystick(); }
bool Platform_Linux::IsKeyPressed(int code) { return Apple_IsKeyDown(code); }

// ---- Steam layer ------------------------------------------------------------------------------------------

void Platform_Linux::UnlockAchievement(const String& name) { Steam::AchievementManager::SetAchievement(name.c_str()); }
void Platform_Linux::SetIntStat(const String& name, int value) { Steam::AchievementManager::SetIntStat(name.c_str(), value); }
void Platform_Linux::SetFloatStat(const String& name, float value) {
    Steam::AchievementManager::SetFloatStat(name.c_str(), value);
}
// Answered by the manager whenever one runs, storefront or not (false without one).
bool Platform_Linux::GetIntStat(const String& name, int& value) {
    return Steam::AchievementManager::GetIntStat(name.c_str(), value);
}
bool Platform_Linux::GetFloatStat(const String& name, float& value) {
    return Steam::AchievementManager::GetFloatStat(name.c_str(), value);
}
void Platform_Linux::PlatformResetStatsAndAchievements(bool achievementsToo) {
    Steam::AchievementManager::PlatformResetStatsAndAchievements(achievementsToo);
}

void Platform_Linux::GetAchievements(Ptr<ScriptThread> thread, DCArray<String>* names) {
    if (names != nullptr) {
        for (int i = 0; i < names->GetSize(); ++i) Steam::AchievementManager::RegisterAchievement((*names)[i].c_str());
    }
    ScriptRuntime* runtime = ScriptRuntime::Get();
    lua_State* L = runtime ? runtime->GetThreadState(thread.get()) : nullptr;
    if (L != nullptr) Steam::AchievementManager::GetAchievements(L);
}

void Platform_Linux::StartExternalPlatforms() {
    if (!GameEngine::GetReset()) SteamPlatform::Initialize();
}

void Platform_Linux::OpenAchievementUI() { Steam::AchievementManager::OpenAchievementUI(); }

void Platform_Linux::SetUserContext(const String& key, const String& value) {
    Steam::AchievementManager::SetRichPresenceContext(key.c_str(), value.c_str());
}

// ---- Folders ----------------------------------------------------------------------------------------------

void Platform_Linux::RegisterGameDataDirectories() {
    if (spAddGameDataDirectory == nullptr) {
        Console_Printf("Platform: no resource framer takes the game-data folders\n");
        return;
    }
    Ptr<ResourceDirectory> root = ResourceDirectory::Create(mResourceDirectory, false);
    if (!root) return;
    spAddGameDataDirectory(root);
    Set<String> folders;
    root->GetAllSubDirectories(folders, nullptr);
    for (const String& folder : folders) {
        if (Ptr<ResourceDirectory> directory = ResourceDirectory::Create(folder, false)) spAddGameDataDirectory(directory);
    }
}

String Platform_Linux::GetUserLocation(const String& name) {
    (void)name;
    return String(GameFolder("XDG_DATA_HOME", "/.local/share", mSaveFolderName).c_str());
}

String Platform_Linux::GetTempLocation() const {
    return String(GameFolder("XDG_CACHE_HOME", "/.cache", mSaveFolderName).c_str());
}

Ptr<ResourceConcreteLocation> Platform_Linux::CreateUserLocation(const Symbol& name, const String& projectName) {
    NameSaveFolderAfterProject(projectName);
    const String folder = GetUserLocation(String());
    if (folder.empty()) {
        Console_Printf("Platform: no user folder (HOME and XDG_DATA_HOME are not absolute folders)\n");
        return Ptr<ResourceConcreteLocation>();
    }
    // The user's own data (saves, preferences, credentials, event logs): files 0600, new folders 0700.
    Ptr<ResourceConcreteLocation> location = ResourceLocationFactory::CreateDirectory(name, folder, true, eResourceFolder_UserData);
    if (!location) {
        // Nothing the player does is kept: said once, with the folder and the system's reason.
        const std::string why = LinuxSystem::WhyNoFolder(folder.c_str());
        std::fprintf(stderr, "No user folder: %s: %s (saves and preferences are not kept)\n", folder.c_str(),
                     why.empty() ? "it could not be made" : why.c_str());
    }
    return location;
}

Ptr<ResourceConcreteLocation> Platform_Linux::CreateTempLocation(const Symbol& name, const String& projectName) {
    NameSaveFolderAfterProject(projectName);
    const String folder = GetTempLocation();
    if (folder.empty()) {
        Console_Printf("Platform: no temporary folder (HOME and XDG_CACHE_HOME are not absolute folders)\n");
        return Ptr<ResourceConcreteLocation>();
    }
    // Private as the user folder: transfers stage the user's own data here.
    return ResourceLocationFactory::CreateDirectory(name, folder, true, eResourceFolder_UserData);
}
