// vhpack texture: a texture resource written by the engine's own texture code and meta stream. The texture
// layer runs without a GPU here (StartTextureLayer, TextureWriter.cpp): only the CPU copy of each surface is
// used.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TextureWriter.h"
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

bool ParseTexels(const std::string& text, std::vector<uint32_t>& texels) {
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string word = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(word.c_str(), &end, 16);
        if (word.empty() || *end != '\0' || errno != 0 || value > 0xFFFFFFFFul) return false;
        texels.push_back(uint32_t(value));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return !texels.empty();
}

}  // namespace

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

int RunTexture(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    std::vector<uint32_t> texels;
    if (!ParseTexels(arguments.mOperands[1], texels))
        return Refuse("texture", "TEXELS must be hexadecimal AARRGGBB values separated by commas");
    int width = 0, height = 0;
    const std::string* size = arguments.Value("--size");
    if (!size || std::sscanf(size->c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
        width > 4096 || height > 4096)
        return Refuse("texture", "--size WxH is needed, each between 1 and 4096");
    if (texels.size() == 1) texels.assign(size_t(width) * size_t(height), texels[0]);
    if (texels.size() != size_t(width) * size_t(height))
        return Refuse("texture", "%zu texels given for %d x %d", texels.size(), width, height);
    ZqSurfaceFormat format = eSurface_ARGB8;
    if (const std::string* name = arguments.Value("--format")) {
        if (*name == "dxt1") format = eSurface_DXT1;
        else if (*name != "argb8") return Refuse("texture", "--format is argb8 or dxt1, not '%s'", Printable(*name).c_str());
    }
    int mips = 1;
    if (const std::string* count = arguments.Value("--mips")) {
        mips = std::atoi(count->c_str());
        if (mips < 0 || mips > 16) return Refuse("texture", "--mips is between 0 (every level) and 16");
    }

    StartTextureLayer();
    ZqTexture texture;
    if (!MakeTexture(texture, std::move(texels), width, height, format, mips))
        return Fail("%s: a %d x %d texture cannot be made", Printable(out).c_str(), width, height);
    const size_t slash = out.find_last_of('/');
    texture.mName = String(out.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    texture.mAlphaMode = ZqTexture::eTxNoAlpha;
    texture.mColorMode = ZqTexture::eTxColorFull;

    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams()))
        return Fail("%s: no stream could be made", Printable(out).c_str());
    const MetaOpResult written = PerformMetaOperation(
        &texture, MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
        &Meta::MetaOperation_SerializeAsync, &stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (written != eMetaOpResultSuccess || !file) return Fail("%s: the texture could not be written", Printable(out).c_str());
    std::vector<uint8_t> bytes(size_t(file->GetSize()));
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    if (!file->Read(read) || read.mProcessedBytes != bytes.size()) return Fail("%s: the texture could not be read back", Printable(out).c_str());
    texture.Free();

    OutputFile output;
    std::string error;
    if (!output.Create(out, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    FILE* f = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) return Fail("%s: %s", Printable(out).c_str(), std::strerror(errno));
    if (!ok) return Fail("%s: %s", Printable(out).c_str(), std::strerror(errno));
    if (!output.Commit(error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    return kExitOk;
}

}  // namespace vhpack
