#pragma once

// Facts about the machine the process runs on.
namespace SystemInfo {
// The number of processors this process may run on (its affinity mask, which a container or `taskset` may
// narrow); the number online when the mask cannot be read; 0 when the system says neither.
unsigned OnlineProcessorCount();
}  // namespace SystemInfo
