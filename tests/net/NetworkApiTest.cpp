// Back-end addresses from the preferences, the cached identifying headers, and the item key of an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "NetFixture.h"
#include "core/GameEngine.h"
#include "net/NetworkVornholmAPI.h"
#include "net/PlatformHttp.h"
#include "platform/VHPlatform.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace {

class FixedPlatform : public VHPlatform {
public:
    String GetMachineID() const override { return String("0a1b2c3d4e5f"); }
    String GetUserID() const override { return String("76561"); }
    String GetPlatformSKUID() const override { return String("Linux"); }
};

class NetworkApi : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        mpPrefsInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("prefs.prop")),
                                              MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(),
                                              &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpPrefsInfo);
        VHPlatform::SetInstance(&mPlatform);
        NetworkVornholmAPI::ClearCachedVHHeaders();
    }
    void TearDown() override {
        NetworkVornholmAPI::ClearCachedVHHeaders();
        VHPlatform::SetInstance(nullptr);
        mpPrefsInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
        NetFixture::TearDown();
    }
    static std::string Url(int call) {
        String url("left over");
        NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::NetworkAPICall(call), url, 0);
        return url.c_str();
    }
    static Map<String, String> Headers(Map<String, String> headers = {}) {
        NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
        return headers;
    }

    PropertySet mPrefs;
    HandleObjectInfo* mpPrefsInfo = nullptr;
    FixedPlatform mPlatform;
};

std::string Value(const Map<String, String>& headers, const char* name) {
    auto found = headers.find(String(name));
    return found == headers.end() ? "(absent)" : found->second.c_str();
}

}  // namespace

TEST_F(NetworkApi, CallAddressesFollowThePreferences) {
    const std::string base = NetworkVornholmAPI::kVornholmBackendServerURLDefault;
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_NE(base.find(".invalid"), std::string::npos);
    EXPECT_EQ(Url(0), base + "/1/auth/");
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String("https://127.0.0.1:9"));
    Map<String, int> versions;
    versions[String("synchfs")] = 3;
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerAPIKey(), versions);
    EXPECT_EQ(Url(4), base + "/1/synchfs/");  // the base and versions were taken with the first address
    NetworkVornholmAPI::TakeBackendFromPreferences();  // the network starts with these preferences
    EXPECT_EQ(Url(4), "https://127.0.0.1:9/3/synchfs/");
    EXPECT_EQ(Url(2), "https://127.0.0.1:9/1/tool/");
    EXPECT_EQ(Url(7), "https://127.0.0.1:9/1/unknown/");
    EXPECT_EQ(Url(-1), "https://127.0.0.1:9/1/unknown/");
}

// The back end is what the preferences named when the network started: a later write of its keys (a
// script's, say) moves neither the call addresses nor the origins uploads may go to.
TEST_F(NetworkApi, TheBackEndIsTakenOnceAtStart) {
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String("https://127.0.0.1:9"));
    mPrefs.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(), String("https://127.0.0.1:10"));
    mPrefs.SetKeyValue(Symbol("Project Name"), String("First Game"));
    Map<String, int> versions;
    versions[String("auth")] = 2;
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerAPIKey(), versions);
    NetworkVornholmAPI::TakeBackendFromPreferences();
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String("https://127.0.0.1:666"));
    mPrefs.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(), String("https://127.0.0.1:667"));
    mPrefs.SetKeyValue(Symbol("Project Name"), String("Other Game"));
    versions[String("auth")] = 9;
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerAPIKey(), versions);
    EXPECT_EQ(Url(0), "https://127.0.0.1:9/2/auth/");
    EXPECT_EQ(Value(Headers(), "X-VHG-game"), "first game");
    EXPECT_STREQ(NetworkVornholmAPI::GetBackendBaseURL().c_str(), "https://127.0.0.1:9");
    const struct {
        const char* mpUrl;
        bool mbBackend;
    } cases[] = {{"https://127.0.0.1:9/up", true},    {"https://127.0.0.1:10/up", true},
                 {"https://127.0.0.1:666/up", false}, {"https://127.0.0.1:667/up", false}};
    for (const auto& c : cases) EXPECT_EQ(NetworkVornholmAPI::IsBackendOrigin(String(c.mpUrl)), c.mbBackend) << c.mpUrl;
    // Forgotten with the cache (the network's end): the next use takes the preferences as they are then.
    NetworkVornholmAPI::ClearCachedVHHeaders();
    EXPECT_EQ(Url(0), "https://127.0.0.1:666/9/auth/");
    EXPECT_EQ(Value(Headers(), "X-VHG-game"), "other game");
}

