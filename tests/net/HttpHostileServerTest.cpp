// What a hostile or slow server can make the transport do: a download stays within the size it was announced
// with and leaves nothing behind when it fails, an error answer never reaches a resource, nothing of the
// caller's reaches another origin, every transfer ends at its bounds, and a trickling server holds only its
// own request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "NetFixture.h"
#include "foundation/services/ThreadPool.h"
#include "net/HttpRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Limits for one test, the defaults again afterwards.
class ScopedLimits {
public:
    explicit ScopedLimits(const PlatformHttp::Limits& limits) : mSaved(PlatformHttp::GetLimits()) {
        PlatformHttp::SetLimits(limits);
    }
    ~ScopedLimits() { PlatformHttp::SetLimits(mSaved); }

private:
    PlatformHttp::Limits mSaved;
};

vhtest::HttpsAnswer Trickle(int intervalMs, std::string body) {
    vhtest::HttpsAnswer answer = nettest::Answer(200, std::move(body));
    answer.trickleMs = intervalMs;
    return answer;
}

class HostileServer : public nettest::NetFixture {
protected:
    bool Fetch(const std::string& path, const char* name, int expected) {
        mResponse = Http::Response();
        Map<String, String> headers;
        return Http::FetchResource(String(mServer.Url(path).c_str()), mUser, String(name), expected, headers,
                                   mResponse, nullptr, nullptr);
    }
    std::string Error() const { return std::string(mResponse.mError.c_str(), mResponse.mError.length()); }

    Http::Response mResponse;
};

// Completions of asynchronous requests, by URL path, for a test that waits on them.
struct Finished {
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::pair<std::string, std::string>> mSeen;  // path, then content or error

    static void Record(HttpRequest* request, const void* userData) {
        auto* self = static_cast<Finished*>(const_cast<void*>(userData));
        const Http::Response& response = request->mResponse;
        const std::string url = request->mURL.c_str();
        const std::string path = url.substr(url.find('/', 8));
        {
            std::lock_guard<std::mutex> hold(self->mLock);
            self->mSeen.emplace_back(path, response.mError.empty() ? response.mContent.c_str() : response.mError.c_str());
        }
        self->mChanged.notify_all();
    }
    // The outcome of the path, waiting up to `seconds` for it; empty when it has not come.
    std::string WaitFor(const std::string& path, int seconds) {
        std::unique_lock<std::mutex> hold(mLock);
        std::string outcome;
        mChanged.wait_for(hold, std::chrono::seconds(seconds), [&] {
            for (const auto& [seen, text] : mSeen)
                if (seen == path) outcome = text.empty() ? "(empty)" : text;
            return !outcome.empty();
        });
        return outcome;
    }
    bool Has(const std::string& path) {
        std::lock_guard<std::mutex> hold(mLock);
        for (const auto& seen : mSeen)
            if (seen.first == path) return true;
        return false;
    }
};

}  // namespace

TEST_F(HostileServer, DownloadsStopAtTheirAnnouncedSizeAndLeaveNothingStaged) {
    const std::string big(1u << 20, 'B');
    struct Case {
        const char* name;
        std::string stored;  // a partial copy from an earlier run
        int expected;
        int status;
        std::string body;
        bool ranges;
        const char* error;
        size_t requests;
    } cases[] = {
        {"no size", "", 0, 200, big, false, "Http No Size", 0},
        {"negative size", "", -1, 200, big, false, "Http No Size", 0},
        {"longer than announced", "", 100, 200, big, false, "Curl Error Code: 23", 1},
        {"shorter than announced", "", 100, 200, std::string(50, 'S'), false, "Http Short Reply", 1},
        {"resumed past its size", std::string(50, 'a'), 100, 200, big, true, "Curl Error Code: 23", 1},
        {"resumed into an error page", std::string(50, 'a'), 100, 500, "ERROR PAGE", false, "Http Status: 500", 1},
        {"error page of a new copy", "", 100, 404, "NOT HERE", false, "Http Status: 404", 1},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/") + std::to_string(&c - cases);
        vhtest::HttpsAnswer answer = nettest::Answer(c.status, c.body);
        answer.ranges = c.ranges;
        mServer.Route(path, answer);
        if (!c.stored.empty()) WriteFile("staged.bin", c.stored);
        const size_t before = mServer.Requests().size();
        EXPECT_FALSE(Fetch(path, "staged.bin", c.expected)) << c.name;
        EXPECT_EQ(Error(), c.error) << c.name;
        EXPECT_EQ(mServer.Requests().size() - before, c.requests) << c.name;
        EXPECT_FALSE(FileExists("staged.bin")) << c.name;
        EXPECT_EQ(std::string(mResponse.mContent.c_str()).find("ERROR"), std::string::npos) << c.name;
    }
}

