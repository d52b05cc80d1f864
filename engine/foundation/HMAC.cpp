#include "foundation/HMAC.h"

#include <cstring>

void hmac_sha224_init(hmac_sha224_ctx* ctx, const uint8_t* key, uint32_t keyLen) {
    uint8_t keyDigest[SHA224_DIGEST_SIZE];
    const uint8_t* k = key;
    uint32_t kLen = keyLen;
    if (keyLen > SHA224_BLOCK_SIZE) {
        sha224(key, keyLen, keyDigest);
        k = keyDigest;
        kLen = SHA224_DIGEST_SIZE;
    }
    for (uint32_t i = 0; i < SHA224_BLOCK_SIZE; ++i) {
        const uint8_t b = i < kLen ? k[i] : 0;
        ctx->block_ipad[i] = b ^ 0x36;
        ctx->block_opad[i] = b ^ 0x5c;
    }
    sha224_init(&ctx->ctx_inside);
    sha224_update(&ctx->ctx_inside, ctx->block_ipad, SHA224_BLOCK_SIZE);
    sha224_init(&ctx->ctx_outside);
    sha224_update(&ctx->ctx_outside, ctx->block_opad, SHA224_BLOCK_SIZE);
    std::memcpy(&ctx->ctx_inside_reinit, &ctx->ctx_inside, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside_reinit, &ctx->ctx_outside, sizeof ctx->ctx_outside);
}

void hmac_sha224_reinit(hmac_sha224_ctx* ctx) {
    std::memcpy(&ctx->ctx_inside, &ctx->ctx_inside_reinit, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside, &ctx->ctx_outside_reinit, sizeof ctx->ctx_outside);
}

void hmac_sha224_update(hmac_sha224_ctx* ctx, const uint8_t* message, uint32_t len) {
    sha224_update(&ctx->ctx_inside, message, len);
}

void hmac_sha224_final(hmac_sha224_ctx* ctx, uint8_t* mac, uint32_t macLen) {
    uint8_t inner[SHA224_DIGEST_SIZE];
    uint8_t outer[SHA224_DIGEST_SIZE];
    sha224_final(&ctx->ctx_inside, inner);
    sha224_update(&ctx->ctx_outside, inner, SHA224_DIGEST_SIZE);
    sha224_final(&ctx->ctx_outside, outer);
    std::memcpy(mac, outer, macLen < SHA224_DIGEST_SIZE ? macLen : SHA224_DIGEST_SIZE);
}

void hmac_sha224(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen) {
    hmac_sha224_ctx ctx;
    hmac_sha224_init(&ctx, key, keyLen);
    hmac_sha224_update(&ctx, message, len);
    hmac_sha224_final(&ctx, mac, macLen);
}

void hmac_sha256_init(hmac_sha256_ctx* ctx, const uint8_t* key, uint32_t keyLen) {
    uint8_t keyDigest[SHA256_DIGEST_SIZE];
    const uint8_t* k = key;
    uint32_t kLen = keyLen;
    if (keyLen > SHA256_BLOCK_SIZE) {
        sha256(key, keyLen, keyDigest);
        k = keyDigest;
        kLen = SHA256_DIGEST_SIZE;
    }
    for (uint32_t i = 0; i < SHA256_BLOCK_SIZE; ++i) {
        const uint8_t b = i < kLen ? k[i] : 0;
        ctx->block_ipad[i] = b ^ 0x36;
        ctx->block_opad[i] = b ^ 0x5c;
    }
    sha256_init(&ctx->ctx_inside);
    sha256_update(&ctx->ctx_inside, ctx->block_ipad, SHA256_BLOCK_SIZE);
    sha256_init(&ctx->ctx_outside);
    sha256_update(&ctx->ctx_outside, ctx->block_opad, SHA256_BLOCK_SIZE);
    std::memcpy(&ctx->ctx_inside_reinit, &ctx->ctx_inside, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside_reinit, &ctx->ctx_outside, sizeof ctx->ctx_outside);
}

void hmac_sha256_reinit(hmac_sha256_ctx* ctx) {
    std::memcpy(&ctx->ctx_inside, &ctx->ctx_inside_reinit, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside, &ctx->ctx_outside_reinit, sizeof ctx->ctx_outside);
}

void hmac_sha256_update(hmac_sha256_ctx* ctx, const uint8_t* message, uint32_t len) {
    sha256_update(&ctx->ctx_inside, message, len);
}

void hmac_sha256_final(hmac_sha256_ctx* ctx, uint8_t* mac, uint32_t macLen) {
    uint8_t inner[SHA256_DIGEST_SIZE];
    uint8_t outer[SHA256_DIGEST_SIZE];
    sha256_final(&ctx->ctx_inside, inner);
    sha256_update(&ctx->ctx_outside, inner, SHA256_DIGEST_SIZE);
    sha256_final(&ctx->ctx_outside, outer);
    std::memcpy(mac, outer, macLen < SHA256_DIGEST_SIZE ? macLen : SHA256_DIGEST_SIZE);
}

void hmac_sha256(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen) {
    hmac_sha256_ctx ctx;
    hmac_sha256_init(&ctx, key, keyLen);
    hmac_sha256_update(&ctx, message, len);
    hmac_sha256_final(&ctx, mac, macLen);
}