// A back-end header whose value holds a control character (a project name with a line break, a token or
// cohort of the sign-in answer) is refused where it is set, with one line: the requests go without it and
// still reach the back end, and no line of the value reaches the server as a header of its own.
TEST_F(NetworkApi, AHeaderValueWithAControlCharacterIsRefusedWhereItIsSet) {
    mServer.Route("/x", nettest::Answer(200, "fine"));
    const struct {
        std::string mValue;
        bool mbSent;
    } values[] = {
        {"Demo\r\nX-Injected: 1", false}, {"Demo\n", false}, {std::string("De\0mo", 5), false},
        {"Demo\x01", false},            {"Demo\x7f", false}, {"Demo\tGame", true}, {"Demo Game", true},
    };
    for (const auto& v : values) {
        const String value(v.mValue.data(), String::size_type(v.mValue.size()));
        EXPECT_EQ(PlatformHttp::IsSafeHeaderValue(value), v.mbSent) << v.mValue;
        NetworkVornholmAPI::ClearCachedVHHeaders();
        mPrefs.SetKeyValue(Symbol("Project Name"), value);
        NetworkVornholmAPI::TakeBackendFromPreferences();
        NetworkVornholmAPI::SetAccountToken(value);
        NetworkVornholmAPI::SetCustomerCohort(value);
        Map<String, String> headers = Headers();
        EXPECT_EQ(headers.count(String("X-VHG-game")) + headers.count(String("X-VHG-token")) +
                      headers.count(String("X-VHG-customercohort")),
                  v.mbSent ? 3u : 0u)
            << v.mValue;
        EXPECT_EQ(Value(headers, "X-VHG-platform"), "linux") << v.mValue;
        Http::Response response;
        ASSERT_TRUE(Http::FetchString(String(mServer.Url("/x").c_str()), Http::eMethod_Get, String(), 5, headers,
                                      response))
            << v.mValue << ": " << response.mError.c_str();
        const auto requests = mServer.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().HasHeader("X-VHG-game"), v.mbSent) << v.mValue;
        EXPECT_FALSE(requests.back().HasHeader("X-Injected")) << v.mValue;
        EXPECT_EQ(requests.back().Header("X-VHG-platform"), "linux") << v.mValue;
    }
    NetworkVornholmAPI::SetAccountToken(String());
    NetworkVornholmAPI::SetCustomerCohort(String());
    // A caller's own header with such a value is refused with the request, before anything is sent.
    const int connections = mServer.ConnectionCount();
    Map<String, String> own;
    own[String("X-Mine")] = "a\x01b";
    Http::Response refused;
    EXPECT_FALSE(Http::FetchString(String(mServer.Url("/x").c_str()), Http::eMethod_Get, String(), 5, own, refused));
    EXPECT_EQ(refused.mError, String("Http Bad Header"));
    EXPECT_EQ(mServer.ConnectionCount(), connections);
}

// One rule judges whether a URL has the back end's origin, for the script API switch (the base alone) and
// for uploads (the base and the named origins): the origin as the transport reaches it, nobody's for a URL
// with user information.
TEST_F(NetworkApi, BackEndOriginsAreJudgedByOneRule) {
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String("https://127.0.0.1:9"));
    mPrefs.SetKeyValue(NetworkVornholmAPI::CloudUploadOriginsKey(), String(" https://Upload.Example.invalid , x"));
    NetworkVornholmAPI::TakeBackendFromPreferences();
    const struct {
        const char* mpUrl;
        bool mbBase;    // IsBackendBaseOrigin
        bool mbUpload;  // IsBackendOrigin
    } cases[] = {
        {"https://127.0.0.1:9/1/auth/", true, true},
        {"HTTPS://127.0.0.1:9/x", true, true},
        {"https://2130706433:9/x", true, true},   // the same address in decimal
        {"https://0x7f000001:9/x", true, true},   // in hexadecimal
        {"https://0x7f.0.0.1:9/x", true, true},
        {"https://127.1:9/x", true, true},        // a short form
        {"https://0177.0.0.1:9/x", true, true},   // octal
        {"https://user@127.0.0.1:9/x", false, false},
        {"https://user:secret@127.0.0.1:9/x", false, false},
        {"https://@127.0.0.1:9/x", false, false},
        {"https://127.0.0.1:9@127.0.0.2:9/x", false, false},
        {"https://127.0.0.1:10/x", false, false},
        {"http://127.0.0.1:9/x", false, false},
        {"https://127.0.0.2:9/x", false, false},
        {"https://upload.example.invalid/put", false, true},
        {"https://upload.example.invalid:443/put", false, true},
        {"https://user@upload.example.invalid/put", false, false},
        {"https://upload.example.invalid:8443/put", false, false},
        {"not a url", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkVornholmAPI::IsBackendBaseOrigin(String(c.mpUrl)), c.mbBase) << c.mpUrl;
        EXPECT_EQ(NetworkVornholmAPI::IsBackendOrigin(String(c.mpUrl)), c.mbUpload) << c.mpUrl;
    }
    // A base with user information is nobody's origin: nothing matches it.
    mPrefs.SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String("https://me@127.0.0.1:9"));
    NetworkVornholmAPI::TakeBackendFromPreferences();
    EXPECT_FALSE(NetworkVornholmAPI::IsBackendBaseOrigin(String("https://127.0.0.1:9/x")));
    EXPECT_FALSE(NetworkVornholmAPI::IsBackendBaseOrigin(String("https://me@127.0.0.1:9/x")));
}

