#pragma once

#include <cstdint>

#include "foundation/text/SHA2.h"

// HMAC (RFC 2104) over each SHA-2 variant. A key of exactly one block is used unchanged, a longer key is
// replaced by its digest and a shorter one padded with zeros. The contexts after absorbing the key are
// saved, so that reinit can start a new message with the same key without hashing it again.

template <class ShaCtx, uint32_t BlockSize>
struct HmacContext {
    ShaCtx ctx_inside;
    ShaCtx ctx_outside;
    ShaCtx ctx_inside_reinit;  // saved right after the key was absorbed
    ShaCtx ctx_outside_reinit;
    uint8_t block_ipad[BlockSize];
    uint8_t block_opad[BlockSize];
};

using hmac_sha224_ctx = HmacContext<sha224_ctx, SHA224_BLOCK_SIZE>;
using hmac_sha256_ctx = HmacContext<sha256_ctx, SHA256_BLOCK_SIZE>;
using hmac_sha384_ctx = HmacContext<sha384_ctx, SHA384_BLOCK_SIZE>;
using hmac_sha512_ctx = HmacContext<sha512_ctx, SHA512_BLOCK_SIZE>;

// For each variant: init with a key, reinit to start a new message with the same key, update with
// message bytes, final copies the first macLen bytes of the MAC (at most the digest size) to mac, and
// the one-call form does all of it.

void hmac_sha224_init(hmac_sha224_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha224_reinit(hmac_sha224_ctx* ctx);
void hmac_sha224_update(hmac_sha224_ctx* ctx, const uint8_t* message, uint32_t len);
void hmac_sha224_final(hmac_sha224_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha224(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

void hmac_sha256_init(hmac_sha256_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha256_reinit(hmac_sha256_ctx* ctx);
void hmac_sha256_update(hmac_sha256_ctx* ctx, const uint8_t* message, uint32_t len);
void hmac_sha256_final(hmac_sha256_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha256(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

void hmac_sha384_init(hmac_sha384_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha384_reinit(hmac_sha384_ctx* ctx);
void hmac_sha384_update(hmac_sha384_ctx* ctx, const uint8_t* message, uint32_t len);
void hmac_sha384_final(hmac_sha384_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha384(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);

void hmac_sha512_init(hmac_sha512_ctx* ctx, const uint8_t* key, uint32_t keyLen);
void hmac_sha512_reinit(hmac_sha512_ctx* ctx);
void hmac_sha512_update(hmac_sha512_ctx* ctx, const uint8_t* message, uint32_t len);
void hmac_sha512_final(hmac_sha512_ctx* ctx, uint8_t* mac, uint32_t macLen);
void hmac_sha512(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen);
