#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The machine's network interfaces as the system reports them, for the machine identifier. Nothing here
// formats or prints an address: callers decide what leaves the process.
struct NetworkInterface {
    std::string name;
    uint8_t address[6] = {};  // the 6-byte hardware address
    bool loopback = false;
};

namespace NetworkInterfaces {
// Fills `out` with every interface that has a 6-byte hardware address, in the system's order. Returns
// false (with `out` empty) when the system cannot be asked.
bool List(std::vector<NetworkInterface>& out);

// The interface of the IPv4 default route in the text of a kernel route table (the format of
// /proc/net/route: a header line, then "Iface Destination Gateway ..." in hexadecimal); the route with
// the lowest metric wins, the earlier line on a tie. Empty when the table has no default route.
std::string DefaultRouteInterfaceIn(const char* routeTable);

// The default route's interface of this machine; empty when there is none or the table cannot be read.
std::string DefaultRouteInterface();
}  // namespace NetworkInterfaces
