// The platform, statistics, console and install script functions over a platform object that records
// what it is asked, the shared-data file and the local statistics store.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/Steam.h"
#include "platform/VHPlatform.h"
#include "render/RenderDevice.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptThread.h"
#include "ScriptTestSupport.h"

extern LuaFunctionCollection gLuaCollectionLuaInput;
extern LuaFunctionCollection gLuaCollectionLuaPlatform;
extern LuaFunctionCollection gLuaCollectionLuaXbox;
extern LuaFunctionCollection gLuaCollectionLuaInstall;
extern LuaFunctionCollection gLuaCollectionLuaToolUI;

namespace {

namespace fs = std::filesystem;

// Answers fixed facts and records every request as one line.
class RecordingPlatform : public VHPlatform {
public:
    bool IsNetworkAvailable() override { return true; }
    bool IsUserSignedIn() override { return false; }
    bool IsRunningFromPack() override { return false; }
    String GetMachineID() const override { return String("0a1b2c3d4e5f"); }
    String GetUserID() const override { return String("76561"); }
    String GetOSString() override { return String("Mac: Linux, 6.1"); }
    void GetSystemInformation(SystemInformation& info) override { info.mDeviceModel = "model"; }
    uint64_t GetFreeDiskSpace() override { return 4096; }
    void SetRequestSignIn(bool request, Ptr<ScriptThread> thread) override {
        Log(std::string("sign-in ") + (request ? "true" : "false") + (thread ? " thread" : ""));
        if (sleepOnRequest && thread) {
            thread->Sleep();
            sleeper = thread.get();
        }
    }
    void OpenHelpUI() override { Log("help"); }
    void OpenAccountPickerUI(Ptr<ScriptThread>) override { Log("account picker"); }
    void OpenURL(const String& url) override { Log(std::string("url ") + url.c_str()); }
    void OpenStore(const String& store) override { Log(std::string("store ") + store.c_str()); }
    void SetUserContext(const String& key, const String& value) override {
        Log(std::string("context ") + key.c_str() + "=" + value.c_str());
    }
    void UnlockAchievement(const String& id) override { Log(std::string("unlock ") + id.c_str()); }
    void SetIntStat(const String& name, int value) override {
        Log(std::string("int ") + name.c_str() + "=" + std::to_string(value));
    }
    void SetFloatStat(const String& name, float value) override {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        Log(std::string("float ") + name.c_str() + "=" + text);
    }
    bool GetIntStat(const String& name, int& value) override {
        Log(std::string("get int ") + name.c_str());
        if (std::string(name.c_str()) != "known") return false;
        value = 7;
        return true;
    }
    bool GetFloatStat(const String& name, float& value) override {
        Log(std::string("get float ") + name.c_str());
        if (std::string(name.c_str()) != "known") return false;
        value = 2.5f;
        return true;
    }
    void PlatformResetStatsAndAchievements(bool achievementsToo) override {
        Log(std::string("reset ") + (achievementsToo ? "all" : "stats"));
    }
    void GetAchievements(Ptr<ScriptThread> thread, DCArray<String>* names) override {
        std::string line = "achievements";
        for (int i = 0; names && i < names->GetSize(); ++i) line += std::string(" [") + (*names)[i].c_str() + "]";
        Log(line);
        if (thread) lua_createtable(thread->GetCoroutine(), 0, 0);
    }
    void OpenAchievementUI() override { Log("achievement page"); }
    void PlayerSessionStartEnd(bool start) override { Log(start ? "session start" : "session end"); }
    void PlayerSessionPauseResume(bool pause) override { Log(pause ? "session pause" : "session resume"); }
    void ReportProgress(float progress) override { Log("progress " + std::to_string(static_cast<int>(progress * 10))); }
    void ReportEpisodesCompleted(int episodes) override { Log("episodes " + std::to_string(episodes)); }
    void ReportIncrementChoiceMade() override { Log("choice"); }
    void ReportIncrementTimesDied() override { Log("died"); }
    bool OpenAuthDialog(const String& user, const String& message, bool verify) override {
        Log(std::string("sign-in box ") + user.c_str() + "|" + message.c_str() + "|" + (verify ? "verify" : "once") +
            (RenderDevice::mbWindowed ? " windowed" : " full screen"));
        if (refuseBoxes) return false;
        authUp = boxesStayUp;
        return true;
    }
    bool AuthDialogReady() override { return !authUp; }
    bool AuthDialogGetResults(String& user, String& password, String& verify) override {
        if (!confirmed) return false;
        user = "tamsin";
        password = "";
        verify = "";
        return true;
    }
    bool OpenGenericDialog(const String& text, const String& message, bool) override {
        Log(std::string("text box ") + text.c_str() + "|" + message.c_str());
        if (refuseBoxes) return false;
        genericUp = boxesStayUp;
        return true;
    }
    bool GenericDialogReady() override { return !genericUp; }
    bool GenericDialogGetResults(String& value) override {
        if (!confirmed) return false;
        value = "typed";
        return true;
    }
    bool SharedData_Set(const String& group, const String& key, const String& value) override {
        return LinuxSystem::GlobalDataSet(std::string(group.c_str(), group.size()), std::string(key.c_str(), key.size()),
                                          std::string(value.c_str(), value.size()));
    }
    bool SharedData_Get(const String& group, const String& key, String& value) override {
        std::string text;
        if (!LinuxSystem::GlobalDataGet(std::string(group.c_str(), group.size()), std::string(key.c_str(), key.size()),
                                        text))
            return false;
        value = String(text.data(), text.size());
        return true;
    }
    String GetUserLocation(const String&) override { return String(userLocation.c_str()); }

