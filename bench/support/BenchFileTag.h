#pragma once

// Included before the first line of every benchmark source (bench/CMakeLists.txt): names the file whose
// benchmarks register next. A source's static objects are set up in the order they are defined and before
// the next source's, so every registration that follows belongs to VH_BENCH_FILE.

namespace BenchFiles {
// Makes `file` the file of the registrations that follow; returns a value only so that it can run at
// static initialisation.
int Enter(const char* file);
}  // namespace BenchFiles

#ifdef VH_BENCH_FILE
[[maybe_unused]] static const int sBenchFileTag = BenchFiles::Enter(VH_BENCH_FILE);
#endif
