#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

// The storefront layer: a client interface the engine talks to, the per-frame pump that owns one client
// for the process, and the achievement and statistics manager that runs over it. Main thread only; the
// client delivers its callback records from inside RunCallbacks.
namespace Steam {

// A registered receiver of one kind of callback record (the raw little-endian bytes of the record).
class CCallbackBase {
public:
    virtual ~CCallbackBase() = default;
    virtual void Run(const uint8_t* record, size_t size) = 0;
    virtual int GetCallbackSizeBytes() const = 0;
};

constexpr int kUserStatsReceived = 1101;
constexpr int kUserStatsStored = 1102;
constexpr int kUserAchievementStored = 1103;
constexpr size_t kUserStatsReceivedSize = 20;
constexpr size_t kUserStatsStoredSize = 12;
constexpr size_t kUserAchievementStoredSize = 148;

// What the engine asks of a storefront client.
class SteamClient {
public:
    virtual ~SteamClient() = default;
    virtual bool Init() = 0;
    // Whether a real storefront stands behind the client (SteamPlatform::sbIsLoaded follows it).
    virtual bool IsStorefront() = 0;
    virtual void RunCallbacks() = 0;
    virtual void RegisterCallback(CCallbackBase* callback, int id) = 0;
    virtual void UnregisterCallback(CCallbackBase* callback) = 0;
    // Whether the user and user-statistics interfaces exist.
    virtual bool HasUser() = 0;
    virtual bool HasUserStats() = 0;
    virtual bool LoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStat(const char* name, int32_t& value) = 0;
    virtual bool GetStat(const char* name, float& value) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool GetAchievement(const char* name, bool& achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual bool SetRichPresence(const char* key, const char* value) = 0;
    virtual const char* GetCurrentGameLanguage() = 0;
};

// The shipped client: no storefront. Logged on as user 0; a statistics request is answered by a received
// record at the next RunCallbacks; statistics and achievements live in "steam-stats.json" in the given
// folder (in memory when the folder is empty), written by StoreStats. No overlay, no language.
class NoSteam : public SteamClient {
public:
    explicit NoSteam(std::string folder);
    bool Init() override;
    bool IsStorefront() override { return false; }
    void RunCallbacks() override;
    void RegisterCallback(CCallbackBase* callback, int id) override;
    void UnregisterCallback(CCallbackBase* callback) override;
    bool HasUser() override { return true; }
    bool HasUserStats() override { return true; }
    bool LoggedOn() override { return true; }
    uint64_t GetSteamID() override { return 0; }
    bool RequestCurrentStats() override;
    bool GetStat(const char* name, int32_t& value) override;
    bool GetStat(const char* name, float& value) override;
    bool SetStat(const char* name, int32_t value) override;
    bool SetStat(const char* name, float value) override;
    bool GetAchievement(const char* name, bool& achieved) override;
    bool SetAchievement(const char* name) override;
    bool StoreStats() override;
    bool ResetAllStats(bool achievementsToo) override;
    uint32_t GetAppID() override { return 0; }
    bool IsOverlayEnabled() override { return false; }
    void ActivateGameOverlay(const char*) override {}
    void ActivateGameOverlayToWebPage(const char*) override {}
    bool SetRichPresence(const char*, const char*) override { return true; }
    const char* GetCurrentGameLanguage() override { return ""; }

private:
    void Queue(int id, uint32_t result, size_t size);
    std::string mPath;
    // "stat:<name>" -> "i:<int>" or "f:<float>", "achievement:<name>" -> "1".
    std::map<std::string, std::string> mValues;
    std::vector<std::pair<CCallbackBase*, int>> mCallbacks;
    std::vector<std::pair<int, std::vector<uint8_t>>> mPending;
};

struct Achievement {
    std::string mName;
    bool mbAchieved = false;
};

class AchievementManager {
public:
    explicit AchievementManager(SteamClient& client);
    ~AchievementManager();
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    static void Initialize(AchievementManager* manager) { spInstance = manager; }
    static void Shutdown() { spInstance = nullptr; }
    static uint64_t GetUserID();
    static bool RequestStats();
    static bool SetAchievement(const char* name);
    static bool SetIntStat(const char* name, int value);
    static bool SetFloatStat(const char* name, float value);
    static bool GetIntStat(const char* name, int& value);
    static bool GetFloatStat(const char* name, float& value);
    static void PlatformResetStatsAndAchievements(bool achievementsToo);
    static void SetRichPresenceContext(const char* key, const char* value);
    static void OpenAchievementUI();
    static bool OpenOverlayURL(const char* url);
    static Achievement* RegisterAchievement(const std::string& name);
    // Pushes one table onto L: {name = {id = name, achieved = flag}, ...}; empty without statistics.
    static void GetAchievements(lua_State* L);
    static void RunFrame();

    Achievement* GetAchievement(const std::string& name);
    void LoadAchievement(Achievement& achievement);
    void OnUserStatsReceived(const uint8_t* record, size_t size);
    void OnUserStatsStored(const uint8_t* record, size_t size);
    void OnAchievementStored(const uint8_t* record, size_t size);

    bool StatsValid() const { return mbStatsValid; }
    bool StorePending() const { return mbStorePending; }
    uint64_t GameID() const { return mGameID; }

    static inline AchievementManager* spInstance = nullptr;

private:
    class Callback : public CCallbackBase {
    public:
        using Handler = void (AchievementManager::*)(const uint8_t*, size_t);
        Callback(AchievementManager* owner, Handler handler, int size) : mOwner(owner), mHandler(handler), mSize(size) {}
        void Run(const uint8_t* record, size_t size) override { (mOwner->*mHandler)(record, size); }
        int GetCallbackSizeBytes() const override { return mSize; }

    private:
        AchievementManager* mOwner;
        Handler mHandler;
        int mSize;
    };
    static AchievementManager* Ready();
    void RefreshAll();

    SteamClient& mClient;
    Callback mReceived;
    Callback mStored;
    Callback mAchievementStored;
    uint64_t mGameID = 0;
    uint64_t mGameIDCopy = 0;
    std::map<std::string, Achievement> mAchievements;
    bool mbStatsValid = false;
    bool mbStorePending = false;
};

}  // namespace Steam

class SteamPlatform {
public:
    using ClientFactory = std::unique_ptr<Steam::SteamClient> (*)();

    static void Initialize();
    // Once per process asks the factory for a client and starts it; then, while loaded, pumps its
    // callbacks and lets the manager store pending achievements.
    static void SteamUpdate();
    static void Shutdown();
    // Replaces the factory (default: NoSteam in memory) and allows one more loading attempt.
    static void SetClientFactory(ClientFactory factory);
    // The installed factory; null: the default.
    static ClientFactory GetClientFactory() { return sFactory; }
    static Steam::SteamClient* Client() { return spClient.get(); }

    static inline SteamPlatform* sInstance = nullptr;
    static inline bool sbIsLoaded = false;

private:
    SteamPlatform() = default;
    ~SteamPlatform();
    static inline std::unique_ptr<Steam::SteamClient> spClient;
    static inline ClientFactory sFactory = nullptr;
    static inline bool sbLoadAttempted = false;
    // A client was started (with or without a storefront): the pump runs.
    static inline bool sbRunning = false;
};