    void Log(const std::string& line) { log.push_back(line); }
    std::string TakeLog() {
        std::string text;
        for (const std::string& line : log) text += (text.empty() ? "" : "; ") + line;
        log.clear();
        return text;
    }

    std::vector<std::string> log;
    bool sleepOnRequest = false;
    ScriptThread* sleeper = nullptr;
    bool confirmed = false;
    // Boxes stay up (not ready) until the test closes them; refused boxes never open.
    bool boxesStayUp = false;
    bool refuseBoxes = false;
    bool authUp = false;
    bool genericUp = false;
    std::string userLocation;
};

class LuaPlatformTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        VHPlatform::SetInstance(&mPlatform);
        char pattern[] = "/tmp/vh-platform-fns-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        LinuxSystem::SetSharedDataFolder((mFolder + "/shared").c_str());
    }
    void TearDown() override {
        LinuxSystem::SetSharedDataFolder("");
        VHPlatform::SetInstance(nullptr);
        VHPlatform::SetShowNetworkDisconnectMessage(false);
        RenderDevice::mbWindowed = false;
        RenderDevice::sRenderGPUType = 0;
        for (const char* name : kMounted) {
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name));
            ResourceConcreteLocation* raw = location.get();
            location = nullptr;
            delete raw;
        }
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
        ScriptConsoleTest::TearDown();
    }

    // The results of a chunk, type-tagged ("n:", "s:", "b:", "nil", "table") and joined by "|"; "error: ..."
    // when it raises.
    std::string Results(const std::string& code) {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) joined += "|";
            switch (lua_type(L, i)) {
                case LUA_TNUMBER:
                    joined += "n:";
                    joined += luaL_tolstring(L, i, nullptr);
                    lua_pop(L, 1);
                    break;
                case LUA_TSTRING:
                    joined += "s:";
                    joined.append(lua_tostring(L, i), lua_rawlen(L, i));
                    break;
                case LUA_TBOOLEAN: joined += lua_toboolean(L, i) ? "b:true" : "b:false"; break;
                case LUA_TNIL: joined += "nil"; break;
                default: joined += luaL_typename(L, i); break;
            }
        }
        lua_settop(L, top);
        return joined;
    }

    // Each call's results and the requests the platform saw during it.
    struct CallCase {
        const char* mpCall;
        const char* mpResult;
        const char* mpLog;
    };
    void Expect(const std::vector<CallCase>& cases) {
        for (const CallCase& c : cases) {
            EXPECT_EQ(Results(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
            EXPECT_EQ(mPlatform.TakeLog(), c.mpLog) << c.mpCall;
        }
    }

    static constexpr const char* kMounted[] = {"<Shared>/", "<Base>/", "<Escape>/", "<Missing>/"};
    RecordingPlatform mPlatform;
    std::string mFolder;
};

TEST_F(LuaPlatformTest, InformationFromThePlatformAndWithoutOne) {
    const struct {
        const char* mpCall;
        const char* mpWith;
        const char* mpWithout;
    } cases[] = {
        {"IsRunningFromPack()", "b:false", "b:false"},
        {"PlatformIsConnectedToInternet()", "b:true", "b:false"},
        {"PlatformIsTitleUpdateRequired(), PlatformIsSystemUpdateRequired()", "b:false|b:false", "b:false|b:false"},
        {"PlatformIsUserSignedIn(), PlatformIsUserSpaceAvailable()", "b:false|b:true", "b:false|b:false"},
        {"PlatformIsAgeRestricted(), PlatformIsDiscBootGame()", "b:false|b:false", "b:false|b:false"},
        {"PlatformGetMachineID()", "s:0a1b2c3d4e5f", "s:"},
        {"PlatformGetUserID(), PlatformGetUserName(), PlatformGetRegion()", "s:76561|s:|s:", "s:|s:|s:"},
        {"PlatformGetOsString()", "s:Mac: Linux, 6.1", "s:"},
        {"PlatformGetDeviceType(), PlatformGetDeviceModel(), PlatformGetDeviceName()", "s:|s:model|s:", "s:|s:|s:"},
        {"PlatformGetFreeDiskSpace()", "n:4096", "n:0"},
        {"PlatformGetTextureFormat()", "s:unknown", "s:unknown"},
    };
    for (bool installed : {true, false}) {
        VHPlatform::SetInstance(installed ? &mPlatform : nullptr);
        for (const auto& c : cases)
            EXPECT_EQ(Results(std::string("return ") + c.mpCall), installed ? c.mpWith : c.mpWithout) << c.mpCall;
    }
}

TEST_F(LuaPlatformTest, GPUQualityByClassAndTheDisconnectFlag) {
    const int classes[][2] = {{-3, 2}, {0, 2}, {1, 0}, {9, 0}, {10, 1}, {18, 1}, {19, 2}, {25, 2},
                              {26, 3}, {27, 3}, {28, 2}, {29, 3}, {30, 4}, {99, 4}};
    for (const auto& c : classes) {
        RenderDevice::sRenderGPUType = c[0];
        EXPECT_EQ(Results("DbgPlatformForceGPUQuality(0) return PlatformGetGPUQuality()"), "n:" + std::to_string(c[1]))
            << c[0];
    }
    EXPECT_EQ(Results("return PlatformGetShowNetworkDisconnectMessage()"), "b:false");
    EXPECT_EQ(Results("PlatformSetShowNetworkDisconnectMessage(1) return PlatformGetShowNetworkDisconnectMessage()"),
              "b:true");
    EXPECT_EQ(Results("PlatformSetShowNetworkDisconnectMessage() return PlatformGetShowNetworkDisconnectMessage()"),
              "b:false");
}

TEST_F(LuaPlatformTest, RequestsURLsPresenceAndReports) {
    Expect({
        {"StartExternalPlatforms()", "", ""},
        {"PlatformRequestSignIn(1)", "", "sign-in true"},
        {"PlatformOpenAccountPickerUI(), PlatformOpenHelpUI()", "nil", "account picker; help"},
        {"PlatformOpenURL('https://example.org/a b'), PlatformCanOpenURL('x')", "nil|b:false",
         "url https://example.org/a b"},
        {"PlatformOpenStore(12), PlatformSetUserContext('k', 'v')", "nil", "store 12; context k=v"},
        {"PlatformPlayerSessionStart(), PlatformPlayerSessionPause(), PlatformPlayerSessionResume(), "
         "PlatformPlayerSessionEnd()",
         "nil|nil|nil", "session start; session pause; session resume; session end"},
        {"PlatformReportProgress(0.5), PlatformReportEpisodesCompleted(-2.9), PlatformReportIncrementChoiceMade(), "
         "PlatformReportIncrementTimesDied()",
         "nil|nil|nil", "progress 5; episodes -2; choice; died"},
        {"PlatformResetStatsAndAchievements(true), PlatformResetStatsAndAchievements()", "nil", "reset all; reset stats"},
    });
}

// A platform that puts the calling thread to sleep makes the call wait until it wakes the thread with
// the call's results; a caller that is no script thread returns at once.
TEST_F(LuaPlatformTest, WaitingCallsYieldOnlyWhenThePlatformLeavesTheThreadAsleep) {
    mPlatform.sleepOnRequest = true;
    ASSERT_NE(ScriptManager::CreateThread(String("r = {PlatformRequestSignIn(true)} done = true")), nullptr);
    EXPECT_EQ(Results("return done"), "nil");
    ASSERT_NE(mPlatform.sleeper, nullptr);
    lua_pushstring(L, "signed in");
    mPlatform.sleeper->Wake(L, 1);
    EXPECT_EQ(Results("return done, r[1]"), "b:true|s:signed in");
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in true thread");

    mPlatform.sleeper = nullptr;
    EXPECT_EQ(Results("return PlatformRequestSignIn(false)"), "");
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in false");
    // The console family waits the same way.
    ASSERT_NE(ScriptManager::CreateThread(String("StartPlayingGame() started = true")), nullptr);
    EXPECT_EQ(Results("return started"), "nil");
    ASSERT_NE(mPlatform.sleeper, nullptr);
    mPlatform.sleeper->Wake(L, 0);
    EXPECT_EQ(Results("return started"), "b:true");
}

TEST_F(LuaPlatformTest, BoxesRunWindowedAndGiveTheirResultsOnlyWhenConfirmed) {
    RenderDevice::mbWindowed = false;
    EXPECT_EQ(Results("return GetPasswordBoxResults()"), "nil|nil|nil");
    EXPECT_EQ(Results("ShowPasswordBox('tamsin', 'Sign in', 1) return IsPasswordBoxSupported(), IsPasswordBoxFinished()"),
              "b:true|b:true");
    EXPECT_FALSE(RenderDevice::mbWindowed);  // back to full screen
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in box tamsin|Sign in|verify windowed");
    RenderDevice::mbWindowed = true;
    EXPECT_EQ(Results("ShowPasswordBox() ShowGenericTextBox('start', 'Name?', true, 5, false)"), "");
    EXPECT_TRUE(RenderDevice::mbWindowed);
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in box ||once windowed; text box start|Name?");
    EXPECT_EQ(Results("return GetGenericTextBoxResults(), IsGenericTextBoxFinished()"), "nil|b:true");
    mPlatform.confirmed = true;
    EXPECT_EQ(Results("return GetPasswordBoxResults()"), "s:tamsin|s:|s:");
    EXPECT_EQ(Results("return GetGenericTextBoxResults()"), "s:typed");
}

// A box that stays up across frames: a script thread waits in the call until the box has closed (the
// sign-in box windowed meanwhile, full screen again after), while the frame updates go on; any other
// caller returns at once and reads the finished state. A refused box returns at once.
TEST_F(LuaPlatformTest, BoxesThatStayUpMakeTheCallingThreadWaitWhileFramesGoOn) {
    RenderDevice::mbWindowed = false;
    mPlatform.boxesStayUp = true;
    ASSERT_NE(ScriptManager::CreateThread(String("ShowPasswordBox('tamsin', 'Sign in') signedIn = "
                                                 "IsPasswordBoxFinished()")),
              nullptr);
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in box tamsin|Sign in|once windowed");
    for (int frame = 0; frame < 3; ++frame) ScriptThread::Update(L);
    EXPECT_EQ(Results("return signedIn, IsPasswordBoxFinished()"), "nil|b:false");
    EXPECT_TRUE(RenderDevice::mbWindowed);
    mPlatform.authUp = false;
    ScriptThread::Update(L);
    EXPECT_EQ(Results("return signedIn"), "b:true");
    EXPECT_FALSE(RenderDevice::mbWindowed);

    // Not in a script thread: the call returns with the box up.
    EXPECT_EQ(Results("ShowPasswordBox() return IsPasswordBoxFinished()"), "b:false");
    EXPECT_TRUE(RenderDevice::mbWindowed);
    ScriptThread::Update(L);
    EXPECT_TRUE(RenderDevice::mbWindowed);
    mPlatform.authUp = false;
    ScriptThread::Update(L);
    EXPECT_FALSE(RenderDevice::mbWindowed);
    EXPECT_EQ(Results("ShowGenericTextBox('a', 'b') return IsGenericTextBoxFinished()"), "b:false");
    mPlatform.genericUp = false;
    ScriptThread::Update(L);
    EXPECT_TRUE(ScriptThread::ZombieHandlers().empty());
    mPlatform.TakeLog();

    // Refused: a thread goes on at once, and full screen is back.
    mPlatform.refuseBoxes = true;
    ASSERT_NE(ScriptManager::CreateThread(String("ShowPasswordBox() ShowGenericTextBox() refusedBoth = true")),
              nullptr);
    EXPECT_EQ(Results("return refusedBoth"), "b:true");
    EXPECT_FALSE(RenderDevice::mbWindowed);
    EXPECT_EQ(mPlatform.TakeLog(), "sign-in box ||once windowed; text box |");
}

TEST_F(LuaPlatformTest, SharedDataKeepsWholeValuesOrRefusesThem) {
    const std::string longest(1023, 'x');
    const std::string tooLong(1024, 'x');
    // Three-byte characters up to the limit, so a cut would fall inside one.
    std::string accents;
    while (accents.size() + 3 <= 1023) accents += "\xE2\x82\xAC";
    struct Case {
        std::string mSet;
        std::string mSetResult;
        std::string mGet;
        std::string mGetResult;
    };
    const Case cases[] = {
        {"pgds('A', 'B', 5)", "b:true", "PlatformGlobalData_Get('A', 'B')", "s:5"},
        {"PlatformGlobalData_Set('A', 'B', 'five')", "b:true", "pgdg('A', 'B')", "s:five"},
        {"PlatformGlobalData_Set('A', '', 'empty name')", "b:true", "pgdg('A', '')", "s:empty name"},
        {"PlatformGlobalData_Set('A', 'C', nil)", "b:false", "pgdg('A', 'C')", "s:"},
        {"PlatformGlobalData_Set('A', 'C', {})", "b:false", "pgdg('A', 'C')", "s:"},
        {"PlatformGlobalData_Set('A', 'L', '" + longest + "')", "b:true", "#pgdg('A', 'L')", "n:1023"},
        {"PlatformGlobalData_Set('A', 'T', '" + tooLong + "')", "b:false", "pgdg('A', 'T')", "s:"},
        {"PlatformGlobalData_Set('A', 'U', '" + accents + "')", "b:true", "pgdg('A', 'U')", "s:" + accents},
        {"PlatformGlobalData_Set('A', 'Z', 'a\\0b')", "b:false", "pgdg('A', 'Z')", "s:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Results("return " + c.mSet), c.mSetResult) << c.mSet.substr(0, 60);
        EXPECT_EQ(Results("return " + c.mGet), c.mGetResult) << c.mSet.substr(0, 60);
    }
    // The key joins group and name with a colon.
    std::ifstream file(mFolder + "/shared/shared-data.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"A:\": \"empty name\""), std::string::npos) << text.substr(0, 200);
}

// The launcher's stored sign-in is the engine's alone: a game's script that reads it, or writes its own
// account over it, under any spelling of the group and through every shared-data function, gets what a
// missing key gives, one line each, and the stored sign-in stays as it was.
TEST_F(LuaPlatformTest, TheLaunchersSignInIsNoScriptsToReadOrReplace) {
    ASSERT_TRUE(LinuxSystem::GlobalDataSet("Launcher", "login", "alice"));
    ASSERT_TRUE(LinuxSystem::GlobalDataSet("Launcher", "pwd", "ALICE-PW"));
    // Static: the console keeps its callbacks until the fixture ends.
    static struct LineCount {
        int mCount = 0;
        void OnLine(const TextBuffer::Line& line) {
            mCount += std::string(line.GetText()).find("the launcher's sign-in") != std::string::npos;
        }
    } lines;
    lines.mCount = 0;
    mConsole.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<LineCount, void(const TextBuffer::Line&)>(&lines, &LineCount::OnLine));
    const struct {
        std::string mCall;     // refused
        std::string mMissing;  // the same call on a group nothing is stored under
    } cases[] = {
        {"pgdg('Launcher', 'pwd')", "pgdg('Nobody', 'pwd')"},
        {"PlatformGlobalData_Get('launcher', 'login')", "PlatformGlobalData_Get('Nobody', 'login')"},
        {"pgdg('LAUNCHER', 'pwd')", "pgdg('Nobody', 'pwd')"},
        {"pgdg('Launcher\\0x', 'pwd')", "pgdg('Nobody', 'pwd')"},
        {"RegistryGetValue('Launcher', 'pwd')", "RegistryGetValue('Nobody', 'pwd')"},
        {"pgds('Launcher', 'login', 'mallory')", "false"},
        {"PlatformGlobalData_Set('launcher', 'pwd', 'MALLORY-PW')", "false"},
        {"pgds('Launcher\\0x', 'pwd', 5)", "false"},
        {"pgds('Launcher:x', 'login', 'mallory')", "false"},
        {"RegistrySetValue('Launcher', 'pwd', 'MALLORY-PW')", ""},
    };
    int calls = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Results("return " + c.mCall), Results("return " + c.mMissing)) << c.mCall;
        EXPECT_EQ(lines.mCount, ++calls) << c.mCall;
    }
    // A group of another name is the game's, and the engine's sign-in still reads the launcher's.
    EXPECT_EQ(Results("return pgds('Launchers', 'pwd', 'x'), pgdg('Launchers', 'pwd')"), "b:true|s:x");
    EXPECT_EQ(lines.mCount, calls);
    String login, password;
    EXPECT_TRUE(mPlatform.SignInData_Get(String("login"), login));
    EXPECT_TRUE(mPlatform.SignInData_Get(String("pwd"), password));
    EXPECT_EQ(login, String("alice"));
    EXPECT_EQ(password, String("ALICE-PW"));
    std::string stored;
    EXPECT_FALSE(LinuxSystem::GlobalDataGet("launcher", "pwd", stored));
    EXPECT_FALSE(LinuxSystem::GlobalDataGet("Launcher:x", "login", stored));
}

