// PNG decoding through libpng and the box-filtered mip chain (ContentImage.h).
#include "ContentImage.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace vhcontent {

namespace {

// libpng reports errors through a callback that must not return: the message is kept and the read
// jumps back to DecodePng. Nothing with a destructor is made between the setjmp and a longjmp.
struct PngRead {
    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mAt = 0;
    std::string mError;
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    if (read->mError.empty()) read->mError = message ? message : "damaged PNG";
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->mSize - read->mAt) {
        read->mError = "truncated: the file ends at byte " + std::to_string(read->mSize) + " within a chunk";
        png_error(png, "truncated");
    }
    std::memcpy(to, read->mData + read->mAt, count);
    read->mAt += count;
}

// The refusals' messages are made in functions of their own, not inlined: a string that DecodeInto made itself,
// between its setjmp and a longjmp, could be clobbered by the jump.
[[gnu::noinline]] bool SizeRefused(png_uint_32 width, png_uint_32 height, std::string& error) {
    if (width > kMaxImageSide || height > kMaxImageSide) {
        error = (width > kMaxImageSide ? "width " + std::to_string(width) : "height " + std::to_string(height)) +
                " is above " + std::to_string(kMaxImageSide);
        return true;
    }
    if (uint64_t(width) * height > kMaxImageTexels) {
        error = std::to_string(width) + " x " + std::to_string(height) + " is more than " +
                std::to_string(kMaxImageTexels) + " texels";
        return true;
    }
    return false;
}

[[gnu::noinline]] void RefuseLayout(std::string& error) {
    error = "a pixel layout the reader does not convert to RGBA";
}

bool DecodeInto(png_structp png, png_infop info, ImageLevel& out, std::vector<png_bytep>& rows, PngRead& read) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &read, &ReadPngBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (SizeRefused(width, height, read.mError)) return false;
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        RefuseLayout(read.mError);
        return false;
    }
    out.mWidth = int(width);
    out.mHeight = int(height);
    out.mTexels.resize(size_t(width) * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(&out.mTexels[size_t(y) * width]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// sRGB codes to linear light, and back: the code whose linear value is nearest, found through a table of
// kBuckets equal steps of linear light (no step holds more than one halfway point between two codes, so one
// comparison finishes it).
struct SrgbTables {
    static constexpr int kBuckets = 16384;
    float mToLinear[256];
    float mThresholds[256];  // the linear value halfway between code i and i + 1; above 1 for 255
    uint8_t mBucketCode[kBuckets + 1];
    SrgbTables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            mToLinear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 255; ++i) mThresholds[i] = (mToLinear[i] + mToLinear[i + 1]) * 0.5f;
        mThresholds[255] = 2.0f;
        for (int b = 0; b <= kBuckets; ++b) {
            const float value = float(b) / kBuckets;
            mBucketCode[b] = uint8_t(std::upper_bound(mThresholds, mThresholds + 255, value) - mThresholds);
        }
    }
    uint32_t Encode(float value) const {
        const int bucket = int(std::clamp(value, 0.0f, 1.0f) * kBuckets);
        uint32_t code = mBucketCode[bucket];
        if (value >= mThresholds[code]) ++code;
        return code;
    }
};

const SrgbTables& Srgb() {
    static const SrgbTables tables;
    return tables;
}

uint32_t Quantize(float value) { return uint32_t(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

template <MipFilter kFilter>
ImageLevel HalveWith(const ImageLevel& above) {
    const SrgbTables& srgb = Srgb();
    ImageLevel level;
    level.mWidth = std::max(1, above.mWidth / 2);
    level.mHeight = std::max(1, above.mHeight / 2);
    level.mTexels.resize(size_t(level.mWidth) * size_t(level.mHeight));
    for (int y = 0; y < level.mHeight; ++y) {
        const int y0 = y * 2;
        const int y1 = y == level.mHeight - 1 ? above.mHeight : std::min(above.mHeight, y0 + 2);
        for (int x = 0; x < level.mWidth; ++x) {
            const int x0 = x * 2;
            const int x1 = x == level.mWidth - 1 ? above.mWidth : std::min(above.mWidth, x0 + 2);
            float sum[4] = {0, 0, 0, 0};  // a, r, g, b
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t t = above.mTexels[size_t(sy) * size_t(above.mWidth) + size_t(sx)];
                    sum[0] += float(t >> 24);
                    for (int c = 1; c < 4; ++c) {
                        const uint32_t code = t >> (24 - 8 * c) & 255;
                        if constexpr (kFilter == MipFilter::kSrgb) sum[c] += srgb.mToLinear[code];
                        else if constexpr (kFilter == MipFilter::kNormalMap) sum[c] += float(code) / 127.5f - 1.0f;
                        else sum[c] += float(code);
                    }
                }
            const float scale = 1.0f / float((y1 - y0) * (x1 - x0));
            uint32_t channel[4] = {Quantize(sum[0] * scale), 0, 0, 0};
            if constexpr (kFilter == MipFilter::kSrgb) {
                for (int c = 1; c < 4; ++c) channel[c] = srgb.Encode(sum[c] * scale);
            } else if constexpr (kFilter == MipFilter::kNormalMap) {
                const float length = std::sqrt(sum[1] * sum[1] + sum[2] * sum[2] + sum[3] * sum[3]);
                if (length < 1e-6f) sum[1] = sum[2] = 0, sum[3] = 1;
                else for (int c = 1; c < 4; ++c) sum[c] /= length;
                for (int c = 1; c < 4; ++c) channel[c] = Quantize((sum[c] + 1.0f) * 127.5f);
            } else {
                for (int c = 1; c < 4; ++c) channel[c] = Quantize(sum[c] * scale);
            }
            level.mTexels[size_t(y) * size_t(level.mWidth) + size_t(x)] =
                channel[0] << 24 | channel[1] << 16 | channel[2] << 8 | channel[3];
        }
    }
    return level;
}

ImageLevel Halve(const ImageLevel& above, MipFilter filter) {
    switch (filter) {
        case MipFilter::kSrgb: return HalveWith<MipFilter::kSrgb>(above);
        case MipFilter::kNormalMap: return HalveWith<MipFilter::kNormalMap>(above);
        default: return HalveWith<MipFilter::kLinear>(above);
    }
}

uint32_t BigEndian32(const uint8_t* at) { return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]; }

