#pragma once

// Names the file whose benchmarks register next. Every benchmark source is compiled through a generated
// unit (bench/CMakeLists.txt) that, before including the source, tags it with VH_BENCH_FILE_TAG and
// defines VH_BENCH_UNIT, the namespace the source keeps its own names in (`namespace VH_BENCH_UNIT {`, not
// an unnamed namespace: several sources can share one unit). A unit's static objects are set up in the order
// they are defined, so every registration that follows a tag belongs to that file.

namespace BenchFiles {
// Makes `file` the file of the registrations that follow; returns a value only so that it can run at
// static initialisation.
int Enter(const char* file);
}  // namespace BenchFiles

#define VH_BENCH_TAG_JOIN2(a, b) a##b
#define VH_BENCH_TAG_JOIN(a, b) VH_BENCH_TAG_JOIN2(a, b)
#define VH_BENCH_FILE_TAG(file) \
    [[maybe_unused]] static const int VH_BENCH_TAG_JOIN(sBenchFileTag, __COUNTER__) = BenchFiles::Enter(file);
