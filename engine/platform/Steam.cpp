#include "platform/Steam.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/LinuxSystem.h"

namespace {

uint64_t ReadU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Built by appending, so the optimizer sees no overlapping copy.
std::string Joined(const char* prefix, const char* name) {
    std::string text;
    text.reserve(std::strlen(prefix) + std::strlen(name));
    text.append(prefix);
    text.append(name);
    return text;
}

std::unique_ptr<Steam::SteamClient> DefaultClient() { return std::make_unique<Steam::NoSteam>(std::string()); }

}  // namespace

namespace Steam {

// --- NoSteam ---

NoSteam::NoSteam(std::string folder) {
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    mPath = folder + "steam-stats.json";
    if (!LinuxSystem::ParseTextObject(LinuxSystem::ReadWholeFile(mPath), mValues)) mValues.clear();
}

bool NoSteam::Init() { return true; }

void NoSteam::RunCallbacks() {
    std::vector<std::pair<int, std::vector<uint8_t>>> pending;
    pending.swap(mPending);
    for (const auto& [id, record] : pending) {
        for (const auto& [callback, callbackId] : mCallbacks) {
            if (callbackId == id) callback->Run(record.data(), record.size());
        }
    }
}

void NoSteam::RegisterCallback(CCallbackBase* callback, int id) { mCallbacks.emplace_back(callback, id); }

void NoSteam::UnregisterCallback(CCallbackBase* callback) {
    for (auto it = mCallbacks.begin(); it != mCallbacks.end();) {
        it = it->first == callback ? mCallbacks.erase(it) : it + 1;
    }
}

void NoSteam::Queue(int id, uint32_t result, size_t size) {
    std::vector<uint8_t> record(size, 0);
    WriteU64(record.data(), GetAppID());
    WriteU32(record.data() + 8, result);
    mPending.emplace_back(id, std::move(record));
}

bool NoSteam::RequestCurrentStats() {
    Queue(kUserStatsReceived, 1, kUserStatsReceivedSize);
    return true;
}

bool NoSteam::GetStat(const char* name, int32_t& value) {
    if (name == nullptr) return false;
    const auto found = mValues.find(Joined("stat:", name));
    if (found == mValues.end() || found->second.compare(0, 2, "i:") != 0) return false;
    value = static_cast<int32_t>(std::strtol(found->second.c_str() + 2, nullptr, 10));
    return true;
}

bool NoSteam::GetStat(const char* name, float& value) {
    if (name == nullptr) return false;
    const auto found = mValues.find(Joined("stat:", name));
    if (found == mValues.end() || found->second.compare(0, 2, "f:") != 0) return false;
    value = std::strtof(found->second.c_str() + 2, nullptr);
    return true;
}

bool NoSteam::SetStat(const char* name, int32_t value) {
    if (name == nullptr) return false;
    mValues[Joined("stat:", name)] = Joined("i:", std::to_string(value).c_str());
    return true;
}

bool NoSteam::SetStat(const char* name, float value) {
    if (name == nullptr) return false;
    char text[64];
    std::snprintf(text, sizeof text, "f:%.9g", static_cast<double>(value));
    mValues[Joined("stat:", name)] = text;
    return true;
}

bool NoSteam::GetAchievement(const char* name, bool& achieved) {
    if (name == nullptr) return false;
    achieved = mValues.count(Joined("achievement:", name)) != 0;
    return true;
}

bool NoSteam::SetAchievement(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    static const std::string kUnlocked(1, '1');
    mValues[Joined("achievement:", name)] = kUnlocked;
    return true;
}

bool NoSteam::StoreStats() {
    if (!mPath.empty() && !LinuxSystem::ReplaceFile(mPath, LinuxSystem::WriteTextObject(mValues))) return false;
    Queue(kUserStatsStored, 1, kUserStatsStoredSize);
    return true;
}

bool NoSteam::ResetAllStats(bool achievementsToo) {
    for (auto it = mValues.begin(); it != mValues.end();) {
        const bool stat = it->first.compare(0, 5, "stat:") == 0;
        it = stat || achievementsToo ? mValues.erase(it) : std::next(it);
    }
    return true;
}

// --- AchievementManager ---

AchievementManager::AchievementManager(SteamClient& client)
    : mClient(client),
      mReceived(this, &AchievementManager::OnUserStatsReceived, static_cast<int>(kUserStatsReceivedSize)),
      mStored(this, &AchievementManager::OnUserStatsStored, static_cast<int>(kUserStatsStoredSize)),
      mAchievementStored(this, &AchievementManager::OnAchievementStored, static_cast<int>(kUserAchievementStoredSize)) {
    mClient.RegisterCallback(&mReceived, kUserStatsReceived);
    mClient.RegisterCallback(&mStored, kUserStatsStored);
    mClient.RegisterCallback(&mAchievementStored, kUserAchievementStored);
    mGameID = mClient.GetAppID() & 0xFFFFFFu;
    mGameIDCopy = mGameID;
    if (mClient.HasUser() && mClient.HasUserStats() && mClient.LoggedOn()) mClient.RequestCurrentStats();
}

AchievementManager::~AchievementManager() {
    mClient.UnregisterCallback(&mAchievementStored);
    mClient.UnregisterCallback(&mStored);
    mClient.UnregisterCallback(&mReceived);
}

AchievementManager* AchievementManager::Ready() {
    return spInstance != nullptr && spInstance->mbStatsValid ? spInstance : nullptr;
}

uint64_t AchievementManager::GetUserID() {
    if (spInstance == nullptr || !spInstance->mClient.HasUser() || !spInstance->mClient.LoggedOn()) return 0;
    return spInstance->mClient.GetSteamID();
}

bool AchievementManager::RequestStats() {
    if (spInstance == nullptr) return false;
    SteamClient& c = spInstance->mClient;
    return c.HasUser() && c.HasUserStats() && c.LoggedOn() && c.RequestCurrentStats();
}

bool AchievementManager::SetAchievement(const char* name) {
    AchievementManager* m = Ready();
    if (m == nullptr || name == nullptr) return false;
    if (!m->mClient.SetAchievement(name)) return false;
    m->mbStorePending = true;
    return true;
}

bool AchievementManager::SetIntStat(const char* name, int value) {
    AchievementManager* m = Ready();
    return m != nullptr && name != nullptr && m->mClient.SetStat(name, static_cast<int32_t>(value));
}

bool AchievementManager::SetFloatStat(const char* name, float value) {
    AchievementManager* m = Ready();
    return m != nullptr && name != nullptr && m->mClient.SetStat(name, value);
}

bool AchievementManager::GetIntStat(const char* name, int& value) {
    AchievementManager* m = Ready();
    if (m == nullptr || name == nullptr) return false;
    int32_t v = 0;
    if (!m->mClient.GetStat(name, v)) return false;
    value = v;
    return true;
}

bool AchievementManager::GetFloatStat(const char* name, float& value) {
    AchievementManager* m = Ready();
    return m != nullptr && name != nullptr && m->mClient.GetStat(name, value);
}

void AchievementManager::PlatformResetStatsAndAchievements(bool achievementsToo) {
    AchievementManager* m = Ready();
    if (m == nullptr || !m->mClient.ResetAllStats(achievementsToo) || !achievementsToo) return;
    for (auto& [name, entry] : m->mAchievements) entry.mbAchieved = false;
}

void AchievementManager::SetRichPresenceContext(const char* key, const char* value) {
    AchievementManager* m = Ready();
    if (m == nullptr) return;
    char keyText[64] = {};
    char valueText[256] = {};
    if (key != nullptr) std::snprintf(keyText, sizeof keyText, "%s", key);
    if (value != nullptr) std::snprintf(valueText, sizeof valueText, "%s", value);
    m->mClient.SetRichPresence(keyText, valueText);
}

void AchievementManager::OpenAchievementUI() {
    if (AchievementManager* m = Ready()) m->mClient.ActivateGameOverlay("Achievements");
}

bool AchievementManager::OpenOverlayURL(const char* url) {
    AchievementManager* m = Ready();
    if (m == nullptr || url == nullptr || !m->mClient.IsOverlayEnabled()) return false;
    m->mClient.ActivateGameOverlayToWebPage(url);
    return true;
}

Achievement* AchievementManager::RegisterAchievement(const std::string& name) {
    return spInstance != nullptr ? spInstance->GetAchievement(name) : nullptr;
}

Achievement* AchievementManager::GetAchievement(const std::string& name) {
    const auto found = mAchievements.find(name);
    if (found != mAchievements.end()) return &found->second;
    Achievement& entry = mAchievements[name];
    entry.mName = name;
    if (mbStatsValid) LoadAchievement(entry);
    return &entry;
}

void AchievementManager::LoadAchievement(Achievement& achievement) {
    bool achieved = false;
    if (mClient.GetAchievement(achievement.mName.c_str(), achieved)) achievement.mbAchieved = achieved;
}

void AchievementManager::GetAchievements(lua_State* L) {
    AchievementManager* m = Ready();
    if (m == nullptr) {
        lua_checkstack(L, 1);
        lua_newtable(L);
        return;
    }
    lua_checkstack(L, 4);
    lua_createtable(L, 0, static_cast<int>(m->mAchievements.size()));
    for (const auto& [name, entry] : m->mAchievements) {
        lua_pushlstring(L, name.data(), name.size());
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "id");
        lua_pushboolean(L, entry.mbAchieved ? 1 : 0);
        lua_setfield(L, -2, "achieved");
        lua_settable(L, -3);
    }
}

