// vhcontent_test_sources FOLDER: writes the sources the content builder's tests and fuzz corpora start
// from, so that every fixture is made here: small PNGs of known texels (8-bit RGBA, grey, a normal map, a
// black and white checker for the sRGB filter), one with an absurd size in its header, one with a bit depth its
// colour type does not take, one without pixel data and a truncated one;
// glTF models (a static quad and triangle over one buffer file, a skinned triangle as .glb, an animated leg
// of three joints) and damaged
// ones (a truncated buffer file, an accessor past its buffer view, a buffer named outside the folder).
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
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

// The header's bit depth set to `depth`, its checksum made again.
std::vector<uint8_t> WithDepth(std::vector<uint8_t> png, uint8_t depth) {
    png[24] = depth;
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// The signature and header alone, then the end chunk: no pixel data.
std::vector<uint8_t> WithoutData(std::vector<uint8_t> png) {
    png.resize(33);
    const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    png.insert(png.end(), end, end + 12);
    return png;
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, std::initializer_list<T> values) {
    if (values.size() == 0) return;
    const size_t at = bytes.size();
    bytes.resize(at + values.size() * sizeof(T));
    std::memcpy(bytes.data() + at, values.begin(), values.size() * sizeof(T));
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The quad (0,0,0) (2,0,0) (2,1,0) (0,1,4) as two triangles of material "stone", then its first triangle
// again with material "moss": 140 bytes of buffer (positions, normals, texture coordinates, 6 indices).
std::vector<uint8_t> QuadBuffer() {
    std::vector<uint8_t> b;
    Append<float>(b, {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 4});
    Append<float>(b, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    Append<float>(b, {0, 0, 1, 0, 1, 1, 0, 1});
    Append<uint16_t>(b, {0, 1, 2, 0, 2, 3});
    return b;
}

std::string QuadModel(const std::string& bufferUri, size_t bufferBytes, int positionCount) {
    return R"({"asset": {"version": "2.0"},
 "buffers": [{"uri": ")" + bufferUri + R"(", "byteLength": )" + std::to_string(bufferBytes) + R"(}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                 {"buffer": 0, "byteOffset": 96, "byteLength": 32}, {"buffer": 0, "byteOffset": 128, "byteLength": 12}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" + std::to_string(positionCount) + R"(, "type": "VEC3", "min": [0, 0, 0], "max": [2, 1, 4]},
               {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
               {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
               {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
               {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}],
 "images": [{"uri": "colours.png"}], "textures": [{"source": 0}],
 "materials": [{"name": "stone", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}, {"name": "moss"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0},
                            {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 4, "material": 1}]}],
 "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
)";
}

std::vector<uint8_t> Glb(const std::string& json, std::vector<uint8_t> bin);

// The end of the skinned models' JSON: a skin of joints "hip" and "knee" (the knee the hip's child, one up),
// the mesh's node bound to it, and the scene of both.
const std::string kHipKneeSkin = R"( "skins": [{"joints": [1, 2]}],
 "nodes": [{"mesh": 0, "skin": 0}, {"name": "hip", "children": [2]}, {"name": "knee", "translation": [0, 1, 0]}],
 "scenes": [{"nodes": [0, 1]}], "scene": 0}
)";

// A triangle skinned to joints "hip" and "knee": vertex 0 all hip, 1 half and half, 2 all knee.
std::vector<uint8_t> SkinnedGlb() {
    std::vector<uint8_t> bin;
    Append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 2, 0});
    Append<uint8_t>(bin, {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    Append<float>(bin, {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0});
    const std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 132}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 12},
                 {"buffer": 0, "byteOffset": 48, "byteLength": 48}, {"buffer": 0, "byteOffset": 96, "byteLength": 36}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 2, 0]},
               {"bufferView": 1, "componentType": 5121, "count": 3, "type": "VEC4"},
               {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]}],
)" + kHipKneeSkin;
    bin.resize(132, 0);
    return Glb(json, bin);
}

// A binary model of `json` and its buffer `bin`.
std::vector<uint8_t> Glb(const std::string& json, std::vector<uint8_t> bin) {
    while (bin.size() % 4) bin.push_back(0);
    std::string padded = json;
    while (padded.size() % 4) padded += ' ';
    std::vector<uint8_t> glb;
    const uint32_t total = uint32_t(12 + 8 + padded.size() + 8 + bin.size());
    Append<uint32_t>(glb, {0x46546C67u, 2u, total, uint32_t(padded.size()), 0x4E4F534Au});
    glb.insert(glb.end(), padded.begin(), padded.end());
    Append<uint32_t>(glb, {uint32_t(bin.size()), 0x004E4942u});
    glb.insert(glb.end(), bin.begin(), bin.end());
    return glb;
}

