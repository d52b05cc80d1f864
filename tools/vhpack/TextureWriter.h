#pragma once
// The texture layer as the commands that write textures use it (vhpack texture and font, vhcontent
// texture): without a GPU (GL calls go to stubs, only the CPU copy of each surface is used), the making of a
// texture from texels, and its stored form written through the engine's serializer.
#include <cstdint>
#include <string>
#include <vector>

#include "VhpackTool.h"
#include "render/ZqSurfaceFormat.h"

class ZqTexture;

namespace vhpack {

// Puts the texture layer in its GPU-less state and installs what writing a texture's stored form needs. Once
// per process (again is harmless).
void StartTextureLayer();

// Creates `texture` as W x H texels in `format` (ARGB8 or DXT1) with `mips` levels (0: every level) from the
// AARRGGBB texels, row by row; smaller levels average 2 x 2 texels. False when the texels do not match the
// size or the texture cannot be made.
bool MakeTexture(ZqTexture& texture, std::vector<uint32_t> texels, int width, int height, ZqSurfaceFormat format,
                 int mips);

// The stored form of `texture` (all its surfaces loaded) through the engine's serializer; false when the
// texture refuses to write.
bool SerializeTexture(ZqTexture& texture, std::vector<uint8_t>& bytes);

}  // namespace vhpack
