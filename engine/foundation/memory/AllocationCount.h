#pragma once

#include <cstdint>

// How many blocks the calling thread has taken from the general heap (every form of operator new, MacHeap
// allocations, aligned ones; reallocations are not counted). Tests compare two readings to show that a
// piece of code allocates nothing.
namespace AllocationCount {
uint64_t OnThisThread();
}
