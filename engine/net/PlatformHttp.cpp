#include "net/PlatformHttp.h"

#include <curl/curl.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>
#include <memory>

#include "eventlog/EventKeys.h"
#include "foundation/EventLogger.h"
#include "foundation/text/Symbol.h"
#include "net/HttpContent.h"

namespace {

// OpenSSL 3 makes itself safe on several threads; its old locking callbacks are macros that do nothing, so
// the transport installs none.

std::mutex gTestTrustLock;
std::string gTestTrust;

std::mutex gLimitsLock;
PlatformHttp::Limits gLimits;

const char kLoopbackHost[] = "127.0.0.1";

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

struct PartFree {
    void operator()(char* part) const { curl_free(part); }
};
using PartPtr = std::unique_ptr<char, PartFree>;

PartPtr GetPart(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* part = nullptr;
    if (curl_url_get(url, which, &part, flags) != CURLUE_OK) return nullptr;
    return PartPtr(part);
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The headers that frame a request or steer its connection: the transport alone sets them. A caller's
// Content-Length or Transfer-Encoding would let a body carry a second request on the connection.
bool IsFramingHeaderName(const String& name) {
    static const char* const kNames[] = {"Content-Length", "Transfer-Encoding", "Host", "Connection", "Keep-Alive",
                                         "Upgrade", "TE", "Trailer", "Expect"};
    for (const char* framing : kNames)
        if (EqualsIgnoringCase(name.c_str(), framing)) return true;
    return name.length() >= 6 && strncasecmp(name.c_str(), "Proxy-", 6) == 0;
}

// True when nothing waits on the handle's connection after its answer: no byte, no close. Bytes there
// belong to no request of ours (a second answer to a request smuggled in a body, say); a later request on
// the connection would read them as its own answer.
bool IsConnectionQuiet(CURL* handle) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return true;  // no connection kept
    pollfd wait{socket, POLLIN | POLLPRI, 0};
    return poll(&wait, 1, 0) == 0;
}


// libcurl's header list, freed with the object.
struct HeaderList {
    curl_slist* mpList = nullptr;
    ~HeaderList() { curl_slist_free_all(mpList); }
    bool Append(const std::string& line) {
        curl_slist* grown = curl_slist_append(mpList, line.c_str());
        if (grown == nullptr) return false;
        mpList = grown;
        return true;
    }
};

int ToMs(CURL* handle, CURLINFO info) {
    double seconds = 0;
    if (curl_easy_getinfo(handle, info, &seconds) != CURLE_OK) return -1;
    return int(seconds * 1000.0 + 0.5);
}

int ToInt(CURL* handle, CURLINFO info) {
    curl_off_t value = 0;
    if (curl_easy_getinfo(handle, info, &value) != CURLE_OK) return -1;
    return int(value);
}

void GetCurlResponseInfo(Http::Response& response, Http::Method method, CURL* handle) {
    long code = 0;
    response.mProxyConnectCode = curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &code) == CURLE_OK ? int(code) : -1;
    response.mResponseCode = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? int(code) : -1;
    response.mNameLookupMs = ToMs(handle, CURLINFO_NAMELOOKUP_TIME);
    response.mConnectMs = ToMs(handle, CURLINFO_CONNECT_TIME);
    response.mAppConnectMs = ToMs(handle, CURLINFO_APPCONNECT_TIME);
    response.mPreTransferMs = ToMs(handle, CURLINFO_PRETRANSFER_TIME);
    response.mStartTransferMs = ToMs(handle, CURLINFO_STARTTRANSFER_TIME);
    response.mTotalMs = ToMs(handle, CURLINFO_TOTAL_TIME);
    response.mRedirectMs = ToMs(handle, CURLINFO_REDIRECT_TIME);
    const bool download = method == Http::eMethod_Get;
    response.mPayloadBytes = ToInt(handle, download ? CURLINFO_SIZE_DOWNLOAD_T : CURLINFO_SIZE_UPLOAD_T);
    response.mPayloadBytesPerSecond = ToInt(handle, download ? CURLINFO_SPEED_DOWNLOAD_T : CURLINFO_SPEED_UPLOAD_T);
}

