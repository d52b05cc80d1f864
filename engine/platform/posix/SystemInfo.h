#pragma once

// Facts about the machine the process runs on.
namespace SystemInfo {
// The number of processors online; 0 when the system does not say.
unsigned OnlineProcessorCount();
}  // namespace SystemInfo
