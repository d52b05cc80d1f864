#pragma once

#include <cstdint>

#include "foundation/SHA2.h"

// HMAC (RFC 2104) over each SHA-2 variant. A key of exactly one block is used unchanged, a longer key is
// replaced by its digest and a shorter one padded with zeros. The contexts after absorbing the key are
// saved, so that reinit can start a new message with the same key without hashing it again.

struct hmac_sha224_ctx {
    sha224_ctx ctx_inside;
    sha224_ctx ctx_outside;
    sha224_ctx ctx_inside_reinit;  // saved right after the key was absorbed
    sha224_ctx ctx_outside_reinit;
    uint8_t block_ipad[SHA224_BLOCK_SIZE];
    uint8_t block_opad[SHA224_BLOCK_SIZE];
};

void hmac_sha224_init(hmac_sha224_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha224_reinit(hmac_sha224_ctx* ctx);
void hmac_sha224_update(hmac_sha224_ctx* ctx, const uint8_t* message, uint32_t len);
// Copies the first macLen bytes of the MAC (at most the digest size) to mac.
void hmac_sha224_final(hmac_sha224_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha224(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

struct hmac_sha256_ctx {
    sha256_ctx ctx_inside;
    sha256_ctx ctx_outside;
    sha256_ctx ctx_inside_reinit;  // saved right after the key was absorbed
    sha256_ctx ctx_outside_reinit;
    uint8_t block_ipad[SHA256_BLOCK_SIZE];
    uint8_t block_opad[SHA256_BLOCK_SIZE];
};

void hmac_sha256_init(hmac_sha256_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha256_reinit(hmac_sha256_ctx* ctx);
void hmac_sha256_update(hmac_sha256_ctx* ctx, const uint8_t* message, uint32_t len);
// Copies the first macLen bytes of the MAC (at most the digest size) to mac.
void hmac_sha256_final(hmac_sha256_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha256(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

struct hmac_sha384_ctx {
    sha384_ctx ctx_inside;
    sha384_ctx ctx_outside;
    sha384_ctx ctx_inside_reinit;  // saved right after the key was absorbed
    sha384_ctx ctx_outside_reinit;
    uint8_t block_ipad[SHA384_BLOCK_SIZE];
    uint8_t block_opad[SHA384_BLOCK_SIZE];
};

void hmac_sha384_init(hmac_sha384_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha384_reinit(hmac_sha384_ctx* ctx);
void hmac_sha384_update(hmac_sha384_ctx* ctx, const uint8_t* message, uint32_t len);
// Copies the first macLen bytes of the MAC (at most the digest size) to mac.
void hmac_sha384_final(hmac_sha384_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha384(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

struct hmac_sha512_ctx {
    sha512_ctx ctx_inside;
    sha512_ctx ctx_outside;
    sha512_ctx ctx_inside_reinit;  // saved right after the key was absorbed
    sha512_ctx ctx_outside_reinit;
    uint8_t block_ipad[SHA512_BLOCK_SIZE];
    uint8_t block_opad[SHA512_BLOCK_SIZE];
};

void hmac_sha512_init(hmac_sha512_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha512_reinit(hmac_sha512_ctx* ctx);
void hmac_sha512_update(hmac_sha512_ctx* ctx, const uint8_t* message, uint32_t len);
// Copies the first macLen bytes of the MAC (at most the digest size) to mac.
void hmac_sha512_final(hmac_sha512_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha512(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);
