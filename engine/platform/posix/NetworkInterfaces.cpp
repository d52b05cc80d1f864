#include "platform/posix/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace NetworkInterfaces {

bool List(std::vector<NetworkInterface>& out) {
    out.clear();
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return false;
    for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6) continue;
        NetworkInterface item;
        item.name = entry->ifa_name;
        std::memcpy(item.address, link->sll_addr, 6);
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(item);
    }
    freeifaddrs(all);
    return true;
}

std::string DefaultRouteInterfaceIn(const char* routeTable) {
    std::istringstream lines(routeTable != nullptr ? routeTable : "");
    std::string line;
    std::getline(lines, line);  // the column names
    std::string best;
    long bestMetric = LONG_MAX;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        char* end = nullptr;
        const unsigned long dest = std::strtoul(destination.c_str(), &end, 16);
        if (*end != '\0' || dest != 0) continue;
        const unsigned long maskBits = std::strtoul(mask.c_str(), &end, 16);
        if (*end != '\0' || maskBits != 0) continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), &end, 16);
        if (*end != '\0' || (flagBits & 0x1) == 0) continue;  // the route must be up
        const long metricValue = std::strtol(metric.c_str(), &end, 10);
        if (*end != '\0') continue;
        if (metricValue < bestMetric) {
            bestMetric = metricValue;
            best = name;
        }
    }
    return best;
}

std::string DefaultRouteInterface() {
    FILE* file = std::fopen("/proc/net/route", "re");
    if (file == nullptr) return std::string();
    std::string text;
    char chunk[4096];
    size_t got;
    // A route table is small; a runaway one is cut off rather than read without end.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (1u << 20)) text.append(chunk, got);
    std::fclose(file);
    return DefaultRouteInterfaceIn(text.c_str());
}

}  // namespace NetworkInterfaces
