// Compiled into every program of the optimized builds, which pack their relative relocations: the C library
// applies packed relocations only in a program that depends on its version "GLIBC_ABI_DT_RELR", and one
// reference to the version's marker symbol makes the linker record that dependency.
extern "C" char GLIBC_ABI_DT_RELR[];

namespace {
[[gnu::used]] void* const kPackedRelocationsVersion = GLIBC_ABI_DT_RELR;
}  // namespace