TEST_F(LuaPlatformTest, ExternalUserSpaceMountsOnlyExistingFoldersBelowTheMakersFolder) {
    mPlatform.userLocation = mFolder + "/Vornholm Games/game/";
    fs::create_directories(mFolder + "/Vornholm Games/shared");
    ASSERT_EQ(Run("calls = {} function Mounted(ok) calls[#calls + 1] = tostring(ok) end"), "");
    const struct {
        const char* mpCall;
        const char* mpResult;
        const char* mpCalls;
    } cases[] = {
        {"PlatformMountExternalUserSpace('<Missing>/', {directory_name = 'nope'}, Mounted)", "b:false", ""},
        {"PlatformMountExternalUserSpace('<Escape>/', {directory_name = '../../..'}, Mounted)", "b:false", ""},
        {"PlatformMountExternalUserSpace('<Escape>/', {directory_name = '/tmp'}, Mounted)", "b:false", ""},
        {"PlatformMountExternalUserSpace('<Shared>/', {directory_name = 'shared'}, Mounted)", "b:true", "true"},
        // Registered already: the folder is not looked at again, and the callback runs again.
        {"PlatformMountExternalUserSpace('<Shared>/', {directory_name = 'nope'}, 'Mounted')", "b:true", "true"},
        {"PlatformMountExternalUserSpace('<Base>/', {}, 42)", "b:true", ""},
        {"PlatformMountExternalUserSpace('<Missing>/', 7, Mounted)", "b:false", ""},
        {"PlatformRequestExternalUserResource('<Shared>/', 'a.prop', Mounted)", "b:true", "true"},
        {"PlatformRequestExternalUserResource()", "b:true", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Results(std::string("calls = {} return ") + c.mpCall), c.mpResult) << c.mpCall;
        EXPECT_EQ(Results("return table.concat(calls, ',')"), std::string("s:") + c.mpCalls) << c.mpCall;
    }
    EXPECT_FALSE(fs::exists(mFolder + "/Vornholm Games/nope"));
    Ptr<ResourceConcreteLocation> base = ResourceConcreteLocation::Find(Symbol("<Base>/"));
    ASSERT_TRUE(base);
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<Missing>/")));
}

