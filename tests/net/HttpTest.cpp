// HTTP transfers against the loopback HTTPS server: verification, refusals, redirects, bounds, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackHttpsServer.h"
#include "net/Http.h"
#include "net/HttpContent.h"
#include "net/PlatformHttp.h"

using vhtest::HttpsAnswer;
using vhtest::LoopbackHttpsServer;

namespace {

class HttpTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mServer.StartError(), "");
        Http::Initialize();
        PlatformHttp::SetTestTrust(mServer.CaPem());
    }
    void TearDown() override {
        Http::Shutdown();
        PlatformHttp::SetTestTrust("");
    }

    // A text fetch with a fresh response and header map.
    bool Fetch(const std::string& url, Http::Method method = Http::eMethod_Get, const String& body = String(),
               Map<String, String> headers = {}) {
        mResponse = Http::Response();
        return Http::FetchString(String(url.c_str()), method, body, 5, headers, mResponse);
    }
    std::string Error() const { return std::string(mResponse.mError.c_str(), mResponse.mError.length()); }

    LoopbackHttpsServer mServer;
    Http::Response mResponse;
};

HttpsAnswer Text(int status, std::string body, vhtest::HeaderLines headers = {}) {
    HttpsAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

}  // namespace

TEST(Http, MethodNamesAndEntityTags) {
    EXPECT_STREQ(Http::GetMethodName(Http::eMethod_Post), "POST");
    EXPECT_EQ(Http::GetMethodName(Http::Method(4)), nullptr);
    EXPECT_EQ(Http::GetMethodName(Http::Method(-1)), nullptr);

    struct Case {
        const char* key;
        const char* value;
        const char* tag;
    } cases[] = {{"ETag", "\"abc\"", "abc"}, {"ETag", " \"abc\" \r\n", "abc"}, {"ETag", "W/\"abc\"", ""},
                 {"ETag", "abc", ""},        {"ETag", "\"\"", ""},              {"etag", "\"abc\"", ""}};
    for (const Case& c : cases) {
        Http::Response response;
        response.mHeaders[String(c.key)] = c.value;
        EXPECT_STREQ(Http::GetETag(response).c_str(), c.tag) << c.key << ": " << c.value;
    }
}

TEST(Http, DefaultHeadersKeepWhatIsThere) {
    Map<String, String> headers;
    headers[String("Content-Type")] = "text/plain";
    headers[String("accept")] = "x";
    Http::AddDefaultHeaders(headers, Http::eMethod_Get);
    EXPECT_STREQ(headers[String("Content-Type")].c_str(), "text/plain");
    EXPECT_STREQ(headers[String("Accept")].c_str(), "application/json");
    EXPECT_EQ(headers.size(), 3u);
}

TEST(Http, ConnectTimeouts) {
    const int cases[][2] = {{0, 0}, {1, 1}, {7, 3}, {30, 15}};
    for (const auto& c : cases) EXPECT_EQ(PlatformHttp::ConnectTimeoutFor(c[0]), c[1]) << c[0];
}

TEST(Http, HeaderLinesEnterTheMap) {
    Map<String, String> headers;
    HTTPHeaderParser parser(headers);
    const char* lines[] = {"HTTP/1.1 200 OK\r\n", "ETag:  \"x\"\r\n", "X-Long: a\r\n", "\tb\r\n",
                           "NoColon\r\n",         "Set: 1\r\n",     "Set: 2\r\n",    "\r\n"};
    for (const char* line : lines) ASSERT_EQ(parser.HandlerImpl(line, 1, strlen(line)), strlen(line)) << line;
    EXPECT_STREQ(headers[String("ETag")].c_str(), "\"x\"");
    EXPECT_STREQ(headers[String("X-Long")].c_str(), "a\tb\r\n");
    EXPECT_STREQ(headers[String("NoColon\r\n")].c_str(), "");
    EXPECT_STREQ(headers[String("Set")].c_str(), "12\r\n");  // the block's closing line continues the last
    EXPECT_EQ(headers.count(String("HTTP/1.1 200 OK\r\n")), 0u);

    Map<String, String> bounded;
    HTTPHeaderParser small(bounded, 40);
    const std::string line = "Name: " + std::string(30, 'v') + "\r\n";
    EXPECT_EQ(small.HandlerImpl("HTTP/1.1 200 OK\r\n", 1, 17), 17u);
    EXPECT_EQ(small.HandlerImpl(line.data(), 1, line.size()), 0u);
    EXPECT_TRUE(small.TooLarge());
}