void LogCurlResponseInfo(const Http::Response& response) {
    using namespace EventKeys;
    const auto quiet = eEventSeverity_Quiet;
    const auto sum = eEventDataUpdate_Sum;
    EventLogger::AddEventData(kMsNameLookup, response.mNameLookupMs, quiet, sum);
    EventLogger::AddEventData(kMsConnect, response.mConnectMs, quiet, sum);
    EventLogger::AddEventData(kMsStartTransfer, response.mStartTransferMs, quiet, sum);
    EventLogger::AddEventData(kMsTotalElapsed, response.mTotalMs, quiet, sum);
    EventLogger::AddEventData(kPayloadBytes, response.mPayloadBytes, quiet, sum);
    EventLogger::AddEventData(kPayloadBytesPerSecond, response.mPayloadBytesPerSecond, quiet, sum);
    if (response.mRedirectMs > 0) EventLogger::AddEventData(kMsRedirect, response.mRedirectMs, quiet, sum);
    auto codeSeverity = [](int code) {
        return code >= 200 && code <= 299 ? eEventSeverity_Normal : eEventSeverity_Failure;
    };
    if (response.mProxyConnectCode > 0)
        EventLogger::AddEventData(kProxyConnectCode, response.mProxyConnectCode,
                                  codeSeverity(response.mProxyConnectCode), sum);
    if (response.mResponseCode > 0)
        EventLogger::AddEventData(kHttpResponseCode, response.mResponseCode, codeSeverity(response.mResponseCode),
                                  sum);
}

// Aborts a transfer once the facade stops.
int AbortOnStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return Http::IsStopping() ? 1 : 0; }

// The options every transfer of this transport shares: protocol, TLS, the guard, no signals, the low-speed
// limit.
void SetCommonOptions(CURL* handle, HeaderList& connectTo, const PlatformHttp::Limits& limits) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortOnStop);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, long(limits.mLowSpeedBytesPerSecond));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(limits.mLowSpeedSeconds));
    if (PlatformHttp::IsLoopbackGuardOn()) {
        connectTo.Append("::127.0.0.1:");
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.mpList);
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        std::lock_guard<std::mutex> hold(gTestTrustLock);
        if (!gTestTrust.empty()) {
            curl_blob blob{gTestTrust.data(), gTestTrust.size(), CURL_BLOB_COPY};
            curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
}

}  // namespace

PlatformHttp::PlatformHttp() { curl_global_init(CURL_GLOBAL_ALL); }

PlatformHttp::~PlatformHttp() {
    {
        std::lock_guard<std::mutex> hold(mCurlHandlesLock);
        for (auto& [handle, busy] : mCurlHandles) curl_easy_cleanup(static_cast<CURL*>(handle));
        mCurlHandles.clear();
    }
    curl_global_cleanup();
}

void* PlatformHttp::AcquireCurlHandle(bool fresh) {
    std::lock_guard<std::mutex> hold(mCurlHandlesLock);
    if (!fresh) {
        for (auto entry = mCurlHandles.begin(); entry != mCurlHandles.end();) {
            CURL* idle = static_cast<CURL*>(entry->first);
            if (entry->second) {
                ++entry;
            } else if (!IsConnectionQuiet(idle)) {
                // Something arrived on its connection since its transfer ended: the handle goes with it.
                curl_easy_cleanup(idle);
                entry = mCurlHandles.erase(entry);
            } else {
                entry->second = true;
                curl_easy_reset(idle);
                return idle;
            }
        }
    }
    CURL* handle = curl_easy_init();
    if (handle != nullptr) mCurlHandles[handle] = true;
    return handle;
}

void PlatformHttp::ReleaseCurlHandle(void* handle, bool destroy) {
    std::lock_guard<std::mutex> hold(mCurlHandlesLock);
    auto found = mCurlHandles.find(handle);
    if (found == mCurlHandles.end()) return;
    found->second = false;
    if (destroy) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
        mCurlHandles.erase(found);
    }
}

