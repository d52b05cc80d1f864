#include "net/HttpRequest.h"

#include <lua.hpp>

#include <atomic>
#include <utility>

#include "foundation/services/ThreadPool.h"
#include "foundation/threads/CriticalSection.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkVornholmAPI.h"
#include "script/LuaCallback.h"

namespace {
const char kQueueError[] = "Queue Error";
const char kQueueFull[] = "Http Queue Full";

// Requests queued and not yet finished: a caller (a script in a loop, say) cannot grow the queue without
// bound.
std::atomic<int> gQueued{0};

bool TakeQueuePlace() {
    if (gQueued.fetch_add(1, std::memory_order_acq_rel) < AsyncHttpHandler::kMaxQueuedRequests) return true;
    gQueued.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

void GiveQueuePlace() { gQueued.fetch_sub(1, std::memory_order_acq_rel); }

// The "HTTP" pool has several workers, so transfers overlap; completion functions (and the unwrapping of
// answers for scripts, which writes the exchange's files) still never run at the same time. Recursive: a
// completion may finish another handler on its own thread.
CriticalSection& CompletionLock() {
    static CriticalSection* lock = [] {
        auto* made = new CriticalSection;
        InitializeCriticalSectionAndSpinCount(made, 4000);
        return made;
    }();
    return *lock;
}
}  // namespace

HttpRequest::HttpRequest(const String& url, Http::Method method, String body, int timeoutSeconds,
                         const Map<String, String>* headers)
    : mURL(url), mMethod(method), mBody(std::move(body)), mTimeoutSeconds(timeoutSeconds) {
    if (headers != nullptr) mRequestHeaders = *headers;
}

bool HttpRequest::Perform() {
    return Http::FetchString(mURL, mMethod, mBody, mTimeoutSeconds, mRequestHeaders, mResponse);
}

void HttpRequest::ParseContentFromBulkDocs() {
    const String itemKey = NetworkVornholmAPI::GetItemKeyFromHeader(mResponse.mHeaders);
    if (itemKey.empty()) return;
    NetworkDocumentExchange exchange;
    const String error = exchange.ParseBulkResponse(mResponse.mContent, itemKey);
    if (!error.empty()) {
        mResponse.mError = error;
    } else if (exchange.GetDocumentCount() != 0) {
        String text;
        if (exchange.PullDocument(exchange.GetFirstDocumentName(), text).empty()) mResponse.mContent = text;
    } else {
        mResponse.mError = "Parse Error";
    }
}

AsyncHttpHandler::AsyncHttpHandler(const String& url, const String& luaCallback, Completion completion, void* userData,
                                   Http::Method method, String body, int timeoutSeconds,
                                   const Map<String, String>* headers)
    : HttpRequest(url, method, std::move(body), timeoutSeconds, headers),
      mpCompletion(completion),
      mLuaCallback(luaCallback),
      mpUserData(userData) {
    Http::SubmitAsyncRequest();
}

AsyncHttpHandler::~AsyncHttpHandler() { Http::CompleteAsyncRequest(); }

int AsyncHttpHandler::GetQueuedCount() { return gQueued.load(std::memory_order_acquire); }

bool AsyncHttpHandler::Queue(AsyncHttpHandler* handler) {
    if (handler == nullptr) return false;
    if (!TakeQueuePlace()) {
        handler->mResponse.mError = kQueueFull;
        Finish(handler);
        return false;
    }
    handler->mbQueued = true;
    if (const QueueStep step = sQueueStep.load(std::memory_order_acquire)) {
        step(handler);
        return true;
    }
    ThreadPool* pool = ThreadPool::Get(eThreadPool_HTTP);
    if (pool != nullptr && pool->QueueUserWorkItem(&AsyncHttpHandler::DoWork, handler)) return true;
    handler->mResponse.mError = kQueueError;
    Finish(handler);
    return false;
}

void AsyncHttpHandler::DoWork(void* object) {
    auto* handler = static_cast<AsyncHttpHandler*>(object);
    handler->Perform();
    Finish(handler);
}

void AsyncHttpHandler::Finish(AsyncHttpHandler* handler) {
    {
        CriticalSectionGuard guard(&CompletionLock());
        if (handler->mpCompletion != nullptr) handler->mpCompletion(handler, handler->mpUserData);
        if (!handler->mLuaCallback.empty()) {
            handler->ParseContentFromBulkDocs();
            LuaCallback::QueueCallAndDelete(new LuaCallback(handler->mLuaCallback, handler->mResponse.mContent));
        }
    }
    const bool queued = handler->mbQueued;
    delete handler;
    if (queued) GiveQueuePlace();
}

HttpGetSleepHandler::HttpGetSleepHandler(const String& url, Http::Method method, const String& body,
                                         int timeoutSeconds, const Map<String, String>* headers)
    : ScriptSleepHandlerThreaded(eThreadPool_HTTP), mRequest(url, method, body, timeoutSeconds, headers) {}

bool HttpGetSleepHandler::Start() {
    if (mbStartCalled) return false;
    mbStartCalled = true;
    if (!TakeQueuePlace()) {
        mRequest.mResponse.mError = kQueueFull;
        SetDone();
        return false;
    }
    Http::SubmitAsyncRequest();
    if (ScriptSleepHandlerThreaded::Start()) return true;
    GiveQueuePlace();
    Http::CompleteAsyncRequest();
    mRequest.mResponse.mError = kQueueError;
    SetDone();
    return false;
}

void HttpGetSleepHandler::Run() {
    mRequest.Perform();
    GiveQueuePlace();
    Http::CompleteAsyncRequest();
}

void HttpGetSleepHandler::PushResult(lua_State* L) {
    Http::Response& response = mRequest.mResponse;
    if (response.mError.empty() && !response.mContent.empty()) {
        mRequest.ParseContentFromBulkDocs();
        lua_pushlstring(L, response.mContent.c_str(), response.mContent.length());
        return;
    }
    lua_pushnil(L);
    lua_pushinteger(L, response.mResponseCode);
    lua_pushlstring(L, response.mError.c_str(), response.mError.length());
}
