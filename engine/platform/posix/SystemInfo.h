#pragma once

// Facts about the machine the process runs on.
namespace SystemInfo {
// The number of processors online; 0 when the system does not say.
unsigned OnlineProcessorCount();
// The number of processors this process may run on (its affinity mask, which a container or `taskset` may
// narrow); the online count when the system does not say.
unsigned UsableProcessorCount();
}  // namespace SystemInfo