void hmac_sha384_init(hmac_sha384_ctx* ctx, const uint8_t* key, uint32_t keyLen) {
    uint8_t keyDigest[SHA384_DIGEST_SIZE];
    const uint8_t* k = key;
    uint32_t kLen = keyLen;
    if (keyLen > SHA384_BLOCK_SIZE) {
        sha384(key, keyLen, keyDigest);
        k = keyDigest;
        kLen = SHA384_DIGEST_SIZE;
    }
    for (uint32_t i = 0; i < SHA384_BLOCK_SIZE; ++i) {
        const uint8_t b = i < kLen ? k[i] : 0;
        ctx->block_ipad[i] = b ^ 0x36;
        ctx->block_opad[i] = b ^ 0x5c;
    }
    sha384_init(&ctx->ctx_inside);
    sha384_update(&ctx->ctx_inside, ctx->block_ipad, SHA384_BLOCK_SIZE);
    sha384_init(&ctx->ctx_outside);
    sha384_update(&ctx->ctx_outside, ctx->block_opad, SHA384_BLOCK_SIZE);
    std::memcpy(&ctx->ctx_inside_reinit, &ctx->ctx_inside, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside_reinit, &ctx->ctx_outside, sizeof ctx->ctx_outside);
}

void hmac_sha384_reinit(hmac_sha384_ctx* ctx) {
    std::memcpy(&ctx->ctx_inside, &ctx->ctx_inside_reinit, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside, &ctx->ctx_outside_reinit, sizeof ctx->ctx_outside);
}

void hmac_sha384_update(hmac_sha384_ctx* ctx, const uint8_t* message, uint32_t len) {
    sha384_update(&ctx->ctx_inside, message, len);
}

void hmac_sha384_final(hmac_sha384_ctx* ctx, uint8_t* mac, uint32_t macLen) {
    uint8_t inner[SHA384_DIGEST_SIZE];
    uint8_t outer[SHA384_DIGEST_SIZE];
    sha384_final(&ctx->ctx_inside, inner);
    sha384_update(&ctx->ctx_outside, inner, SHA384_DIGEST_SIZE);
    sha384_final(&ctx->ctx_outside, outer);
    std::memcpy(mac, outer, macLen < SHA384_DIGEST_SIZE ? macLen : SHA384_DIGEST_SIZE);
}

void hmac_sha384(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen) {
    hmac_sha384_ctx ctx;
    hmac_sha384_init(&ctx, key, keyLen);
    hmac_sha384_update(&ctx, message, len);
    hmac_sha384_final(&ctx, mac, macLen);
}

void hmac_sha512_init(hmac_sha512_ctx* ctx, const uint8_t* key, uint32_t keyLen) {
    uint8_t keyDigest[SHA512_DIGEST_SIZE];
    const uint8_t* k = key;
    uint32_t kLen = keyLen;
    if (keyLen > SHA512_BLOCK_SIZE) {
        sha512(key, keyLen, keyDigest);
        k = keyDigest;
        kLen = SHA512_DIGEST_SIZE;
    }
    for (uint32_t i = 0; i < SHA512_BLOCK_SIZE; ++i) {
        const uint8_t b = i < kLen ? k[i] : 0;
        ctx->block_ipad[i] = b ^ 0x36;
        ctx->block_opad[i] = b ^ 0x5c;
    }
    sha512_init(&ctx->ctx_inside);
    sha512_update(&ctx->ctx_inside, ctx->block_ipad, SHA512_BLOCK_SIZE);
    sha512_init(&ctx->ctx_outside);
    sha512_update(&ctx->ctx_outside, ctx->block_opad, SHA512_BLOCK_SIZE);
    std::memcpy(&ctx->ctx_inside_reinit, &ctx->ctx_inside, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside_reinit, &ctx->ctx_outside, sizeof ctx->ctx_outside);
}

void hmac_sha512_reinit(hmac_sha512_ctx* ctx) {
    std::memcpy(&ctx->ctx_inside, &ctx->ctx_inside_reinit, sizeof ctx->ctx_inside);
    std::memcpy(&ctx->ctx_outside, &ctx->ctx_outside_reinit, sizeof ctx->ctx_outside);
}

void hmac_sha512_update(hmac_sha512_ctx* ctx, const uint8_t* message, uint32_t len) {
    sha512_update(&ctx->ctx_inside, message, len);
}

void hmac_sha512_final(hmac_sha512_ctx* ctx, uint8_t* mac, uint32_t macLen) {
    uint8_t inner[SHA512_DIGEST_SIZE];
    uint8_t outer[SHA512_DIGEST_SIZE];
    sha512_final(&ctx->ctx_inside, inner);
    sha512_update(&ctx->ctx_outside, inner, SHA512_DIGEST_SIZE);
    sha512_final(&ctx->ctx_outside, outer);
    std::memcpy(mac, outer, macLen < SHA512_DIGEST_SIZE ? macLen : SHA512_DIGEST_SIZE);
}

void hmac_sha512(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                 uint32_t macLen) {
    hmac_sha512_ctx ctx;
    hmac_sha512_init(&ctx, key, keyLen);
    hmac_sha512_update(&ctx, message, len);
    hmac_sha512_final(&ctx, mac, macLen);
}
