// Requests run in the background on the "HTTP" pool: completion on the worker, script callbacks queued,
// a waiting script's results, the unwrapping of bulk answers, and the count shutdown waits for.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <lua.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetFixture.h"
#include "foundation/services/ThreadPool.h"
#include "foundation/threads/Thread.h"
#include "net/HttpRequest.h"
#include "net/NetworkVornholmAPI.h"
#include "script/LuaCallback.h"

namespace {

const char kBulk[] = "{\"IK7_b\":{\"n\":2},\"IK7_a\":{\"n\":1},\"IK7_manifest\":{}}";

class HttpRequests : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ThreadPool::Initialize();
        L = luaL_newstate();
    }
    void TearDown() override {
        lua_close(L);
        ThreadPool::Shutdown();  // runs what is queued
        LuaCallback::Shutdown();
        NetFixture::TearDown();
    }
    String Url(const std::string& path) const { return String(mServer.Url(path).c_str()); }
    // Waits for a handler's work as the script runtime does, then takes its results off a script stack.
    std::vector<std::string> Results(HttpGetSleepHandler& handler) {
        EXPECT_TRUE(handler.WaitForWork(10000));
        handler.Update();
        EXPECT_TRUE(handler.IsDone());
        const int top = lua_gettop(L);
        handler.PushResult(L);
        std::vector<std::string> values;
        const int end = lua_gettop(L);
        for (int i = top + 1; i <= end; ++i) {
            if (lua_isnil(L, i)) {
                values.push_back("nil");
            } else {
                values.push_back(luaL_tolstring(L, i, nullptr));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return values;
    }
    static int ClosedPort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    lua_State* L = nullptr;
};

struct Completions {
    std::mutex mLock;
    std::vector<std::string> mSeen;  // content or error, in completion order
    std::vector<bool> mOnWorker;
    static void Record(HttpRequest* request, const void* userData) {
        auto* self = static_cast<Completions*>(const_cast<void*>(userData));
        std::lock_guard<std::mutex> hold(self->mLock);
        const Http::Response& response = request->mResponse;
        self->mSeen.push_back(response.mError.empty() ? response.mContent.c_str() : response.mError.c_str());
        self->mOnWorker.push_back(!Thread::IsMainThread());
    }
};

void WaitForPending() {
    for (int i = 0; i < 1000 && Http::GetPendingAsyncRequests() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

TEST_F(HttpRequests, HandlersCompleteOnTheWorkers) {
    for (const char* path : {"/1", "/2", "/3"}) mServer.Route(path, nettest::Answer(200, std::string("got") + path));
    Completions completions;
    for (const char* path : {"/1", "/2", "/3"})
        ASSERT_TRUE(AsyncHttpHandler::Queue(new AsyncHttpHandler(Url(path), String(), &Completions::Record,
                                                                 &completions, Http::eMethod_Get, String(), 5,
                                                                 nullptr)));
    EXPECT_GE(Http::GetPendingAsyncRequests(), 1);
    WaitForPending();
    ASSERT_EQ(Http::GetPendingAsyncRequests(), 0);
    // The transfers overlap on the pool's workers: they end in any order.
    std::sort(completions.mSeen.begin(), completions.mSeen.end());
    EXPECT_EQ(completions.mSeen, (std::vector<std::string>{"got/1", "got/2", "got/3"}));
    EXPECT_EQ(completions.mOnWorker, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 0);
}

TEST_F(HttpRequests, TheCompletionSeesTheRawAnswerAndTheScriptCallbackIsQueued) {
    mServer.Route("/bulk", nettest::Answer(200, kBulk, {{"X-VHG-itemKey", "IK7_"}}));
    Completions completions;
    Map<String, String> headers;
    headers[String("X-Mine")] = "1";
    ASSERT_TRUE(AsyncHttpHandler::Queue(new AsyncHttpHandler(Url("/bulk"), String("OnAnswer"), &Completions::Record,
                                                             &completions, Http::eMethod_Post, String("{}"), 5,
                                                             &headers)));
    // No completion function and no script function: the transfer alone.
    ASSERT_TRUE(AsyncHttpHandler::Queue(new AsyncHttpHandler(Url("/bulk"), String(), nullptr, nullptr,
                                                             Http::eMethod_Get, String(), 5, nullptr)));
    WaitForPending();
    EXPECT_EQ(completions.mSeen, (std::vector<std::string>{kBulk}));
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 1);
    auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    if (requests[0].method != "POST") std::swap(requests[0], requests[1]);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].Header("X-Mine"), "1");
}