// The skinned triangle again in small types: texture coordinates and weights as normalized bytes, joints
// as shorts, indices as bytes. Every vertex has texture coordinates (1, 0) and weights (1, 0, 0, 0) on
// joint 1 ("knee"). `pastIndex`: the indices as 32-bit words, the last one 3, past the three vertices.
std::vector<uint8_t> PackedGlb(bool pastIndex) {
    std::vector<uint8_t> bin;
    Append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 2, 0});                 // 0: positions, 36 bytes
    Append<uint8_t>(bin, {255, 0, 255, 0, 255, 0, 0, 0});            // 36: texture coordinates, 6 bytes (+2)
    Append<uint16_t>(bin, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});     // 44: joints, 24 bytes
    Append<uint8_t>(bin, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0});  // 68: weights, 12 bytes
    if (pastIndex) Append<uint32_t>(bin, {0, 1, 3});                 // 80: indices, 12 bytes
    else Append<uint8_t>(bin, {0, 1, 2, 0});                         // 80: indices, 3 bytes (+1)
    const std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": )" + std::to_string(bin.size()) + R"(}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                 {"buffer": 0, "byteOffset": 44, "byteLength": 24}, {"buffer": 0, "byteOffset": 68, "byteLength": 12},
                 {"buffer": 0, "byteOffset": 80, "byteLength": )" + std::string(pastIndex ? "12" : "3") + R"(}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 2, 0]},
               {"bufferView": 1, "componentType": 5121, "normalized": true, "count": 3, "type": "VEC2"},
               {"bufferView": 2, "componentType": 5123, "count": 3, "type": "VEC4"},
               {"bufferView": 3, "componentType": 5121, "normalized": true, "count": 3, "type": "VEC4"},
               {"bufferView": 4, "componentType": )" + std::string(pastIndex ? "5125" : "5121") + R"(, "count": 3, "type": "SCALAR"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1, "JOINTS_0": 2, "WEIGHTS_0": 3}, "indices": 4}]}],
)" + kHipKneeSkin;
    return Glb(json, bin);
}

// A skinned quad whose attributes share one view, 64 bytes a vertex: position, 4 bytes, normal, 4 bytes,
// texture coordinates (x, y), weights (1, 0, 0, 0), joints (1, 0, 0, 0), 4 bytes, where each 4-byte gap
// holds all ones (read as a float: not a number, which belongs to no attribute). Then 12 indices as 32-bit
// words. `fault`: "normal", the last vertex's normal z not a number; "firstnormal", vertex 0's normal x;
// "texcoord", vertex 1's texture y; "weight", vertex 2's second weight; "joint", vertex 1's first joint 2,
// past the skin's two; "index", index 7 (the last of the first eight) 4, past the four vertices.
std::vector<uint8_t> GappedGlb(const std::string& fault) {
    std::vector<uint8_t> bin;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint32_t gap = 0xFFFFFFFFu;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int v = 0; v < 4; ++v) {
        const float x = corners[v][0], y = corners[v][1];
        const float normalX = fault == "firstnormal" && v == 0 ? nan : 0.0f;
        const float normalZ = fault == "normal" && v == 3 ? nan : 1.0f;
        const float texCoordY = fault == "texcoord" && v == 1 ? nan : y;
        const float weight = fault == "weight" && v == 2 ? nan : 0.0f;
        Append<float>(bin, {x, y, 0});
        Append<uint32_t>(bin, {gap});
        Append<float>(bin, {normalX, 0, normalZ});
        Append<uint32_t>(bin, {gap});
        Append<float>(bin, {x, texCoordY, 1, weight, 0, 0});
        Append<uint8_t>(bin, {uint8_t(fault == "joint" && v == 1 ? 2 : 1), 0, 0, 0});
        Append<uint32_t>(bin, {gap});
    }
    Append<uint32_t>(bin, {0, 1, 2, 0, 2, 3, 0, fault == "index" ? 4u : 1u, 2, 0, 2, 3});
    const std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 304}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 256, "byteStride": 64}, {"buffer": 0, "byteOffset": 256, "byteLength": 48}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 0, "byteOffset": 16, "componentType": 5126, "count": 4, "type": "VEC3"},
               {"bufferView": 0, "byteOffset": 32, "componentType": 5126, "count": 4, "type": "VEC2"},
               {"bufferView": 0, "byteOffset": 40, "componentType": 5126, "count": 4, "type": "VEC4"},
               {"bufferView": 0, "byteOffset": 56, "componentType": 5121, "count": 4, "type": "VEC4"},
               {"bufferView": 1, "componentType": 5125, "count": 12, "type": "SCALAR"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "WEIGHTS_0": 3, "JOINTS_0": 4}, "indices": 5}]}],
)" + kHipKneeSkin;
    return Glb(json, bin);
}

