#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <SDL.h>
#include <lua.hpp>
#include <map>
#include <string>
#include <vector>

#include "../../core/GameEngineTestSupport.h"
#include "containers/DCArray.h"
#include "core/GameEngineEntry.h"
#include "input/InputManager_SDL.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/MachineAddress.h"
#include "platform/sdl/Platform_Linux.h"
#include "platform/sdl/ShellHelpers.h"
#include "platform/Steam.h"
#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "../../support/RemoveEntry.h"

using namespace enginetest;

namespace {

void WriteText(const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text, file);
    std::fclose(file);
}

void MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
}

// A local client that claims a storefront: a Steam user id and a configurable game language.
class StorefrontSteam : public Steam::NoSteam {
public:
    StorefrontSteam() : NoSteam("") {}
    bool IsStorefront() override { return true; }
    uint64_t GetSteamID() override { return 76561198000000001ull; }
    const char* GetCurrentGameLanguage() override { return sLanguage; }
    static inline const char* sLanguage = "";
    static std::unique_ptr<Steam::SteamClient> Make() { return std::make_unique<StorefrontSteam>(); }
};

std::unique_ptr<Steam::SteamClient> MakeMemoryClient() { return std::make_unique<Steam::NoSteam>(""); }

// Hands every script thread the one test state.
class StateRuntime : public RecordingScriptRuntime {
public:
    lua_State* GetThreadState(ScriptThread*) override { return mpState; }
    lua_State* mpState = nullptr;
};

// The HOME of a scratch folder, no XDG folders, no locale variables, a game folder with the save-folder
// file "MyGame", and a fresh Steam layer; everything is restored afterwards.
class LinuxPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) mSaved[name] = value;
            unsetenv(name);
        }
        char root[] = "/tmp/vh-linux-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        mRoot = root;
        mHome = mRoot + "/home";
        setenv("HOME", mHome.c_str(), 1);
        mGame = mRoot + "/game/";
        MakeFolders(mGame);
        WriteText(mGame + "mac_save_folder.txt", "MyGame\n");
        mSavedResources = Apple_GetBundleResourceDirectory();
        Apple_SetBundleResourceDirectory(mGame.c_str());
        GameEngine::SetReset(false);
        SteamPlatform::Shutdown();
        SteamPlatform::SetClientFactory(nullptr);
    }
    void TearDown() override {
        SteamPlatform::Shutdown();
        SteamPlatform::SetClientFactory(nullptr);
        GameEngine::SetReset(false);
        ScriptRuntime::Install(nullptr);
        Apple_SetBundleResourceDirectory(mSavedResources.c_str());
        for (const char* name : kVariables) {
            auto saved = mSaved.find(name);
            if (saved != mSaved.end())
                setenv(name, saved->second.c_str(), 1);
            else
                unsetenv(name);
        }
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Starts the Steam layer over `factory` and lets the client deliver the statistics.
    static void StartSteam(SteamPlatform::ClientFactory factory) {
        SteamPlatform::Shutdown();
        SteamPlatform::SetClientFactory(factory);
        SteamPlatform::Initialize();
        SteamPlatform::SteamUpdate();
        SteamPlatform::SteamUpdate();
    }

    static constexpr const char* kVariables[] = {
        "HOME",   "XDG_DATA_HOME", "XDG_CACHE_HOME", "LANGUAGE",
        "LC_ALL", "LC_MESSAGES",   "LANG",           "VORNHOLM_USER_FOLDER"};
    std::map<std::string, std::string> mSaved;
    std::string mRoot, mHome, mGame, mSavedResources;
};

