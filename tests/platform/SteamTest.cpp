#include "platform/Steam.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A storefront client that answers from its own tables, counts each call and delivers the records a
// test queues inside RunCallbacks.
class FakeSteam : public Steam::SteamClient {
public:
    static inline FakeSteam* sLast = nullptr;
    FakeSteam() { sLast = this; }
    ~FakeSteam() override { sLast = nullptr; }

    bool Init() override { return true; }
    bool IsStorefront() override { return true; }
    void RunCallbacks() override {
        auto pending = std::move(queued);
        queued.clear();
        for (const auto& [id, record] : pending) {
            for (const auto& [callback, callbackId] : registered) {
                if (callbackId == id) callback->Run(record.data(), record.size());
            }
        }
    }
    void RegisterCallback(Steam::CCallbackBase* callback, int id) override {
        registered.emplace_back(callback, id);
        EXPECT_EQ(callback->GetCallbackSizeBytes(), id == 1101 ? 20 : id == 1102 ? 12 : 148);
    }
    void UnregisterCallback(Steam::CCallbackBase* callback) override {
        for (size_t i = 0; i < registered.size(); ++i) {
            if (registered[i].first == callback) {
                unregisteredIds.push_back(registered[i].second);
                registered.erase(registered.begin() + static_cast<long>(i));
                return;
            }
        }
    }
    bool HasUser() override { return true; }
    bool HasUserStats() override { return true; }
    bool LoggedOn() override { return true; }
    uint64_t GetSteamID() override { return 76561197960287930ull; }
    bool RequestCurrentStats() override { return ++requests > 0; }
    bool GetStat(const char*, int32_t& value) override { value = 7; return true; }
    bool GetStat(const char*, float& value) override { value = 0.5f; return true; }
    bool SetStat(const char*, int32_t) override { ++statSets; return true; }
    bool SetStat(const char*, float) override { ++statSets; return true; }
    bool GetAchievement(const char* name, bool& achieved) override {
        ++achievementReads;
        achieved = unlocked.count(name) != 0;
        return true;
    }
    bool SetAchievement(const char* name) override {
        if (!acceptSet) return false;
        unlocked[name] = true;
        return true;
    }
    bool StoreStats() override {
        ++stores;
        return acceptStore;
    }
    bool ResetAllStats(bool achievementsToo) override {
        if (achievementsToo) unlocked.clear();
        return true;
    }
    uint32_t GetAppID() override { return 0xAB123456u; }
    bool IsOverlayEnabled() override { return false; }
    void ActivateGameOverlay(const char*) override {}
    void ActivateGameOverlayToWebPage(const char*) override {}
    bool SetRichPresence(const char* key, const char* value) override {
        presenceKey = key;
        presenceValue = value;
        return true;
    }
    const char* GetCurrentGameLanguage() override { return "english"; }

