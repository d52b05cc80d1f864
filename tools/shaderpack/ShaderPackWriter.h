#pragma once
// Writes shader packages: the 20-byte header, the shader records, the program records (head, sampler
// entries, passes), then the code blobs (identical blobs stored once), all wrapped in a plain container.
// Shared by the shaderpack tool, the tests and the fuzz corpus. docs/effects.md describes the layout.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ShaderPack {

struct Shader {
    uint32_t mKind = 0;  // 0 vertex, 1 pixel
    uint32_t mParameters[3] = {};
    std::vector<uint8_t> mCode;
};
struct Sampler {
    uint32_t mSlot = 0;
    uint32_t mValues = 0;
    uint32_t mMask = 0;
};
struct Pass {
    uint32_t mValues[3] = {};
    uint32_t mMask[3] = {};
    int32_t mShaders[2] = {-1, -1};
};
struct Program {
    uint32_t mEffectType = 0;
    uint32_t mFeatures[2] = {};
    uint64_t mMaterialCrc = 0;
    int32_t mQuality = 0;
    std::vector<Sampler> mSamplers;
    std::vector<Pass> mPasses;
};
struct Package {
    std::vector<Shader> mShaders;
    std::vector<Program> mPrograms;
    // The builder's lookup of the shader records by kind and code (not written): the first mIndexedShaders
    // records are in it.
    std::unordered_map<std::string, int32_t> mShaderIndex;
    size_t mIndexedShaders = 0;
};

// The index of the record holding `shader`'s kind and code, added when there is none: variants whose code
// is the same share one record. Records pushed without it are looked up too.
inline int32_t StoreShader(Package& package, const Shader& shader) {
    auto key = [](const Shader& s) { return std::to_string(s.mKind) + std::string(s.mCode.begin(), s.mCode.end()); };
    for (; package.mIndexedShaders < package.mShaders.size(); ++package.mIndexedShaders)
        package.mShaderIndex.emplace(key(package.mShaders[package.mIndexedShaders]),
                                     int32_t(package.mIndexedShaders));
    auto [at, added] = package.mShaderIndex.emplace(key(shader), int32_t(package.mShaders.size()));
    if (added) {
        package.mShaders.push_back(shader);
        package.mIndexedShaders = package.mShaders.size();
    }
    return at->second;
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The decoded content of a package.
inline std::vector<uint8_t> Content(const Package& package) {
    std::vector<uint8_t> table;
    uint32_t tableEnd = 20 + uint32_t(package.mShaders.size()) * 24;
    for (const Program& p : package.mPrograms)
        tableEnd += 32 + uint32_t(p.mSamplers.size()) * 12 + uint32_t(p.mPasses.size()) * 32;
    std::vector<uint8_t> code;
    std::unordered_map<std::string, uint32_t> stored;
    std::vector<uint8_t> out;
    PutU32(out, 0x844FF3C8u);
    PutU32(out, 0);
    PutU32(out, uint32_t(package.mPrograms.size()));
    PutU32(out, uint32_t(package.mShaders.size()));
    PutU32(out, tableEnd);
    for (const Shader& s : package.mShaders) {
        auto [at, added] = stored.emplace(std::string(s.mCode.begin(), s.mCode.end()), tableEnd + uint32_t(code.size()));
        if (added) code.insert(code.end(), s.mCode.begin(), s.mCode.end());
        PutU32(out, s.mKind);
        for (uint32_t w : s.mParameters) PutU32(out, w);
        PutU32(out, at->second);
        PutU32(out, uint32_t(s.mCode.size()));
    }
    for (const Program& p : package.mPrograms) {
        PutU32(out, p.mEffectType);
        PutU32(out, p.mFeatures[0]);
        PutU32(out, p.mFeatures[1]);
        PutU32(out, uint32_t(p.mMaterialCrc));
        PutU32(out, uint32_t(p.mMaterialCrc >> 32));
        PutU32(out, uint32_t(p.mQuality));
        PutU32(out, uint32_t(p.mPasses.size()));
        PutU32(out, uint32_t(p.mSamplers.size()));
        for (const Sampler& s : p.mSamplers) {
            PutU32(out, s.mSlot);
            PutU32(out, s.mValues);
            PutU32(out, s.mMask);
        }
        for (const Pass& pass : p.mPasses) {
            for (uint32_t w : pass.mValues) PutU32(out, w);
            for (uint32_t w : pass.mMask) PutU32(out, w);
            PutU32(out, uint32_t(pass.mShaders[0]));
            PutU32(out, uint32_t(pass.mShaders[1]));
        }
    }
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

// A plain container ("VHCN", little-endian length) around the content.
inline std::vector<uint8_t> Container(const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out;
    PutU32(out, (uint32_t('V') << 24) | (uint32_t('H') << 16) | (uint32_t('C') << 8) | uint32_t('N'));
    PutU32(out, uint32_t(content.size()));
    PutU32(out, uint32_t(uint64_t(content.size()) >> 32));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// A code blob as the graphics platform reads it: source length, extension flags, the parameter-type set,
// the buffer entries (pixel shaders: one ignored word before them), then the GLSL text.
inline std::vector<uint8_t> ShaderCode(const std::string& text, bool pixel, const uint32_t (&parameters)[3],
                                       const std::vector<std::pair<uint16_t, uint16_t>>& buffers) {
    std::vector<uint8_t> out;
    PutU32(out, uint32_t(text.size()));
    PutU32(out, 0);
    for (uint32_t w : parameters) PutU32(out, w);
    PutU32(out, uint32_t(buffers.size()));
    if (pixel) PutU32(out, 0);
    for (const auto& [buffer, size] : buffers) {
        PutU16(out, buffer);
        PutU16(out, size);
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace ShaderPack
