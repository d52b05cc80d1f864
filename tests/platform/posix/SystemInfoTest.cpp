#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "platform/posix/SystemInfo.h"

// The count follows the process's affinity, as `taskset` or a container sets it, not the machine's
// processors: pinned to one and then two of its processors, the thread sees one and then two.
TEST(SystemInfo, OnlineProcessorsAreThoseOfTheAffinity) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
    EXPECT_EQ(SystemInfo::OnlineProcessorCount(), allowed.size());

    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (size_t i = 0; i < allowed.size() && i < 2; ++i) {
        CPU_SET(allowed[i], &pinned);
        ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
        EXPECT_EQ(SystemInfo::OnlineProcessorCount(), i + 1);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}
