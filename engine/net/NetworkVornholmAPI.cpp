#include "net/NetworkVornholmAPI.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "containers/Set.h"
#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "foundation/threads/CriticalSection.h"
#include "net/PlatformHttp.h"
#include "platform/VHPlatform.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "script/ScriptManager.h"

namespace {

const char kGame[] = "X-VHG-game";
const char kPlatform[] = "X-VHG-platform";
const char kApplicationVersion[] = "X-VHG-applicationVersion";
const char kRequestTime[] = "X-VHG-requestTime";
const char kMachineId[] = "X-VHG-machineId";
const char kMachineUser[] = "X-VHG-machineUser";
const char kToken[] = "X-VHG-token";
const char kCohort[] = "X-VHG-customercohort";
const char kItemKey[] = "X-VHG-itemKey";
const char kBackendURLName[] = "Vornholm API URL";
const char kUploadOriginsName[] = "Vornholm Cloud Upload Origins";
const char kProjectName[] = "Project Name";
const char kApiVersionsName[] = "Vornholm Resource API Version";

// The back end as the game's preference files named it when the network started: the base URL, the
// further upload origins (the preference's text), the project the requests name and each call's version.
struct Backend {
    bool mbTaken = false;
    String mBase;
    String mUploadOrigins;
    String mProjectName;
    Map<String, int> mVersions;
};

// The cache and its lock (recursive), made on first use and kept to the end of the process. The lock also
// guards the back end taken at start.
struct HeaderCache {
    CriticalSection mLock;
    Map<String, String> mHeaders;
    // The computed headers whose value was refused: computed once, like the others.
    Set<String> mRefused;
    Backend mBackend;
    HeaderCache() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }
};

HeaderCache& Cache() {
    static HeaderCache* cache = new HeaderCache();
    return *cache;
}

String LowerAscii(String text) {
    for (String::size_type i = 0; i < text.length(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') text[i] = char(c - 'A' + 'a');
    }
    return text;
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

String Trimmed(const String& text) {
    String::size_type start = 0, end = text.length();
    while (start < end && IsSpaceByte(text[start])) ++start;
    while (end > start && IsSpaceByte(text[end - 1])) --end;
    return String(text.c_str() + start, end - start);
}

// Whether a header's value may be kept for the requests: one the transport would refuse (a control
// character in it) is dropped where it is set, with one line, so that the requests go without it rather
// than every request failing.
bool MayKeepHeader(const char* name, const String& value) {
    if (PlatformHttp::IsSafeHeaderValue(value)) return true;
    Console_Printf("Http: header \"%s\" not sent: its value holds a control character\n", name);
    return false;
}

void SetOrRemove(const char* name, const String& value) {
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    if (value.empty() || !MayKeepHeader(name, value))
        cache.mHeaders.erase(String(name));
    else
        cache.mHeaders[String(name)] = value;
}

// The one rule by which an origin is the back end's (PlatformHttp::HttpsOriginOf).
std::string HttpsOrigin(const String& url) {
    return PlatformHttp::HttpsOriginOf(url.c_str());
}

// Scripts never write the back end's keys, from the program's start on (and so never before the network
// has taken them).
[[maybe_unused]] const bool kStartOnlyKeysNamed = [] {
    ScriptManager::AddStartOnlyPreference(kBackendURLName);
    ScriptManager::AddStartOnlyPreference(kUploadOriginsName);
    ScriptManager::AddStartOnlyPreference(kProjectName);
    ScriptManager::AddStartOnlyPreference(kApiVersionsName);
    return true;
}();

// The back end taken at start; taken now when nothing has taken it yet.
Backend TakenBackend() {
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    if (!cache.mBackend.mbTaken) NetworkVornholmAPI::TakeBackendFromPreferences();
    return cache.mBackend;
}

}  // namespace

const char* const NetworkVornholmAPI::kVornholmBackendServerURLDefault = "https://api.vornholmgames.invalid";

const Symbol& NetworkVornholmAPI::BackendServerURLKey() {
    static const Symbol key(kBackendURLName);
    return key;
}

const Symbol& NetworkVornholmAPI::CloudUploadOriginsKey() {
    static const Symbol key(kUploadOriginsName);
    return key;
}

void NetworkVornholmAPI::TakeBackendFromPreferences() {
    Backend taken;
    taken.mbTaken = true;
    taken.mBase = kVornholmBackendServerURLDefault;
    // From the game's own preference files alone: the user's file, and what a script or a server wrote,
    // never move the back end. A program that installed its own master set without a start has only that.
    PropertySet* preferences = GameEngine::GetGamePreferences();
    if (preferences == nullptr) preferences = GameEngine::GetPreferences();
    if (preferences != nullptr) {
        preferences->GetKeyValue(BackendServerURLKey(), taken.mBase);
        preferences->GetKeyValue(CloudUploadOriginsKey(), taken.mUploadOrigins);
        preferences->GetKeyValue(Symbol(kProjectName), taken.mProjectName);
        preferences->GetKeyValue(BackendServerAPIKey(), taken.mVersions);
    }
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    cache.mBackend = taken;
}

String NetworkVornholmAPI::GetBackendBaseURL() { return TakenBackend().mBase; }

bool NetworkVornholmAPI::IsBackendBaseOrigin(const String& url) {
    const std::string origin = HttpsOrigin(url);
    return !origin.empty() && HttpsOrigin(TakenBackend().mBase) == origin;
}

bool NetworkVornholmAPI::IsBackendOrigin(const String& url) {
    const std::string origin = HttpsOrigin(url);
    if (origin.empty()) return false;
    const Backend backend = TakenBackend();
    if (HttpsOrigin(backend.mBase) == origin) return true;
    const String& others = backend.mUploadOrigins;
    const std::string list(others.c_str(), std::strlen(others.c_str()));
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const String named(Trimmed(String(list.substr(start, comma - start).c_str())));
        if (!named.empty() && HttpsOrigin(named) == origin) return true;
        start = comma + 1;
    }
    return false;
}

