// vhcontent_test_sources FOLDER: writes the sources the content builder's tests and fuzz corpora start
// from, so that every fixture is made here: small PNGs of known texels (8-bit RGBA, grey, a normal map, a
// black and white checker for the sRGB filter), one with an absurd size in its header and a truncated one.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> EncodePng(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = format;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) bytes.clear();
    bytes.resize(size);
    return bytes;
}

// The header (the first chunk, after the 8-byte signature) given another size, its checksum made again.
std::vector<uint8_t> WithSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

bool Write(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    const bool ok = f && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) return false;
    if (!ok) std::fprintf(stderr, "vhcontent_test_sources: %s/%s could not be written\n", folder.c_str(), name);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vhcontent_test_sources FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    // 5 x 3 RGBA: texel (x, y) = (40x + 1, 60y + 2, 7, 255 - x - y), texel (0, 0) half transparent.
    std::vector<uint8_t> colours;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            colours.insert(colours.end(), {uint8_t(40 * x + 1), uint8_t(60 * y + 2), 7, uint8_t(x + y ? 255 - x - y : 128)});
    const std::vector<uint8_t> coloursPng = EncodePng(5, 3, PNG_FORMAT_RGBA, colours);
    // A 2 x 2 checker of black and white: its 1 x 1 level is 128 when linear, 188 when sRGB.
    const std::vector<uint8_t> checker = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    // Normals +x and +z side by side in both rows: the mean is renormalized to (0.707, 0, 0.707).
    const std::vector<uint8_t> normals = {255, 128, 128, 128, 128, 255, 255, 128, 128, 128, 128, 255};
    const std::vector<uint8_t> grey = {0, 100, 200, 255};
    std::vector<uint8_t> cut(coloursPng.begin(), coloursPng.begin() + long(coloursPng.size() / 2));
    const bool ok = Write(folder, "colours.png", coloursPng) && Write(folder, "checker.png", EncodePng(2, 2, PNG_FORMAT_RGBA, checker)) &&
                    Write(folder, "normals.png", EncodePng(2, 2, PNG_FORMAT_RGB, normals)) &&
                    Write(folder, "grey.png", EncodePng(2, 2, PNG_FORMAT_GRAY, grey)) &&
                    Write(folder, "wide.png", WithSize(EncodePng(2, 2, PNG_FORMAT_GRAY, grey), 20000, 2)) &&
                    Write(folder, "many.png", WithSize(EncodePng(2, 2, PNG_FORMAT_GRAY, grey), 16384, 8192)) &&
                    Write(folder, "cut.png", cut);
    return ok ? 0 : 1;
}