size_t PlatformHttp::GetHandleCount() const {
    std::lock_guard<std::mutex> hold(mCurlHandlesLock);
    return mCurlHandles.size();
}

PlatformHttp::Limits PlatformHttp::GetLimits() {
    std::lock_guard<std::mutex> hold(gLimitsLock);
    return gLimits;
}

void PlatformHttp::SetLimits(const Limits& limits) {
    std::lock_guard<std::mutex> hold(gLimitsLock);
    gLimits = limits;
}

int PlatformHttp::TextTimeoutFor(int timeoutSeconds, const Limits& limits) {
    if (timeoutSeconds <= 0) return limits.mDefaultTextSeconds;
    return timeoutSeconds < limits.mMaxTextSeconds ? timeoutSeconds : limits.mMaxTextSeconds;
}

int64_t PlatformHttp::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int PlatformHttp::ResourceTimeoutWithin(int64_t size, const Limits& limits, int64_t deadlineMs) {
    const int own = ResourceTimeoutFor(size, limits);
    if (deadlineMs == 0) return own;
    const int64_t left = deadlineMs - SteadyMilliseconds();
    if (left <= 0) return 0;
    const int64_t seconds = (left + 999) / 1000;
    return seconds < own ? int(seconds) : own;
}

int PlatformHttp::ResourceTimeoutFor(int64_t size, const Limits& limits) {
    const int64_t floor = limits.mResourceFloorBytesPerSecond > 0 ? limits.mResourceFloorBytesPerSecond : 1;
    const int64_t seconds = int64_t(limits.mResourceBaseSeconds) + (size > 0 ? size / floor : 0);
    const int64_t ceiling = limits.mResourceMaxSeconds > 0 ? limits.mResourceMaxSeconds : INT32_MAX;
    return int(seconds < ceiling ? seconds : ceiling);
}

int PlatformHttp::ConnectTimeoutFor(int timeoutSeconds) {
    if (timeoutSeconds == 0) return 0;
    if (timeoutSeconds < 2) return 1;
    return timeoutSeconds / 2;
}

bool PlatformHttp::IsLoopbackGuardOn() {
    const char* value = std::getenv("VH_NETWORK");
    return value != nullptr && std::strcmp(value, "loopback") == 0;
}

void PlatformHttp::SetTestTrust(const std::string& pem) {
    std::lock_guard<std::mutex> hold(gTestTrustLock);
    gTestTrust = pem;
}

String PlatformHttp::CheckUrl(const char* text) {
    UrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text, 0) != CURLUE_OK) return String("Http Bad URL");
    PartPtr scheme = GetPart(url.get(), CURLUPART_SCHEME);
    if (!scheme || !EqualsIgnoringCase(scheme.get(), "https")) return String("Http Scheme Refused");
    PartPtr host = GetPart(url.get(), CURLUPART_HOST);
    if (!host || host.get()[0] == 0) return String("Http Bad URL");
    if (IsLoopbackGuardOn() && std::strcmp(host.get(), kLoopbackHost) != 0) return String("Network Loopback Only");
    return String();
}

std::string PlatformHttp::OriginOf(const char* text) {
    UrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text, 0) != CURLUE_OK) return {};
    PartPtr scheme = GetPart(url.get(), CURLUPART_SCHEME);
    PartPtr host = GetPart(url.get(), CURLUPART_HOST);
    PartPtr port = GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return {};
    std::string origin = std::string(scheme.get()) + "://" + host.get() + ":" + port.get();
    for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

