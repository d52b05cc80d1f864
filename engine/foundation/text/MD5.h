#pragma once

#include <cstdint>

// MD5 (RFC 1321) over a caller-owned context. The bit count is kept in 64 bits (low word first).
struct VHMD5_CTX {
    uint32_t state[4];
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64];
};

constexpr uint32_t VHMD5_DIGEST_SIZE = 16;

void VHMD5_Init(VHMD5_CTX* ctx);
void VHMD5_Update(VHMD5_CTX* ctx, const void* data, uint32_t len);
// Pads, appends the bit count and writes the 16-byte digest; the digest comes first.
void VHMD5_Final(uint8_t digest[16], VHMD5_CTX* ctx);

// The compression function over one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
