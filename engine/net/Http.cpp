#include "net/Http.h"

#include <chrono>
#include <thread>

#include "core/EngineServices.h"
#include "net/PlatformHttp.h"
#include "resource/ResourceConcreteLocation.h"

namespace {
const char* const kMethodNames[] = {"NONE", "GET", "POST", "PUT"};
}  // namespace

// The use is counted before the stop flag is read, and Shutdown sets the flag before it reads the count
// (both sequentially consistent): either the transfer sees the flag and backs out, or Shutdown sees the use
// and waits for it.
Http::TransportUse::TransportUse(Response& response) {
    sTransfersInUse.fetch_add(1, std::memory_order_seq_cst);
    PlatformHttp* transport = spPlatformHttp.load(std::memory_order_seq_cst);
    if (transport != nullptr && !sStopAllPending.load(std::memory_order_seq_cst)) {
        mpTransport = transport;
        return;
    }
    sTransfersInUse.fetch_sub(1, std::memory_order_seq_cst);
    response.mError = "Http Not Running";
}

Http::TransportUse::~TransportUse() {
    if (mpTransport != nullptr) sTransfersInUse.fetch_sub(1, std::memory_order_seq_cst);
}

const char* Http::GetMethodName(Method method) {
    const auto index = static_cast<uint32_t>(method);
    return index < 4 ? kMethodNames[index] : nullptr;
}

void Http::Initialize() {
    if (spPlatformHttp.load(std::memory_order_acquire) == nullptr) {
        sPendingAsyncRequests.store(0, std::memory_order_release);
        spPlatformHttp.store(new PlatformHttp(), std::memory_order_seq_cst);
    }
    sStopAllPending.store(false, std::memory_order_seq_cst);
}

void Http::InstallEngineServices(bool install) {
    EngineServices::Install("Http::Initialize", install ? &Http::Initialize : nullptr);
    EngineServices::Install("Http::Shutdown", install ? &Http::Shutdown : nullptr);
}

void Http::Shutdown() {
    PlatformHttp* transport = spPlatformHttp.load(std::memory_order_acquire);
    if (transport == nullptr) return;
    sStopAllPending.store(true, std::memory_order_seq_cst);
    // Every transfer is bounded in time and aborts at its next progress report once the flag is set, so
    // both counts fall.
    while (sPendingAsyncRequests.load(std::memory_order_seq_cst) > 0 || sTransfersInUse.load(std::memory_order_seq_cst) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    spPlatformHttp.store(nullptr, std::memory_order_seq_cst);
    delete transport;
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
    const TransportUse transport(response);
    if (transport.get() == nullptr) return false;
    return transport.get()->FetchString(url, method, body, timeoutSeconds, headers, response);
}

namespace {
void SetOctetStreamHeaders(Map<String, String>& headers) {
    headers[String("Content-Type")] = "application/octet-stream";
    headers[String("Accept")] = "application/octet-stream";
}

// A transfer reaches its resource by the name (to resume, read, remove a failed copy), which the location
// judges where it reaches the file (OpenNamed, DeleteNamed); a name that would reach another file is refused
// here first only to answer why before anything is sent.
bool NameRefused(const Ptr<ResourceConcreteLocation>& location, const String& name, Http::Response& response) {
    if (!location || location->MayTakeName(name)) return false;
    response.mError = "Http Name Refused";
    return true;
}
}  // namespace

bool Http::FetchResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name,
                         int expectedSize, Map<String, String>& headers, Response& response, ProgressFunction progress,
                         void* userData) {
    SetOctetStreamHeaders(headers);
    AddDefaultHeaders(headers, eMethod_Get);
    if (NameRefused(location, name, response)) return false;
    const TransportUse transport(response);
    if (transport.get() == nullptr) return false;
    return transport.get()->FetchResource(url, location, name, expectedSize, headers, response, progress, userData);
}

int64_t Http::SynchronizationDeadline() {
    return PlatformHttp::SteadyMilliseconds() + int64_t(PlatformHttp::GetLimits().mSynchronizationMaxSeconds) * 1000;
}

bool Http::PushResource(const String& url, Ptr<ResourceConcreteLocation> location, const String& name, int size,
                        Map<String, String>& headers, Response& response, ProgressFunction progress, void* userData) {
    SetOctetStreamHeaders(headers);
    AddDefaultHeaders(headers, eMethod_Put);
    if (NameRefused(location, name, response)) return false;
    const TransportUse transport(response);
    if (transport.get() == nullptr) return false;
    return transport.get()->PushResource(url, location, name, size, headers, response, progress, userData);
}