std::string PlatformHttp::HttpsOriginOf(const char* text) {
    UrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text, 0) != CURLUE_OK) return {};
    PartPtr scheme = GetPart(url.get(), CURLUPART_SCHEME);
    if (!scheme || !EqualsIgnoringCase(scheme.get(), "https")) return {};
    if (GetPart(url.get(), CURLUPART_USER) || GetPart(url.get(), CURLUPART_PASSWORD) ||
        GetPart(url.get(), CURLUPART_OPTIONS))
        return {};
    // An empty user ("https://@host") leaves no part, yet is user information too.
    if (const char* authority = std::strstr(text, "//")) {
        const char* start = authority + 2;
        const char* end = std::strpbrk(start, "/?#");
        const size_t length = end != nullptr ? size_t(end - start) : std::strlen(start);
        if (std::memchr(start, '@', length) != nullptr) return {};
    }
    const std::string origin = OriginOf(text);
    return origin.size() > 8 && origin.compare(0, 8, "https://") == 0 ? origin : std::string();
}

bool PlatformHttp::IsSafeHeader(const String& name, const String& value) {
    if (name.empty() || IsFramingHeaderName(name)) return false;
    for (String::size_type i = 0; i < name.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c == ':' || c == 0x7F) return false;
    }
    return IsSafeHeaderValue(value);
}

bool PlatformHttp::IsSafeHeaderValue(const String& value) {
    for (String::size_type i = 0; i < value.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

String PlatformHttp::LoggedUrl(const String& url) {
    const char* text = url.c_str();
    size_t end = 0;
    while (end < url.length() && text[end] != '?' && text[end] != '#') ++end;
    return String(text, String::size_type(end));
}

namespace {

// One transfer's run through its redirects: each hop's URL is checked and at most kMaxRedirects are
// followed. Once a hop has left the first URL's origin none of the caller's headers go with it (the back
// end's identifiers, an authorization, a range: none is meant for another party), and a hop that would
// carry a body there, or keep the method and body as a 307 or 308 asks, is refused. `setOptions` adds a
// hop's own options (a resource push sends its resource on every hop, whatever the method).
// All hops together share one total time bound.
struct Hops {
    CURLcode mResult = CURLE_OK;
    String mRefusal;
};

Hops RunHops(CURL* handle, const String& url, Http::Method method, const String* body, int timeoutSeconds,
             int connectTimeoutSeconds, const Map<String, String>& headers, const PlatformHttp::Limits& limits,
             const std::function<void(CURL*)>& setOptions) {
    Hops hops;
    for (const auto& [key, value] : headers) {
        if (!PlatformHttp::IsSafeHeader(key, value)) {
            hops.mRefusal = "Http Bad Header";
            return hops;
        }
    }
    std::string current(url.c_str(), url.length());
    const std::string origin = PlatformHttp::OriginOf(current.c_str());
    bool leftOrigin = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (int hop = 0;; ++hop) {
        hops.mRefusal = PlatformHttp::CheckUrl(current.c_str());
        if (!hops.mRefusal.empty()) break;
        if (hop > PlatformHttp::kMaxRedirects) {
            hops.mRefusal = "Http Too Many Redirects";
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hops.mResult = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (hop > 0) curl_easy_reset(handle);
        HeaderList connectTo;
        SetCommonOptions(handle, connectTo, limits);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(left.count()));
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(connectTimeoutSeconds));
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        if (body != nullptr && (method == Http::eMethod_Post || method == Http::eMethod_Put)) {
            // The body goes with its length: zero bytes inside it are sent, and an empty body is sent as
            // "Content-Length: 0" (nothing is read from elsewhere).
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->length()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            if (method == Http::eMethod_Put) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
        } else if (body != nullptr || method != Http::eMethod_Put) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        setOptions(handle);
        HeaderList lines;
        if (!leftOrigin) {
            for (const auto& [key, value] : headers)
                lines.Append(std::string(key.c_str(), key.length()) + ": " + std::string(value.c_str(), value.length()));
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines.mpList);
        hops.mResult = curl_easy_perform(handle);
        if (hops.mResult != CURLE_OK) break;
        long code = 0;
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        if (code < 300 || code > 399 || curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            location == nullptr)
            break;
        // As browsers do: a 303, and a 301 or 302 answering a POST, are followed with a GET.
        Http::Method next = method;
        if (code == 303 || ((code == 301 || code == 302) && method == Http::eMethod_Post)) next = Http::eMethod_Get;
        if (PlatformHttp::OriginOf(location) != origin) {
            const bool pushesResource = body == nullptr && method == Http::eMethod_Put;
            const bool keepsBody = next == Http::eMethod_Post || next == Http::eMethod_Put || pushesResource;
            if (code == 307 || code == 308 || keepsBody) {
                hops.mRefusal = "Http Redirect Refused";
                break;
            }
            leftOrigin = true;
        }
        current = location;
        method = next;
    }
    return hops;
}

bool IsRedirectAnswer(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code >= 300 && code <= 399;
}

void BeginTransferEvent(const String& url) {
    using namespace EventKeys;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kCategory, kCategoryHttp, eEventSeverity_Quiet, eEventDataUpdate_Add);
    EventLogger::AddEventData(kHttpUrl, Symbol(PlatformHttp::LoggedUrl(url)), eEventSeverity_Normal,
                              eEventDataUpdate_Add);
}

void AddElapsed(std::chrono::steady_clock::time_point started) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EventLogger::AddEventData(EventKeys::kHttpElapsedTime, static_cast<long long>(elapsed.count()),
                              eEventSeverity_Normal, eEventDataUpdate_Sum);
}

