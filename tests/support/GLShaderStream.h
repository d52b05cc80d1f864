#pragma once
// Compiled shader data as the graphics platform reads it, built from GLSL text: shared by the platform's
// tests and benchmarks.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/GFXPlatform.h"
#include "stream/DataStreamFactory.h"

// Compiled shader data: `sets` is the parameter-type set, `buffers` the {buffer, size in words} entries.
inline std::vector<uint8_t> ShaderStreamBytes(const std::string& text, uint32_t extensions,
                                              std::initializer_list<uint32_t> sets,
                                              std::initializer_list<std::pair<uint16_t, uint16_t>> buffers,
                                              bool pixel, uint32_t storedLength = UINT32_MAX,
                                              uint32_t entryCount = UINT32_MAX) {
    std::vector<uint8_t> bytes;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    u32(storedLength == UINT32_MAX ? uint32_t(text.size()) : storedLength);
    u32(extensions);
    std::vector<uint32_t> words(sets);
    words.resize(3);
    for (uint32_t w : words) u32(w);
    u32(entryCount == UINT32_MAX ? uint32_t(buffers.size()) : entryCount);
    if (pixel) u32(0xDEADBEEF);
    for (const auto& [buffer, size] : buffers) {
        u16(buffer);
        u16(size);
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Keeps the bytes alive for the stream that reads them.
struct ShaderSource {
    std::vector<uint8_t> mBytes;
    GFXPlatformShader* Create(bool pixel) {
        GFXPlatformShaderParams params;
        params.mShaderType = pixel ? eGFXPlatformShader_Pixel : eGFXPlatformShader_Vertex;
        params.mpStream =
            DataStreamFactory::CreateMemoryStream(Symbol("shader.glsl"), mBytes.data(), mBytes.size());
        return GFXPlatform::CreateShader(params, String());
    }
};

inline GFXPlatformShader* MakeShader(const std::string& text, bool pixel,
                                     std::initializer_list<uint32_t> sets = {},
                                     std::initializer_list<std::pair<uint16_t, uint16_t>> buffers = {},
                                     uint32_t extensions = 0) {
    ShaderSource source{ShaderStreamBytes(text, extensions, sets, buffers, pixel)};
    return source.Create(pixel);
}
