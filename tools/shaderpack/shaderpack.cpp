// shaderpack: writes the game's shader package (".zqfxpack") to the path given.
#include <cstdio>

#include "GameEffects.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shaderpack <output.zqfxpack>\n");
        return 2;
    }
    ZqEffectUtil::Initialize();
    // The passes' render states (the shadow effects' multiply blend) are packed through the state layout,
    // which is empty until it is built: without it every pass state would be written as nothing.
    ZqRenderStateBlock::Initialize();
    const ShaderPack::Package package = ShaderPack::BuildGamePackage();
    const std::vector<uint8_t> bytes = ShaderPack::Container(ShaderPack::Content(package));
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "shaderpack: could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("shaderpack: %zu programs, %zu shaders, %zu bytes\n", package.mPrograms.size(),
                package.mShaders.size(), bytes.size());
    return 0;
}
