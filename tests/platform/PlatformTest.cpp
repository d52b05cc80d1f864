#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../core/GameEngineTestSupport.h"
#include "core/GameEngineEntry.h"
#include "platform/sdl/GameWindow_Linux.h"
#include "platform/sdl/Platform_Linux.h"
#include "platform/sdl/ShellHelpers.h"
#include "platform/Steam.h"
#include "platform/VHPlatform.h"
#include "render/RenderDevice.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"
#include "../support/RemoveEntry.h"

using namespace enginetest;

namespace {

// ---- Tables ----------------------------------------------------------------------------------------------

TEST(PlatformTables, NamesTypesByteOrderAndLanguages) {
    const struct {
        const char* text;
        PlatformType type;
    } fromText[] = {{"mAc", ePlatform_Mac}, {"MAC", ePlatform_Mac}, {"Mack", ePlatform_None},
                    {"", ePlatform_None},   {"wiiu", ePlatform_WiiU}, {"Win10", ePlatform_Win10}};
    for (const auto& c : fromText) EXPECT_EQ(VHPlatform::GetPlatformTypeFromString(String(c.text)), c.type) << c.text;

    const struct {
        int type;
        const char* name;
        bool bigEndian;
    } rows[] = {{0, "None", false},  {3, "Wii", true},       {4, "Xbox", true},    {5, "PS3", true},
                {6, "Mac", false},   {13, "WiiU", true},     {14, "Win10", false}, {15, "Unknown", false},
                {-1, "Unknown", false}};
    for (const auto& c : rows) {
        EXPECT_STREQ(VHPlatform::GetPlatformTypeString(static_cast<PlatformType>(c.type)), c.name) << c.type;
        EXPECT_EQ(VHPlatform::GetPlatformTypeBigEndian(static_cast<PlatformType>(c.type)), c.bigEndian) << c.type;
    }

    const struct {
        int language;
        const char* name;
    } languages[] = {{0, "english"}, {1, "french"}, {9, "portuguese"}, {11, "polish"}, {12, "english"}, {-1, "english"}};
    for (const auto& c : languages)
        EXPECT_EQ(VHPlatform::GetLanguageString(static_cast<SystemLanguage>(c.language)), c.name) << c.language;
    EXPECT_EQ(VHPlatform::GetPlatformType(), ePlatform_Mac);
}

TEST(PlatformTables, LanguageKeysAreTheBaseKeyWithABlankAndTheName) {
    // The French title key is "Save Game Title french"; key symbols ignore the case of A-Z.
    Symbol french = VHPlatform::kPropKeySaveGameTitle;
    french.Concat(" ").Concat("french");
    EXPECT_EQ(french, Symbol("Save Game Title French"));
    EXPECT_EQ(french.mCrc64, 0x3EE93EE16457CDB3ull);
    EXPECT_NE(Symbol("save game file"), Symbol("Save Game File "));
    EXPECT_EQ(Symbol("save game file"), VHPlatform::kPropKeySaveGameFile);
}

// ---- Settings through an engine start --------------------------------------------------------------------

// Registers a game-data folder and answers a fixed language; records what the settings load hands over.
class PropsPlatform : public VHPlatform {
public:
    void RegisterGameDataDirectories() override {
        Ptr<ResourceConcreteLocation> data =
            ResourceLocationFactory::CreateDirectory(Symbol(("<" + mData + ">/").c_str()), String(mData.c_str()), false);
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("Game Data"), 500, Ptr<ResourceLogicalLocation>(data.get()));
    }
    SystemLanguage GetSystemLanguage() override { return mLanguage; }
    void InternalLoadPlatformProps(Handle<PropertySet>& props) override {
        ++mLoads;
        mbHadSet = props.GetObject() != nullptr;
    }
    std::string mData;
    SystemLanguage mLanguage = eLanguage_English;
    int mLoads = 0;
    bool mbHadSet = false;
};

class PlatformPropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartFromFreshProcess(mClock);
        char root[] = "/tmp/vh-platform-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        mRoot = root;
        mPlatform.mData = mRoot;
        VHPlatform::SetInstance(&mPlatform);
    }
    void TearDown() override {
        GameEngine::SetReset(false);
        GameEngine::Shutdown();
        delete GameEngine::spGW;
        GameEngine::spGW = nullptr;
        VHPlatform::SetInstance(nullptr);
        VHPlatform::GetSaveGameIcon() = "icon.png";
        TimeStamp::SetTimeSource(nullptr);
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Writes `set` as "platform.prop" of the data folder (a first run brings up the serializers), then
    // starts the engine again, which loads it.
    void StartWith(PropertySet& set) {
        GameEngine_Start("", nullptr, nullptr, nullptr);
        WriteFile(set);
        GameEngine_Stop();
        PropsPlatform restart;  // as the engine's Initialize makes a new object: the defaults again
        mPlatform.mLoads = 0;
        GameEngine_Start("", nullptr, nullptr, nullptr);
    }
    // The streams go before the engine's heaps do.
    void WriteFile(PropertySet& set) { WritePropertyFile(mRoot + "/platform.prop", set); }

    ManualClock mClock;
    PropsPlatform mPlatform;
    std::string mRoot;
};

TEST_F(PlatformPropsTest, WithoutTheFileTheDefaultsStayAndTheHookGetsAnEmptyHandle) {
    GameEngine_Start("", nullptr, nullptr, nullptr);
    EXPECT_EQ(mPlatform.mLoads, 1);
    EXPECT_FALSE(mPlatform.mbHadSet);
    EXPECT_EQ(VHPlatform::GetSaveGameFile(), "VHG");
    EXPECT_EQ(VHPlatform::GetSaveGameIcon(), "icon.png");
    EXPECT_EQ(VHPlatform::GetSaveGameTitle(), "Vornholm Games");
    EXPECT_EQ(VHPlatform::GetSaveGameSize(), 67108864);
    EXPECT_FALSE(VHPlatform::GetRequireSignIn());
}

TEST_F(PlatformPropsTest, ALanguageWithoutItsOwnTitleShowsAllThreeTextsInEnglish) {
    PropertySet set;
    set.SetKeyValue(Symbol("Save Game Title"), String("Title"));
    set.SetKeyValue(Symbol("Save Game Subtitle"), String("Subtitle"));
    set.SetKeyValue(Symbol("Save Game Subtitle french"), String("Sous-titre"));
    set.SetKeyValue(Symbol("Save Game Description german"), String("Beschreibung"));
    set.SetKeyValue(Symbol("Save Game Title german"), String("Titel"));
    set.SetKeyValue(Symbol("Save Game File"), String("saves"));
    set.SetKeyValue(Symbol("Save Game Icon"), String("custom.png"));
    set.SetKeyValue(Symbol("Require Sign In"), true);
    set.SetKeyValue(Symbol("Save Game Size"), int32_t(4096));
    StartWith(set);
    EXPECT_EQ(mPlatform.mLoads, 1);
    EXPECT_TRUE(mPlatform.mbHadSet);
    mPlatform.mLanguage = eLanguage_French;
    EXPECT_EQ(VHPlatform::GetSaveGameTitle(), "Title");
    EXPECT_EQ(VHPlatform::GetSaveGameSubtitle(), "Subtitle");
    mPlatform.mLanguage = eLanguage_German;
    EXPECT_EQ(VHPlatform::GetSaveGameTitle(), "Titel");
    EXPECT_EQ(VHPlatform::GetSaveGameSubtitle(), "");
    EXPECT_EQ(VHPlatform::GetSaveGameDesc(), "Beschreibung");
    EXPECT_EQ(VHPlatform::GetSaveGameFile(), "saves");
    EXPECT_EQ(VHPlatform::GetSaveGameSize(), 4096);
    EXPECT_TRUE(VHPlatform::GetRequireSignIn());

    // The engine's shutdown empties the file name and the texts; the icon stays.
    GameEngine_Stop();
    EXPECT_EQ(VHPlatform::GetSaveGameFile(), "");
    EXPECT_EQ(VHPlatform::mSaveGameTitle[0], "");
    EXPECT_EQ(VHPlatform::mSaveGameDesc[3], "");
    EXPECT_EQ(VHPlatform::GetSaveGameIcon(), "custom.png");
    EXPECT_EQ(VHPlatform::GetSaveGameSize(), 4096);
}