const Symbol& NetworkVornholmAPI::BackendServerAPIKey() {
    static const Symbol key(kApiVersionsName);
    return key;
}

const char* NetworkVornholmAPI::GetNetworkCallString(NetworkAPICall call) {
    switch (call) {
        case eAPICall_Auth: return "auth";
        case eAPICall_BulkResource: return "bulkresource";
        case eAPICall_Tool: return "tool";
        case eAPICall_CloudSync: return "cloudsync";
        case eAPICall_SynchFs: return "synchfs";
    }
    return "unknown";
}

void NetworkVornholmAPI::CreateAPIURL(NetworkAPICall call, String& url, int) {
    url.clear();
    const String base = GetBackendBaseURL();
    const String name(GetNetworkCallString(call));
    int version = 1;
    {
        const Backend backend = TakenBackend();
        auto found = backend.mVersions.find(name);
        if (found != backend.mVersions.end()) version = found->second;
    }
    url.append(base.c_str(), base.length());
    url.append("/");
    url.append(std::to_string(version).c_str());
    url.append("/");
    url.append(name.c_str(), name.length());
    url.append("/");
}

void NetworkVornholmAPI::AddVornholmAPIHeaders(Map<String, String>& headers) {
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    Map<String, String>& cached = cache.mHeaders;
    auto fill = [&cached, &cache](const char* name, auto compute) {
        if (cached.find(String(name)) != cached.end() || cache.mRefused.count(String(name)) != 0) return;
        const String value = compute();
        if (MayKeepHeader(name, value))
            cached[String(name)] = value;
        else
            cache.mRefused.insert(String(name));
    };
    VHPlatform* platform = VHPlatform::Get();
    fill(kGame, [] { return LowerAscii(TakenBackend().mProjectName); });
    fill(kPlatform, [platform] { return platform ? LowerAscii(platform->GetPlatformSKUID()) : String(); });
    fill(kApplicationVersion, [] { return GetNetworkBuildVersion(); });
    fill(kRequestTime, [] { return String(std::to_string(Metrics::GetCurrentTimestamp()).c_str()); });
    if (cached.find(String(kToken)) == cached.end()) {
        fill(kMachineId, [platform] { return platform ? platform->GetMachineID() : String(); });
        fill(kMachineUser, [platform] { return platform ? platform->GetUserID() : String(); });
    }
    for (const auto& [name, value] : cached)
        if (headers.find(name) == headers.end()) headers[name] = value;
}

void NetworkVornholmAPI::ClearCachedVHHeaders() {
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    cache.mHeaders.clear();
    cache.mRefused.clear();
    cache.mBackend = Backend();
}

String NetworkVornholmAPI::GetItemKeyFromHeader(const Map<String, String>& headers) {
    auto found = headers.find(String(kItemKey));
    if (found == headers.end()) {
        // A name that is the key's only once its spaces are gone is not taken for it.
        for (const auto& [name, value] : headers) {
            if (name != String(kItemKey) && Trimmed(name) == String(kItemKey)) {
                Console_Printf("Http: item key header refused\n");
                return String();
            }
        }
        return String();
    }
    const String key = Trimmed(found->second);
    for (String::size_type i = 0; i < key.length(); ++i) {
        const char c = key[i];
        if (c == '\r' || c == '\n' || c == 0) {
            Console_Printf("Http: item key header refused\n");
            return String();
        }
    }
    return key;
}

void NetworkVornholmAPI::SetAccountToken(const String& token) { SetOrRemove(kToken, token); }

bool NetworkVornholmAPI::HasAccountToken() {
    HeaderCache& cache = Cache();
    CriticalSectionGuard guard(&cache.mLock);
    return cache.mHeaders.find(String(kToken)) != cache.mHeaders.end();
}

void NetworkVornholmAPI::SetCustomerCohort(const String& cohort) { SetOrRemove(kCohort, cohort); }
