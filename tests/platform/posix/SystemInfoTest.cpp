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

#if defined(__x86_64__) || defined(__i386__)
// The engine asks the processor itself; the compiler runtime's own detection (which the engine no longer
// links) must agree with each answer on the machine the test runs on, whatever it has.
TEST(SystemInfo, ProcessorFeaturesAgreeWithTheCompilerRuntime) {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512Core = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    const bool carryless = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    const struct {
        const char* name;
        bool engine;
        bool runtime;
    } rows[] = {
        {"avx2", SystemInfo::ProcessorHasAvx2(), avx2},
        {"avx512", SystemInfo::ProcessorHasAvx512(), avx2 && avx512Core && __builtin_cpu_supports("avx512dq")},
        {"carryless", SystemInfo::ProcessorHasCarrylessMultiply(), carryless},
        {"wide carryless", SystemInfo::ProcessorHasWideCarrylessMultiply(),
         __builtin_cpu_supports("pclmul") && avx2 && avx512Core && __builtin_cpu_supports("vpclmulqdq")},
    };
    for (const auto& row : rows) EXPECT_EQ(row.engine, row.runtime) << row.name;
}
#endif
