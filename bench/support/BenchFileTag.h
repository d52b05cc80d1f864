#pragma once

// Names the file whose benchmarks register next: every benchmark source is compiled through a wrapper
// (bench/CMakeLists.txt) that tags it before its first line. A unit's static objects are set up in the order
// they are defined and before the next unit's, so every registration that follows belongs to that file.

namespace BenchFiles {
// Makes `file` the file of the registrations that follow; returns a value only so that it can run at
// static initialisation.
int Enter(const char* file);
}  // namespace BenchFiles

#define VH_BENCH_FILE_TAG(file) [[maybe_unused]] static const int sBenchFileTag = BenchFiles::Enter(file);
