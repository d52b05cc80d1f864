#pragma once
// The game's shader package as the content tool writes it, for tests that load it into the effect cache.
// Building it (every program's variants, by code compiled into the test program unoptimized) takes longer
// than most tests that draw with it, so a test program builds it once for each platform type it is asked
// for and every later test reads the same package. What it holds depends only on the platform type and the
// effect tables (ZqEffectUtil::Initialize, which the callers run first), which every start fills alike.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"

namespace testsupport {

struct BuiltGamePackage {
    ShaderPack::Package mPackage;
    std::vector<uint8_t> mBytes;  // the container around the package's content, as the shipped file
};

// The package for the platform type RenderConfiguration answers now.
inline const BuiltGamePackage& BuiltGamePackageForPlatform() {
    static std::map<int, BuiltGamePackage> sBuilt;
    const int platform = RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
    auto it = sBuilt.find(platform);
    if (it == sBuilt.end()) {
        BuiltGamePackage built;
        built.mPackage = ShaderPack::BuildGamePackage();
        built.mBytes = ShaderPack::Container(ShaderPack::Content(built.mPackage));
        it = sBuilt.emplace(platform, std::move(built)).first;
    }
    return it->second;
}

inline const ShaderPack::Package& GamePackage() { return BuiltGamePackageForPlatform().mPackage; }
// The shipped file's bytes ("GameShaders.zqfxpack").
inline const std::vector<uint8_t>& GamePackageBytes() { return BuiltGamePackageForPlatform().mBytes; }

}  // namespace testsupport