TEST_F(PlatformPropsTest, ACapitalisedLanguageWordIsFoundAndAValueOfAnotherTypeIsIgnored) {
    PropertySet set;
    set.SetKeyValue(Symbol("Save Game Title French"), String("Titre"));
    set.SetKeyValue(Symbol("Save Game Size"), 12.5f);
    set.SetKeyValue(Symbol("Save Game File"), int32_t(3));
    StartWith(set);
    EXPECT_TRUE(mPlatform.mbHadSet);
    mPlatform.mLanguage = eLanguage_French;
    EXPECT_EQ(VHPlatform::GetSaveGameTitle(), "Titre");
    EXPECT_EQ(VHPlatform::GetSaveGameSize(), 67108864);
    EXPECT_EQ(VHPlatform::GetSaveGameFile(), "VHG");
}

TEST_F(PlatformPropsTest, AHandleUnderResetTextureIsKeptUntilTheResourcesAreCleared) {
    GameEngine_Start("", nullptr, nullptr, nullptr);
    {
        PropertySet set;
        Handle<PropertySet> texture;
        texture = Symbol("reset_screen.prop");
        set.SetKeyValue(Symbol("Reset Texture"), texture);
        WriteFile(set);
    }
    GameEngine_Stop();
    GameEngine_Start("", nullptr, nullptr, nullptr);
    EXPECT_EQ(VHPlatform::GetResetTexture().GetObjectName(), Symbol("reset_screen.prop"));
    VHPlatform::ClearResources();
    EXPECT_TRUE(VHPlatform::GetResetTexture().IsEmpty());
}

TEST_F(PlatformPropsTest, TheEngineMakesOwnsAndDestroysThePlatformObjectOfThisBuild) {
    static int sDestroyed = 0;
    struct Made : VHPlatform {
        ~Made() override { ++sDestroyed; }
    };
    VHPlatform::SetInstance(nullptr);
    VHPlatform::spCreatePlatform = []() -> VHPlatform* { return new Made(); };
    GameEngine_Start("", nullptr, nullptr, nullptr);
    ASSERT_NE(dynamic_cast<Made*>(VHPlatform::smInstance), nullptr);
    GameEngine_Stop();
    EXPECT_EQ(VHPlatform::smInstance, nullptr);
    EXPECT_EQ(sDestroyed, 1);
    // A reset makes a new one, from the defaults again.
    GameEngine_Start("", nullptr, nullptr, nullptr);
    GameEngine::Reset();
    GameEngine_Stop();
    GameEngine::SetReset(false);
    EXPECT_EQ(sDestroyed, 2);
    VHPlatform::spCreatePlatform = nullptr;
}

