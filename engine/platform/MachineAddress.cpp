#include "platform/MachineAddress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/text/HMAC.h"

namespace MachineAddress {
namespace {

// The label the identifier is a MAC of: a different program keyed with the same machine id gets an
// unrelated value.
constexpr char kApplicationLabel[] = "vornholm-engine machine identifier v1";

bool IsZero(const uint8_t bytes[6]) {
    return std::all_of(bytes, bytes + 6, [](uint8_t b) { return b == 0; });
}

bool ReadSystemMachineId(std::string& out) {
    out.clear();
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* file = std::fopen(path, "re");
        if (file == nullptr) continue;
        char text[128] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        std::string id(text, got);
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) {
            out = id;
            return true;
        }
    }
    return false;
}

}  // namespace

Sources SystemSources() {
    Sources sources;
    sources.listInterfaces = &NetworkInterfaces::List;
    sources.defaultRouteInterface = &NetworkInterfaces::DefaultRouteInterface;
    sources.readMachineId = &ReadSystemMachineId;
    return sources;
}

const NetworkInterface* ChoosePrimary(const std::vector<NetworkInterface>& interfaces, const std::string& defaultRoute) {
    if (!defaultRoute.empty()) {
        for (const NetworkInterface& item : interfaces)
            if (item.name == defaultRoute && !IsZero(item.address)) return &item;
    }
    const NetworkInterface* first = nullptr;
    for (const NetworkInterface& item : interfaces) {
        if (item.loopback || IsZero(item.address)) continue;
        if (first == nullptr || item.name < first->name) first = &item;
    }
    return first;
}

std::string FormatBytes(const uint8_t bytes[6]) {
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return std::string(text, 12);
}

std::string DeriveIdentifier(const uint8_t address[6], const std::string& machineId) {
    const uint8_t* key = address;
    uint32_t keyLength = 6;
    if (!machineId.empty()) {
        key = reinterpret_cast<const uint8_t*>(machineId.data());
        keyLength = static_cast<uint32_t>(machineId.size());
    }
    uint8_t mac[6];
    hmac_sha256(key, keyLength, reinterpret_cast<const uint8_t*>(kApplicationLabel),
                static_cast<uint32_t>(sizeof kApplicationLabel - 1), mac, sizeof mac);
    return FormatBytes(mac);
}

std::string Compute(const Sources& sources) {
    std::vector<NetworkInterface> interfaces;
    if (sources.listInterfaces == nullptr || !sources.listInterfaces(interfaces)) return std::string();
    const std::string route = sources.defaultRouteInterface != nullptr ? sources.defaultRouteInterface() : std::string();
    const NetworkInterface* primary = ChoosePrimary(interfaces, route);
    if (primary == nullptr) return "000000000000";
    std::string machineId;
    if (sources.readMachineId == nullptr || !sources.readMachineId(machineId)) machineId.clear();
    return DeriveIdentifier(primary->address, machineId);
}

}  // namespace MachineAddress

const char* GetPrimaryMACAddress() {
    static char text[16];
    const std::string value = MachineAddress::Compute(MachineAddress::SystemSources());
    std::snprintf(text, sizeof text, "%s", value.c_str());
    return text;
}
