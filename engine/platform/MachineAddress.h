#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/NetworkInterfaces.h"

// The machine identifier: 12 lower-case hexadecimal digits that stay the same on one machine and reveal
// neither its hardware address nor its system machine id. It is the first 6 bytes of HMAC-SHA-256,
// keyed with the system machine id (/etc/machine-id), over a fixed application label; a machine without
// a readable machine id keys it with the primary interface's hardware address instead. "000000000000"
// means the machine has no interface with a hardware address, the empty text that the system could not
// be asked.

// The identifier text of this machine. Each call overwrites the returned buffer (main thread only).
const char* GetPrimaryMACAddress();

namespace MachineAddress {
// Where the facts come from; tests replace them.
struct Sources {
    bool (*listInterfaces)(std::vector<NetworkInterface>& out) = nullptr;
    std::string (*defaultRouteInterface)() = nullptr;
    // Fills `out` with the system machine id; false when there is none.
    bool (*readMachineId)(std::string& out) = nullptr;
};

// The system's own sources.
Sources SystemSources();

// The primary interface among `interfaces`: the one named `defaultRoute` when it has a non-zero
// hardware address, else the non-loopback interface with a non-zero address whose name sorts first.
// Null when there is none.
const NetworkInterface* ChoosePrimary(const std::vector<NetworkInterface>& interfaces, const std::string& defaultRoute);

// The six bytes as 12 lower-case hexadecimal digits with no separators.
std::string FormatBytes(const uint8_t bytes[6]);

// The identifier derived from a hardware address and the machine id (empty: keyed with the address).
std::string DeriveIdentifier(const uint8_t address[6], const std::string& machineId);

// The identifier text from the given sources (see the top of this file for its three kinds of value).
std::string Compute(const Sources& sources);
}  // namespace MachineAddress