// A skinned quad with normals and texture coordinates, each attribute packed in a view of its own: corner k
// at (x, y, 0) with normal (0, 0, 1), texture coordinates (x, y), weights (1 - x / 2, x / 2, 0, 0) and joints
// (0, 1, 0, 0); indices as shorts.
std::vector<uint8_t> SkinnedQuadGlb() {
    std::vector<uint8_t> bin;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) Append<float>(bin, {c[0], c[1], 0});                      // 0: positions
    for (int v = 0; v < 4; ++v) Append<float>(bin, {0, 0, 1});                             // 48: normals
    for (const auto& c : corners) Append<float>(bin, {c[0], c[1]});                         // 96: texture coordinates
    for (const auto& c : corners) Append<float>(bin, {1 - c[0] / 2, c[0] / 2, 0, 0});       // 128: weights
    for (int v = 0; v < 4; ++v) Append<uint8_t>(bin, {0, 1, 0, 0});                        // 192: joints
    Append<uint16_t>(bin, {0, 1, 2, 0, 2, 3});                                             // 208: indices
    const std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 220}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                 {"buffer": 0, "byteOffset": 96, "byteLength": 32}, {"buffer": 0, "byteOffset": 128, "byteLength": 64},
                 {"buffer": 0, "byteOffset": 192, "byteLength": 16}, {"buffer": 0, "byteOffset": 208, "byteLength": 12}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
               {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
               {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC4"},
               {"bufferView": 4, "componentType": 5121, "count": 4, "type": "VEC4"},
               {"bufferView": 5, "componentType": 5123, "count": 6, "type": "SCALAR"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "WEIGHTS_0": 3, "JOINTS_0": 4}, "indices": 5}]}],
)" + kHipKneeSkin;
    return Glb(json, bin);
}

// A leg of three joints listed child first (foot, knee, hip) below a node "Armature" moved by (0, 0, 5).
// "walk" turns the knee linearly by 90 degrees about z and back (times 0, 1, 2), steps the hip up by one at
// 0.5 and moves the armature (not a joint: left out); "idle" turns the foot about x on a cubic spline with
// flat tangents (times 0 and 1). "broken" has a sampler naming an accessor that does not exist.
// The quad model with extras on its second material ("moss").
std::string WithMossExtras(std::string model, const std::string& extras) {
    const std::string moss = R"({"name": "moss"})";
    const size_t at = model.find(moss);
    if (at != std::string::npos) model.replace(at, moss.size(), R"({"name": "moss", "extras": )" + extras + "}");
    return model;
}