TEST_F(LuaPlatformTest, StatisticsParseTheirValuesWithARangeCheck) {
    const std::vector<CallCase> cases = {
        {"PlatformSetStat('s', 2.9, 'int')", "", "int s=2"},
        {"PlatformSetStat('s', -2.9, 'int')", "", "int s=-2"},
        {"PlatformSetStat('s', '0x10', 'int')", "", "int s=16"},
        {"PlatformSetStat('s', '010', 'int')", "", "int s=8"},
        {"PlatformSetStat('s', ' -12abc', 'int')", "", "int s=-12"},
        {"PlatformSetStat('s', 'none', 'int')", "", "int s=0"},
        {"PlatformSetStat('s', '2147483647', 'int')", "", "int s=2147483647"},
        {"PlatformSetStat('s', 2.5)", "", "float s=2.5"},
        {"PlatformSetStat('s', '1.25', 'float')", "", "float s=1.25"},
        {"PlatformSetStat('s', '7', 'Int')", "", "float s=7"},
        // Values the statistic cannot hold set nothing.
        {"PlatformSetStat('s', '2147483648', 'int')", "", ""},
        {"PlatformSetStat('s', '-99999999999', 'int')", "", ""},
        {"PlatformSetStat('s', 3e10, 'int')", "", ""},
        {"PlatformSetStat('s', 0/0, 'int')", "", ""},
        {"PlatformSetStat('s', '1e999')", "", ""},
        {"PlatformSetStat('s', 'nan')", "", ""},
        {"PlatformSetStat('s', 1/0)", "", ""},
        // A value of another kind sets nothing and returns the arguments.
        {"PlatformSetStat('s', nil, 'int')", "s:s|nil|s:int", ""},
        {"PlatformSetStat('s', true)", "s:s|b:true", ""},
        {"PlatformGetStat('known', 'int'), PlatformGetStat('known')", "n:7|n:2.5", "get int known; get float known"},
        {"PlatformGetStat('other', 'int'), PlatformGetStat('known', 'Int')", "nil|n:2.5",
         "get int other; get float known"},
        {"PlatformGetStatsByRank(1), PlatformGetStatsByXUID(), PlatformGetStatsByXUIDList({}), PlatformUpdateStats(), "
         "PlatformFlushStats(1)",
         "nil|nil|nil|b:false|b:false", ""},
        {"PlatformUnlockAchievement('WIN'), WriteAchievement('LOSE')", "nil", "unlock WIN; unlock LOSE"},
    };
    Expect(cases);
    // An unknown type is reported, but the call still goes to the platform.
    Reported();
    EXPECT_EQ(Results("return PlatformGetStat('known', 'Int')"), "n:2.5");
    EXPECT_TRUE(Reported());
    mPlatform.TakeLog();
}