TEST_F(HttpTransfer, GetSendsDefaultsAndReadsTheAnswer) {
    mServer.Route("/hello", Text(200, "hi there", {{"ETag", "\"v1\""}}));
    ASSERT_TRUE(Fetch(mServer.Url("/hello?token=secret"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "hi there");
    EXPECT_EQ(mResponse.mResponseCode, 200);
    EXPECT_STREQ(Http::GetETag(mResponse).c_str(), "v1");
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/hello?token=secret");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
}

TEST_F(HttpTransfer, BodiesGoWithTheirLength) {
    mServer.Route("/post", Text(200, "ok"));
    const char withZero[] = {'a', 0, 'b'};
    ASSERT_TRUE(Fetch(mServer.Url("/post"), Http::eMethod_Post, String(withZero, 3))) << Error();
    ASSERT_TRUE(Fetch(mServer.Url("/post"), Http::eMethod_Post)) << Error();
    ASSERT_TRUE(Fetch(mServer.Url("/post"), Http::eMethod_Put, String("{}"))) << Error();
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, std::string(withZero, 3));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].Header("Content-Length"), "0");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].body, "{}");
    // The transfers shared one handle and its kept-alive connection.
    EXPECT_EQ(mServer.ConnectionCount(), 1);
}

TEST_F(HttpTransfer, FailedAnswersGiveTheirTexts) {
    mServer.Route("/empty", Text(200, ""));
    mServer.Route("/missing", Text(404, "nope"));
    EXPECT_FALSE(Fetch(mServer.Url("/empty")));
    EXPECT_EQ(Error(), "FetchString Empty Result");
    EXPECT_FALSE(Fetch(mServer.Url("/missing")));
    EXPECT_EQ(Error(), "Http Status: 404; nope");
    EXPECT_TRUE(mResponse.mContent.empty());
    EXPECT_EQ(mResponse.mResponseCode, 404);
}

