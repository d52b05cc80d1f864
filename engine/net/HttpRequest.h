#pragma once
// One text request with its answer, and the two ways of running one in the background on the "HTTP" pool's
// workers: AsyncHttpHandler (a completion function on a worker, and a script function queued for the main
// thread) and HttpGetSleepHandler (a script thread waits for it). Both are counted in the facade's pending
// requests, which Http::Shutdown waits for. Requests start in queue order and their transfers overlap (a slow
// server holds only its own); completion functions never run at the same time, in the order the transfers
// end.
#include <atomic>
#include <cstdint>

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "net/Http.h"
#include "script/ScriptThread.h"

struct lua_State;

class HttpRequest {
public:
    // Copies the arguments (a body handed over as a temporary is moved, not copied: a bulk upload's body
    // is the size of all its documents); a null `headers` gives the request none of its own.
    HttpRequest(const String& url, Http::Method method, String body, int timeoutSeconds,
                const Map<String, String>* headers);
    virtual ~HttpRequest() = default;

    // Runs the request on the calling thread.
    bool Perform();
    // Unwraps a bulk answer in place: when the answer names an item key, `mContent` becomes the text of its
    // document with the smallest name, or `mError` is set ("Parse Error" when it holds none) and the content
    // stays as received.
    void ParseContentFromBulkDocs();

    String mURL;
    Http::Method mMethod;
    String mBody;
    Map<String, String> mRequestHeaders;
    int32_t mTimeoutSeconds;
    Http::Response mResponse;
};

class AsyncHttpHandler : public HttpRequest {
public:
    // Called on the "HTTP" worker once the transfer has ended, however it ended; the request is deleted when
    // it returns.
    using Completion = void (*)(HttpRequest* request, const void* userData);

    // Counts the request pending. Hand it to Queue, which owns it from then on.
    AsyncHttpHandler(const String& url, const String& luaCallback, Completion completion, void* userData,
                     Http::Method method, String body, int timeoutSeconds, const Map<String, String>* headers);
    ~AsyncHttpHandler() override;

    // Requests (of both wrappers) queued and not yet finished, at most: each holds its body, headers and
    // answer. One past it is refused.
    static constexpr int kMaxQueuedRequests = 1024;
    static int GetQueuedCount();

    // Queues the handler's work on the "HTTP" pool. When it cannot be queued (no pool, or the pool refuses)
    // the handler completes on the calling thread without a transfer: `mError` is "Queue Error" ("Http
    // Queue Full" with kMaxQueuedRequests already queued), the completion and the script function run as
    // they would on the worker, and the handler is deleted. False then.
    static bool Queue(AsyncHttpHandler* handler);
    // The work item: performs the request, completes it, deletes the handler.
    static void DoWork(void* handler);

    // Tests: a step that Queue hands every handler to in place of the pool, so that no socket is opened.
    // The step owns the handler: it fills mResponse and calls FinishForTests (once, from whichever thread
    // the test chooses, as the worker would). Null (the default) restores the pool.
    using QueueStep = void (*)(AsyncHttpHandler* handler);
    static void SetQueueStepForTests(QueueStep step) { sQueueStep.store(step, std::memory_order_release); }
    static void FinishForTests(AsyncHttpHandler* handler) { Finish(handler); }

    Completion mpCompletion;
    String mLuaCallback;
    void* mpUserData;

private:
    // The completion function, then the script function with the (unwrapped) answer, then deletion.
    static void Finish(AsyncHttpHandler* handler);

    bool mbQueued = false;  // holds one of the kMaxQueuedRequests places until it finishes
    static inline std::atomic<QueueStep> sQueueStep{nullptr};
};

class HttpGetSleepHandler : public ScriptSleepHandlerThreaded {
public:
    HttpGetSleepHandler(const String& url, Http::Method method, const String& body, int timeoutSeconds,
                        const Map<String, String>* headers);

    // Counts the request pending and queues it. When it cannot be queued the handler is done at once with
    // "Queue Error" ("Http Queue Full" past AsyncHttpHandler::kMaxQueuedRequests); false then.
    bool Start() override;
    // On the worker: the transfer.
    void Run() override;
    // On the main thread, once done: the content (unwrapped from a bulk answer) as one value; after a
    // failure nil, the response code and the error text.
    void PushResult(lua_State* L) override;

    HttpRequest mRequest;

private:
    bool mbStartCalled = false;
};
