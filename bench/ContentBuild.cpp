// The content builder's conversions beside the importer libraries' own load of the same file, in the same
// run: a 2048 x 2048 PNG decoded through the builder's libpng glue and given its whole mip chain (sRGB
// filter) beside libpng's own simplified read of it to RGBA; a skinned glTF binary of 100,000 triangles
// imported through the builder's checked accessors, alone and with every vertex and index read out as the
// mesh writer does, beside tinygltf's own load of it. Goal: the conversion costs at most twice the import
// (ratio >= 0.5).
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ContentGltf.h"
#include "ContentImage.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSide = 2048;

// A photo-like image: smooth gradients with a little structure, so that it compresses as real art does.
const std::vector<uint8_t>& TexturePng() {
    static const std::vector<uint8_t> png = [] {
        std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
        uint32_t noise = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
                p[0] = uint8_t(128 + 100 * std::sin(x * 0.01) + (noise >> 29));
                p[1] = uint8_t(128 + 100 * std::cos(y * 0.013) + (noise >> 30));
                p[2] = uint8_t((x ^ y) & 255);
                p[3] = 255;
            }
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = kSide;
        image.height = kSide;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::vector<uint8_t> bytes(size);
        png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
        bytes.resize(size);
        return bytes;
    }();
    return png;
}

void BM_ContentPngLibpngRead(benchmark::State& state) {
    const std::vector<uint8_t>& png = TexturePng();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ContentPngLibpngRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The builder's decode alone (the first half of the conversion).
void BM_ContentPngDecode(benchmark::State& state) {
    const std::vector<uint8_t>& png = TexturePng();
    for (auto _ : state) {
        vhcontent::ImageLevel image;
        std::string error;
        vhcontent::DecodePng(png.data(), png.size(), image, error);
        benchmark::DoNotOptimize(image.mTexels.data());
    }
}
BENCHMARK(BM_ContentPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentPngToTextureLevels(benchmark::State& state) {
    const std::vector<uint8_t>& png = TexturePng();
    for (auto _ : state) {
        vhcontent::ImageLevel image;
        std::string error;
        vhcontent::DecodePng(png.data(), png.size(), image, error);
        const std::vector<vhcontent::ImageLevel> chain = vhcontent::BuildMipChain(std::move(image), vhcontent::MipFilter::kSrgb, 12);
        benchmark::DoNotOptimize(chain.data());
    }
}
BENCHMARK(BM_ContentPngToTextureLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_ContentPngToTextureLevels/real_time", "BM_ContentPngLibpngRead/real_time", 0.5);

// A grid of 224 x 224 quads (100,352 triangles, 50,625 vertices) with normals, texture coordinates and two
// bones a vertex, as one glTF binary.
const std::vector<uint8_t>& SkinnedGlb() {
    static const std::vector<uint8_t> glb = [] {
        constexpr int kQuads = 224, kVerts = kQuads + 1;
        const size_t vertices = size_t(kVerts) * kVerts;
        std::vector<uint8_t> bin;
        const auto put = [&bin](const void* data, size_t size) {
            bin.insert(bin.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        };
        for (int y = 0; y < kVerts; ++y)
            for (int x = 0; x < kVerts; ++x) {
                const float p[3] = {float(x), float(y), std::sin(x * 0.1f)};
                put(p, 12);
            }
        for (size_t i = 0; i < vertices; ++i) {
            const float n[3] = {0, 0, 1};
            put(n, 12);
        }
        for (int y = 0; y < kVerts; ++y)
            for (int x = 0; x < kVerts; ++x) {
                const float uv[2] = {x / float(kQuads), y / float(kQuads)};
                put(uv, 8);
            }
        for (int y = 0; y < kVerts; ++y)
            for (int x = 0; x < kVerts; ++x) {
                const uint8_t j[4] = {uint8_t(y * 8 / kVerts), uint8_t(y * 8 / kVerts + 1), 0, 0};
                put(j, 4);
            }
        for (int y = 0; y < kVerts; ++y)
            for (int x = 0; x < kVerts; ++x) {
                const float w[4] = {1.0f - x / float(kQuads), x / float(kQuads), 0, 0};
                put(w, 16);
            }
        for (int y = 0; y < kQuads; ++y)
            for (int x = 0; x < kQuads; ++x) {
                const uint32_t a = uint32_t(y * kVerts + x), b = a + 1, c = a + kVerts, d = c + 1;
                const uint32_t tri[6] = {a, b, d, a, d, c};
                put(tri, 24);
            }
        const size_t v = vertices;
        const size_t offsets[6] = {0, v * 12, v * 24, v * 32, v * 36, v * 52};
        const size_t lengths[6] = {v * 12, v * 12, v * 8, v * 4, v * 16, size_t(kQuads) * kQuads * 24};
        std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": )" + std::to_string(bin.size()) +
                           R"(}], "bufferViews": [)";
        for (int i = 0; i < 6; ++i)
            json += std::string(i ? "," : "") + R"({"buffer": 0, "byteOffset": )" + std::to_string(offsets[i]) +
                    R"(, "byteLength": )" + std::to_string(lengths[i]) + "}";
        const std::string n = std::to_string(v);
        json += R"(], "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" + n +
                R"(, "type": "VEC3", "min": [0, 0, -1], "max": [224, 224, 1]},
 {"bufferView": 1, "componentType": 5126, "count": )" + n + R"(, "type": "VEC3"},
 {"bufferView": 2, "componentType": 5126, "count": )" + n + R"(, "type": "VEC2"},
 {"bufferView": 3, "componentType": 5121, "count": )" + n + R"(, "type": "VEC4"},
 {"bufferView": 4, "componentType": 5126, "count": )" + n + R"(, "type": "VEC4"},
 {"bufferView": 5, "componentType": 5125, "count": )" + std::to_string(size_t(kQuads) * kQuads * 6) + R"(, "type": "SCALAR"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "JOINTS_0": 3, "WEIGHTS_0": 4}, "indices": 5}]}],
 "skins": [{"joints": [1, 2, 3, 4, 5, 6, 7, 8, 9]}],
 "nodes": [{"mesh": 0, "skin": 0}, {"name": "b0"}, {"name": "b1"}, {"name": "b2"}, {"name": "b3"}, {"name": "b4"},
           {"name": "b5"}, {"name": "b6"}, {"name": "b7"}, {"name": "b8"}],
 "scenes": [{"nodes": [0]}], "scene": 0})";
        while (json.size() % 4) json += ' ';
        while (bin.size() % 4) bin.push_back(0);
        std::vector<uint8_t> out;
        const uint32_t header[5] = {0x46546C67u, 2u, uint32_t(12 + 8 + json.size() + 8 + bin.size()), uint32_t(json.size()),
                                    0x4E4F534Au};
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 20);
        out.insert(out.end(), json.begin(), json.end());
        const uint32_t chunk[2] = {uint32_t(bin.size()), 0x004E4942u};
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(chunk), reinterpret_cast<const uint8_t*>(chunk) + 8);
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }();
    return glb;
}

