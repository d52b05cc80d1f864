#pragma once
// The texture layer as the commands that write textures use it: without a GPU (GL calls go to stubs, only the
// CPU copy of each surface is used), and the making of a texture from texels.
#include <cstdint>
#include <vector>

#include "render/ZqSurfaceFormat.h"

class ZqTexture;

namespace vhpack {

// Puts the texture layer in its GPU-less state and installs what writing a texture's stored form needs. Once
// per process.
void StartTextureLayer();

// Creates `texture` as W x H texels in `format` (ARGB8 or DXT1) with `mips` levels (0: every level) from the
// AARRGGBB texels, row by row; smaller levels average 2 x 2 texels. False when the texels do not match the
// size or the texture cannot be made.
bool MakeTexture(ZqTexture& texture, std::vector<uint32_t> texels, int width, int height, ZqSurfaceFormat format,
                 int mips);

}  // namespace vhpack
