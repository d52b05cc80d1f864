#pragma once
// The transport under the HTTP facade: libcurl's easy interface over OpenSSL. It sets every option of a
// transfer, connects the content sinks, turns libcurl's and the server's results into the response and its
// error texts, records one event per transfer and keeps a pool of easy handles that text fetches reuse.
//
// Every transfer is "https" only over HTTP/1.1, TLS 1.2 or newer, with peer and host verification on.
// Redirects are followed by the transport itself, at most kMaxRedirects, each hop checked like the first
// URL. Once a hop leaves the first URL's origin no header of the caller goes with it, and no body is ever
// sent there: a 307 or 308 to another origin, or any redirect that would carry a body there, is refused.
//
// Every transfer is bounded in time: a low-speed limit (bytes per second held for some seconds) and a total
// bound (text: the caller's timeout, at most a ceiling, a default for 0; resources: a base plus their size at
// a floor rate, at most a ceiling). A download must announce its size, and takes no byte past it; a failed download leaves no
// staged bytes behind, and an answer outside 200-299 never reaches the resource.
//
// Loopback guard: while the environment holds VH_NETWORK=loopback (the tests, benchmarks and fuzz targets
// set it), a URL whose host is not 127.0.0.1 is refused before anything connects ("Network Loopback Only"),
// every connection goes to 127.0.0.1 whatever name it was made for, no proxy is used, and a transfer trusts
// the authority given to `SetTestTrust` (and only under the guard).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "foundation/memory/Ptr.h"
#include "net/Http.h"
#include "resource/ResourceConcreteLocation.h"

class PlatformHttp {
public:
    static constexpr int kMaxRedirects = 10;
    // Bytes of a redirect answer's body (never kept) that a transfer reads before it gives up.
    static constexpr uint64_t kMaxRedirectBodyBytes = 64u * 1024u;

    // The time bounds of every transfer. Settable so that tests of slow servers run in seconds.
    struct Limits {
        // A transfer slower than this many bytes per second for mLowSpeedSeconds is aborted.
        int mLowSpeedBytesPerSecond = 5;
        int mLowSpeedSeconds = 10;
        // A text request's total bound when its caller gives 0, and the ceiling of any it gives.
        int mDefaultTextSeconds = 60;
        int mMaxTextSeconds = 120;
        // A resource transfer's total bound: this base, plus its size at mResourceFloorBytesPerSecond, at
        // most mResourceMaxSeconds (two hours: the size is the server's word, and the cloud and SyncFs
        // transfers wait one behind the other).
        int mResourceBaseSeconds = 60;
        int mResourceFloorBytesPerSecond = 8192;
        int mResourceMaxSeconds = 2 * 60 * 60;
        // All the resource transfers of one synchronization together (Http::SynchronizationDeadline): a
        // manifest of many pieces, each trickled within its own bound, holds the queue no longer.
        int mSynchronizationMaxSeconds = 2 * 60 * 60;
        int mResourceConnectSeconds = 5;
    };
    static Limits GetLimits();
    static void SetLimits(const Limits& limits);
    // The total bound of a text request with the caller's timeout, and of a resource of `size` bytes.
    static int TextTimeoutFor(int timeoutSeconds, const Limits& limits);
    static int ResourceTimeoutFor(int64_t size, const Limits& limits);
    // The bound of a resource transfer of `size` bytes with the response's shared deadline: the smaller of
    // the two, in whole seconds; 0 when the deadline has passed.
    static int ResourceTimeoutWithin(int64_t size, const Limits& limits, int64_t deadlineMs);
    // Milliseconds of the steady clock (the deadlines' clock).
    static int64_t SteadyMilliseconds();

    PlatformHttp();
    ~PlatformHttp();
    PlatformHttp(const PlatformHttp&) = delete;
    PlatformHttp& operator=(const PlatformHttp&) = delete;

    bool FetchString(const String& url, Http::Method method, const String& body, int timeoutSeconds,
                     const Map<String, String>& headers, Http::Response& response);

    // Downloads the URL into the resource `name` of `location`, resuming a stored copy shorter than
    // `expectedSize`; on success `mContent` is the MD5 of the whole resource. A size of 0 or below is
    // refused ("Http No Size") before anything is sent; after any failure the resource is gone.
    bool FetchResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                       int expectedSize, const Map<String, String>& headers, Http::Response& response,
                       Http::ProgressFunction progress, void* userData);
    // Uploads the resource with PUT; on success `mContent` is the MD5 of the bytes sent.
    bool PushResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name, int size,
                      const Map<String, String>& headers, Http::Response& response, Http::ProgressFunction progress,
                      void* userData);

    // Reserves an easy handle: an idle one of the pool, reset, unless `fresh` or none is idle. An idle handle
    // whose connection has received anything since its transfer (bytes or a close) is destroyed, not reused.
    void* AcquireCurlHandle(bool fresh);
    // Gives a handle back; destroys it when `destroy`. Unknown handles are ignored.
    void ReleaseCurlHandle(void* handle, bool destroy);
    size_t GetHandleCount() const;

    // The connect timeout of a text fetch with the given total timeout: 0 for 0, 1 below 2, else half.
    static int ConnectTimeoutFor(int timeoutSeconds);
    static bool IsLoopbackGuardOn();
    // The certificate authority (PEM) that transfers trust under the loopback guard; empty for none.
    static void SetTestTrust(const std::string& pem);
    // Empty when the URL may be requested; the refusal's error text otherwise.
    static String CheckUrl(const char* url);
    // "scheme://host:port" of a URL, in lower case, the port filled in from the scheme; empty when the text
    // is no URL with a host.
    static std::string OriginOf(const char* url);
    // The origin by which the back end is recognised, one rule for every caller: "https://host:port" of an
    // https URL as the transport reaches it (the host as the URL parser leaves it: lower case, and an IPv4
    // address given in decimal, hexadecimal, octal or a short form as its four decimal parts), 443 when no
    // port is given. Empty for another scheme, for a URL without a host and for one carrying user
    // information: such a URL has nobody's origin.
    static std::string HttpsOriginOf(const char* url);
    // False for a request header that could split the request or change its framing: a name that is empty
    // or holds a control byte, a space or ':'; a name (any case) of Content-Length, Transfer-Encoding, Host,
    // Connection, Keep-Alive, Upgrade, TE, Trailer, Expect or Proxy-*, which only the transport sets; a
    // value IsSafeHeaderValue refuses. A transfer with such a header is refused ("Http Bad Header") before
    // anything is sent.
    static bool IsSafeHeader(const String& name, const String& value);
    // False for a header value holding a control character (a byte below 0x20 other than the tab, or
    // 0x7F: CR, LF and NUL among them). Headers the engine keeps for its requests (the back end's) are
    // refused with it where they are set, so that such a value is never sent and never fails a request.
    static bool IsSafeHeaderValue(const String& value);
    // The URL as it is logged: without its query and fragment.
    static String LoggedUrl(const String& url);

private:
    mutable std::mutex mCurlHandlesLock;
    std::map<void*, bool> mCurlHandles;
};