TEST_F(LinuxPlatformTest, TheLabelComesFromTheFileOrTheFolder) {
    const struct {
        const char* folder;  // below the scratch folder, with a trailing "/"
        const char* file;    // the first line of mac_save_folder.txt; null: no file
        const char* name;
    } cases[] = {
        {"a/", "MyGame\n", "MyGame"},
        {"b/", "Win Game\r\nsecond line\n", "Win Game"},
        {"c/My Game.app/Contents/Resources/", nullptr, "My Game"},
        {"d/My.Game.app/Contents/Resources/", nullptr, "My.Game"},
        {"e/Resources/", nullptr, "Resources"},
        {"f/Resources/", "../x\n", "Resources"},
        {"g/Resources/", "\n", "Resources"},
        {"h/Resources/", "..", "Resources"},
        {"i/Resources/", "/etc", "Resources"},
        {"j/Resources/", "tab\there\n", "Resources"},
        {"k/Resources/", "a65-byte-name-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", "Resources"},
    };
    for (const auto& c : cases) {
        const std::string folder = mRoot + "/" + c.folder;
        MakeFolders(folder);
        if (c.file) WriteText(folder + "mac_save_folder.txt", c.file);
        EXPECT_EQ(Platform_Linux::GameFolderLabel(String(folder.c_str()), String()), c.name) << c.folder;
    }
}

// The save-folder file is the game's own regular file, or nothing: a link out of the game folder (even to a
// file holding a good name), a FIFO (which would block the start) or a huge file gives the folder's name.
TEST_F(LinuxPlatformTest, TheSaveFolderFileIsReadOnlyAsARegularFileOfTheGameFolder) {
    const std::string outside = mRoot + "/outside.txt";
    WriteText(outside, "victimgame\n");
    const struct {
        const char* folder;
        const char* kind;
    } cases[] = {{"linked/", "link"}, {"fifo/", "fifo"}, {"huge/", "huge"}, {"folder/", "folder"}};
    for (const auto& c : cases) {
        const std::string folder = mRoot + "/" + c.folder;
        MakeFolders(folder);
        const std::string file = folder + "mac_save_folder.txt";
        const std::string kind = c.kind;
        if (kind == "link") {
            ASSERT_EQ(symlink(outside.c_str(), file.c_str()), 0);
        }
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        if (kind == "huge")
            WriteText(file, ("victimgame\n" + std::string(Platform_Linux::kSaveFolderFileMax, '#')).c_str());
        if (kind == "folder") MakeFolders(file);
        EXPECT_EQ(Platform_Linux::GameFolderLabel(String(folder.c_str()), String("Project")), "Project")
            << kind;
    }
}

// Two game folders never share a user folder, whatever their labels; the same folder reached through a
// link or ".." is the same game. The player's VORNHOLM_USER_FOLDER, when it is one plain name, decides.
TEST_F(LinuxPlatformTest, TheUserFolderIsBoundToTheGameFolder) {
    const std::string victim = mRoot + "/victim/game/", thief = mRoot + "/thief/game/";
    MakeFolders(victim);
    MakeFolders(thief);
    WriteText(victim + "mac_save_folder.txt", "victimgame\n");
    WriteText(thief + "mac_save_folder.txt", "victimgame\n");
    const String victimName = Platform_Linux::UserFolderName(String(victim.c_str()), String("Victim"));
    const String thiefName = Platform_Linux::UserFolderName(String(thief.c_str()), String("Victim"));
    EXPECT_NE(victimName, thiefName);
    EXPECT_TRUE(victimName.StartsWith("victimgame-")) << victimName.c_str();
    EXPECT_EQ(victimName.size(), std::strlen("victimgame-") + 2 * Platform_Linux::kIdentityTagBytes);
    EXPECT_TRUE(Platform_Linux::IsBareFolderName(victimName));

    ASSERT_EQ(symlink((mRoot + "/victim").c_str(), (mRoot + "/alias").c_str()), 0);
    for (const std::string& path : {mRoot + "/alias/game/", mRoot + "/thief/../victim/game", victim + "./"})
        EXPECT_EQ(Platform_Linux::UserFolderName(String(path.c_str()), String("Victim")), victimName) << path;

    setenv("VORNHOLM_USER_FOLDER", "Shared Saves", 1);
    EXPECT_EQ(Platform_Linux::UserFolderName(String(thief.c_str()), String("Victim")), "Shared Saves");
    for (const char* refused : {"../victimgame", "a/b", "..", "tab\tname"}) {
        setenv("VORNHOLM_USER_FOLDER", refused, 1);
        EXPECT_EQ(Platform_Linux::UserFolderName(String(thief.c_str()), String("Victim")), thiefName)
            << refused;
    }
}