// What the resource transfers give libcurl: the sink, the caller's progress function, the stop flag.
struct ResourceTransfer {
    CURL* mpHandle = nullptr;
    HTTPContentWriter* mpWriter = nullptr;
    uint32_t mResumeOffset = 0;
    uint64_t mLimit = 0;  // bytes the resource may hold in all
    uint64_t mRedirectBodyBytes = 0;
    bool mbChecked = false;
    bool mbDownload = true;
    bool mbErrorAnswer = false;  // the answer was outside 200-299: its body was refused
    bool mbTooLarge = false;     // a redirect answer's body passed its bound
    bool mbCallerStopped = false;  // the caller's progress function stopped the transfer
    Http::ProgressFunction mpProgress = nullptr;
    void* mpUserData = nullptr;

    static size_t Write(char* data, size_t size, size_t count, void* object) {
        auto* self = static_cast<ResourceTransfer*>(object);
        const size_t bytes = size * count;
        // The bodies of redirect answers are not the resource; they are skipped, up to a bound.
        if (IsRedirectAnswer(self->mpHandle)) {
            self->mRedirectBodyBytes += bytes;
            if (self->mRedirectBodyBytes <= PlatformHttp::kMaxRedirectBodyBytes) return bytes;
            self->mbTooLarge = true;
            return 0;
        }
        if (!self->mbChecked) {
            self->mbChecked = true;
            long code = 0;
            curl_easy_getinfo(self->mpHandle, CURLINFO_RESPONSE_CODE, &code);
            // An error answer's body (a page of text, a message) is never the resource, nor part of it.
            if (code < 200 || code > 299) {
                self->mbErrorAnswer = true;
                return 0;
            }
            // A server that ignores the range sends the whole resource: start again at byte 0.
            if (self->mResumeOffset != 0 && code != 206) self->mpWriter->Reset();
        }
        // The resource takes no byte past its announced size: the transfer stops with a write error.
        if (uint64_t(self->mpWriter->GetOffset()) + bytes > self->mLimit) return 0;
        return self->mpWriter->HandlerImpl(data, size, count);
    }
    static int Progress(void* object, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
        if (Http::IsStopping()) return 1;
        auto* self = static_cast<ResourceTransfer*>(object);
        if (self->mpProgress == nullptr) return 0;
        const bool abort = self->mbDownload
                               ? self->mpProgress(self->mpUserData, uint64_t(downNow), uint64_t(downTotal))
                               : self->mpProgress(self->mpUserData, uint64_t(upNow), uint64_t(upTotal));
        self->mbCallerStopped = self->mbCallerStopped || abort;
        return abort ? 1 : 0;
    }
};

