#pragma once

#include <cstdint>

// Whole-page compression for container files: one page in, one page out, raw DEFLATE (no zlib header or
// trailer) at level 1. Each thread keeps its own compressor and decompressor, made on its first call and
// freed when the thread ends, so calls allocate nothing after the first and any number of threads may
// call at once. Pages written by zlib's raw deflate decode here, and pages written here decode with
// zlib's raw inflate.
class Compression {
public:
    // Compresses `sourceSize` bytes into `dest`, whose capacity *destSize holds on entry. True, with
    // *destSize set to the compressed size, when the whole stream fits; false, with *destSize unchanged,
    // when it does not fit, when the thread's compressor cannot be made, or when an argument is null.
    static bool ZlibCompress(void* dest, uint32_t* destSize, const void* source, uint32_t sourceSize);

    // Decompresses the raw DEFLATE stream of `sourceSize` bytes into `dest`. True only when the stream
    // is valid and inflates to exactly *destSize bytes; false for corrupt or truncated data, for output
    // that would be longer or shorter, when the thread's decompressor cannot be made, or when an
    // argument is null. *destSize is never changed; after a failure `dest` may hold partial output.
    static bool ZlibDecompress(void* dest, uint32_t* destSize, const void* source, uint32_t sourceSize);
};