TEST_F(HttpTransfer, RefusedUrlsReachNothing) {
    struct Case {
        std::string url;
        const char* error;
    } cases[] = {{"http://127.0.0.1:" + std::to_string(mServer.Port()) + "/x", "Http Scheme Refused"},
                 {"https://192.0.2.1/x", "Network Loopback Only"},
                 {"https://other.test:" + std::to_string(mServer.Port()) + "/x", "Network Loopback Only"},
                 {"file:///etc/passwd", "Http Scheme Refused"},
                 {"not a url", "Http Bad URL"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(Fetch(c.url)) << c.url;
        EXPECT_EQ(Error(), c.error) << c.url;
    }
    EXPECT_EQ(mServer.ConnectionCount(), 0);
}

TEST(HttpTrust, OnlyTheTrustedAuthorityAndTheRightHostPass) {
    LoopbackHttpsServer good;
    LoopbackHttpsServer otherName(LoopbackHttpsServer::Leaf::kOtherName);
    ASSERT_EQ(good.StartError(), "");
    ASSERT_EQ(otherName.StartError(), "");
    good.Route("/", Text(200, "ok"));
    otherName.Route("/", Text(200, "ok"));
    Http::Initialize();
    auto fetch = [](const std::string& url) {
        Http::Response response;
        Map<String, String> headers;
        const bool ok = Http::FetchString(String(url.c_str()), Http::eMethod_Get, String(), 5, headers, response);
        return ok ? std::string("ok") : std::string(response.mError.c_str());
    };
    EXPECT_EQ(fetch(good.Url("/")), "FetchString Curl Error Code: 60");  // no authority trusted
    PlatformHttp::SetTestTrust(good.CaPem());
    EXPECT_EQ(fetch(good.Url("/")), "ok");
    PlatformHttp::SetTestTrust(otherName.CaPem());
    EXPECT_EQ(fetch(otherName.Url("/")), "FetchString Curl Error Code: 60");  // leaf names other.test only
    PlatformHttp::SetTestTrust("");
    Http::Shutdown();
}

TEST_F(HttpTransfer, RedirectsAreCheckedAndBounded) {
    mServer.Route("/loop", Text(302, "", {{"Location", "/loop"}}));
    mServer.Route("/tofile", Text(302, "", {{"Location", "file:///etc/passwd"}}));
    mServer.Route("/moved", Text(301, "", {{"Location", "/here"}}));
    mServer.Route("/here", Text(200, "arrived"));
    EXPECT_FALSE(Fetch(mServer.Url("/loop")));
    EXPECT_EQ(Error(), "Http Too Many Redirects");
    EXPECT_EQ(mServer.Requests().size(), size_t(PlatformHttp::kMaxRedirects + 1));
    EXPECT_FALSE(Fetch(mServer.Url("/tofile")));
    EXPECT_EQ(Error(), "Http Scheme Refused");
    ASSERT_TRUE(Fetch(mServer.Url("/moved"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "arrived");
}

TEST_F(HttpTransfer, CallerHeadersStayWithTheirOrigin) {
    LoopbackHttpsServer second;
    ASSERT_EQ(second.StartError(), "");
    second.Route("/landed", Text(200, "ok"));
    mServer.Route("/away", Text(302, "", {{"Location", second.Url("/landed")}}));
    // The second server's authority differs: trust it for this test's transfers by one bundle of both.
    PlatformHttp::SetTestTrust(mServer.CaPem() + second.CaPem());
    Map<String, String> headers;
    headers[String("X-VHG-token")] = "secret";
    headers[String("X-Other")] = "mine";
    ASSERT_TRUE(Fetch(mServer.Url("/away"), Http::eMethod_Get, String(), headers)) << Error();
    ASSERT_EQ(mServer.Requests().size(), 1u);
    EXPECT_EQ(mServer.Requests()[0].Header("X-VHG-token"), "secret");
    ASSERT_EQ(second.Requests().size(), 1u);
    EXPECT_FALSE(second.Requests()[0].HasHeader("X-VHG-token"));
    EXPECT_FALSE(second.Requests()[0].HasHeader("X-Other"));
}

TEST_F(HttpTransfer, OversizedAnswersAreRefused) {
    mServer.Route("/big", Text(200, std::string(17u * 1024u * 1024u, 'x')));
    EXPECT_FALSE(Fetch(mServer.Url("/big")));
    EXPECT_EQ(Error(), "Http Reply Too Large");
    mServer.Route("/headers", Text(200, "x", {{"X-Huge", std::string(70 * 1024, 'h')}}));
    EXPECT_FALSE(Fetch(mServer.Url("/headers")));
    EXPECT_EQ(Error(), "Http Reply Too Large");
}

TEST_F(HttpTransfer, ShutdownAbortsAStalledTransfer) {
    HttpsAnswer held = Text(200, "late");
    held.hold = true;
    mServer.Route("/stall", held);
    // Counted as the request handlers count theirs, or on a thread of its own that nothing counts: either
    // way the transport goes only once the transfer has left it.
    for (const bool counted : {true, false}) {
        Http::Initialize();
        std::atomic<bool> result{true};
        std::string error;
        if (counted) Http::SubmitAsyncRequest();
        std::thread worker([&] {
            Http::Response response;
            Map<String, String> headers;
            result = Http::FetchString(String(mServer.Url("/stall").c_str()), Http::eMethod_Get, String(), 0,
                                       headers, response);
            error = response.mError.c_str();
            if (counted) Http::CompleteAsyncRequest();
        });
        const int held = counted ? 1 : 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (mServer.HeldCount() < held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(mServer.HeldCount(), held);
        Http::Shutdown();
        worker.join();
        EXPECT_FALSE(result) << counted;
        EXPECT_EQ(error, "FetchString Curl Error Code: 42") << counted;  // aborted by the progress function
        // Nothing runs after shutdown.
        EXPECT_FALSE(Fetch(mServer.Url("/stall")));
        EXPECT_EQ(Error(), "Http Not Running");
    }
}

TEST(HttpShutdown, WaitsForCountedRequests) {
    Http::Initialize();
    Http::SubmitAsyncRequest();
    Http::SubmitAsyncRequest();
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        Http::Shutdown();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned);
    Http::CompleteAsyncRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned);
    Http::CompleteAsyncRequest();
    stopper.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(Http::IsInitialized());
}

// Several threads fetch at once: each transfer takes its own handle, and idle ones are reused.
TEST_F(HttpTransfer, ThreadsShareTheHandlePool) {
    mServer.Route("/n", Text(200, "n"));
    constexpr int kThreads = 4;
    constexpr int kEach = 6;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                Http::Response response;
                Map<String, String> headers;
                if (Http::FetchString(String(mServer.Url("/n").c_str()), Http::eMethod_Get, String(), 5, headers,
                                      response) &&
                    response.mContent == "n")
                    ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, kThreads * kEach);
    EXPECT_EQ(mServer.Requests().size(), size_t(kThreads * kEach));
    EXPECT_LE(mServer.ConnectionCount(), kThreads * 2);
}

TEST_F(HttpTransfer, HeadersThatCouldSplitTheRequestAreRefused) {
    mServer.Route("/h", Text(200, "ok"));
    const std::pair<String, String> cases[] = {{String("X-A"), String("v\r\nX-Injected: 1")},
                                               {String("X-A"), String("v\n")},
                                               {String("X-A"), String("v\0w", 3)},
                                               {String("X A"), String("v")},
                                               {String("X:A"), String("v")},
                                               {String(""), String("v")}};
    for (const auto& [name, value] : cases) {
        Map<String, String> headers;
        headers[name] = value;
        EXPECT_FALSE(Fetch(mServer.Url("/h"), Http::eMethod_Get, String(), headers)) << name.c_str();
        EXPECT_EQ(Error(), "Http Bad Header") << name.c_str();
    }
    EXPECT_EQ(mServer.ConnectionCount(), 0);
    // The headers that frame the request or steer its connection are the transport's alone, in any case.
    for (const char* name : {"Content-Length", "content-length", "Transfer-Encoding", "Host", "HOST", "Connection",
                             "Keep-Alive", "Upgrade", "TE", "te", "Trailer", "Expect", "Proxy-Authorization",
                             "proxy-connection"}) {
        Map<String, String> headers;
        headers[String(name)] = "0";
        EXPECT_FALSE(Fetch(mServer.Url("/h"), Http::eMethod_Post, String("b"), headers)) << name;
        EXPECT_EQ(Error(), "Http Bad Header") << name;
    }
    EXPECT_EQ(mServer.ConnectionCount(), 0);
    Map<String, String> fine;
    fine[String("X-A")] = "a value: with colons\tand tabs";
    ASSERT_TRUE(Fetch(mServer.Url("/h"), Http::eMethod_Get, String(), fine)) << Error();
    EXPECT_EQ(mServer.Requests()[0].Header("X-A"), "a value: with colons\tand tabs");
}

// A caller's framing header would let its body carry a second request: the server answers twice, and the
// next request on the connection (a sign-in) reads the smuggled answer while the one after it (a plain GET)
// reads the sign-in's, token and all. Refused before anything is sent; what follows gets its own answers.
TEST_F(HttpTransfer, ARequestSmuggledInABodyIsRefusedAndLaterRequestsGetTheirOwnAnswers) {
    mServer.Route("/post", Text(200, "posted"));
    mServer.Route("/smuggled", Text(200, "smuggled answer"));
    mServer.Route("/auth", Text(200, "{\"token\":\"account-token\"}"));
    mServer.Route("/plain", Text(200, "plain page"));
    const String smuggled("GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    for (const char* framing : {"Content-Length", "Transfer-Encoding"}) {
        Map<String, String> headers;
        headers[String(framing)] = framing[0] == 'C' ? "0" : "chunked";
        EXPECT_FALSE(Fetch(mServer.Url("/post"), Http::eMethod_Post, smuggled, headers)) << framing;
        EXPECT_EQ(Error(), "Http Bad Header") << framing;
    }
    EXPECT_EQ(mServer.ConnectionCount(), 0);
    ASSERT_TRUE(Fetch(mServer.Url("/auth"), Http::eMethod_Post, String("{}"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "{\"token\":\"account-token\"}");
    ASSERT_TRUE(Fetch(mServer.Url("/plain"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "plain page");
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/auth");
    EXPECT_EQ(requests[1].target, "/plain");
}

// Bytes a server sends past its answer (here a whole second answer) belong to no request: the connection
// they wait on is not reused, and the next request reads its own answer on a new connection.
TEST_F(HttpTransfer, AConnectionWithBytesPastItsAnswerIsNotReused) {
    HttpsAnswer first = Text(200, "first");
    first.after = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstolen";
    mServer.Route("/first", first);
    mServer.Route("/second", Text(200, "second"));
    mServer.Route("/third", Text(200, "third"));
    ASSERT_TRUE(Fetch(mServer.Url("/first"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "first");
    for (int i = 0; i < 500 && mServer.AfterSentCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(mServer.AfterSentCount(), 1);
    ASSERT_TRUE(Fetch(mServer.Url("/second"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "second");
    EXPECT_EQ(mServer.ConnectionCount(), 2);
    // A clean answer keeps its connection for the next request.
    ASSERT_TRUE(Fetch(mServer.Url("/third"))) << Error();
    EXPECT_STREQ(mResponse.mContent.c_str(), "third");
    EXPECT_EQ(mServer.ConnectionCount(), 2);
}

TEST(Http, AResourceTransfersTimeBoundHasACeiling) {
    const PlatformHttp::Limits limits;
    EXPECT_EQ(limits.mResourceMaxSeconds, 7200);
    const struct {
        int64_t mSize;
        int mSeconds;
    } cases[] = {{0, 60}, {-5, 60}, {8192 * 100, 160}, {int64_t(8192) * 7140, 7200}, {int64_t(8192) * 7141, 7200},
                 {INT32_MAX, 7200}, {INT64_MAX, 7200}};
    for (const auto& c : cases) EXPECT_EQ(PlatformHttp::ResourceTimeoutFor(c.mSize, limits), c.mSeconds) << c.mSize;
    PlatformHttp::Limits unbounded;
    unbounded.mResourceMaxSeconds = 0;
    EXPECT_EQ(PlatformHttp::ResourceTimeoutFor(INT64_MAX, unbounded), INT32_MAX);
    EXPECT_EQ(PlatformHttp::ResourceTimeoutFor(int64_t(8192) * 10000, unbounded), 10060);
}
