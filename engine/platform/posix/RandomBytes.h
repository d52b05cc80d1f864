#pragma once

#include <cstddef>

// Bytes from the kernel's random source.
namespace RandomBytes {
// Fills `count` bytes at `out` from getrandom(2), retrying interrupted and partial reads. False (the
// bytes then undefined) when the source cannot deliver them.
bool Fill(void* out, size_t count);
}  // namespace RandomBytes