// What libpng would refuse without naming the field or the missing chunk, said plainly: the header's fields
// (the first chunk, IHDR) and an image without pixel data (no IDAT before IEND). Empty when neither is found;
// truncation and checksums are left to libpng.
std::string PngLayoutProblem(const uint8_t* data, size_t size) {
    if (size < 8 + 8 + 13) return {};
    const uint8_t* ihdr = data + 8;
    if (BigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return "the first chunk is not a 13-byte IHDR (the image header)";
    const uint8_t* f = ihdr + 8;
    const uint32_t width = BigEndian32(f), height = BigEndian32(f + 4);
    const int depth = f[8], colour = f[9];
    if (width == 0 || width > 0x7FFFFFFFu) return "IHDR: width " + std::to_string(width) + " is not from 1 to 2147483647";
    if (height == 0 || height > 0x7FFFFFFFu) return "IHDR: height " + std::to_string(height) + " is not from 1 to 2147483647";
    const char* depths = colour == 0 ? "1, 2, 4, 8, 16" : colour == 3 ? "1, 2, 4, 8" : colour == 2 || colour == 4 || colour == 6 ? "8, 16" : nullptr;
    if (!depths) return "IHDR: colour type " + std::to_string(colour) + " is not 0, 2, 3, 4 or 6";
    const bool small = depth == 1 || depth == 2 || depth == 4;
    const bool known = depth == 8 || (depth == 16 && colour != 3) || (small && (colour == 0 || colour == 3));
    if (!known) return "IHDR: bit depth " + std::to_string(depth) + " is not one colour type " + std::to_string(colour) + " takes (" + depths + ")";
    if (f[10] != 0) return "IHDR: compression method " + std::to_string(f[10]) + " is not 0";
    if (f[11] != 0) return "IHDR: filter method " + std::to_string(f[11]) + " is not 0";
    if (f[12] > 1) return "IHDR: interlace method " + std::to_string(f[12]) + " is not 0 or 1";
    // The chunks in order, each by its length, up to IEND or a chunk that passes the end.
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = BigEndian32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) return {};
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return "no IDAT chunk before IEND: the file holds no pixel data";
        if (length > size - at - 12) return {};
        at += 12 + size_t(length);
    }
    return {};
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, ImageLevel& out, std::string& error) {
    out = ImageLevel();
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "not a PNG file (no PNG signature)";
        return false;
    }
    error = PngLayoutProblem(data, size);
    if (!error.empty()) return false;
    PngRead read;
    read.mData = data;
    read.mSize = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, &OnPngError, &OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_chunk_malloc_max(png, 16u << 20);
    std::vector<png_bytep> rows;
    // The rows as RGBA bytes are the texels as AARRGGBB numbers once swapped to BGRA (little-endian).
    png_set_bgr(png);
    const bool ok = DecodeInto(png, info, out, rows, read);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        out = ImageLevel();
        error = read.mError.empty() ? "damaged PNG" : read.mError;
    }
    return ok;
}

std::vector<ImageLevel> BuildMipChain(ImageLevel first, MipFilter filter, int levels) {
    std::vector<ImageLevel> chain;
    chain.push_back(std::move(first));
    while (int(chain.size()) < levels && (chain.back().mWidth > 1 || chain.back().mHeight > 1))
        chain.push_back(Halve(chain.back(), filter));
    return chain;
}

}  // namespace vhcontent
