#include "stream/Compression.h"

#include <libdeflate.h>

namespace {

// Pages are written at the fastest level: container writes favour speed over size.
constexpr int kPageCompressionLevel = 1;

// The calling thread's compressor and decompressor, made on first use and freed at thread exit.
// libdeflate keeps no state between calls in them, only working memory, so reuse is safe.
class ThreadPageCodecs {
public:
    ThreadPageCodecs() = default;
    ThreadPageCodecs(const ThreadPageCodecs&) = delete;
    ThreadPageCodecs& operator=(const ThreadPageCodecs&) = delete;
    ~ThreadPageCodecs() {
        libdeflate_free_compressor(mpCompressor);
        libdeflate_free_decompressor(mpDecompressor);
    }

    // Null when the working memory cannot be had.
    libdeflate_compressor* Compressor() {
        if (!mpCompressor) mpCompressor = libdeflate_alloc_compressor(kPageCompressionLevel);
        return mpCompressor;
    }
    libdeflate_decompressor* Decompressor() {
        if (!mpDecompressor) mpDecompressor = libdeflate_alloc_decompressor();
        return mpDecompressor;
    }

private:
    libdeflate_compressor* mpCompressor = nullptr;
    libdeflate_decompressor* mpDecompressor = nullptr;
};

thread_local ThreadPageCodecs tPageCodecs;

bool ArgumentsUsable(const void* dest, const uint32_t* destSize, const void* source, uint32_t sourceSize) {
    return destSize && (dest || *destSize == 0) && (source || sourceSize == 0);
}

}  // namespace

bool Compression::ZlibCompress(void* dest, uint32_t* destSize, const void* source, uint32_t sourceSize) {
    if (!ArgumentsUsable(dest, destSize, source, sourceSize) || *destSize == 0) return false;
    libdeflate_compressor* compressor = tPageCodecs.Compressor();
    if (!compressor) return false;
    // 0 means the stream did not fit the capacity.
    const size_t written = libdeflate_deflate_compress(compressor, source, sourceSize, dest, *destSize);
    if (written == 0) return false;
    *destSize = static_cast<uint32_t>(written);
    return true;
}

bool Compression::ZlibDecompress(void* dest, uint32_t* destSize, const void* source, uint32_t sourceSize) {
    if (!ArgumentsUsable(dest, destSize, source, sourceSize)) return false;
    libdeflate_decompressor* decompressor = tPageCodecs.Decompressor();
    if (!decompressor) return false;
    // Without a place for the actual size, libdeflate fails unless the stream fills the output exactly:
    // shorter output gives LIBDEFLATE_SHORT_OUTPUT, longer gives LIBDEFLATE_INSUFFICIENT_SPACE.
    return libdeflate_deflate_decompress(decompressor, source, sourceSize, dest, *destSize, nullptr) ==
           LIBDEFLATE_SUCCESS;
}