void BM_ContentGltfTinygltfLoad(benchmark::State& state) {
    const std::vector<uint8_t>& glb = SkinnedGlb();
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string error, warning;
        if (!loader.LoadBinaryFromMemory(&model, &error, &warning, glb.data(), unsigned(glb.size()))) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(model.buffers.data());
    }
}
BENCHMARK(BM_ContentGltfTinygltfLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The import alone: tinygltf's load and every accessor checked (bounds, finite floats, indices within the
// vertices, joints within the skin), the primitives left as views into tinygltf's buffers.
void BM_ContentGltfImport(benchmark::State& state) {
    const std::vector<uint8_t>& glb = SkinnedGlb();
    for (auto _ : state) {
        vhcontent::GltfModel model;
        std::string error;
        if (!vhcontent::ImportGltf(glb.data(), glb.size(), std::string(), model, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(model.mPrimitives.data());
    }
}
BENCHMARK(BM_ContentGltfImport)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_ContentGltfImport/real_time", "BM_ContentGltfTinygltfLoad/real_time", 0.5);

// The import and the read-out the mesh writer does: the accessors checked on import, their values (floats
// finite, indices within the vertices, joints within the skin) checked a block at a time as the block is
// copied, every vertex into one interleaved vertex (position, normal, texture coordinates, weights, four bone
// bytes) and every index as a 32-bit word.
void BM_ContentGltfToMeshArrays(benchmark::State& state) {
    const std::vector<uint8_t>& glb = SkinnedGlb();
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (auto _ : state) {
        vhcontent::GltfModel model;
        std::string error;
        if (!vhcontent::ImportGltf(glb.data(), glb.size(), std::string(), model, error, vhcontent::GltfValueChecks::kOnReadOut)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const vhcontent::GltfPrimitive& p = model.mPrimitives[0];
        vertices.resize(p.VertexCount() * 13);
        indices.resize(p.IndexCount());
        uint32_t low = 0, high = 0;
        if (!vhcontent::ReadGltfPrimitive(p, true, true, true, reinterpret_cast<uint8_t*>(vertices.data()), 52, indices.data(),
                                          true, 0, low, high, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_ContentGltfToMeshArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_ContentGltfToMeshArrays/real_time", "BM_ContentGltfTinygltfLoad/real_time", 0.5);

}  // namespace VH_BENCH_UNIT
