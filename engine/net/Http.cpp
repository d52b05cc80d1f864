#include "net/Http.h"

#include <chrono>
#include <thread>

#include "net/PlatformHttp.h"

namespace {
const char* const kMethodNames[] = {"NONE", "GET", "POST", "PUT"};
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
    PlatformHttp* transport = spPlatformHttp;
    if (transport == nullptr || IsStopping()) return false;
    return transport->FetchString(url, method, body, timeoutSeconds, headers, response);
}
