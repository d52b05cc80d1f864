#include "net/PlatformHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

// scheme://host:port of a URL that passed CheckUrl; empty when it cannot be read.
std::string OriginOf(const char* text) {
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

// Header names that identify the player to the back end: sent to its origin only.
bool IsBackEndHeader(const String& name) {
    if (name.length() < 6) return false;
    return EqualsIgnoringCase(std::string(name.c_str(), 6).c_str(), "X-VHG-");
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

// The options every transfer of this transport shares: protocol, TLS, the guard, no signals.
void SetCommonOptions(CURL* handle, HeaderList& connectTo) {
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
        for (auto& [handle, busy] : mCurlHandles) {
            if (!busy) {
                busy = true;
                curl_easy_reset(static_cast<CURL*>(handle));
                return handle;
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

String PlatformHttp::LoggedUrl(const String& url) {
    const char* text = url.c_str();
    size_t end = 0;
    while (end < url.length() && text[end] != '?' && text[end] != '#') ++end;
    return String(text, String::size_type(end));
}

bool PlatformHttp::FetchString(const String& url, Http::Method method, const String& body, int timeoutSeconds,
                               const Map<String, String>& headers, Http::Response& response) {
    using namespace EventKeys;
    HTTPContentStringWriter writer;
    HTTPHeaderParser headerParser(response.mHeaders);

    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kCategory, kCategoryHttp, eEventSeverity_Quiet, eEventDataUpdate_Add);
    EventLogger::AddEventData(kHttpUrl, Symbol(LoggedUrl(url)), eEventSeverity_Normal, eEventDataUpdate_Add);
    const char* methodName = Http::GetMethodName(method);
    EventLogger::AddEventData(kHttpMethod, Symbol(methodName != nullptr ? methodName : "NONE"), eEventSeverity_Normal,
                              eEventDataUpdate_Add);
    const auto started = std::chrono::steady_clock::now();

    CURL* handle = static_cast<CURL*>(AcquireCurlHandle(false));
    CURLcode result = CURLE_OK;
    String refusal;
    std::string current(url.c_str(), url.length());
    const std::string origin = OriginOf(current.c_str());
    Http::Method hopMethod = method;
    const int totalTimeout = timeoutSeconds == 0 ? kUnlimitedTextTimeoutSeconds : timeoutSeconds;
    for (int hop = 0; handle != nullptr; ++hop) {
        refusal = CheckUrl(current.c_str());
        if (!refusal.empty()) break;
        if (hop > kMaxRedirects) {
            refusal = "Http Too Many Redirects";
            break;
        }
        if (hop > 0) curl_easy_reset(handle);
        writer.Clear();
        HeaderList connectTo;
        SetCommonOptions(handle, connectTo);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, long(totalTimeout));
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(ConnectTimeoutFor(timeoutSeconds)));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HTTPContentStringWriter::Handler);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &writer);
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        if (hopMethod == Http::eMethod_Post || hopMethod == Http::eMethod_Put) {
            // The body goes with its length: zero bytes inside it are sent, and an empty body is sent as
            // "Content-Length: 0" (nothing is read from elsewhere).
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.length()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
            if (hopMethod == Http::eMethod_Put) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HTTPHeaderParser::Handler);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerParser);
        HeaderList lines;
        const bool sameOrigin = OriginOf(current.c_str()) == origin;
        for (const auto& [key, value] : headers) {
            if (!sameOrigin && IsBackEndHeader(key)) continue;
            lines.Append(std::string(key.c_str(), key.length()) + ": " + std::string(value.c_str(), value.length()));
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines.mpList);
        result = curl_easy_perform(handle);
        if (result != CURLE_OK) break;
        long code = 0;
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        if (code < 300 || code > 399 || curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            location == nullptr)
            break;
        current = location;
        // As browsers do: a 303, and a 301 or 302 answering a POST, are followed with a GET.
        if (code == 303 || ((code == 301 || code == 302) && hopMethod == Http::eMethod_Post))
            hopMethod = Http::eMethod_Get;
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EventLogger::AddEventData(kHttpElapsedTime, static_cast<long long>(elapsed.count()), eEventSeverity_Normal,
                              eEventDataUpdate_Sum);
    bool ok = false;
    if (handle == nullptr) {
        response.mError = "FetchString Curl Error Code: " + std::to_string(int(CURLE_FAILED_INIT));
    } else if (!refusal.empty()) {
        response.mError = refusal;
    } else if (result != CURLE_OK) {
        EventLogger::AddEventData(kHttpCurlError, int(result), eEventSeverity_Normal, eEventDataUpdate_Sum);
        if (writer.TooLarge() || headerParser.TooLarge())
            response.mError = "Http Reply Too Large";
        else
            response.mError = "FetchString Curl Error Code: " + std::to_string(int(result));
    } else {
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
    if (handle != nullptr) ReleaseCurlHandle(handle, !response.mError.empty());
    return ok;
}