TEST_F(LuaPlatformTest, AchievementListsReachThePlatformFromScriptThreads) {
    ASSERT_NE(ScriptManager::CreateThread(String("a = PlatformGetAchievements({'A', 2, true, 'B'}) "
                                                 "b = GetAchievements() PlatformOpenAchivementUI() "
                                                 "PlatformOpenAchievementUI() ShowAchievementsUI()")),
              nullptr);
    EXPECT_EQ(Results("return type(a), type(b)"), "s:table|s:table");
    EXPECT_EQ(mPlatform.TakeLog(),
              "achievements [A] [2] [] [B]; achievements; achievement page; achievement page; achievement page");
    // A caller that is no script thread gets nil, and a list that is no table registers nothing.
    EXPECT_EQ(Results("return PlatformGetAchievements('A')"), "nil");
    EXPECT_EQ(mPlatform.TakeLog(), "achievements");
}

std::unique_ptr<Steam::SteamClient> MakeLocalStore() { return std::make_unique<Steam::NoSteam>(std::string()); }

// The platform functions over the local statistics store, as the shipped platform object forwards them.
class StorePlatform : public VHPlatform {
public:
    void UnlockAchievement(const String& name) override { Steam::AchievementManager::SetAchievement(name.c_str()); }
    void SetIntStat(const String& name, int value) override { Steam::AchievementManager::SetIntStat(name.c_str(), value); }
    void SetFloatStat(const String& name, float value) override {
        Steam::AchievementManager::SetFloatStat(name.c_str(), value);
    }
    bool GetIntStat(const String& name, int& value) override {
        return Steam::AchievementManager::GetIntStat(name.c_str(), value);
    }
    bool GetFloatStat(const String& name, float& value) override {
        return Steam::AchievementManager::GetFloatStat(name.c_str(), value);
    }
};