TEST_F(NetworkApi, TheCachedHeaders) {
    mPrefs.SetKeyValue(Symbol("Project Name"), String("Vornholm Demo"));
    Map<String, String> own;
    own[String("X-VHG-game")] = "mine";
    const Map<String, String> first = Headers(own);
    EXPECT_EQ(Value(first, "X-VHG-game"), "mine");
    EXPECT_EQ(Value(first, "X-VHG-platform"), "linux");
    EXPECT_EQ(Value(first, "X-VHG-applicationVersion"), "1.0.0.1");
    EXPECT_EQ(Value(first, "X-VHG-machineId"), "0a1b2c3d4e5f");
    EXPECT_EQ(Value(first, "X-VHG-machineUser"), "76561");
    EXPECT_EQ(Value(first, "X-VHG-token"), "(absent)");
    EXPECT_EQ(Value(Headers(), "X-VHG-game"), "vornholm demo");
    EXPECT_EQ(Value(Headers(), "X-VHG-requestTime"), Value(first, "X-VHG-requestTime"));  // not renewed

    NetworkVornholmAPI::SetAccountToken(String("tok"));
    NetworkVornholmAPI::SetCustomerCohort(String("c2"));
    EXPECT_TRUE(NetworkVornholmAPI::HasAccountToken());
    EXPECT_EQ(Value(Headers(), "X-VHG-token"), "tok");
    EXPECT_EQ(Value(Headers(), "X-VHG-customercohort"), "c2");
    EXPECT_EQ(Value(Headers(), "X-VHG-machineId"), "0a1b2c3d4e5f");  // stored before the token came
    NetworkVornholmAPI::SetAccountToken(String());
    EXPECT_FALSE(NetworkVornholmAPI::HasAccountToken());
    EXPECT_EQ(Value(Headers(), "X-VHG-token"), "(absent)");

    // A token set before the cache was ever filled keeps the machine's identifiers out.
    NetworkVornholmAPI::ClearCachedVHHeaders();
    NetworkVornholmAPI::SetAccountToken(String("tok"));
    const Map<String, String> signedIn = Headers();
    EXPECT_EQ(Value(signedIn, "X-VHG-machineId"), "(absent)");
    EXPECT_EQ(Value(signedIn, "X-VHG-machineUser"), "(absent)");
    EXPECT_EQ(Value(signedIn, "X-VHG-customercohort"), "(absent)");
}

// The token is set and refused on the main thread while requests take the headers on others (run under
// ThreadSanitizer too): no request ever gets a value holding a control character.
TEST_F(NetworkApi, HeadersTakenWhileTheTokenChangesNeverCarryARefusedValue) {
    std::atomic<int> bad{0};
    std::vector<std::thread> requests;
    for (int t = 0; t < 4; ++t) {
        requests.emplace_back([&bad] {
            for (int i = 0; i < 200; ++i) {
                const Map<String, String> headers = Headers();
                for (const auto& [name, value] : headers)
                    if (!PlatformHttp::IsSafeHeaderValue(value)) ++bad;
            }
        });
    }
    for (int i = 0; i < 400; ++i) NetworkVornholmAPI::SetAccountToken(String(i % 2 ? "tok\r\nX: 1" : "tok"));
    for (std::thread& thread : requests) thread.join();
    EXPECT_EQ(bad.load(), 0);
    NetworkVornholmAPI::SetAccountToken(String());
}

TEST_F(NetworkApi, TheItemKeyIsTrimmedOrRefused) {
    const struct {
        const char* name;
        std::string value;
        const char* key;
    } cases[] = {{"X-VHG-itemKey", "IK7_", "IK7_"},
                 {"X-VHG-itemKey", " IK7_ \r\n", "IK7_"},
                 {"X-VHG-itemKey", "IK\r\n7_", ""},
                 {"X-VHG-itemKey", "IK\n7_", ""},
                 {"X-VHG-itemKey", std::string("IK\0" "7", 4), ""},
                 {"x-vhg-itemkey", "IK7_", ""},
                 {"X-VHG-itemKey ", "IK7_", ""},
                 {"X-VHG-itemKey:", "IK7_", ""}};
    for (const auto& c : cases) {
        Map<String, String> headers;
        headers[String(c.name)] = String(c.value.data(), String::size_type(c.value.size()));
        EXPECT_STREQ(NetworkVornholmAPI::GetItemKeyFromHeader(headers).c_str(), c.key) << c.name << c.value;
    }
}

// The key as a server sends it, last of the headers with its CR LF, is found.
TEST_F(NetworkApi, AnAnswersItemKeyIsRead) {
    mServer.Route("/bulk", nettest::Answer(200, "{}", {{"X-Other", "1"}, {"X-VHG-itemKey", "IK7_"}}));
    Http::Response response;
    Map<String, String> headers;
    ASSERT_TRUE(Http::FetchString(String(mServer.Url("/bulk").c_str()), Http::eMethod_Get, String(), 5, headers,
                                  response))
        << response.mError.c_str();
    EXPECT_STREQ(NetworkVornholmAPI::GetItemKeyFromHeader(response.mHeaders).c_str(), "IK7_");
}