TEST_F(LinuxPlatformTest, UserAndTemporaryFoldersFollowTheXdgRules) {
    Platform_Linux platform;
    const std::string name =
        std::string("MyGame-") + Platform_Linux::GameIdentityTag(String(mGame.c_str())).c_str();
    EXPECT_EQ(platform.GetSaveFolderName(), name.c_str());
    const std::string user = mHome + "/.local/share/Vornholm Games/" + name + "/";
    EXPECT_EQ(platform.GetUserLocation(String("one")), user.c_str());
    EXPECT_EQ(platform.GetUserLocation(String("other")), user.c_str());
    EXPECT_EQ(platform.GetTempLocation(), (mHome + "/.cache/Vornholm Games/" + name + "/").c_str());

    setenv("XDG_DATA_HOME", (mRoot + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (mRoot + "/cache").c_str(), 1);
    EXPECT_EQ(platform.GetUserLocation(String()), (mRoot + "/data/Vornholm Games/" + name + "/").c_str());
    EXPECT_EQ(platform.GetTempLocation(), (mRoot + "/cache/Vornholm Games/" + name + "/").c_str());
    // A relative XDG folder is not taken.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(platform.GetUserLocation(String()), user.c_str());

    // A very long HOME is taken whole: the folders stay below it.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    const std::string longHome = "/" + std::string(1099, 'h');
    setenv("HOME", longHome.c_str(), 1);
    EXPECT_EQ(platform.GetUserLocation(String()),
              (longHome + "/.local/share/Vornholm Games/" + name + "/").c_str());
    EXPECT_EQ(platform.GetTempLocation(), (longHome + "/.cache/Vornholm Games/" + name + "/").c_str());

    // Without an absolute HOME there is no folder at all, never one under "/" or the working folder.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
        if (home)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(platform.GetUserLocation(String()), "") << (home ? home : "unset");
        EXPECT_EQ(platform.GetTempLocation(), "") << (home ? home : "unset");
        EXPECT_FALSE(platform.CreateUserLocation(Symbol("<LinuxTestUser>/"), String()));
        EXPECT_FALSE(platform.CreateTempLocation(Symbol("<LinuxTestTemp>/"), String()));
    }
}

