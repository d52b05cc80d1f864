#pragma once
// The addresses of the back end's API calls and the request headers that identify the game, the platform,
// the machine, its user and the signed-in account. The account token and the customer cohort the back end
// hands out live only in this cache, in memory; nothing here writes them anywhere.
#include "containers/Map.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class NetworkVornholmAPI {
public:
    enum NetworkAPICall : int32_t {
        eAPICall_Auth = 0,
        eAPICall_BulkResource = 1,
        eAPICall_Tool = 2,
        eAPICall_CloudSync = 3,
        eAPICall_SynchFs = 4,
    };

    // The preference (a String) that replaces the compiled-in base URL, and the preference (a
    // Map<String,int> from call name to version) of the calls' API versions.
    static const Symbol& BackendServerURLKey();
    static const Symbol& BackendServerAPIKey();
    // The preference (a String) naming, comma-separated, further origins ("https://host" or "https://host:port")
    // that cloud uploads may go to besides the back end's own.
    static const Symbol& CloudUploadOriginsKey();
    // The back end is fixed when the network starts: the base URL and the further upload origins are read
    // once (the credential store's `Initialize`, after the preference files are open and before any script
    // runs) from the game's own preference files (GameEngine::GetGamePreferences: never the user's
    // "prefs.prop" nor a file a script or a server wrote), and every call address, origin check and script
    // request uses what was read then. A later write of those keys (a script's is refused, script/ScriptValues.cpp) moves
    // nothing. Reads the preferences: main thread. `ClearCachedVHHeaders` forgets what was taken; the next
    // use takes it again.
    static void TakeBackendFromPreferences();
    // The base URL taken at start (taken now when nothing has taken it yet).
    static String GetBackendBaseURL();
    // Whether an https URL has the back end's origin (the base URL's scheme, host and port, the host without
    // regard to case, 443 when no port is given) or one the preference above names, both as taken at start.
    // A URL carrying user information has none of them.
    static bool IsBackendOrigin(const String& url);
    // Whether an https URL has the origin of the back end's base URL alone (where its identifying headers,
    // the account token among them, may go). Both judge origins by one rule (PlatformHttp::HttpsOriginOf):
    // user information, another scheme or port, or an address the transport would not reach as the base's
    // host is no match.
    static bool IsBackendBaseOrigin(const String& url);
    // The compiled-in base: scheme and host, without a trailing "/".
    static const char* const kVornholmBackendServerURLDefault;

    // url = base + "/" + version + "/" + call name + "/". The third argument is unused (callers pass 0).
    static void CreateAPIURL(NetworkAPICall call, String& url, int);
    // "auth", "bulkresource", "tool", "cloudsync", "synchfs"; "unknown" for any other value.
    static const char* GetNetworkCallString(NetworkAPICall call);
    static String GetNetworkBuildVersion() { return String("1.0.0.1"); }

    // Completes the cache and copies every cached header the map does not hold yet into it.
    static void AddVornholmAPIHeaders(Map<String, String>& headers);
    static void ClearCachedVHHeaders();
    // The item key of a bulk answer ("X-VHG-itemKey", name compared byte for byte), without surrounding
    // white space. Empty when absent, and when refused (reported on the console): a value holding CR, LF or
    // NUL, or a header whose name is the key's only once spaces are taken away.
    static String GetItemKeyFromHeader(const Map<String, String>& headers);
    static bool KeepNetworkTmpFiles() { return false; }

    // Sets the token, or removes it for an empty text. Any thread.
    static void SetAccountToken(const String& token);
    static bool HasAccountToken();
    static void SetCustomerCohort(const String& cohort);
};