TEST_F(HttpRequests, AHandlerThatCannotQueueCompletesOnItsCaller) {
    ThreadPool::Shutdown();
    Completions completions;
    EXPECT_FALSE(AsyncHttpHandler::Queue(new AsyncHttpHandler(Url("/x"), String("OnAnswer"), &Completions::Record,
                                                              &completions, Http::eMethod_Get, String(), 5, nullptr)));
    EXPECT_EQ(completions.mSeen, (std::vector<std::string>{"Queue Error"}));
    EXPECT_EQ(completions.mOnWorker, (std::vector<bool>{false}));
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 1);
    HttpGetSleepHandler handler(Url("/x"), Http::eMethod_Get, String(), 5, nullptr);
    EXPECT_FALSE(handler.Start());
    EXPECT_TRUE(handler.IsDone());
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    EXPECT_EQ(Results(handler), (std::vector<std::string>{"nil", "-1", "Queue Error"}));
    EXPECT_EQ(mServer.Requests().size(), 0u);
}

// The queue holds at most kMaxQueuedRequests: one more is refused on its caller, with its error, and a
// place that frees up takes the next request again. (The handlers wait in a test step: no socket opens.)
std::vector<AsyncHttpHandler*> gHeldHandlers;

TEST_F(HttpRequests, TheQueueRefusesRequestsPastItsBound) {
    AsyncHttpHandler::SetQueueStepForTests([](AsyncHttpHandler* handler) { gHeldHandlers.push_back(handler); });
    Completions completions;
    auto make = [&] {
        return new AsyncHttpHandler(Url("/x"), String(), &Completions::Record, &completions, Http::eMethod_Get,
                                    String(), 5, nullptr);
    };
    for (int i = 0; i < AsyncHttpHandler::kMaxQueuedRequests; ++i) ASSERT_TRUE(AsyncHttpHandler::Queue(make()));
    EXPECT_EQ(AsyncHttpHandler::GetQueuedCount(), AsyncHttpHandler::kMaxQueuedRequests);
    EXPECT_FALSE(AsyncHttpHandler::Queue(make()));
    HttpGetSleepHandler waiting(Url("/x"), Http::eMethod_Get, String(), 5, nullptr);
    EXPECT_FALSE(waiting.Start());
    EXPECT_TRUE(waiting.IsDone());
    EXPECT_EQ(Results(waiting), (std::vector<std::string>{"nil", "-1", "Http Queue Full"}));
    EXPECT_EQ(completions.mSeen, (std::vector<std::string>{"Http Queue Full"}));
    EXPECT_EQ(Http::GetPendingAsyncRequests(), AsyncHttpHandler::kMaxQueuedRequests);

    AsyncHttpHandler* first = gHeldHandlers.front();
    first->mResponse.mError = "done";
    AsyncHttpHandler::FinishForTests(first);
    EXPECT_TRUE(AsyncHttpHandler::Queue(make()));  // the freed place
    AsyncHttpHandler::SetQueueStepForTests(nullptr);
    for (size_t i = 1; i < gHeldHandlers.size(); ++i) AsyncHttpHandler::FinishForTests(gHeldHandlers[i]);
    gHeldHandlers.clear();
    EXPECT_EQ(AsyncHttpHandler::GetQueuedCount(), 0);
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    EXPECT_EQ(completions.mSeen.size(), size_t(AsyncHttpHandler::kMaxQueuedRequests) + 2);
    EXPECT_TRUE(mServer.Requests().empty());
}

