#include "platform/posix/SystemInfo.h"

#include <unistd.h>

unsigned SystemInfo::OnlineProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}
