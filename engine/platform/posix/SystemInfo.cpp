#include "platform/posix/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

unsigned SystemInfo::OnlineProcessorCount() {
    // The processors this process may run on: a container or `taskset` narrows its affinity below the
    // machine's count, and workers beyond it would only take turns.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}