TEST_F(HttpRequests, BulkAnswersAreUnwrapped) {
    const struct {
        const char* body;
        const char* key;  // null: no item key header
        const char* content;
        const char* error;
    } cases[] = {{kBulk, "IK7_", "{\"n\":1}", ""},  // the smaller name of two
                 {kBulk, nullptr, kBulk, ""},
                 {"{\"IK7_manifest\":{}}", "IK7_", "{\"IK7_manifest\":{}}", "Parse Error"},
                 {"<html>", "IK7_", "<html>", "Missing Body"}};
    for (const auto& c : cases) {
        HttpRequest request(Url("/"), Http::eMethod_Get, String(), 5, nullptr);
        request.mResponse.mContent = c.body;
        if (c.key != nullptr) request.mResponse.mHeaders[String("X-VHG-itemKey")] = c.key;
        request.ParseContentFromBulkDocs();
        EXPECT_STREQ(request.mResponse.mContent.c_str(), c.content) << c.body;
        EXPECT_STREQ(request.mResponse.mError.c_str(), c.error) << c.body;
    }
}

TEST_F(HttpRequests, AWaitingScriptReceivesTheOutcome) {
    mServer.Route("/bulk", nettest::Answer(200, kBulk, {{"X-VHG-itemKey", "IK7_"}}));
    mServer.Route("/nodoc", nettest::Answer(200, "{\"IK7_manifest\":{}}", {{"X-VHG-itemKey", "IK7_"}}));
    mServer.Route("/empty", nettest::Answer(200, ""));
    mServer.Route("/nope", nettest::Answer(404, "nope"));
    const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const struct {
        std::string url;
        std::vector<std::string> results;
    } cases[] = {{mServer.Url("/bulk"), {"{\"n\":1}"}},
                 {mServer.Url("/nodoc"), {"{\"IK7_manifest\":{}}"}},  // the raw answer despite the error
                 {mServer.Url("/empty"), {"nil", "200", "FetchString Empty Result"}},
                 {mServer.Url("/nope"), {"nil", "404", "Http Status: 404; nope"}},
                 {closed, {"nil", "-1", "FetchString Curl Error Code: 7"}}};
    for (const auto& c : cases) {
        HttpGetSleepHandler handler(String(c.url.c_str()), Http::eMethod_Get, String(), 5, nullptr);
        ASSERT_TRUE(handler.Start());
        EXPECT_EQ(Results(handler), c.results) << c.url;
        EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    }
}

// Threads queue handlers and change the account token while the worker completes them: every handler
// completes once and the count returns to zero (run under ThreadSanitizer too).
TEST_F(HttpRequests, ThreadsQueueHandlersWhileTheTokenChanges) {
    mServer.Route("/n", nettest::Answer(200, "n"));
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    std::atomic<int> completed{0};
    auto count = [](HttpRequest* request, const void* userData) {
        NetworkVornholmAPI::SetAccountToken(request->mResponse.mContent);
        ++*static_cast<std::atomic<int>*>(const_cast<void*>(userData));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Map<String, String> headers;
                NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
                NetworkVornholmAPI::SetCustomerCohort(String(std::to_string(t).c_str()));
                AsyncHttpHandler::Queue(new AsyncHttpHandler(Url("/n"), String(), count, &completed,
                                                             Http::eMethod_Get, String(), 5, &headers));
                NetworkVornholmAPI::HasAccountToken();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    WaitForPending();
    EXPECT_EQ(completed.load(), kThreads * kEach);
    EXPECT_EQ(Http::GetPendingAsyncRequests(), 0);
    EXPECT_EQ(mServer.Requests().size(), size_t(kThreads * kEach));
    NetworkVornholmAPI::ClearCachedVHHeaders();
}
