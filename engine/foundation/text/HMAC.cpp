#include "foundation/text/HMAC.h"

#include <cstring>

namespace {

// One HMAC over any of the SHA-2 variants, given its context type, sizes and functions.
template <class Ctx, uint32_t Block, uint32_t Digest, void (*ShaInit)(Ctx*),
          void (*ShaUpdate)(Ctx*, const uint8_t*, uint32_t), void (*ShaFinal)(Ctx*, uint8_t*),
          void (*ShaHash)(const uint8_t*, uint32_t, uint8_t*)>
struct Hmac {
    using Context = HmacContext<Ctx, Block>;

    static void Init(Context* ctx, const uint8_t* key, uint32_t keyLen) {
        uint8_t keyDigest[Digest];
        const uint8_t* k = key;
        uint32_t kLen = keyLen;
        if (keyLen > Block) {
            ShaHash(key, keyLen, keyDigest);
            k = keyDigest;
            kLen = Digest;
        }
        for (uint32_t i = 0; i < Block; ++i) {
            const uint8_t b = i < kLen ? k[i] : 0;
            ctx->block_ipad[i] = b ^ 0x36;
            ctx->block_opad[i] = b ^ 0x5c;
        }
        ShaInit(&ctx->ctx_inside);
        ShaUpdate(&ctx->ctx_inside, ctx->block_ipad, Block);
        ShaInit(&ctx->ctx_outside);
        ShaUpdate(&ctx->ctx_outside, ctx->block_opad, Block);
        std::memcpy(&ctx->ctx_inside_reinit, &ctx->ctx_inside, sizeof ctx->ctx_inside);
        std::memcpy(&ctx->ctx_outside_reinit, &ctx->ctx_outside, sizeof ctx->ctx_outside);
    }

    static void Reinit(Context* ctx) {
        std::memcpy(&ctx->ctx_inside, &ctx->ctx_inside_reinit, sizeof ctx->ctx_inside);
        std::memcpy(&ctx->ctx_outside, &ctx->ctx_outside_reinit, sizeof ctx->ctx_outside);
    }

    static void Update(Context* ctx, const uint8_t* message, uint32_t len) {
        ShaUpdate(&ctx->ctx_inside, message, len);
    }

    static void Final(Context* ctx, uint8_t* mac, uint32_t macLen) {
        uint8_t inner[Digest];
        uint8_t outer[Digest];
        ShaFinal(&ctx->ctx_inside, inner);
        ShaUpdate(&ctx->ctx_outside, inner, Digest);
        ShaFinal(&ctx->ctx_outside, outer);
        std::memcpy(mac, outer, macLen < Digest ? macLen : Digest);
    }

    static void Mac(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len, uint8_t* mac,
                    uint32_t macLen) {
        Context ctx;
        Init(&ctx, key, keyLen);
        Update(&ctx, message, len);
        Final(&ctx, mac, macLen);
    }
};

}  // namespace

// The public functions of each variant forward to its instantiation.
#define VH_DEFINE_HMAC(V)                                                                        \
    using Hmac##V = Hmac<sha##V##_ctx, SHA##V##_BLOCK_SIZE, SHA##V##_DIGEST_SIZE, sha##V##_init, \
                         sha##V##_update, sha##V##_final, sha##V>;                               \
    void hmac_sha##V##_init(hmac_sha##V##_ctx* ctx, const uint8_t* key, uint32_t keyLen) {       \
        Hmac##V::Init(ctx, key, keyLen);                                                         \
    }                                                                                            \
    void hmac_sha##V##_reinit(hmac_sha##V##_ctx* ctx) {                                          \
        Hmac##V::Reinit(ctx);                                                                    \
    }                                                                                            \
    void hmac_sha##V##_update(hmac_sha##V##_ctx* ctx, const uint8_t* message, uint32_t len) {    \
        Hmac##V::Update(ctx, message, len);                                                      \
    }                                                                                            \
    void hmac_sha##V##_final(hmac_sha##V##_ctx* ctx, uint8_t* mac, uint32_t macLen) {            \
        Hmac##V::Final(ctx, mac, macLen);                                                        \
    }                                                                                            \
    void hmac_sha##V(const uint8_t* key, uint32_t keyLen, const uint8_t* message, uint32_t len,  \
                     uint8_t* mac, uint32_t macLen) {                                            \
        Hmac##V::Mac(key, keyLen, message, len, mac, macLen);                                    \
    }

VH_DEFINE_HMAC(224)
VH_DEFINE_HMAC(256)
VH_DEFINE_HMAC(384)
VH_DEFINE_HMAC(512)

#undef VH_DEFINE_HMAC