// The label follows the project: a name that cannot be one folder as it is, or the engine's "default" for
// a game without a project name, falls back to the resource folder's name; a save-folder file the game
// ships still decides. The identity tag follows the folder.
TEST_F(LinuxPlatformTest, TheSaveFolderIsNamedAfterTheProject) {
    const struct {
        const char* folder;  // below the scratch folder
        const char* file;    // the first line of mac_save_folder.txt; null: no file
        std::string project;
        const char* name;
    } cases[] = {
        {"one/game/", nullptr, "Alpha", "Alpha"},
        {"two/game/", nullptr, "Beta Two", "Beta Two"},
        {"three/game/", nullptr, "", "game"},
        {"four/game/", nullptr, "default", "game"},
        {"five/game/", nullptr, "../escape", "game"},
        {"six/game/", nullptr, "..", "game"},
        {"seven/game/", nullptr, "tab\there", "game"},
        {"eight/game/", nullptr, std::string(65, 'n'), "game"},
        {"nine/game/", "Chosen\n", "Alpha", "Chosen"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string folder = mRoot + "/" + c.folder;
        MakeFolders(folder);
        if (c.file) WriteText(folder + "mac_save_folder.txt", c.file);
        Apple_SetBundleResourceDirectory(folder.c_str());
        Platform_Linux platform;
        const std::string name =
            c.name + std::string("-") + Platform_Linux::GameIdentityTag(String(folder.c_str())).c_str();
        const std::string user = mHome + "/.local/share/Vornholm Games/" + name + "/";
        const std::string temp = mHome + "/.cache/Vornholm Games/" + name + "/";
        const std::string tag = std::to_string(index++);
        Ptr<ResourceConcreteLocation> location =
            platform.CreateUserLocation(Symbol(("<LinuxTestUser" + tag + ">/").c_str()), String(c.project.c_str()));
        EXPECT_TRUE(location) << c.folder;
        EXPECT_EQ(platform.GetUserLocation(String()), user.c_str()) << c.folder;
        struct stat info{};
        EXPECT_EQ(stat(user.c_str(), &info), 0) << c.folder;
        Ptr<ResourceConcreteLocation> temporary =
            platform.CreateTempLocation(Symbol(("<LinuxTestTemp" + tag + ">/").c_str()), String(c.project.c_str()));
        EXPECT_TRUE(temporary) << c.folder;
        EXPECT_EQ(platform.GetTempLocation(), temp.c_str()) << c.folder;
        // Private as the user folder: transfers stage the user's own data there.
        EXPECT_EQ(stat(temp.c_str(), &info), 0) << c.folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.folder;
        for (Ptr<ResourceConcreteLocation>* made : {&location, &temporary}) {
            ResourceConcreteLocation* raw = made->get();
            *made = Ptr<ResourceConcreteLocation>();
            delete raw;
        }
    }
}

TEST_F(LinuxPlatformTest, LanguageFromSteamThenFromTheLocale) {
    Platform_Linux platform;
    const struct {
        SteamPlatform::ClientFactory steam;
        const char* steamLanguage;
        const char* lang;
        SystemLanguage expected;
    } cases[] = {
        {&StorefrontSteam::Make, "schinese", "fr_FR.UTF-8", eLanguage_Chinese},
        {&StorefrontSteam::Make, "brazilian", "de_DE", eLanguage_Portuguese},
        {&StorefrontSteam::Make, "korean", "fr_FR.UTF-8", eLanguage_French},
        {&MakeMemoryClient, "", "pt_BR.UTF-8", eLanguage_Portuguese},
        {&MakeMemoryClient, "", "KO_kr", eLanguage_Korean},
        {&MakeMemoryClient, "", "C", eLanguage_English},
        {&MakeMemoryClient, "", "", eLanguage_English},
    };
    for (const auto& c : cases) {
        StorefrontSteam::sLanguage = c.steamLanguage;
        StartSteam(c.steam);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform.GetSystemLanguage(), c.expected) << c.steamLanguage << " " << c.lang;
    }
    EXPECT_EQ(platform.GetSystemLanguageString(), "english");
}

TEST_F(LinuxPlatformTest, IdentityAndStatisticsGoThroughTheSteamLayer) {
    Platform_Linux platform;
    StartSteam(&StorefrontSteam::Make);
    EXPECT_EQ(platform.GetPlatformSKUID(), "Mac-steam");
    EXPECT_EQ(platform.GetUserID(), "76561198000000001");

    // The local client: no storefront, but its manager answers the statistics.
    StartSteam(&MakeMemoryClient);
    EXPECT_EQ(platform.GetPlatformSKUID(), "Mac");
    EXPECT_EQ(platform.GetUserID(), "");
    int kills = 0;
    float distance = 0.0f;
    platform.SetIntStat(String("kills"), 4);
    platform.SetFloatStat(String("distance"), 2.5f);
    EXPECT_TRUE(platform.GetIntStat(String("kills"), kills));
    EXPECT_TRUE(platform.GetFloatStat(String("distance"), distance));
    EXPECT_EQ(kills, 4);
    EXPECT_EQ(distance, 2.5f);
    EXPECT_FALSE(platform.GetIntStat(String("never set"), kills));

    SystemInformation info;
    platform.GetSystemInformation(info);
    EXPECT_GE(info.mProcessorCount, 1);
    EXPECT_EQ(info.mDeviceType, "");
}

TEST_F(LinuxPlatformTest, TheLocalClientKeepsItsFileInTheUserFolder) {
    // Without a factory of its own the platform points the local client at the user folder.
    Platform_Linux platform;
    const std::string user = platform.GetUserLocation(String()).c_str();
    MakeFolders(user);
    SteamPlatform::Initialize();
    SteamPlatform::SteamUpdate();
    SteamPlatform::SteamUpdate();
    platform.UnlockAchievement(String("FIRST_STEPS"));
    SteamPlatform::SteamUpdate();
    struct stat st{};
    EXPECT_EQ(stat((user + "steam-stats.json").c_str(), &st), 0);
}