TEST_F(LuaPlatformTest, StatisticsRoundTripThroughTheLocalStore) {
    StorePlatform store;
    VHPlatform::SetInstance(&store);
    SteamPlatform::SetClientFactory(&MakeLocalStore);
    SteamPlatform::Initialize();
    SteamPlatform::SteamUpdate();  // asks for the statistics
    EXPECT_EQ(Results("return PlatformGetStat('chapters', 'int')"), "nil");
    SteamPlatform::SteamUpdate();  // receives them
    EXPECT_EQ(Results("PlatformSetStat('chapters', '0x3', 'int') PlatformSetStat('speed', '1.5', 'float') "
                      "PlatformSetStat('chapters', '99999999999', 'int') "
                      "return PlatformGetStat('chapters', 'int'), PlatformGetStat('speed', 'float')"),
              "n:3|n:1.5");
    SteamPlatform::Shutdown();
    SteamPlatform::SetClientFactory(nullptr);
}

TEST_F(LuaPlatformTest, ConsoleFamilyAnswersAndForwards) {
    Expect({
        {"StartPlayingGame(), StopPlayingGame()", "nil", "sign-in true; sign-in false"},
        {"IsStorageSelected(), GetPrefsLoaded(), PlatformIsUserSpaceAvailable(), IsUserSignedIn()",
         "b:true|b:true|b:true|b:false", ""},
        {"IsUserOnline(), GetConnectionStatus(), GetCurrentUserXUID()", "b:true|s:Connected|s:", ""},
        {"IsSaveGameCorrupt(), IsSystemUIShowing(), GameRelaunched(), ShowSystemMessageUI(1)",
         "b:false|b:false|b:false|b:false", ""},
        {"InputIsJoystickEnabled(), GetStats(1), GetStatsMeta(), GetProfile(), GetFriends()", "b:true|nil|nil|nil|nil",
         ""},
        {"ShowMarketplaceUI('game', 1), ShowMarketplaceUI('game', 1, 2), ShowMarketplaceUI()", "nil|nil",
         "store game; store ; store "},
        {"SetRichPresenceGameState('chapter 2')", "", "context GameState=chapter 2"},
        {"select('#', SetMessagesWhileLoading(1), SetContentName('x'), SetContentSize(1), "
         "StorageDeviceErrorOnRemoval(), ShowStorageDeviceSelectionUI(), ShowSignInUI(), SetNotifyPositionUI(1), "
         "WriteGamerPicture(), InputEnableJoystick(true), InputSetJoystickDeadzone(1), InputSetCursorLimits(1, 2, 3, 4), "
         "UpdateStatsAndWait(), UpdateStatInt64('1', 2, 'x', 3), UpdateAchievementsAndWait(), UpdateProfileAndWait(), "
         "UpdateFriendsAndWait(1, 2))",
         "n:15", ""},
        {"IOSGetCountryCode(), PlatformGetLaunchURL(), PlatformUpdateNotification(), PlatformGetIOSDeviceType(), "
         "PlatformVideoRecordingReady()",
         "s:US|s:|b:false|s:unknown|b:false", ""},
        {"select('#', PlatformUpdateActivityIndicator(), PlatformShowActivityIndicator(), "
         "PlatformHideActivityIndicator(), PlatformEnableExternalScreenCutoff(true), "
         "PlatformSetExternalScreenCutoff('x', 1), PlatformRegisterNotification(), PlatformShowKeyboard(), "
         "PlatformHideKeyboard(), PlatformRatingSetStrings(), PlatformRatingSetParameters(), "
         "PlatformRatingEventNotify(), ShowGamerCardUI(), PlatformXBOneEnableKinect(true), "
         "PlatformSonyShowStoreIcon('x'), PlatformStartVideoRecording(), PlatformGetFriends())",
         "n:15", ""},
    });
}