void AchievementManager::RunFrame() {
    AchievementManager* m = spInstance;
    if (m == nullptr || !m->mbStorePending) return;
    m->mbStorePending = !m->mClient.StoreStats();
}

void AchievementManager::RefreshAll() {
    mbStatsValid = true;
    for (auto& [name, entry] : mAchievements) LoadAchievement(entry);
}

void AchievementManager::OnUserStatsReceived(const uint8_t* record, size_t size) {
    if (size < kUserStatsReceivedSize || ReadU64(record) != mGameIDCopy || ReadU32(record + 8) != 1) return;
    RefreshAll();
}

void AchievementManager::OnUserStatsStored(const uint8_t* record, size_t size) {
    if (size < kUserStatsStoredSize || ReadU64(record) != mGameIDCopy || ReadU32(record + 8) != 8) return;
    RefreshAll();
}

void AchievementManager::OnAchievementStored(const uint8_t* record, size_t size) {
    if (size < kUserAchievementStoredSize || ReadU64(record) != mGameIDCopy) return;
    if (ReadU32(record + 140) != 0 || ReadU32(record + 144) != 0) return;
    // The name field holds 128 bytes; a name that fills it without a terminator ends there.
    const char* name = reinterpret_cast<const char*>(record + 9);
    GetAchievement(std::string(name, strnlen(name, 128)))->mbAchieved = true;
}

}  // namespace Steam

