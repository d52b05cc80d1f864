// vhpack texture: a texture resource written by the engine's own texture code and meta stream through the
// tools' texture writer (TextureWriter.h: the texture layer without a GPU, the texels and mip chain, the
// stored form and the output file).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "TextureWriter.h"
#include "VhpackTool.h"
#include "render/ZqTexture.h"

namespace vhpack {

namespace {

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

    std::vector<uint8_t> bytes;
    if (!SerializeTexture(texture, bytes)) return Fail("%s: the texture could not be written", Printable(out).c_str());
    texture.Free();
    std::string error;
    if (!WriteWholeFile(out, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    return kExitOk;
}

}  // namespace vhpack