int SeekReader(void* reader, curl_off_t offset, int origin) {
    return HTTPContentReader::Seek(reader, int64_t(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

void SetResourceTransferOptions(CURL* handle, ResourceTransfer& transfer) {
    // Larger blocks than libcurl's default 16 KiB: fewer stream writes per resource.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ResourceTransfer::Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
}

// A transfer that did not get an answer: its refusal, or curl's error (counted in the transfer's event), which
// is "Http Reply Too Large" when a sink or the header parser hit its bound. False when there is an answer.
bool ReportFailedTransfer(const Hops& hops, bool tooLarge, const char* errorPrefix, Http::Response& response) {
    if (!hops.mRefusal.empty()) {
        response.mError = hops.mRefusal;
        return true;
    }
    if (hops.mResult == CURLE_OK) return false;
    EventLogger::AddEventData(EventKeys::kHttpCurlError, int(hops.mResult), eEventSeverity_Normal,
                              eEventDataUpdate_Sum);
    if (tooLarge)
        response.mError = "Http Reply Too Large";
    else
        response.mError = errorPrefix + std::to_string(int(hops.mResult));
    return true;
}

}  // namespace

bool PlatformHttp::FetchString(const String& url, Http::Method method, const String& body, int timeoutSeconds,
                               const Map<String, String>& headers, Http::Response& response) {
    using namespace EventKeys;
    HTTPContentStringWriter writer;
    HTTPHeaderParser headerParser(response.mHeaders);

    BeginTransferEvent(url);
    const char* methodName = Http::GetMethodName(method);
    EventLogger::AddEventData(kHttpMethod, Symbol(methodName != nullptr ? methodName : "NONE"), eEventSeverity_Normal,
                              eEventDataUpdate_Add);
    const auto started = std::chrono::steady_clock::now();

    CURL* handle = static_cast<CURL*>(AcquireCurlHandle(false));
    Hops hops;
    if (handle != nullptr) {
        const Limits limits = GetLimits();
        const int totalTimeout = TextTimeoutFor(timeoutSeconds, limits);
        hops = RunHops(handle, url, method, &body, totalTimeout, ConnectTimeoutFor(totalTimeout), headers, limits,
                       [&](CURL* hop) {
                           writer.Clear();
                           curl_easy_setopt(hop, CURLOPT_WRITEFUNCTION, &HTTPContentStringWriter::Handler);
                           curl_easy_setopt(hop, CURLOPT_WRITEDATA, &writer);
                           curl_easy_setopt(hop, CURLOPT_HEADERFUNCTION, &HTTPHeaderParser::Handler);
                           curl_easy_setopt(hop, CURLOPT_HEADERDATA, &headerParser);
                       });
    }

    AddElapsed(started);
    bool ok = false;
    if (handle == nullptr) {
        response.mError = "FetchString Curl Error Code: " + std::to_string(int(CURLE_FAILED_INIT));
    } else if (!ReportFailedTransfer(hops, writer.TooLarge() || headerParser.TooLarge(),
                                     "FetchString Curl Error Code: ", response)) {
        GetCurlResponseInfo(response, method, handle);
        LogCurlResponseInfo(response);
        if (writer.mTotalBytes == 0) {
            response.mError = "FetchString Empty Result";
        } else if (response.mResponseCode == 0 ||
                   (response.mResponseCode >= 200 && response.mResponseCode <= 299)) {
            response.mContent = writer.mText;
            ok = true;
        } else {
            response.mError = "Http Status: " + std::to_string(response.mResponseCode) + "; ";
            response.mError.append(writer.mText.c_str(), writer.mText.length());
        }
    }
    EventLogger::EndEvent();
    // A handle keeps its connection for the next text request only after an answer that succeeded and was
    // read to its exact end, with nothing behind it.
    if (handle != nullptr) ReleaseCurlHandle(handle, !response.mError.empty() || !IsConnectionQuiet(handle));
    return ok;
}

bool PlatformHttp::FetchResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                                 int expectedSize, const Map<String, String>& headers, Http::Response& response,
                                 Http::ProgressFunction progress, void* userData) {
    using namespace EventKeys;
    if (!location || name.empty()) {
        response.mError = "ErrorFile";
        return false;
    }
    // Without a size there is no bound on what a server may store here.
    if (expectedSize <= 0) {
        response.mError = "Http No Size";
        return false;
    }
    const int timeout = ResourceTimeoutWithin(expectedSize, GetLimits(), response.mDeadlineMs);
    if (timeout <= 0) {
        response.mError = "Http Budget Spent";
        return false;
    }
    CURL* handle = static_cast<CURL*>(AcquireCurlHandle(true));
    if (handle == nullptr) {
        response.mError = "Curl Error Code: " + std::to_string(int(CURLE_FAILED_INIT));
        return false;
    }
    HTTPContentWriter writer(location, name, &response.mContent);
    uint32_t resumeOffset = 0;
    if (location->HasResource(Symbol(name))) resumeOffset = writer.BeginResume();
    if (resumeOffset > uint32_t(expectedSize)) {
        writer.Reset();
        resumeOffset = 0;
    }
    if (resumeOffset == uint32_t(expectedSize)) {
        writer.Close();
        response.mContent = writer.GetMD5();
        ReleaseCurlHandle(handle, true);
        return true;
    }
    // The resume goes as a Range header of its own, so that a server that ignores it (200, the whole
    // resource) is taken from byte 0 rather than refused.
    Map<String, String> sent = headers;
    if (resumeOffset != 0) sent[String("Range")] = ("bytes=" + std::to_string(resumeOffset) + "-").c_str();
    HTTPHeaderParser headerParser(response.mHeaders);
    ResourceTransfer transfer;
    transfer.mpHandle = handle;
    transfer.mpWriter = &writer;
    transfer.mResumeOffset = resumeOffset;
    transfer.mLimit = uint64_t(expectedSize);
    transfer.mpProgress = progress;
    transfer.mpUserData = userData;
    const Limits limits = GetLimits();
    const auto started = std::chrono::steady_clock::now();
    const Hops hops = RunHops(handle, url, Http::eMethod_Get, nullptr, timeout,
                              limits.mResourceConnectSeconds, sent, limits, [&](CURL* hop) {
        curl_easy_setopt(hop, CURLOPT_WRITEFUNCTION, &ResourceTransfer::Write);
        curl_easy_setopt(hop, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(hop, CURLOPT_HEADERFUNCTION, &HTTPHeaderParser::Handler);
        curl_easy_setopt(hop, CURLOPT_HEADERDATA, &headerParser);
        SetResourceTransferOptions(hop, transfer);
    });
    BeginTransferEvent(url);
    EventLogger::AddEventData(kHttpFileRequest, Symbol(name), eEventSeverity_Normal, eEventDataUpdate_Add);
    AddElapsed(started);
    bool ok = false;
    if (transfer.mbErrorAnswer) {
        // The answer's status is the failure, not the write that refused its body.
        GetCurlResponseInfo(response, Http::eMethod_Get, handle);
        LogCurlResponseInfo(response);
        response.mError = ("Http Status: " + std::to_string(response.mResponseCode)).c_str();
    } else if (!ReportFailedTransfer(hops, headerParser.TooLarge() || transfer.mbTooLarge, "Curl Error Code: ",
                                     response)) {
        GetCurlResponseInfo(response, Http::eMethod_Get, handle);
        LogCurlResponseInfo(response);
        if (response.mResponseCode < 200 || response.mResponseCode > 299 || writer.GetOffset() == 0) {
            response.mError = ("Http Status: " + std::to_string(response.mResponseCode)).c_str();
        } else if (writer.GetOffset() != uint32_t(expectedSize)) {
            // The answer ended before the size it was announced with.
            response.mError = "Http Short Reply";
        } else {
            writer.Close();
            response.mContent = writer.GetMD5();
            ok = true;
        }
    }
    EventLogger::EndEvent();
    ReleaseCurlHandle(handle, true);
    if (!ok && !transfer.mbCallerStopped) {
        // What a failed download staged (a cut answer, one past its size, a resumed copy) is not kept: a
        // hostile or broken server must not leave bytes behind, and a later fetch starts from byte 0. A
        // transfer its caller stopped (a player's cancel) keeps its bytes, all within the announced size and
        // from a successful answer, for the resume.
        writer.Close();
        location->DeleteNamed(name);
        response.mContent.clear();
    }
    return ok;
}

bool PlatformHttp::PushResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                                int size, const Map<String, String>& headers, Http::Response& response,
                                Http::ProgressFunction progress, void* userData) {
    using namespace EventKeys;
    if (!location || size == 0 || name.empty() || !location->HasResource(Symbol(name))) {
        response.mError = "ErrorFile";
        return false;
    }
    // The file is opened and judged before any byte of the request goes out: a refused one (a hard link)
    // tells the server nothing, not even its size.
    HTTPContentReader reader(location, name);
    if (!reader.Open()) {
        response.mError = reader.WasRefused() ? "Http File Refused" : "ErrorFile";
        return false;
    }
    const int timeout = ResourceTimeoutWithin(size, GetLimits(), response.mDeadlineMs);
    if (timeout <= 0) {
        response.mError = "Http Budget Spent";
        return false;
    }
    CURL* handle = static_cast<CURL*>(AcquireCurlHandle(true));
    if (handle == nullptr) {
        response.mError = "Curl Error Code: " + std::to_string(int(CURLE_FAILED_INIT));
        return false;
    }
    HTTPContentStringWriter answer;
    HTTPHeaderParser headerParser(response.mHeaders);
    ResourceTransfer transfer;
    transfer.mpHandle = handle;
    transfer.mbDownload = false;
    transfer.mpProgress = progress;
    transfer.mpUserData = userData;
    const Limits limits = GetLimits();
    const auto started = std::chrono::steady_clock::now();
    const Hops hops = RunHops(handle, url, Http::eMethod_Put, nullptr, timeout,
                              limits.mResourceConnectSeconds, headers, limits, [&](CURL* hop) {
        answer.Clear();
        // Each hop sends the resource from its first byte: a 307 or 308 answer asks for the same body again.
        reader.Rewind();
        curl_easy_setopt(hop, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(hop, CURLOPT_SEEKFUNCTION, &SeekReader);
        curl_easy_setopt(hop, CURLOPT_SEEKDATA, &reader);
        // The length goes with the body, so the server need not take a chunked one.
        curl_easy_setopt(hop, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        curl_easy_setopt(hop, CURLOPT_READFUNCTION, &HTTPContentReader::Handler);
        curl_easy_setopt(hop, CURLOPT_READDATA, &reader);
        curl_easy_setopt(hop, CURLOPT_WRITEFUNCTION, &HTTPContentStringWriter::Handler);
        curl_easy_setopt(hop, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(hop, CURLOPT_HEADERFUNCTION, &HTTPHeaderParser::Handler);
        curl_easy_setopt(hop, CURLOPT_HEADERDATA, &headerParser);
        SetResourceTransferOptions(hop, transfer);
    });
    BeginTransferEvent(url);
    EventLogger::AddEventData(kHttpFilePush, Symbol(name), eEventSeverity_Normal, eEventDataUpdate_Add);
    AddElapsed(started);
    bool ok = false;
    if (!ReportFailedTransfer(hops, answer.TooLarge() || headerParser.TooLarge(), "Curl Error Code: ", response)) {
        GetCurlResponseInfo(response, Http::eMethod_Put, handle);
        LogCurlResponseInfo(response);
        if (response.mResponseCode >= 200 && response.mResponseCode <= 299 && reader.GetOffset() != 0) {
            reader.Close();
            response.mContent = reader.GetMD5();
            ok = true;
        } else {
            response.mError = ("Http Status: " + std::to_string(response.mResponseCode)).c_str();
            response.mContent = answer.mText;
        }
    }
    if (reader.WasRefused()) {
        response.mError = "Http File Refused";
        ok = false;
    }
    EventLogger::EndEvent();
    ReleaseCurlHandle(handle, true);
    return ok;
}