TEST_F(LinuxPlatformTest, AchievementsArePushedOntoTheCallingThreadsOwnState) {
    Platform_Linux platform;
    StartSteam(&MakeMemoryClient);
    StateRuntime runtime;
    ScriptRuntime::Install(&runtime);

    // No state for the thread: nothing is pushed, nothing breaks.
    DCArray<String> names;
    names.Push_Back(String("ACH_A"));
    platform.GetAchievements(Ptr<ScriptThread>(), &names);

    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    runtime.mpState = L;
    platform.GetAchievements(Ptr<ScriptThread>(), nullptr);
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "ACH_A");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "id");
    EXPECT_STREQ(lua_tostring(L, -1), "ACH_A");
    lua_settop(L, 0);

    // The base pushes nil.
    VHPlatform base;
    base.GetAchievements(Ptr<ScriptThread>(), nullptr);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}

std::vector<std::string>* gConsoleLines = nullptr;
void CollectLine(const TextBuffer::Line& line) { gConsoleLines->emplace_back(line.GetText()); }

TEST_F(LinuxPlatformTest, MachineIdIsTheShellsHashedIdAndNeverReachesTheLog) {
    std::vector<std::string> lines;
    gConsoleLines = &lines;
    ConsoleBase console;
    console.mLineCallbacks.AddCallbackBase(new FunctionImpl<void(const TextBuffer::Line&)>(&CollectLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    const std::string expected = GetPrimaryMACAddress();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    String id;
    {
        Platform_Linux platform;
        id = platform.GetMachineID();
        platform.RegisterGameDataDirectories();
        platform.StartExternalPlatforms();
        platform.GetUserID();
    }
    Console_Printf("end of the platform's life\n");
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ConsoleBase::pgCon = previous;
    gConsoleLines = nullptr;

    EXPECT_EQ(id, expected.c_str());
    ASSERT_FALSE(lines.empty());  // the console is the one the engine prints to
    ASSERT_FALSE(expected.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.find(expected), std::string::npos) << line;
    EXPECT_EQ(out.find(expected), std::string::npos);
}

TEST_F(LinuxPlatformTest, TheResourceFolderIsRecordedAsTheExecutable) {
    const String saved = GameEngine::GetExecutable();
    GameEngine_SetExeFile("vornholm");
    {
        Platform_Linux platform;
        EXPECT_EQ(GameEngine::GetExecutable(), mGame.c_str());
        // The save folder does not depend on it.
        EXPECT_EQ(platform.GetUserLocation(GameEngine::GetExecutable()), platform.GetUserLocation(String("vornholm")));
    }
    GameEngine_SetExeFile(saved.c_str());
}

TEST_F(LinuxPlatformTest, DroppingTheObjectClosesItsControllersAndKeepsSdl) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    InputManager_SDL::sbMappingsLoaded = true;  // no controller database from the resource system
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    const SDL_JoystickID device = SDL_JoystickGetDeviceInstanceID(index);
    for (bool reset : {false, true}) {
        GameEngine::SetReset(reset);
        {
            Platform_Linux platform;
            platform.Update();
            ASSERT_TRUE(platform.HasJoystick());
            ASSERT_NE(SDL_JoystickFromInstanceID(device), nullptr);  // opened by the platform's input
        }
        EXPECT_EQ(SDL_JoystickFromInstanceID(device), nullptr) << "reset " << reset;
        EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    }
    GameEngine::SetReset(false);
    SDL_JoystickDetachVirtual(index);
    InputManager_SDL::sbMappingsLoaded = false;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

TEST_F(LinuxPlatformTest, DestroyingTheObjectLeavesTheShellsSdlRunning) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    { Platform_Linux platform; }
    EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(LinuxPlatformTest, SteamStaysUpAcrossAResetAndGoesDownWithTheLastObject) {
    StartSteam(&MakeMemoryClient);
    {
        Platform_Linux platform;
        GameEngine::SetReset(true);
    }
    EXPECT_NE(SteamPlatform::sInstance, nullptr);
    {
        Platform_Linux platform;
        platform.StartExternalPlatforms();  // no new start during a reset
        GameEngine::SetReset(false);
    }
    EXPECT_EQ(SteamPlatform::sInstance, nullptr);
}

TEST_F(LinuxPlatformTest, ScriptsDoNotStartSteamDuringAReset) {
    Platform_Linux platform;
    SteamPlatform::SetClientFactory(&MakeMemoryClient);
    SteamPlatform::Shutdown();
    GameEngine::SetReset(true);
    platform.StartExternalPlatforms();
    EXPECT_EQ(SteamPlatform::sInstance, nullptr);
    GameEngine::SetReset(false);
    platform.StartExternalPlatforms();
    EXPECT_NE(SteamPlatform::sInstance, nullptr);
}

// Answers every box with the texts it was given to answer, and keeps the last request.
class AnsweringDialogs : public DialogProvider {
public:
    DialogAnswer Run(const DialogRequest& request) override {
        last = request;
        return answer;
    }
    DialogAnswer answer;
    DialogRequest last;
};

TEST_F(LinuxPlatformTest, BoxesGoThroughTheShellsDialogsAndAnswerWholeTexts) {
    Platform_Linux platform;
    AnsweringDialogs dialogs;
    SetDialogProvider(&dialogs);
    String user, password, verify, value;
    dialogs.answer.ok = true;
    dialogs.answer.username = std::string(700, 'u');  // longer than any fixed buffer
    dialogs.answer.password = "";
    dialogs.answer.passwordVerify = "p\xC3\xA9";
    EXPECT_TRUE(platform.OpenAuthDialog(String(), String("Sign in"), true));
    EXPECT_EQ(dialogs.last.user, "");
    EXPECT_EQ(dialogs.last.message, "Sign in");
    EXPECT_TRUE(dialogs.last.signIn && dialogs.last.showVerify);
    EXPECT_TRUE(platform.AuthDialogReady());
    ASSERT_TRUE(platform.AuthDialogGetResults(user, password, verify));
    EXPECT_EQ(user.size(), 700u);
    EXPECT_STREQ(password.c_str(), "");
    EXPECT_STREQ(verify.c_str(), "p\xC3\xA9");
    EXPECT_TRUE(platform.OpenGenericDialog(String("start"), String(), false));
    EXPECT_FALSE(dialogs.last.signIn);
    EXPECT_EQ(dialogs.last.user, "start");
    ASSERT_TRUE(platform.GenericDialogGetResults(value));
    EXPECT_EQ(value.size(), 700u);
    dialogs.answer.ok = false;
    platform.OpenGenericDialog(String(), String(), false);
    EXPECT_FALSE(platform.GenericDialogGetResults(value));
    SetDialogProvider(nullptr);
}

TEST_F(LinuxPlatformTest, SharedDataIsStoredWholeOrRefusedAndReadWhole) {
    Platform_Linux platform;
    const std::string folder = mRoot + "/shared/";
    LinuxSystem::SetSharedDataFolder(folder.c_str());
    const std::string euros = []() {
        std::string text;
        while (text.size() + 3 <= LinuxSystem::kSharedValueMax) text += "\xE2\x82\xAC";
        return text;
    }();
    String read;
    EXPECT_TRUE(platform.GlobalData_Set(String("game"), String("euros"), String(euros.c_str())));
    ASSERT_TRUE(platform.GlobalData_Get(String("game"), String("euros"), read));
    EXPECT_EQ(std::string(read.c_str(), read.size()), euros);
    EXPECT_FALSE(platform.GlobalData_Set(String("game"), String("long"), String(std::string(1024, 'x').c_str())));
    EXPECT_FALSE(platform.GlobalData_Set(String("game"), String(std::string(2047, 'k').c_str()), String("v")));
    EXPECT_FALSE(platform.GlobalData_Get(String("game"), String("long"), read));

    // A longer value written by another program: read whole here, refused (not cut) by the fixed buffer.
    const std::string other(3000, 'o');
    WriteText(folder + "shared-data.json", ("{\"game:other\": \"" + other + "\"}").c_str());
    ASSERT_TRUE(platform.GlobalData_Get(String("game"), String("other"), read));
    EXPECT_EQ(read.size(), other.size());
    char buffer[1024] = "untouched";
    EXPECT_FALSE(Apple_GlobalData_Get("game", "other", buffer));
    EXPECT_STREQ(buffer, "untouched");
    LinuxSystem::SetSharedDataFolder("");
}

}  // namespace
