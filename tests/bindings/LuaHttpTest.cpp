// The HTTP, JSON and document script functions through real Lua, against a loopback HTTPS server the test
// starts (the back end's configured URL is that server). Callbacks run from the frame's callback queue,
// waits from script threads; nothing leaves 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackHttpsServer.h"
#include "../support/SymbolTwin.h"
#include "BindingWorld.h"
#include "bindings/LuaHttp.h"
#include "foundation/services/ThreadPool.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "net/Http.h"
#include "net/NetworkResourceMgr.h"
#include "net/NetworkVornholmAPI.h"
#include "net/PlatformHttp.h"
#include "platform/VHPlatform.h"

namespace {

class HttpBindingPlatform : public VHPlatform {
public:
    String GetMachineID() const override { return String("machine-7"); }
    String GetUserID() const override { return String("user-7"); }
};

vhtest::HttpsAnswer Canned(int status, std::string body, vhtest::HeaderLines headers = {}) {
    vhtest::HttpsAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

class LuaHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mServer.StartError(), "");
        // The jobs a property set's save runs on.
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        ASSERT_TRUE(mWorld.Start());
        char pattern[] = "/tmp/vh-luahttp-temp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mTempFolder = pattern;
        mTemp = ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String((mTempFolder + "/").c_str()), false);
        ASSERT_TRUE(mTemp);
        mUserFolder = mWorld.StartUserLocation();
        ThreadPool::Initialize();
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
        mWorld.Preferences()->SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String(mServer.Url("").c_str()));
        VHPlatform::SetInstance(&mPlatform);
        NetworkVornholmAPI::ClearCachedVHHeaders();
        NetworkResourceMgr::Initialize();
        ASSERT_EQ(mWorld.Eval("backend = '" + mServer.Url("") + "' got = nil"), "");
        ASSERT_EQ(mWorld.Eval("function cb(...) got = table.pack(...) end"), "");
    }
    void TearDown() override {
        Http::Shutdown();  // waits for every request and its completion
        ThreadPool::Shutdown();
        mWorld.StepFrame(0.01f);
        NetworkResourceMgr::Shutdown();
        NetworkVornholmAPI::ClearCachedVHHeaders();
        VHPlatform::SetInstance(nullptr);
        PlatformHttp::SetTestTrust("");
        mWorld.Stop();
        ResourceConcreteLocation* temp = mTemp.get();
        mTemp = nullptr;
        delete temp;
        std::filesystem::remove_all(mTempFolder);
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
    }

    // Frames until every request has completed and `done` holds (about 5 s at most).
    template <class Done>
    bool Until(Done done) {
        for (int i = 0; i < 5000; ++i) {
            const bool idle = Http::GetPendingAsyncRequests() == 0;
            mWorld.StepFrame(0.01f);
            if (idle && done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Settle() {
        return Until([] { return true; });
    }
    // Runs the call in a script thread and gives its results as "n: a, b, c".
    std::string Waited(const std::string& call) {
        mWorld.Eval("waited = nil");
        EXPECT_EQ(mWorld.Run("local r = table.pack(" + call + ") waited = r"), "");
        EXPECT_TRUE(Until([this] { return mWorld.Eval("return waited ~= nil") == "true"; })) << call;
        return mWorld.Eval("return waited.n") + ": " +
               mWorld.Eval("local t = {} for i = 1, waited.n do t[i] = tostring(waited[i]) end "
                           "return table.concat(t, ', ')");
    }
    std::string Got() {
        return mWorld.Eval("if got == nil then return 'none' end local t = {} for i = 1, got.n do "
                           "t[i] = tostring(got[i]) end return got.n .. ': ' .. table.concat(t, ', ')");
    }

    vhtest::LoopbackHttpsServer mServer;
    BindingWorld mWorld;
    HttpBindingPlatform mPlatform;
    std::string mTempFolder, mUserFolder;
    Ptr<ResourceConcreteLocation> mTemp;
};

TEST_F(LuaHttpTest, ApiHeadersGoOnlyWithTheSwitchAndOnlyToTheBackEnd) {
    mServer.Route("/x", Canned(200, "body"));
    ASSERT_EQ(mWorld.Eval("HttpGetAsync(backend .. '/x', 'cb', 10, {}, false)"), "");
    ASSERT_TRUE(Until([this] { return Got() != "none"; }));
    ASSERT_EQ(mWorld.Eval("got = nil HttpGetAsync(backend .. '/x', 'cb', 10, {})"), "");
    ASSERT_TRUE(Until([this] { return Got() != "none"; }));
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("X-VHG-machineId"), "machine-7");
    EXPECT_EQ(requests[0].Header("X-VHG-applicationVersion"), "1.0.0.1");
    EXPECT_FALSE(requests[1].HasHeader("X-VHG-applicationVersion"));
    EXPECT_FALSE(requests[1].HasHeader("X-VHG-machineId"));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // Another origin (a second loopback server) with the switch: refused, nothing sent, nothing called.
    vhtest::LoopbackHttpsServer other;
    ASSERT_EQ(other.StartError(), "");
    other.Route("/x", Canned(200, "body"));
    ASSERT_EQ(mWorld.Eval("got = nil HttpGetAsync('" + other.Url("/x") + "', 'cb', 10, {}, false)"), "");
    EXPECT_EQ(Waited("HttpGetAndWait('" + other.Url("/x") + "', 5, {}, nil)"), "3: nil, 0, Refused");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(Got(), "none");
    EXPECT_EQ(mWorld.CountReports("ScriptError"), 2);
}

TEST_F(LuaHttpTest, BodiesMethodsAndHeaders) {
    mServer.Route("/p", Canned(200, "ok"));
    ASSERT_EQ(mWorld.Eval("HttpPostAsync(backend .. '/p', 'cb', 5)"), "");
    ASSERT_TRUE(Until([this] { return Got() != "none"; }));
    EXPECT_EQ(Waited("HttpPostAndWait(backend .. '/p', 'b')"), "1: ok");
    EXPECT_EQ(Waited("HttpGetAndWait(backend .. '/p', 5, {['Content-Type'] = 'text/plain', [1] = 'skipped'})"),
              "1: ok");
    EXPECT_EQ(Waited("HttpSignedPostAndWait(backend .. '/p', 'signed', 5)"), "1: ok");
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].Header("Content-Length"), "0");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "b");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].Header("Accept"), "application/json");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].Header("Content-Type"), "text/plain");
    EXPECT_EQ(requests[2].Header("Accept"), "application/json");
    EXPECT_EQ(requests[3].body, "signed");
    EXPECT_FALSE(requests[3].HasHeader("X-VHG-applicationVersion"));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaHttpTest, UnsafeRequestsAreRefusedBeforeAnythingIsSent) {
    mServer.Route("/x", Canned(200, "body"));
    const std::string plain = "http://127.0.0.1:" + std::to_string(mServer.Port()) + "/x";
    const std::string calls[] = {
        "HttpGetAndWait(backend .. '/x', 5, {['X-A'] = 'a\\r\\nX: y'})",
        "HttpGetAndWait(backend .. '/x', 5, {['X A'] = 'a'})",
        "HttpGetAndWait(backend .. '/x', 5, {['X-A'] = 'a\\0b'})",
        "HttpGetAndWait(backend .. '/x', 5, 'not a table')",
        "HttpGetAndWait('file:///x')",
        "HttpGetAndWait('" + plain + "')",
        "HttpGetAndWait('" + plain + "', 5, {}, true)",
    };
    for (const std::string& call : calls) {
        EXPECT_EQ(Waited(call), "3: nil, 0, Refused") << call;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << call;
    }
    ASSERT_EQ(mWorld.Eval("HttpGetAsync('" + plain + "', 'cb') HttpPostAsync('file:///x', 'cb', 5, 'b')"), "");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(mServer.Requests().empty());
    EXPECT_EQ(Got(), "none");
    // No URL: nothing is asked for; outside a script thread a wait sends nothing and gives nil at once.
    EXPECT_EQ(mWorld.Eval("return HttpGetAndWait(backend .. '/x')"), "nil");
    EXPECT_EQ(mWorld.Eval("return HttpGetAsync()"), "");
    EXPECT_EQ(Waited("HttpPostAndWait()"), "1: nil");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(mServer.Requests().empty());
}

