#pragma once

#include <cstdint>

// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-2) over caller-owned contexts. Digests are written
// big-endian as raw bytes. The total length is counted in 64 bits and the full length field of the final
// block is written, so digests are correct for messages of any size reached through repeated updates.

constexpr uint32_t SHA224_DIGEST_SIZE = 28;
constexpr uint32_t SHA256_DIGEST_SIZE = 32;
constexpr uint32_t SHA384_DIGEST_SIZE = 48;
constexpr uint32_t SHA512_DIGEST_SIZE = 64;
constexpr uint32_t SHA224_BLOCK_SIZE = 64;
constexpr uint32_t SHA256_BLOCK_SIZE = 64;
constexpr uint32_t SHA384_BLOCK_SIZE = 128;
constexpr uint32_t SHA512_BLOCK_SIZE = 128;

struct sha256_ctx {
    uint64_t tot_len;  // bytes of the fully processed blocks
    uint32_t len;      // bytes waiting in block
    uint8_t block[2 * SHA256_BLOCK_SIZE];
    uint32_t h[8];
};

struct sha512_ctx {
    uint64_t tot_len;
    uint32_t len;
    uint8_t block[2 * SHA512_BLOCK_SIZE];
    uint64_t h[8];
};

using sha224_ctx = sha256_ctx;
using sha384_ctx = sha512_ctx;

// Compression functions: process blockCount consecutive blocks of message into ctx's hash words.
void sha256_transf(sha256_ctx* ctx, const uint8_t* message, uint32_t blockCount);
void sha512_transf(sha512_ctx* ctx, const uint8_t* message, uint32_t blockCount);

void sha224_init(sha224_ctx* ctx);
void sha224_update(sha224_ctx* ctx, const uint8_t* message, uint32_t len);
void sha224_final(sha224_ctx* ctx, uint8_t* digest);
void sha224(const uint8_t* message, uint32_t len, uint8_t* digest);

void sha256_init(sha256_ctx* ctx);
void sha256_update(sha256_ctx* ctx, const uint8_t* message, uint32_t len);
void sha256_final(sha256_ctx* ctx, uint8_t* digest);
void sha256(const uint8_t* message, uint32_t len, uint8_t* digest);

void sha384_init(sha384_ctx* ctx);
void sha384_update(sha384_ctx* ctx, const uint8_t* message, uint32_t len);
void sha384_final(sha384_ctx* ctx, uint8_t* digest);
void sha384(const uint8_t* message, uint32_t len, uint8_t* digest);

void sha512_init(sha512_ctx* ctx);
void sha512_update(sha512_ctx* ctx, const uint8_t* message, uint32_t len);
void sha512_final(sha512_ctx* ctx, uint8_t* digest);
void sha512(const uint8_t* message, uint32_t len, uint8_t* digest);
