// The tools' texture writer (TextureWriter.h).
#include "TextureWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "VhpackTool.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

template <typename Signature>
struct NoGL;
template <typename Result, typename... Args>
struct NoGL<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

struct Rgba {
    int r, g, b, a;
};

Rgba Unpack(uint32_t texel) {
    return {int(texel >> 16 & 255), int(texel >> 8 & 255), int(texel & 255), int(texel >> 24)};
}

uint32_t Pack(const Rgba& c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The next level of a chain: each texel the rounded mean of the up to 2 x 2 texels above it.
std::vector<uint32_t> HalveLevel(const std::vector<uint32_t>& texels, int width, int height) {
    const int w = width > 1 ? width / 2 : 1;
    const int h = height > 1 ? height / 2 : 1;
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = x * 2 + dx;
                    const int sy = y * 2 + dy;
                    if (sx >= width || sy >= height) continue;
                    const Rgba c = Unpack(texels[size_t(sy) * size_t(width) + size_t(sx)]);
                    sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
                    ++n;
                }
            out[size_t(y) * size_t(w) + size_t(x)] =
                Pack({(sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n});
        }
    return out;
}

uint16_t To565(const Rgba& c) { return uint16_t((c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 | (c.b * 31 + 127) / 255); }

Rgba From565(uint16_t v) {
    const int r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    return {(r * 255 + 15) / 31, (g * 255 + 31) / 63, (b * 255 + 15) / 31, 255};
}

int Distance(const Rgba& a, const Rgba& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// One DXT1 block (opaque, four-colour mode) of the 4 x 4 texels at (bx, by): the two end colours are the
// darkest and brightest texels; each texel takes the nearest of the four palette colours.
void EncodeBlock(const std::vector<uint32_t>& texels, int width, int height, int bx, int by, uint8_t* block) {
    Rgba pixels[16];
    for (int i = 0; i < 16; ++i) {
        const int x = std::min(bx * 4 + i % 4, width - 1);
        const int y = std::min(by * 4 + i / 4, height - 1);
        pixels[i] = Unpack(texels[size_t(y) * size_t(width) + size_t(x)]);
    }
    int low = 0, high = 0;
    for (int i = 1; i < 16; ++i) {
        const int l = pixels[i].r * 3 + pixels[i].g * 6 + pixels[i].b;
        if (l < pixels[low].r * 3 + pixels[low].g * 6 + pixels[low].b) low = i;
        if (l > pixels[high].r * 3 + pixels[high].g * 6 + pixels[high].b) high = i;
    }
    uint16_t c0 = To565(pixels[high]);
    uint16_t c1 = To565(pixels[low]);
    if (c0 < c1) std::swap(c0, c1);
    Rgba palette[4] = {From565(c0), From565(c1), {}, {}};
    palette[2] = {(2 * palette[0].r + palette[1].r) / 3, (2 * palette[0].g + palette[1].g) / 3,
                  (2 * palette[0].b + palette[1].b) / 3, 255};
    palette[3] = {(palette[0].r + 2 * palette[1].r) / 3, (palette[0].g + 2 * palette[1].g) / 3,
                  (palette[0].b + 2 * palette[1].b) / 3, 255};
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        if (c0 != c1)
            for (int k = 1; k < 4; ++k)
                if (Distance(pixels[i], palette[k]) < Distance(pixels[i], palette[best])) best = k;
        indices |= uint32_t(best) << (2 * i);
    }
    block[0] = uint8_t(c0), block[1] = uint8_t(c0 >> 8), block[2] = uint8_t(c1), block[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) block[4 + i] = uint8_t(indices >> (8 * i));
}

GLuint gNextTextureName = 1;
void GenTextureNames(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gNextTextureName++;
}

}  // namespace

void StartTextureLayer() {
#define VH_VHPACK_NO_GL(name) gGL.name = &NoGL<decltype(GLEntryPoints::name)>::Call;
    VH_GL_ENTRY_POINTS(VH_VHPACK_NO_GL)
#undef VH_VHPACK_NO_GL
    gGL.GenTextures = &GenTextureNames;
    ZqTexture_Mac::smMaxTextureSize = 65535;
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
    ZqRenderStateBlock::Initialize();
    ZqSamplerStateBlock::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
}

bool MakeTexture(ZqTexture& texture, std::vector<uint32_t> texels, int width, int height, ZqSurfaceFormat format,
                 int mips) {
    ZqTextureBase::CreateParams params;
    params.mSurfaceFormat = format;
    params.mSurfaceGamma = 1;
    params.mWidth = uint16_t(width);
    params.mHeight = uint16_t(height);
    params.mNumMipLevels = uint16_t(mips);
    if (texels.size() != size_t(width) * size_t(height) || !texture.CreateTexture(params)) return false;
    texture.mSurfaceGamma = 1;
    for (uint32_t mip = 0; mip < texture.mNumMipLevels; ++mip) {
        ZqTextureBase::LockParams lockParams;
        lockParams.mMipIndex = int32_t(mip);
        lockParams.mbWriteAccess = true;
        ZqTextureBase::LockContext lock;
        auto* dest = static_cast<uint8_t*>(texture.Lock(lock, lockParams));
        if (dest == nullptr) return false;
        for (int row = 0; row < lock.mBlockRows; ++row)
            for (int column = 0; column < lock.mBlocksWide; ++column) {
                uint8_t* at = dest + size_t(row) * size_t(lock.mPitch);
                if (format == eSurface_DXT1)
                    EncodeBlock(texels, width, height, column, row, at + size_t(column) * 8);
                else
                    std::memcpy(at + size_t(column) * 4, &texels[size_t(row) * size_t(width) + size_t(column)], 4);
            }
        texture.Unlock(lock);
        texels = HalveLevel(texels, width, height);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return true;
}

bool SerializeTexture(ZqTexture& texture, std::vector<uint8_t>& bytes) {
    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return false;
    const MetaOpResult written = PerformMetaOperation(
        &texture, MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
        &Meta::MetaOperation_SerializeAsync, &stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (written != eMetaOpResultSuccess || !file) return false;
    bytes.assign(size_t(file->GetSize()), 0);
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    return file->Read(read) && read.mProcessedBytes == bytes.size();
}

}  // namespace vhpack