// --- SteamPlatform ---

SteamPlatform::~SteamPlatform() {
    if (sbRunning) {
        sbIsLoaded = false;
        sbRunning = false;
        spClient.reset();
    }
}

void SteamPlatform::Initialize() {
    if (sInstance == nullptr) {
        sInstance = new SteamPlatform();
        sbIsLoaded = false;
    }
}

void SteamPlatform::SteamUpdate() {
    if (sInstance == nullptr) return;
    if (!sbLoadAttempted) {
        sbLoadAttempted = true;
        // A re-armed attempt replaces the client that runs now, and the manager over it.
        Steam::AchievementManager* old = Steam::AchievementManager::spInstance;
        Steam::AchievementManager::Shutdown();
        delete old;
        spClient.reset();
        sbRunning = false;
        sbIsLoaded = false;
        std::unique_ptr<Steam::SteamClient> client = sFactory != nullptr ? sFactory() : DefaultClient();
        if (client != nullptr && client->Init()) {
            spClient = std::move(client);
            sbRunning = true;
            sbIsLoaded = spClient->IsStorefront();
            Steam::AchievementManager::Initialize(new Steam::AchievementManager(*spClient));
        }
    }
    if (sbRunning) {
        spClient->RunCallbacks();
        Steam::AchievementManager::RunFrame();
    }
}

void SteamPlatform::Shutdown() {
    if (sInstance == nullptr) return;
    Steam::AchievementManager* manager = Steam::AchievementManager::spInstance;
    Steam::AchievementManager::Shutdown();
    delete manager;
    delete sInstance;
    sInstance = nullptr;
}

void SteamPlatform::SetClientFactory(ClientFactory factory) {
    sFactory = factory;
    sbLoadAttempted = false;
}