std::vector<uint8_t> WalkerGlb(bool broken) {
    std::vector<uint8_t> bin;
    const float h = 0.70710678f;
    Append<float>(bin, {0, 1, 2});                                        // 0: knee times, 12 bytes
    Append<float>(bin, {0, 0, 0, 1, 0, 0, h, h, 0, 0, 0, 1});            // 12: knee rotations, 48 bytes
    Append<float>(bin, {0, 0.5f});                                       // 60: hip times, 8 bytes
    Append<float>(bin, {0, 1, 0, 0, 2, 0});                              // 68: hip translations, 24 bytes
    Append<float>(bin, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,              // 92: foot (tangent, value, tangent)
                        0, 0, 0, 0, h, 0, 0, h, 0, 0, 0, 0});            //     x 2, 96 bytes
    Append<float>(bin, {0, 0, 5, 0, 0, 9});                              // 188: armature translations, 24 bytes
    const std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 212}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 12}, {"buffer": 0, "byteOffset": 12, "byteLength": 48},
                 {"buffer": 0, "byteOffset": 60, "byteLength": 8}, {"buffer": 0, "byteOffset": 68, "byteLength": 24},
                 {"buffer": 0, "byteOffset": 92, "byteLength": 96}, {"buffer": 0, "byteOffset": 188, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "SCALAR", "min": [0], "max": [2]},
               {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC4"},
               {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [0.5]},
               {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"},
               {"bufferView": 4, "componentType": 5126, "count": 6, "type": "VEC4"},
               {"bufferView": 5, "componentType": 5126, "count": 2, "type": "VEC3"}],
 "skins": [{"joints": [3, 2, 1]}],
 "nodes": [{"name": "Armature", "translation": [0, 0, 5], "children": [1]},
           {"name": "hip", "translation": [0, 1, 0], "children": [2]},
           {"name": "knee", "translation": [0, 1, 0], "children": [3]},
           {"name": "foot", "translation": [0, 1, 0]}],
 "animations": [
  {"name": "walk", "samplers": [{"input": 0, "output": 1}, {"input": 2, "output": 3, "interpolation": "STEP"},
                                {"input": 2, "output": 5}],
   "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}},
                {"sampler": 1, "target": {"node": 1, "path": "translation"}},
                {"sampler": 2, "target": {"node": 0, "path": "translation"}}]},
  {"name": "idle", "samplers": [{"input": 2, "output": )" + std::string(broken ? "9" : "4") + R"(, "interpolation": "CUBICSPLINE"}],
   "channels": [{"sampler": 0, "target": {"node": 3, "path": "rotation"}}]}],
 "scenes": [{"nodes": [0]}], "scene": 0}
)";
    return Glb(json, bin);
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
    const std::vector<uint8_t> quad = QuadBuffer();
    std::vector<uint8_t> cut(coloursPng.begin(), coloursPng.begin() + long(coloursPng.size() / 2));
    // The quad with a position that is not a number (the second vertex's y).
    std::vector<uint8_t> nanQuad = quad;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nanQuad.data() + 16, &nan, 4);
    const bool ok = Write(folder, "colours.png", coloursPng) && Write(folder, "checker.png", EncodePng(2, 2, PNG_FORMAT_RGBA, checker)) &&
                    Write(folder, "normals.png", EncodePng(2, 2, PNG_FORMAT_RGB, normals)) &&
                    Write(folder, "grey.png", EncodePng(2, 2, PNG_FORMAT_GRAY, grey)) &&
                    Write(folder, "wide.png", WithSize(EncodePng(2, 2, PNG_FORMAT_GRAY, grey), 20000, 2)) &&
                    Write(folder, "many.png", WithSize(EncodePng(2, 2, PNG_FORMAT_GRAY, grey), 16384, 8192)) &&
                    Write(folder, "depth3.png", WithDepth(EncodePng(2, 2, PNG_FORMAT_GRAY, grey), 3)) &&
                    Write(folder, "nodata.png", WithoutData(EncodePng(2, 2, PNG_FORMAT_GRAY, grey))) &&
                    Write(folder, "cut.png", cut) && Write(folder, "quad.bin", quad) &&
                    Write(folder, "quad.gltf", Text(QuadModel("quad.bin", 140, 4))) &&
                    Write(folder, "skin.glb", SkinnedGlb()) && Write(folder, "walker.glb", WalkerGlb(false)) &&
                    Write(folder, "packed.glb", PackedGlb(false)) &&
                    Write(folder, "pastindex.glb", PackedGlb(true)) && Write(folder, "gapped.glb", GappedGlb("")) &&
                    Write(folder, "gappednormal.glb", GappedGlb("normal")) && Write(folder, "gappedjoint.glb", GappedGlb("joint")) &&
                    Write(folder, "gappedindex.glb", GappedGlb("index")) && Write(folder, "skinquad.glb", SkinnedQuadGlb()) &&
                    Write(folder, "gappedfirstnormal.glb", GappedGlb("firstnormal")) &&
                    Write(folder, "gappedtexcoord.glb", GappedGlb("texcoord")) && Write(folder, "gappedweight.glb", GappedGlb("weight")) &&
                    Write(folder, "brokenwalker.glb", WalkerGlb(true)) &&
                    Write(folder, "nanquad.bin", nanQuad) && Write(folder, "nanquad.gltf", Text(QuadModel("nanquad.bin", 140, 4))) &&
                    Write(folder, "cutbuffer.bin", std::vector<uint8_t>(quad.begin(), quad.begin() + 100)) &&
                    Write(folder, "cutbuffer.gltf", Text(QuadModel("cutbuffer.bin", 140, 4))) &&
                    Write(folder, "pastview.gltf", Text(QuadModel("quad.bin", 140, 5))) &&
                    Write(folder, "escape.gltf", Text(QuadModel("../quad.bin", 140, 4))) &&
                    Write(folder, "dullmoss.gltf", Text(WithMossExtras(QuadModel("quad.bin", 140, 4),
                                                                       R"({"specularColor": [0.5, 0.5]})")));
    return ok ? 0 : 1;
}
