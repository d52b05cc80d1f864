#pragma once

#include <cstddef>
#include <cstdint>

// The ways CRC32 and CRC64 can run on this machine. The portable path reads eight bytes per step through
// tables; the carry-less paths fold 16-byte blocks with the CPU's carry-less multiply (x86 only) and
// finish the last bytes through the tables. Every path gives the same values. CRC32 and CRC64 pick the
// fastest path the CPU has for inputs long enough to gain from it; tests use the calls below to check
// each path alone.
enum class CRCPath : uint8_t {
    Portable,       // tables only; runs everywhere
    Carryless,      // 128-bit carry-less multiply (PCLMULQDQ)
    CarrylessWide,  // 512-bit carry-less multiply (VPCLMULQDQ with AVX-512)
};

// True when this CPU (and its operating system) can run path. Portable is always available.
bool CRCPathAvailable(CRCPath path);

// The fastest available path, found once.
CRCPath CRCFastestPath();

// Inputs shorter than this take the portable path in CRC32 and CRC64: below it the set-up of the
// folding costs more than the table steps it saves (names, the most common input, are shorter).
inline constexpr uint32_t kCRCFoldMinLength = 48;

// CRC32 and CRC64 through one path, for any length (a carry-less path folds every whole 16-byte block,
// however few). An unavailable path gives the portable result. Null data behaves as in CRC32/CRC64.
uint32_t CRC32Through(CRCPath path, uint32_t crc, const void* data, uint32_t len);
uint64_t CRC64Through(CRCPath path, uint64_t crc, const void* data, uint32_t len);

// The folding steps behind the carry-less paths (path must be available and not Portable; blocks >= 1).
// Each takes the CRC register before the input (for CRC-32 the complemented register, as the tables use
// it) and 16 * blocks bytes, and writes 16 bytes whose CRC from a zero register equals the register
// after the input; the caller finishes those 16 bytes and the rest of the input through its tables.
void CRC32FoldBlocks(CRCPath path, uint32_t reg, const uint8_t* data, size_t blocks, uint8_t out[16]);
void CRC64FoldBlocks(CRCPath path, uint64_t reg, const uint8_t* data, size_t blocks, uint8_t out[16]);