// A script's Content-Length of 0 with a body that is a second request would make the server answer twice:
// the sign-in after it would read the smuggled answer, and the plain GET after that the sign-in's, token
// and all. Framing headers are refused before anything is sent, and what follows gets its own answers.
TEST_F(LuaHttpTest, AScriptsFramingHeadersAreRefusedAndLaterRequestsGetTheirOwnAnswers) {
    mServer.Route("/p", Canned(200, "posted"));
    mServer.Route("/smuggled", Canned(200, "smuggled answer"));
    mServer.Route("/auth", Canned(200, "{\"token\":\"account-token\"}"));
    mServer.Route("/plain", Canned(200, "plain page"));
    ASSERT_EQ(mWorld.Eval("smuggled = 'GET /smuggled HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'"), "");
    ASSERT_EQ(mWorld.Eval("HttpPostAsync(backend .. '/p', 'cb', 5, smuggled, {['Content-Length'] = '0'})"), "");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    for (const char* headers : {"{['Transfer-Encoding'] = 'chunked'}", "{['content-length'] = 0}",
                                "{['Connection'] = 'keep-alive'}", "{Host = 'other.test'}", "{Expect = '100-continue'}",
                                "{['Proxy-Authorization'] = 'Basic eA=='}"}) {
        EXPECT_EQ(Waited(std::string("HttpPostAndWait(backend .. '/p', smuggled, 5, ") + headers + ")"),
                  "3: nil, 0, Refused")
            << headers;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << headers;
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Got(), "none");
    EXPECT_EQ(mServer.ConnectionCount(), 0);

    EXPECT_EQ(Waited("HttpPostAndWait(backend .. '/auth', '{}')"), "1: {\"token\":\"account-token\"}");
    EXPECT_EQ(Waited("HttpGetAndWait(backend .. '/plain')"), "1: plain page");
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/auth");
    EXPECT_EQ(requests[1].target, "/plain");
}

