#include "net/Http.h"

#include <chrono>
#include <thread>

#include "core/EngineServices.h"
#include "net/PlatformHttp.h"

namespace {
const char* const kMethodNames[] = {"NONE", "GET", "POST", "PUT"};
}  // namespace

PlatformHttp* Http::Transport(Response& response) {
    PlatformHttp* transport = spPlatformHttp;
    if (transport != nullptr && !IsStopping()) return transport;
    response.mError = "Http Not Running";
    return nullptr;
}

const char* Http::GetMethodName(Method method) {
    const auto index = static_cast<uint32_t>(method);
    return index < 4 ? kMethodNames[index] : nullptr;
}

void Http::Initialize() {
    if (spPlatformHttp == nullptr) {
        sPendingAsyncRequests.store(0, std::memory_order_release);
        spPlatformHttp = new PlatformHttp();
    }
    sStopAllPending.store(false, std::memory_order_release);
}

void Http::InstallEngineServices(bool install) {
    EngineServices::Install("Http::Initialize", install ? &Http::Initialize : nullptr);
    EngineServices::Install("Http::Shutdown", install ? &Http::Shutdown : nullptr);
}

void Http::Shutdown() {
    if (spPlatformHttp == nullptr) return;
    sStopAllPending.store(true, std::memory_order_release);
    while (sPendingAsyncRequests.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    delete spPlatformHttp;
    spPlatformHttp = nullptr;
}

void Http::AddDefaultHeaders(Map<String, String>& headers, Method) {
    if (headers.find(String("Content-Type")) == headers.end()) headers[String("Content-Type")] = "application/json";
    if (headers.find(String("Accept")) == headers.end()) headers[String("Accept")] = "application/json";
}

String Http::GetETag(const Response& response) {
    auto found = response.mHeaders.find(String("ETag"));
    if (found == response.mHeaders.end()) return String();
    String value = found->second;
    value.RemoveSurroundingWhitespace();
    if (value.length() >= 2 && value[0] == '"' && value[value.length() - 1] == '"')
        return String(value.c_str() + 1, value.length() - 2);
    return String();
}

bool Http::FetchString(const String& url, Method method, const String& body, int timeoutSeconds,
                       Map<String, String>& headers, Response& response) {
    AddDefaultHeaders(headers, method);
    PlatformHttp* transport = Transport(response);
    if (transport == nullptr) return false;
    return transport->FetchString(url, method, body, timeoutSeconds, headers, response);
}

namespace {
void SetOctetStreamHeaders(Map<String, String>& headers) {
    headers[String("Content-Type")] = "application/octet-stream";
    headers[String("Accept")] = "application/octet-stream";
}
}  // namespace

bool Http::FetchResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                         int expectedSize, Map<String, String>& headers, Response& response, ProgressFunction progress,
                         void* userData) {
    SetOctetStreamHeaders(headers);
    AddDefaultHeaders(headers, eMethod_Get);
    PlatformHttp* transport = Transport(response);
    if (transport == nullptr) return false;
    return transport->FetchResource(url, location, name, expectedSize, headers, response, progress, userData);
}

bool Http::PushResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name, int size,
                        Map<String, String>& headers, Response& response, ProgressFunction progress, void* userData) {
    SetOctetStreamHeaders(headers);
    AddDefaultHeaders(headers, eMethod_Put);
    PlatformHttp* transport = Transport(response);
    if (transport == nullptr) return false;
    return transport->PushResource(url, location, name, size, headers, response, progress, userData);
}
