// smaalookups: writes the anti-aliasing chain's area and search lookups (SmaaLookups.h) as the game's texture
// files "smaa_area_lookup.d3dtx" and "smaa_search_lookup.d3dtx" into the folder given.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "../vhpack/ToolEngine.h"
#include "../vhpack/VhpackTool.h"
#include "SmaaLookups.h"
#include "render/RenderUtility.h"
#include "render/ZqTexture.h"

namespace {

bool WriteLookup(const std::string& folder, const char* name, std::vector<uint32_t> texels, int width, int height) {
    ZqTexture texture;
    if (!vhpack::MakeTexture(texture, std::move(texels), width, height, eSurface_ARGB8, 1)) {
        std::fprintf(stderr, "smaalookups: %s cannot be made\n", name);
        return false;
    }
    texture.mName = String(name);
    texture.mAlphaMode = ZqTexture::eTxNoAlpha;
    texture.mColorMode = ZqTexture::eTxColorFull;
    std::vector<uint8_t> bytes;
    const bool serialized = vhpack::SerializeTexture(texture, bytes);
    texture.Free();
    std::string error;
    if (!serialized || !vhpack::WriteWholeFile(folder + "/" + name, bytes, error)) {
        std::fprintf(stderr, "smaalookups: %s/%s could not be written %s\n", folder.c_str(), name, error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smaalookups <game folder>\n");
        return 2;
    }
    const ToolEngine engine;
    vhpack::StartTextureLayer();
    using namespace ShaderPack;
    const bool ok = WriteLookup(argv[1], RenderUtility::kSMAAAreaTextureName, SmaaAreaTexels(), kSmaaAreaSize,
                                kSmaaAreaSize) &&
                    WriteLookup(argv[1], RenderUtility::kSMAASearchTextureName, SmaaSearchTexels(), kSmaaSearchWidth, 1);
    return ok ? 0 : 1;
}
