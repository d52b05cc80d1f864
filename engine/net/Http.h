#pragma once
// The static facade of the engine's HTTP transfers. It owns the one transport (PlatformHttp), names the
// request methods, holds the result record of a transfer, fills the default request headers, reads entity
// tags, and counts the asynchronous requests that shutdown waits for. Transfers block their thread; callers
// run them on a worker (the "HTTP" pool's, or their own).
#include <atomic>
#include <cstdint>

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

class ResourceConcreteLocation;
class PlatformHttp;

class Http {
public:
    enum Method : int32_t { eMethod_None = 0, eMethod_Get = 1, eMethod_Post = 2, eMethod_Put = 3 };

    // The result of one transfer. The numeric fields stay -1 unless the transfer reached the server without
    // a transport error. A response is not cleared before a transfer: use a fresh one for each.
    struct Response {
        String mContent;  // the answer text (text fetch)
        String mError;    // empty when nothing went wrong
        int32_t mProxyConnectCode = -1;
        int32_t mResponseCode = -1;
        int32_t mNameLookupMs = -1;
        int32_t mConnectMs = -1;
        int32_t mAppConnectMs = -1;
        int32_t mPreTransferMs = -1;
        int32_t mStartTransferMs = -1;
        int32_t mTotalMs = -1;
        int32_t mRedirectMs = -1;
        int32_t mPayloadBytes = -1;
        int32_t mPayloadBytesPerSecond = -1;
        Map<String, String> mHeaders;  // received header lines, keyed by name as received
        // A resource transfer's budget shared with others (SynchronizationDeadline): when not 0, the
        // steady-clock millisecond by which it ends, whatever its own bound; one begun later fails at once
        // ("Http Budget Spent") and contacts nobody.
        int64_t mDeadlineMs = 0;
    };

    // The deadline of a synchronization that starts now: its transfers, which wait one behind the other
    // (the cloud's and SyncFs's), end together within this budget (PlatformHttp::Limits), however many
    // pieces a manifest names.
    static int64_t SynchronizationDeadline();

    // Progress of a transfer: user data, bytes done, bytes expected (0 while unknown). True aborts it.
    using ProgressFunction = bool (*)(void* userData, uint64_t now, uint64_t total);

    // The timeout offered to callers that have none of their own.
    static constexpr int32_t kDefaultTimeoutSeconds = 30;

    // "NONE", "GET", "POST", "PUT" for 0 to 3; null for any other value.
    static const char* GetMethodName(Method method);

    static void Initialize();
    // Installs Initialize and Shutdown as the engine's start-up and shutdown steps of the same names
    // (core/EngineServices.h); false removes them. The executable calls it (Shell_InstallEngineServices).
    static void InstallEngineServices(bool install = true);
    // Stops new transfers (running ones abort at their next progress report), waits until no asynchronous
    // request is counted and no transfer of any thread still uses the transport, and destroys it. Never call
    // it on the thread a counted request needs.
    static void Shutdown();
    static bool IsInitialized() { return spPlatformHttp.load(std::memory_order_acquire) != nullptr; }
    // True from Shutdown until the next Initialize: every transfer refuses at once.
    static bool IsStopping() { return sStopAllPending.load(std::memory_order_acquire); }

    static void SubmitAsyncRequest() { sPendingAsyncRequests.fetch_add(1, std::memory_order_acq_rel); }
    static void CompleteAsyncRequest() { sPendingAsyncRequests.fetch_sub(1, std::memory_order_acq_rel); }
    static int32_t GetPendingAsyncRequests() { return sPendingAsyncRequests.load(std::memory_order_acquire); }

    // Adds "Content-Type" and "Accept" as "application/json" where the map has no such key (names compared
    // byte for byte). The method is not consulted.
    static void AddDefaultHeaders(Map<String, String>& headers, Method method);
    // The quoted strong entity tag of the answer's "ETag" header, without its quotes; empty otherwise.
    static String GetETag(const Response& response);

    // Downloads the URL into a resource of the location, resuming a stored copy shorter than the expected
    // size; `mContent` is then the MD5 of the whole resource, which the caller checks. The size is required
    // ("Http No Size" for 0 or below) and bounds the resource: a longer answer stops the transfer ("Curl Error
    // Code: 23"), a shorter one fails ("Http Short Reply"), and after any failure the resource is removed.
    // Pushes a resource of the location with PUT; `mContent` is then the MD5 of the bytes sent. Both set
    // "Content-Type" and "Accept" to "application/octet-stream" in `headers`. Both refuse a name the
    // location may not take for the resource its symbol finds (ResourceConcreteLocation::MayTakeName: a
    // twin of an engine file, or a symbol held under another text) before anything is sent or touched
    // ("Http Name Refused").
    static bool FetchResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                              int expectedSize, Map<String, String>& headers, Response& response,
                              ProgressFunction progress, void* userData);
    static bool PushResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name, int size,
                             Map<String, String>& headers, Response& response, ProgressFunction progress,
                             void* userData);
    // Requests the URL and leaves the answer text in the response. The defaults are added to `headers`.
    static bool FetchString(const String& url, Method method, const String& body, int timeoutSeconds,
                            Map<String, String>& headers, Response& response);

private:
    // Holds the transport for one transfer: Shutdown does not destroy it while any is held. Null, with
    // "Http Not Running" in the response, before Initialize and from Shutdown on.
    class TransportUse {
    public:
        explicit TransportUse(Response& response);
        ~TransportUse();
        TransportUse(const TransportUse&) = delete;
        TransportUse& operator=(const TransportUse&) = delete;
        PlatformHttp* get() const { return mpTransport; }

    private:
        PlatformHttp* mpTransport = nullptr;
    };

    // Written by Initialize and Shutdown, read by every transferring thread.
    static inline std::atomic<PlatformHttp*> spPlatformHttp{nullptr};
    static inline std::atomic<bool> sStopAllPending{false};
    static inline std::atomic<int32_t> sPendingAsyncRequests{0};
    // Transfers between their check of the stop flag and their end, on any thread.
    static inline std::atomic<int32_t> sTransfersInUse{0};
};
