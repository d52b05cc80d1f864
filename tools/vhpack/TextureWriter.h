#pragma once

// Texture files written by the engine's own texture code and meta stream, for the tools (vhpack texture,
// vhcontent texture). The texture layer runs without a GPU: its GL calls go to stubs and only the CPU copy
// of each surface is used.

#include <cstdint>
#include <string>
#include <vector>

class ZqTexture;

namespace vhpack {

// Points the GL entry points at stubs and starts what creating and writing a texture needs. Once per
// process, before the first texture is made.
void StartTextureLayer();

// The stored form of `texture` (all its surfaces loaded) through the engine's serializer; false when the
// texture refuses to write.
bool SerializeTexture(ZqTexture& texture, std::vector<uint8_t>& bytes);

// Writes `bytes` to `path` through a temporary file renamed into place; false with the reason in `error`.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vhpack