    void Deliver(int id, size_t size, uint64_t gameId, uint32_t result, const char* name = nullptr,
                 uint32_t progress = 0, uint32_t maximum = 0) {
        std::vector<uint8_t> record(size, 0);
        for (int i = 0; i < 8; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(gameId >> (8 * i));
        if (id == 1103) {
            if (name != nullptr) std::memcpy(record.data() + 9, name, std::min<size_t>(std::strlen(name), 128));
            for (int i = 0; i < 4; ++i) {
                record[140 + static_cast<size_t>(i)] = static_cast<uint8_t>(progress >> (8 * i));
                record[144 + static_cast<size_t>(i)] = static_cast<uint8_t>(maximum >> (8 * i));
            }
        } else {
            for (int i = 0; i < 4; ++i) record[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(result >> (8 * i));
        }
        queued.emplace_back(id, std::move(record));
    }

    std::vector<std::pair<Steam::CCallbackBase*, int>> registered;
    std::vector<int> unregisteredIds;
    std::vector<std::pair<int, std::vector<uint8_t>>> queued;
    std::map<std::string, bool> unlocked;
    bool acceptSet = true;
    bool acceptStore = true;
    int requests = 0;
    int statSets = 0;
    int stores = 0;
    int achievementReads = 0;
    std::string presenceKey;
    std::string presenceValue;
};

int sFactoryCalls = 0;
std::unique_ptr<Steam::SteamClient> MakeFake() {
    ++sFactoryCalls;
    return std::make_unique<FakeSteam>();
}

constexpr uint64_t kGameId = 0x123456;  // the app id's low 24 bits

class SteamTest : public ::testing::Test {
protected:
    void SetUp() override {
        sFactoryCalls = 0;
        SteamPlatform::SetClientFactory(&MakeFake);
        SteamPlatform::Initialize();
        SteamPlatform::SteamUpdate();
        fake = FakeSteam::sLast;
        ASSERT_NE(fake, nullptr);
    }
    void TearDown() override {
        SteamPlatform::Shutdown();
        SteamPlatform::SetClientFactory(nullptr);
    }
    void ReceiveStats() {
        fake->Deliver(1101, 20, kGameId, 1);
        SteamPlatform::SteamUpdate();
    }
    FakeSteam* fake = nullptr;
};

TEST_F(SteamTest, AchievementNeedsStatsAndIsStoredNextFrame) {
    EXPECT_TRUE(SteamPlatform::sbIsLoaded);
    EXPECT_EQ(fake->requests, 1);
    EXPECT_EQ(Steam::AchievementManager::spInstance->GameID(), kGameId);
    EXPECT_FALSE(Steam::AchievementManager::SetAchievement("WIN"));
    EXPECT_FALSE(Steam::AchievementManager::spInstance->StorePending());
    fake->Deliver(1101, 20, kGameId | (1ull << 40), 1);  // another game id
    fake->Deliver(1101, 20, kGameId, 2);                 // a failed request
    SteamPlatform::SteamUpdate();
    EXPECT_FALSE(Steam::AchievementManager::SetAchievement("WIN"));
    ReceiveStats();
    EXPECT_TRUE(Steam::AchievementManager::SetAchievement("WIN"));
    EXPECT_EQ(fake->stores, 0);
    SteamPlatform::SteamUpdate();
    EXPECT_EQ(fake->stores, 1);
    SteamPlatform::SteamUpdate();
    EXPECT_EQ(fake->stores, 1);
}

TEST_F(SteamTest, RefusedAchievementMarksNoStoreAndRefusedStoreIsRetried) {
    ReceiveStats();
    fake->acceptSet = false;
    EXPECT_FALSE(Steam::AchievementManager::SetAchievement("WIN"));
    EXPECT_FALSE(Steam::AchievementManager::spInstance->StorePending());
    fake->acceptSet = true;
    fake->acceptStore = false;
    EXPECT_TRUE(Steam::AchievementManager::SetAchievement("WIN"));
    SteamPlatform::SteamUpdate();
    SteamPlatform::SteamUpdate();
    EXPECT_EQ(fake->stores, 2);
    fake->acceptStore = true;
    SteamPlatform::SteamUpdate();
    SteamPlatform::SteamUpdate();
    EXPECT_EQ(fake->stores, 3);
}

TEST_F(SteamTest, StoredCallbacksRefreshOnlyOnRevertedValues) {
    Steam::Achievement* entry = Steam::AchievementManager::RegisterAchievement("A");
    ReceiveStats();
    EXPECT_EQ(Steam::AchievementManager::RegisterAchievement("A"), entry);
    fake->unlocked["A"] = true;
    const int reads = fake->achievementReads;
    fake->Deliver(1102, 12, kGameId, 1);
    SteamPlatform::SteamUpdate();
    EXPECT_FALSE(entry->mbAchieved);
    EXPECT_EQ(fake->achievementReads, reads);
    fake->Deliver(1102, 12, kGameId, 8);
    SteamPlatform::SteamUpdate();
    EXPECT_TRUE(entry->mbAchieved);
}

TEST_F(SteamTest, AchievementStoredUnlocksOnlyWithoutProgress) {
    ReceiveStats();
    Steam::Achievement* entry = Steam::AchievementManager::RegisterAchievement("COLLECT");
    fake->Deliver(1103, 148, kGameId, 0, "COLLECT", 3, 10);
    SteamPlatform::SteamUpdate();
    EXPECT_FALSE(entry->mbAchieved);
    fake->Deliver(1103, 148, kGameId, 0, "COLLECT");
    SteamPlatform::SteamUpdate();
    EXPECT_TRUE(entry->mbAchieved);
    // A name that fills its 128 bytes is read within them.
    const std::string longName(128, 'n');
    fake->Deliver(1103, 148, kGameId, 0, longName.c_str());
    SteamPlatform::SteamUpdate();
    EXPECT_TRUE(Steam::AchievementManager::RegisterAchievement(longName)->mbAchieved);
}

TEST_F(SteamTest, ResetClearsFlagsOnlyWithAchievements) {
    ReceiveStats();
    fake->unlocked["A"] = true;
    Steam::Achievement* entry = Steam::AchievementManager::RegisterAchievement("A");
    ASSERT_TRUE(entry->mbAchieved);
    Steam::AchievementManager::PlatformResetStatsAndAchievements(false);
    EXPECT_TRUE(entry->mbAchieved);
    Steam::AchievementManager::PlatformResetStatsAndAchievements(true);
    EXPECT_FALSE(entry->mbAchieved);
}

TEST_F(SteamTest, RichPresenceIsCut) {
    ReceiveStats();
    Steam::AchievementManager::SetRichPresenceContext(std::string(100, 'k').c_str(), std::string(300, 'v').c_str());
    EXPECT_EQ(fake->presenceKey.size(), 63u);
    EXPECT_EQ(fake->presenceValue.size(), 255u);
}

TEST_F(SteamTest, AchievementListForScripts) {
    lua_State* L = luaL_newstate();
    Steam::AchievementManager::RegisterAchievement("B");
    Steam::AchievementManager::GetAchievements(L);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_pushnil(L);
    EXPECT_EQ(lua_next(L, 1), 0);  // empty without statistics
    lua_settop(L, 0);
    fake->unlocked["A"] = true;
    Steam::AchievementManager::RegisterAchievement("A");
    ReceiveStats();
    Steam::AchievementManager::GetAchievements(L);
    ASSERT_EQ(lua_gettop(L), 1);
    for (const char* name : {"A", "B"}) {
        lua_getfield(L, 1, name);
        ASSERT_TRUE(lua_istable(L, -1)) << name;
        lua_getfield(L, -1, "id");
        EXPECT_STREQ(lua_tostring(L, -1), name);
        lua_getfield(L, -2, "achieved");
        EXPECT_EQ(lua_toboolean(L, -1) != 0, std::strcmp(name, "A") == 0);
        lua_pop(L, 3);
    }
    lua_close(L);
}

TEST_F(SteamTest, ShutdownUnregistersInOrderAndNeverReloads) {
    ASSERT_EQ(fake->registered.size(), 3u);
    // The manager goes first, as in SteamPlatform::Shutdown, while the client still records the order.
    Steam::AchievementManager* manager = Steam::AchievementManager::spInstance;
    Steam::AchievementManager::Shutdown();
    delete manager;
    EXPECT_EQ(fake->unregisteredIds, (std::vector<int>{1103, 1102, 1101}));
    SteamPlatform::Shutdown();
    EXPECT_FALSE(SteamPlatform::sbIsLoaded);
    SteamPlatform::Initialize();
    SteamPlatform::SteamUpdate();
    EXPECT_EQ(sFactoryCalls, 1);
    EXPECT_EQ(Steam::AchievementManager::spInstance, nullptr);
}

TEST(NoSteamTest, StoredValuesComeBackInANewClient) {
    char pattern[] = "/tmp/vh-nosteam-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    {
        SteamPlatform::SetClientFactory(nullptr);
        SteamPlatform::Initialize();
        SteamPlatform::SteamUpdate();
        EXPECT_FALSE(SteamPlatform::sbIsLoaded);
        SteamPlatform::SteamUpdate();  // the received record arrives
        EXPECT_TRUE(Steam::AchievementManager::SetIntStat("kills", 3));
        EXPECT_EQ(Steam::AchievementManager::GetUserID(), 0u);
        SteamPlatform::Shutdown();
    }
    {
        Steam::NoSteam client(folder);
        Steam::AchievementManager manager(client);
        client.RunCallbacks();
        ASSERT_TRUE(manager.StatsValid());
        EXPECT_TRUE(client.SetStat("kills", 12));
        EXPECT_TRUE(client.SetAchievement("FIRST"));
        EXPECT_TRUE(client.StoreStats());
    }
    {
        Steam::NoSteam client(folder);
        int32_t kills = 0;
        bool achieved = false;
        EXPECT_TRUE(client.GetStat("kills", kills));
        EXPECT_EQ(kills, 12);
        EXPECT_TRUE(client.GetAchievement("FIRST", achieved));
        EXPECT_TRUE(achieved);
        EXPECT_TRUE(client.GetAchievement("OTHER", achieved));
        EXPECT_FALSE(achieved);
    }
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
