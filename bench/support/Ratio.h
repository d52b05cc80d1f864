#pragma once

// Speed ratios between benchmark rows of one program.
//
// A goal such as "at least 0.5x the speed of malloc on eight threads" compares two rows measured in the same
// run. Declare the pair once beside the benchmarks; after all rows have run, the program prints one line per
// pair: the baseline's real time per iteration divided by the engine's (1.0 = as fast, above 1 = faster),
// the goal, and whether the run met it.
//
//   VH_BENCH_RATIO("BM_PoolAllocFree/real_time/threads:8", "BM_MallocFree40/real_time/threads:8", 0.25);
//
// Row names are the full names Google Benchmark prints. A pair whose rows did not run (a filter left them
// out) prints nothing.

//
// A memory goal such as "at most 2 MiB more than the plain program" compares a counter of two rows the
// same way: the program prints the engine row's value less the baseline row's, the limit, and whether the
// run met it. The counter holds bytes.
//
//   VH_BENCH_MEMORY("BM_StartEngineProgram/real_time", "BM_StartPlainProgram/real_time", "peak_rss",
//                   2 << 20);
//
// A limit on a counter of one row, such as "no heap allocation per frame", prints the counter's value, the
// limit and whether the run kept it. The row name is a prefix: every row it names or that continues it with
// "/" (each argument of a family) is checked.
//
//   VH_BENCH_LIMIT("BM_TransformMixer", "heap_allocs_per_mix", 0);

//
// A file whose rows hand what they measured on to the rows after them (a row that runs the whole shell once
// and the rows that report its figures) runs each row once, in order, instead of the default interleaved
// repetitions (bench/support/BenchMain.cpp):
//
//   VH_BENCH_RUN_ONCE_IN_ORDER();

namespace BenchRatio {
// Registers a pair; returns a value only so that the macro can run it at static initialisation.
int Register(const char* engineRow, const char* baselineRow, double goal);
// Registers a memory comparison of the counter `counter` of two rows.
int RegisterMemory(const char* engineRow, const char* baselineRow, const char* counter, double maxExtraBytes);
// Registers an upper limit on the counter `counter` of the rows that `rowPrefix` names.
int RegisterLimit(const char* rowPrefix, const char* counter, double maxValue);
// Marks the file being registered as one whose rows run once each, in order.
int RunOnceInOrder();
}  // namespace BenchRatio

#define VH_BENCH_RATIO_JOIN2(a, b) a##b
#define VH_BENCH_RATIO_JOIN(a, b) VH_BENCH_RATIO_JOIN2(a, b)
#define VH_BENCH_RATIO(engineRow, baselineRow, goal)                               \
    [[maybe_unused]] static const int VH_BENCH_RATIO_JOIN(sBenchRatio, __COUNTER__) = \
        BenchRatio::Register(engineRow, baselineRow, goal)
#define VH_BENCH_MEMORY(engineRow, baselineRow, counter, maxExtraBytes)             \
    [[maybe_unused]] static const int VH_BENCH_RATIO_JOIN(sBenchMemory, __COUNTER__) = \
        BenchRatio::RegisterMemory(engineRow, baselineRow, counter, maxExtraBytes)
#define VH_BENCH_LIMIT(rowPrefix, counter, maxValue)                               \
    [[maybe_unused]] static const int VH_BENCH_RATIO_JOIN(sBenchLimit, __COUNTER__) = \
        BenchRatio::RegisterLimit(rowPrefix, counter, maxValue)
#define VH_BENCH_RUN_ONCE_IN_ORDER()                                                  \
    [[maybe_unused]] static const int VH_BENCH_RATIO_JOIN(sBenchInOrder, __COUNTER__) = \
        BenchRatio::RunOnceInOrder()