TEST_F(PlatformPropsTest, TheLinuxObjectOpensTheUserAndTemporarySpacesInItsFolders) {
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    const std::string savedResources = Apple_GetBundleResourceDirectory();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", mRoot.c_str(), 1);
    Apple_SetBundleResourceDirectory((mRoot + "/Linux Game.app/Contents/Resources/").c_str());
    {
        Platform_Linux platform;
        VHPlatform::SetInstance(&platform);
        GameEngine_Start("", nullptr, nullptr, nullptr);
        EXPECT_TRUE(ResourceConcreteLocation::Find(Symbol("<User>/")));
        EXPECT_TRUE(ResourceConcreteLocation::Find(Symbol("<Temp>/")));
        struct stat st{};
        const std::string name =
            "Linux Game-" + std::string(Platform_Linux::GameIdentityTag(
                                            String((mRoot + "/Linux Game.app/Contents/Resources/").c_str()))
                                            .c_str());
        EXPECT_EQ(stat((mRoot + "/.local/share/Vornholm Games/" + name).c_str(), &st), 0);
        EXPECT_EQ(stat((mRoot + "/.cache/Vornholm Games/" + name).c_str(), &st), 0);
        GameEngine_Stop();
        VHPlatform::SetInstance(nullptr);
    }
    SteamPlatform::SetClientFactory(nullptr);
    Apple_SetBundleResourceDirectory(savedResources.c_str());
    if (saved)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(PlatformPropsTest, TheWindowSizesItsClientFromThePreferences) {
    GameEngine_Start("", nullptr, nullptr, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x, y;
        int width, height;
    } cases[] = {{1280.7f, 720.2f, 1280, 720}, {nan, 720.0f, 0, 0}, {800.0f, inf, 0, 0}, {3e9f, 10.0f, 0, 0}};
    for (const auto& c : cases) {
        GameEngine::GetPreferences()->SetKeyValue(Symbol("Window Size"), Vector2(c.x, c.y));
        GameWindow_Linux window;
        EXPECT_EQ(window.mDeviceRect.Width(), c.width) << c.x;
        EXPECT_EQ(window.mDeviceRect.Height(), c.height) << c.x;
    }
    GameEngine::GetPreferences()->SetKeyValue(Symbol("Window Size"), String("big"));
    {
        GameWindow_Linux window;
        EXPECT_EQ(window.mDeviceRect.Width(), 0);
    }
    // The window keeps no handle on the preferences (it would outlast their reset); the engine's stay.
    EXPECT_NE(GameEngine::GetPreferences(), nullptr);
    HandleObjectInfo* prefs = GameEngine::GetPreferencesHandle().GetHandleObjectInfo();
    ASSERT_NE(prefs, nullptr);
    const int handles = prefs->mHandleCount.load();
    {
        GameWindow_Linux window;
        EXPECT_EQ(prefs->mHandleCount.load(), handles);
    }

    GameWindow_Linux window;
    window.ResizeClient(640, 480);
    EXPECT_EQ(window.mDeviceRect.Width(), 640);
    EXPECT_EQ(window.mDeviceRect.Height(), 480);
    std::fill(std::begin(MacInput::gCursorLimits), std::end(MacInput::gCursorLimits), 7.0f);
    window.ConfineCursor(false);
    for (float limit : MacInput::gCursorLimits) EXPECT_EQ(limit, 0.0f);
    // Confined to the game area inside its letterbox bars, not the whole device.
    RenderDevice::mDeviceWidth = 660, RenderDevice::mDeviceHeight = 500;
    RenderDevice::mGameWidth = 640, RenderDevice::mGameHeight = 480;
    window.ConfineCursor(true);
    EXPECT_EQ(std::vector<float>(std::begin(MacInput::gCursorLimits), std::end(MacInput::gCursorLimits)),
              (std::vector<float>{10.0f, 10.0f, 650.0f, 490.0f}));
    RenderDevice::mDeviceWidth = RenderDevice::mDeviceHeight = RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
    EXPECT_EQ(window.GetSystemPointerCount(), 1);
    MacInput::gCursorPosX = 12.9f;
    MacInput::gCursorPosY = 30.2f;
    EXPECT_EQ(window.GetSystemPointerPos(0), Vector2I(12, 30));
    EXPECT_EQ(window.GetSystemPointerPos(1), Vector2I(0, 0));
    window.OnSetCursorPos(1, Vector2I(100, 100));
    EXPECT_EQ(window.GetSystemPointerPos(0), Vector2I(12, 30));
    window.OnSetCursorPos(0, Vector2I(100, 90));
    EXPECT_EQ(window.GetSystemPointerPos(0), Vector2I(100, 90));
    MacInput::gCursorPosX = MacInput::gCursorPosY = 0.0f;
}

}  // namespace