TEST_F(HostileServer, NothingOfTheCallerReachesAnotherOrigin) {
    vhtest::LoopbackHttpsServer other;
    ASSERT_EQ(other.StartError(), "");
    other.Route("/landed", nettest::Answer(200, "landed"));
    PlatformHttp::SetTestTrust(mServer.CaPem() + other.CaPem());
    struct Case {
        int code;
        Http::Method method;
        const char* error;  // empty: followed, as a GET without the caller's headers
    } cases[] = {
        {302, Http::eMethod_Get, ""},
        {302, Http::eMethod_Post, ""},
        {303, Http::eMethod_Post, ""},
        {307, Http::eMethod_Get, "Http Redirect Refused"},
        {307, Http::eMethod_Post, "Http Redirect Refused"},
        {308, Http::eMethod_Put, "Http Redirect Refused"},
        {301, Http::eMethod_Put, "Http Redirect Refused"},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.code) + " " + Http::GetMethodName(c.method);
        const std::string path = "/away" + std::to_string(&c - cases);
        mServer.Route(path, nettest::Answer(c.code, "", {{"Location", other.Url("/landed")}}));
        Map<String, String> headers;
        headers[String("X-VHG-token")] = "TOKEN-SECRET";
        headers[String("Authorization")] = "Bearer TOKEN-SECRET";
        headers[String("Cookie")] = "session=SECRET";
        headers[String("X-Other")] = "mine";
        const size_t before = other.Requests().size();
        mResponse = Http::Response();
        const bool ok = Http::FetchString(String(mServer.Url(path).c_str()), c.method, String("password=HUNTER2"),
                                          5, headers, mResponse);
        EXPECT_EQ(Error(), c.error) << label;
        EXPECT_EQ(ok, c.error[0] == 0) << label;
        const auto requests = other.Requests();
        ASSERT_EQ(requests.size() - before, c.error[0] == 0 ? 1u : 0u) << label;
        if (requests.size() == before) continue;
        const vhtest::HttpsRequestRecord& landed = requests.back();
        EXPECT_EQ(landed.method, "GET") << label;
        EXPECT_EQ(landed.body, "") << label;
        for (const auto& [name, value] : landed.headers) {
            EXPECT_EQ(value.find("SECRET"), std::string::npos) << label << ": " << name;
            EXPECT_NE(name, "X-Other") << label;
        }
    }

    // An upload sends its resource on every hop: no redirect may take it to another origin.
    mServer.Route("/up", nettest::Answer(302, "", {{"Location", other.Url("/landed")}}));
    WriteFile("save.bin", "SAVED-SECRET");
    const size_t before = other.Requests().size();
    Map<String, String> headers;
    mResponse = Http::Response();
    EXPECT_FALSE(Http::PushResource(String(mServer.Url("/up").c_str()), mUser, String("save.bin"), 12, headers,
                                    mResponse, nullptr, nullptr));
    EXPECT_EQ(Error(), "Http Redirect Refused");
    EXPECT_EQ(other.Requests().size(), before);
    PlatformHttp::SetTestTrust(mServer.CaPem());
}

TEST_F(HostileServer, SlowTransfersEndAtTheirBounds) {
    PlatformHttp::Limits limits;
    limits.mLowSpeedBytesPerSecond = 5;
    limits.mLowSpeedSeconds = 1;
    limits.mDefaultTextSeconds = 2;
    limits.mMaxTextSeconds = 3;
    limits.mResourceBaseSeconds = 2;
    limits.mResourceFloorBytesPerSecond = 1 << 20;
    const ScopedLimits scoped(limits);
    mServer.Route("/crawl", Trickle(1000, std::string(100, 'c')));  // 1 B/s: below the low-speed limit
    mServer.Route("/drip", Trickle(50, std::string(1000, 'd')));    // 20 B/s: above it, past the total bound
    struct Case {
        const char* label;
        const char* path;
        int timeout;  // text requests
        int resourceSize;  // resource fetches (0: a text request)
        const char* error;
    } cases[] = {
        {"text at 1 B/s, no timeout given", "/crawl", 0, 0, "FetchString Curl Error Code: 28"},
        {"text at 20 B/s, a long timeout given", "/drip", 100000, 0, "FetchString Curl Error Code: 28"},
        {"resource at 1 B/s", "/crawl", 0, 100, "Curl Error Code: 28"},
        {"resource at 20 B/s", "/drip", 0, 1000, "Curl Error Code: 28"},
    };
    for (const Case& c : cases) {
        const auto started = Clock::now();
        if (c.resourceSize > 0) {
            EXPECT_FALSE(Fetch(c.path, "slow.bin", c.resourceSize)) << c.label;
            EXPECT_FALSE(FileExists("slow.bin")) << c.label;
        } else {
            Map<String, String> headers;
            mResponse = Http::Response();
            EXPECT_FALSE(Http::FetchString(String(mServer.Url(c.path).c_str()), Http::eMethod_Get, String(), c.timeout,
                                           headers, mResponse))
                << c.label;
        }
        EXPECT_EQ(Error(), c.error) << c.label;
        // Generous: the bounds are seconds, a trickle's whole body would take close to a minute or more.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(30)) << c.label;
    }
}

TEST_F(HostileServer, ATricklingServerHoldsOnlyItsOwnRequest) {
    // The trickle's own bounds are far away (a minute); the second request has a deadline of ten seconds.
    PlatformHttp::Limits limits;
    limits.mLowSpeedBytesPerSecond = 1;
    limits.mLowSpeedSeconds = 60;
    const ScopedLimits scoped(limits);
    ThreadPool::Initialize();
    mServer.Route("/trickle", Trickle(1000, std::string(1000, 't')));
    mServer.Route("/ok", nettest::Answer(200, "served"));
    Finished finished;
    ASSERT_TRUE(AsyncHttpHandler::Queue(new AsyncHttpHandler(String(mServer.Url("/trickle").c_str()), String(),
                                                             &Finished::Record, &finished, Http::eMethod_Get,
                                                             String(), 0, nullptr)));
    ASSERT_TRUE(AsyncHttpHandler::Queue(new AsyncHttpHandler(String(mServer.Url("/ok").c_str()), String(),
                                                             &Finished::Record, &finished, Http::eMethod_Get,
                                                             String(), 10, nullptr)));
    EXPECT_EQ(finished.WaitFor("/ok", 30), "served");
    EXPECT_FALSE(finished.Has("/trickle"));
    // Shutdown ends the trickle at its next progress report and waits for its completion.
    Http::Shutdown();
    EXPECT_TRUE(finished.Has("/trickle"));
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    ThreadPool::Shutdown();
}