// The back end is what the preference files named when the network started. A script that writes its keys
// changes nothing (one line says so): the API headers, the account token among them, still go only to the
// original back end, and the other origin receives nothing.
TEST_F(LuaHttpTest, AScriptsWriteOfTheBackEndsKeysChangesNothing) {
    vhtest::LoopbackHttpsServer other;
    ASSERT_EQ(other.StartError(), "");
    other.Route("/x", Canned(200, "other"));
    mServer.Route("/x", Canned(200, "back end"));
    PlatformHttp::SetTestTrust(mServer.CaPem() + other.CaPem());
    NetworkVornholmAPI::TakeBackendFromPreferences();  // the network starts
    NetworkVornholmAPI::SetAccountToken(String("account-token"));
    const std::string moved = "'" + other.Url("") + "'";
    Handle<PropertySet> source = BindingWorld::MakePropertySet("movedbackend.prop");
    // Sets the preferences are read from besides the master set: one it inherits from, and the sets of
    // preference files start-up reads or the engine keeps, however a script reached them.
    Handle<PropertySet> inherited = BindingWorld::MakePropertySet("inherited.prop");
    ASSERT_TRUE(mWorld.Preferences()->AddParent(inherited));
    Handle<PropertySet> userPrefs = BindingWorld::MakePropertySet("prefs.prop");
    Handle<PropertySet> project = BindingWorld::MakePropertySet("project.prop");
    Handle<PropertySet> tool = BindingWorld::MakePropertySet("tool.prop");
    source.GetObject()->SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String(other.Url("").c_str()));
    source.GetObject()->SetKeyValue(Symbol("Other Key"), String("x"));
    const struct {
        std::string mCall, mKey;
    } writes[] = {
        {"PropertySet(GetPreferences(), 'Vornholm API URL', " + moved + ")", "Vornholm API URL"},
        {"PropertyCreate(GetPreferences(), 'Vornholm Cloud Upload Origins', 'String', " + moved + ")",
         "Vornholm Cloud Upload Origins"},
        {"PropertyRemove(GetPreferences(), 'Vornholm API URL')", "Vornholm API URL"},
        {"PropertyMakeLocal(GetPreferences(), 'Vornholm API URL')", "Vornholm API URL"},
        {"PropertyImportKeyValues(GetPreferences(), 'movedbackend.prop')", "Vornholm API URL"},
        {"PropertyImportLocalKeyValues(GetPreferences(), 'movedbackend.prop')", "Vornholm API URL"},
        {"PropertyCreate('inherited.prop', 'Vornholm API URL', 'String', " + moved + ")", "Vornholm API URL"},
        {"PropertyCreate('prefs.prop', 'Vornholm API URL', 'String', " + moved + ")", "Vornholm API URL"},
        {"PropertyCreate('project.prop', 'Vornholm Cloud Upload Origins', 'String', " + moved + ")",
         "Vornholm Cloud Upload Origins"},
        {"PropertyImportKeyValues('tool.prop', 'movedbackend.prop')", "Vornholm API URL"},
        // The project the requests name and the calls' versions are the back end's keys too.
        {"PropertyCreate(GetPreferences(), 'Project Name', 'String', 'Other\\r\\nX-Injected: 1')", "Project Name"},
        {"PropertyCreate('prefs.prop', 'Project Name', 'String', 'Other')", "Project Name"},
        {"PropertyCreate(GetPreferences(), 'Vornholm Resource API Version', 'String', 'x')",
         "Vornholm Resource API Version"},
        {"PropertyCreate('project.prop', 'Vornholm Resource API Version', 'String', 'x')",
         "Vornholm Resource API Version"},
    };
    for (const auto& write : writes) {
        const int before = mWorld.CountConsoleLines("refused \"" + write.mKey + "\"");
        ASSERT_EQ(mWorld.Eval(write.mCall), "") << write.mCall;
        EXPECT_EQ(mWorld.CountConsoleLines("refused \"" + write.mKey + "\""), before + 1) << write.mCall;
    }
    String base;
    EXPECT_TRUE(mWorld.Preferences()->GetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), base));
    EXPECT_EQ(std::string(base.c_str()), mServer.Url(""));
    EXPECT_FALSE(mWorld.Preferences()->ExistKey(NetworkVornholmAPI::CloudUploadOriginsKey(), true));
    EXPECT_FALSE(mWorld.Preferences()->ExistKey(Symbol("Other Key"), true));  // the import was refused whole
    for (const Handle<PropertySet>* set : {&inherited, &userPrefs, &project, &tool})
        EXPECT_EQ(set->GetObject()->GetNumKeys(false), 0) << set->GetObject()->GetHandle().GetObjectName().GetCRC();
    // Other keys of the preferences, and the same key in another set, stay the script's to write.
    ASSERT_EQ(mWorld.Eval("PropertyCreate(GetPreferences(), 'Game Key', 'String', 'v') "
                          "PropertySet('movedbackend.prop', 'Vornholm API URL', 'https://127.0.0.1:1')"),
              "");
    String value;
    EXPECT_TRUE(mWorld.Preferences()->GetKeyValue(Symbol("Game Key"), value));
    EXPECT_TRUE(source.GetObject()->GetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), value));
    EXPECT_STREQ(value.c_str(), "https://127.0.0.1:1");

    // Even a value written past the script functions moves nothing before the network starts again.
    mWorld.Preferences()->SetKeyValue(NetworkVornholmAPI::BackendServerURLKey(), String(other.Url("").c_str()));
    EXPECT_EQ(Waited("HttpGetAndWait(backend .. '/x', 5, {}, true)"), "1: back end");
    EXPECT_EQ(Waited("HttpGetAndWait('" + other.Url("/x") + "', 5, {}, true)"), "3: nil, 0, Refused");
    String url;
    NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::eAPICall_Auth, url, 0);
    EXPECT_EQ(std::string(url.c_str()), mServer.Url("/1/auth/"));
    EXPECT_FALSE(NetworkVornholmAPI::IsBackendOrigin(String(other.Url("/up").c_str())));
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("X-VHG-token"), "account-token");
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(other.ConnectionCount(), 0);
}