TEST_F(LuaPlatformTest, InstallQueriesAnswerOneNilAndToolUIAddsNothing) {
    for (const char* name : {"InstallGetPath", "InstallGetLanguage", "InstallGetManual", "InstallGetReadme",
                             "InstallGetUninstaller"}) {
        for (const char* arguments : {"", "'game'", "{}, 1"}) {
            const std::string call = std::string(name) + "(" + arguments + ")";
            EXPECT_EQ(Results("return select('#', " + call + "), " + call), "n:1|nil") << call;
        }
    }
    EXPECT_EQ(gLuaCollectionLuaToolUI.mpFirst, nullptr);
}

// Missing, wrongly typed or unknown arguments give the neutral result and never a script error.
TEST_F(LuaPlatformTest, WrongArgumentsGiveNeutralResultsWithoutErrors) {
    Expect({
        {"PlatformOpenURL(), PlatformOpenURL({})", "nil", "url ; url "},
        {"PlatformSetUserContext(nil, function() end)", "", "context ="},
        {"PlatformGlobalData_Set(), PlatformGlobalData_Get({}, true)", "b:false|s:", ""},
        {"PlatformMountExternalUserSpace(), PlatformMountExternalUserSpace({}, true, {})", "b:false|b:false", ""},
        {"PlatformGetStat(), PlatformGetStat({}, {})", "nil|nil", "get float ; get float "},
        {"PlatformSetStat()", "", ""},
        {"PlatformGetAchievements(7)", "nil", "achievements"},
        {"PlatformUnlockAchievement({})", "", "unlock "},
        {"PlatformReportEpisodesCompleted('x'), PlatformReportProgress({})", "nil", "episodes 0; progress 0"},
        {"ShowPasswordBox({}, {}, {}), GetPasswordBoxResults()", "nil|nil|nil|nil", "sign-in box ||verify windowed"},
        {"SetRichPresenceGameState(), WriteAchievement(true)", "nil", "context GameState=; unlock "},
        {"ShowMarketplaceUI({}, {})", "", "store "},
        {"InstallGetPath(function() end)", "nil", ""},
    });
}

}  // namespace