TEST_F(LuaHttpTest, TimeoutsAreWholeSecondsWithinBounds) {
    const struct {
        const char* mpValue;
        int mSeconds;
    } cases[] = {{"2.9", 2}, {"'x'", 30}, {"-1", 30}, {"0", 30}, {"0.5", 30}, {"0/0", 30}, {"1e9", 600},
                 {"'45'", 45}, {"600.5", 600}, {"nil", 30}};
    for (const auto& c : cases) {
        ASSERT_EQ(mWorld.Eval(std::string("timeoutProbe = ") + c.mpValue), "");
        lua_getglobal(mWorld.L, "timeoutProbe");
        EXPECT_EQ(LuaHttp::TimeoutArgument(mWorld.L, lua_gettop(mWorld.L)), c.mSeconds) << c.mpValue;
        lua_settop(mWorld.L, 0);
    }
    EXPECT_EQ(LuaHttp::TimeoutArgument(mWorld.L, 0), 30) << "no timeout argument";
}

TEST_F(LuaHttpTest, WaitingResults) {
    mServer.Route("/ok", Canned(200, "fine"));
    mServer.Route("/page", Canned(404, "<p>gone</p>"));
    mServer.Route("/empty404", Canned(404, ""));
    mServer.Route("/204", Canned(204, ""));
    mServer.Route("/bulk", Canned(200, "{\"IK7_b\":{\"n\":2},\"IK7_a\":{\"n\":1},\"IK7_manifest\":{}}",
                                  {{"X-VHG-itemKey", "IK7_"}}));
    uint16_t closedPort = 0;
    {
        vhtest::LoopbackHttpsServer gone;
        closedPort = gone.Port();
    }
    const struct {
        std::string mCall, mResult;
    } cases[] = {
        {"HttpGetAndWait(backend .. '/ok')", "1: fine"},
        {"HttpGetAndWait(backend .. '/page')", "3: nil, 404, Http Status: 404; <p>gone</p>"},
        {"HttpGetAndWait(backend .. '/empty404')", "3: nil, 404, FetchString Empty Result"},
        {"HttpGetAndWait(backend .. '/204')", "1: "},
        {"HttpGetAndWait(backend .. '/bulk')", "1: {\"n\":1}"},
        {"HttpGetAndWait('https://127.0.0.1:" + std::to_string(closedPort) + "/', 2)",
         "3: nil, 0, FetchString Curl Error Code: 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(Waited(c.mCall), c.mResult) << c.mCall;
}

TEST_F(LuaHttpTest, CallbacksGetBodyOkStatusAndError) {
    mServer.Route("/ok", Canned(200, "body"));
    mServer.Route("/fail", Canned(500, "broken"));
    mServer.Route("/bulk", Canned(200, "{\"IK7_a\":{\"v\":1},\"IK7_manifest\":{}}", {{"X-VHG-itemKey", "IK7_"}}));
    const struct {
        const char* mpPath;
        const char* mpGot;
    } cases[] = {
        {"/ok", "4: body, true, 200, "},
        {"/fail", "4: broken, false, 500, Http Status: 500; broken"},
        {"/bulk", "4: {\"v\":1}, true, 200, "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mWorld.Eval(std::string("got = nil HttpSignedGetAsync(backend .. '") + c.mpPath + "', 'cb')"), "");
        ASSERT_TRUE(Until([this] { return Got() != "none"; })) << c.mpPath;
        EXPECT_EQ(Got(), c.mpGot) << c.mpPath;
    }
    // A name that is no function, a function instead of a name: the request goes, nothing is called.
    ASSERT_EQ(mWorld.Eval("got = nil HttpGetAsync(backend .. '/ok', 'noSuchFunction') HttpGetAsync(backend .. "
                          "'/ok', cb)"),
              "");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mServer.Requests().size(), 5u);
    EXPECT_EQ(Got(), "none");
}

TEST_F(LuaHttpTest, AKilledWaitingThreadLeavesItsAnswerToTheHandler) {
    vhtest::HttpsAnswer held = Canned(200, "late");
    held.hold = true;
    mServer.Route("/held", held);
    ASSERT_EQ(mWorld.Run("waiter = GetCurrentThread() waited = HttpGetAndWait(backend .. '/held', 5)"), "");
    for (int i = 0; i < 500 && mServer.HeldCount() == 0; ++i) {
        mWorld.StepFrame(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(mServer.HeldCount(), 1);
    ASSERT_EQ(mWorld.Eval("ThreadKill(waiter)"), "");
    mWorld.StepFrame(0.01f);
    mServer.ReleaseHeld();
    ASSERT_TRUE(Settle());
    mWorld.StepFrame(0.01f);
    EXPECT_EQ(mWorld.Eval("return waited"), "nil");
}

// Many callbacks and waits at once, some waiting threads killed mid-way: every live one gets its answer,
// and the worker's results reach the main thread only through the queue and the handlers (run under
// ThreadSanitizer too).
TEST_F(LuaHttpTest, ManyRequestsAtOnceWithSomeWaitersKilled) {
    mServer.Route("/s", Canned(200, "s"));
    ASSERT_EQ(mWorld.Eval("calls = 0 answers = 0 function count(body, ok) if ok then calls = calls + 1 end end "
                          "waiters = {} for i = 1, 40 do HttpGetAsync(backend .. '/s', 'count') end"),
              "");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(mWorld.Run("waiters[" + std::to_string(i + 1) +
                             "] = GetCurrentThread() if HttpGetAndWait(backend .. '/s') == 's' then answers = "
                             "answers + 1 end"),
                  "");
    ASSERT_EQ(mWorld.Eval("for i = 1, 20, 4 do ThreadKill(waiters[i]) end"), "");
    ASSERT_TRUE(Until([this] { return mWorld.Eval("return calls") == "40" && mWorld.Eval("return answers") == "15"; }));
    EXPECT_EQ(mServer.Requests().size(), 60u);
}

TEST_F(LuaHttpTest, JsonBothWays) {
    const struct {
        const char* mpChunk;
        const char* mpResult;
    } cases[] = {
        {"return HttpParseJson('')", "nil"},
        {"return HttpParseJson()", "nil"},
        {"return HttpParseJson('[1,2]')", "{1, 2}"},
        {"return HttpParseJson('[1,')", "nil"},
        {"return HttpToJson(HttpParseJson('[\"#symbol:ff\"]'))", "[\"#symbol:00000000000000FF\"]"},
        {"return HttpParseJson(string.rep('[', 10000) .. string.rep(']', 10000))", "nil"},
        {"return HttpToJson({})", "[]"},
        {"return HttpToJson()", "null"},
        {"return HttpToJson({[3] = 'a'})", "{\"3\":\"a\"}"},
        {"return HttpGetLastError(1, 2)", ""},
        {"return GetVornholmApplicationID('x')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mWorld.Eval(c.mpChunk), c.mpResult) << c.mpChunk;
    EXPECT_EQ(mWorld.Eval("local t = HttpParseJson('[\"#symbol:ff\"]') return type(t[1])"), "userdata");
}

// ---- Documents.

class LuaHttpDocumentTest : public LuaHttpTest {
protected:
    // Downloads documents a (valid JSON) and b (not JSON) and waits for the callback.
    void DownloadBoth() {
        mServer.Route("/1/bulkresource/",
                      Canned(200, "{\"IK_a\":{\"k\":\"v\"},\"IK_b\":\"not json\",\"IK_manifest\":{}}",
                             {{"X-VHG-itemKey", "IK_"}}));
        ASSERT_EQ(mWorld.Eval("got = nil DownloadDocumentsFromServer('cb', {'a', 'b', 7, {}})"), "");
        ASSERT_TRUE(Until([this] { return Got() != "none"; }));
        EXPECT_EQ(Got(), "1: true");
    }
    bool UserFileExists(const char* name) const { return std::filesystem::exists(mUserFolder + "/" + name); }
};

TEST_F(LuaHttpDocumentTest, DownloadsSendTheWantedNamesAndReportTheOutcome) {
    DownloadBoth();
    ASSERT_EQ(mWorld.Eval("DownloadDocumentsFromServer('cb')"), "");
    ASSERT_TRUE(Until([this] { return Got() != "none"; }));
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("X-VHG-includeOnly"), "7,a,b");
    EXPECT_FALSE(requests[1].HasHeader("X-VHG-includeOnly"));
    EXPECT_EQ(mWorld.Eval("return DownloadDocumentRetrieve('a')"), "{\"k\":\"v\"}");
    EXPECT_EQ(mWorld.Eval("return DownloadDocumentRetrieve('a')"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));

    // A failed download: false and the error text; a table of the wrong kind refuses the call.
    mServer.Route("/1/bulkresource/", Canned(500, "down"));
    ASSERT_EQ(mWorld.Eval("got = nil DownloadDocumentsFromServer('cb', {})"), "");
    ASSERT_TRUE(Until([this] { return Got() != "none"; }));
    EXPECT_EQ(Got(), "2: false, Http Status: 500; down");
    ASSERT_EQ(mWorld.Eval("got = nil DownloadDocumentsFromServer('cb', 'a')"), "");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mServer.Requests().size(), 3u);
    EXPECT_EQ(Got(), "none");
}

TEST_F(LuaHttpDocumentTest, SavedPropertySetsGoOnlyToAllowedTargets) {
    DownloadBoth();
    EXPECT_EQ(mWorld.Eval("return SaveDownloadedDocumentAsPropertySet('a', 'plain.prop')"), "true");
    HandleBase saved = ObjCacheMgr::spGlobalObjCache->FindCachedObject(
        ResourceAddress(Symbol("plain.prop"), ResourceAddress::kCache));
    HandleObjectInfo* info = saved.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info, HandleBase::kNotFound.GetHandleObjectInfo());
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    EXPECT_EQ(info->mpClassDescription, type);
    EXPECT_EQ(type->mHash, 0xCD75DC4F6B9F15D2ull);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    auto* set = static_cast<PropertySet*>(info->mpObject.load());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->ExistKey(Symbol("k"), false)) << "the document's member is a key";
    EXPECT_EQ(mWorld.Eval("return DownloadDocumentRetrieve('a')"), "nil") << "the used document is gone";
    EXPECT_TRUE(std::filesystem::is_empty(mUserFolder)) << "no file written";
    saved.Clear();
    mWorld.TakeReports();

    const struct {
        const char* mpDocument;
        const char* mpTarget;
    } refused[] = {
        {"b", ""}, {"b", "plain2.prop"} /* not JSON */, {"b", "prefs.prop"}, {"b", "<User>/VHCD.prop"},
        // The files start-up reads, which a set of the user location would shadow at the next start, and the
        // cloud's own files.
        {"a", "<User>/project.prop"}, {"a", "project.prop"}, {"a", "<User>/Project_General.prop"},
        {"a", "<User>/tool.prop"}, {"a", "<User>/game_prefs.prop"}, {"a", "<User>/_boot.lua"},
        {"a", "<User>/slot.mft"}, {"a", "<User>/CLOUDSYNC_DELETING_x.prop"},
        {"b", "<User>/../x.prop"}, {"b", "a/b.prop"}, {"b", "<Temp>/x.prop"}, {"zz", "other.prop"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(mWorld.Eval(std::string("return SaveDownloadedDocumentAsPropertySet('") + c.mpDocument + "', '" +
                              c.mpTarget + "')"),
                  "false")
            << c.mpTarget;
        EXPECT_FALSE(ObjCacheMgr::spGlobalObjCache->ExistObject(
            ResourceAddress(Symbol(c.mpTarget), ResourceAddress::kCache)))
            << c.mpTarget;
    }
    EXPECT_EQ(mWorld.Eval("return DownloadDocumentRetrieve('b')"), "\"not json\"") << "the refused document stays";
    EXPECT_TRUE(std::filesystem::is_empty(mUserFolder));
}

// Targets made to share the symbol of one of the engine's own files, or of a file the user folder holds, by
// which the set would be found and saved: refused, in memory and in the user folder, and the folder's files
// stay as they were.
TEST_F(LuaHttpDocumentTest, SavedPropertySetsNeverTakeATwinsName) {
    DownloadBoth();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    for (const char* name : {"prefs.prop", "vhcd.prop", "notes.prop"}) {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // as the engine makes its files
        Ptr<DataStream> out = user->Create(String(name), eResourceAccess_Write);
        ASSERT_TRUE(out);
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(name);
        op.mSize = static_cast<uint32_t>(std::strlen(name));
        ASSERT_TRUE(out->Write(op));
    }
    // Every file of the user folder with its bytes.
    const auto snapshot = [this] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(mUserFolder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    const auto before = snapshot();
    for (const char* target :
         {"prefs.prop", "vhcd.prop", "vhcd.prop.bad", "elfdl.prop", "notes.prop", "project.prop", "tool.prop"}) {
        const std::string twin = testsupport::SymbolTwin("saved", ".prop", target);
        // In memory only the engine's files are out of reach: the user's own files are not held there.
        for (const std::string& where : {std::string("<User>/"), std::string()}) {
            if (where.empty() && std::strcmp(target, "notes.prop") == 0) continue;
            EXPECT_EQ(mWorld.Eval("return SaveDownloadedDocumentAsPropertySet('a', '" + where + twin + "')"), "false")
                << where << twin << " for " << target;
        }
        EXPECT_FALSE(ObjCacheMgr::spGlobalObjCache->ExistObject(ResourceAddress(Symbol(target), ResourceAddress::kCache)))
            << target;
    }
    // Nor a name sharing the symbol of a file of another folder the resource finder searches: a set of the user
    // location would hide it.
    {
        Ptr<DataStream> out = mTemp->Create(String("shipped.prop"), eResourceAccess_Write);
        ASSERT_TRUE(out);
    }
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("shipped"), -10, Ptr<ResourceLogicalLocation>(mTemp.get()));
    const std::string shippedTwin = testsupport::SymbolTwin("saved", ".prop", "shipped.prop");
    EXPECT_EQ(mWorld.Eval("return SaveDownloadedDocumentAsPropertySet('a', '<User>/" + shippedTwin + "')"), "false");
    ResourceFinder::GetMasterLocator()->RemoveSet(Symbol("shipped"), Ptr<ResourceLogicalLocation>(mTemp.get()));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(mWorld.Eval("return DownloadDocumentRetrieve('a')"), "{\"k\":\"v\"}") << "the refused document stays";
}

TEST_F(LuaHttpDocumentTest, ASetSavedInTheUserLocationIsWritten) {
    DownloadBoth();
    EXPECT_EQ(mWorld.Eval("return SaveDownloadedDocumentAsPropertySet('a', '<User>/saved.prop')"), "true");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(UserFileExists("saved.prop"));
    EXPECT_GT(std::filesystem::file_size(mUserFolder + "/saved.prop"), 0u);
    // The cached set refers to the user location, which the world removes before its cache: it goes first.
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    HandleBase saved =
        ObjCacheMgr::spGlobalObjCache->FindCachedObject(user->GetResourceAddress().CreateChildAddress(Symbol("saved.prop")));
    HandleObjectInfo* info = saved.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    saved.Clear();
    info->Unload();
    EXPECT_TRUE(ObjCacheMgr::spGlobalObjCache->FlushCachedObject(info));
}

TEST_F(LuaHttpDocumentTest, DeferredUploadsGoWithThePendingBatch) {
    mServer.Route("/1/bulkresource/",
                  Canned(200, "{\"IK_manifest\":{\"doclist\":[{\"doc\":\"d\",\"status\":\"success\"}]}}",
                         {{"X-VHG-itemKey", "IK_"}}));
    Handle<PropertySet> thing = BindingWorld::MakePropertySet("thing.prop");
    BindingWorld::SetOf(thing)->SetKeyValue<int>(Symbol("v"), 3);
    ASSERT_EQ(mWorld.Eval("UploadCachedObjectToServer('thing.prop', 'd', true)"), "");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(mServer.Requests().empty());
    ASSERT_EQ(mWorld.Eval("UploadPendingObjectsToServer()"), "");
    ASSERT_TRUE(Settle());
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.rfind("{\"d\":", 0), 0u) << requests[0].body;
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // Names that would not be one file name, and a resource that does not load, upload nothing.
    ASSERT_EQ(mWorld.Eval("UploadCachedObjectToServer('thing.prop', '../d') UploadCachedObjectToServer("
                          "'thing.prop', 'a/b') UploadCachedObjectToServer('missing.prop', 'm')"),
              "");
    EXPECT_EQ(mWorld.CountReports("ScriptError"), 3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mServer.Requests().size(), 1u);
}

}  // namespace
