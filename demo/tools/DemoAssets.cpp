// vh_demo_assets FOLDER: writes the demo game's model, image and sound sources into FOLDER, every one made
// here from code: the room and the hall (floor, walls, a door opening), the door, a table, a chair, a brass
// key, an oil lamp, and two stylized characters skinned to eight bones (root, spine, head, jaw, two arms, two
// legs) with "walk", "idle" and "talk" animations and a jaw pose per lip-sync phoneme ("mouth_AA", ...), as glTF
// binaries beside their PNG textures (checks, plaster, wood grain and brass from value noise, skin, woven
// cloth); the three cursor images with alpha (the pointer, over something to use, busy); the particle sheets
// of the lamp's flame and of the room's dust; and the music loop
// and the footstep, door and pick-up effects as 16-bit mono WAVs; and the keeper's conversation as a dialog
// graph source (DemoDialog.cpp). No clock, address or random seed goes in:
// two runs write the same bytes.
#include <png.h>

#include "DemoDialog.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// ---------------------------------------------------------------------------------------------------------
// Files

std::string gFolder;
bool gFailed = false;

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = gFolder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "vh_demo_assets: %s could not be written\n", path.c_str());
        gFailed = true;
    }
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Numbers in the JSON as the shortest text that reads back as the same float.
std::string Num(float value) {
    if (value == 0) return "0";
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Noise and images

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise in [0, 1] that wraps every `period` cells, so textures tile.
float ValueNoise(float x, float y, int period, uint32_t seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto corner = [&](int cx, int cy) {
        const uint32_t wx = uint32_t(((cx % period) + period) % period);
        const uint32_t wy = uint32_t(((cy % period) + period) % period);
        return float(Hash(wx, wy, seed) & 0xFFFF) / 65535.0f;
    };
    const float a = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * sx;
    const float b = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Three octaves over a `size`-texel square, starting at `cells` cells across.
float Fractal(int x, int y, int size, int cells, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < 3; ++octave, cells *= 2, amplitude *= 0.5f) {
        sum += amplitude * ValueNoise(float(x) * float(cells) / float(size),
                                      float(y) * float(cells) / float(size), cells, seed + uint32_t(octave));
        weight += amplitude;
    }
    return sum / weight;
}

struct Rgb {
    float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}

struct Image {
    int size;
    std::vector<uint8_t> rgb;
    explicit Image(int side) : size(side), rgb(size_t(side) * size_t(side) * 3) {}
    void Set(int x, int y, Rgb c) {
        uint8_t* p = &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
        const float channels[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(std::lround(std::fmin(std::fmax(channels[i], 0.0f), 1.0f) * 255));
    }
};

void WritePng(const std::string& name, const Image& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = uint32_t(image.size);
    png.height = uint32_t(image.size);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) bytes.clear();
    bytes.resize(size);
    Write(name, bytes);
}

// ---------------------------------------------------------------------------------------------------------
// Cursor images: 32 x 32 with alpha, each a shape given by its signed distance (negative inside, in texels),
// filled, with a dark outline, its edges smoothed by 4 x 4 samples per texel.

struct Sprite {
    static constexpr int kSide = 32;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kSide) * kSide * 4);
};

struct Point {
    float x, y;
};

// The distance from p to the polygon's edge, negative inside (even-odd rule).
float PolygonDistance(const std::vector<Point>& polygon, Point p) {
    float nearest = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[j], b = polygon[i];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float t = std::fmin(std::fmax(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0f), 1.0f);
        nearest = std::fmin(nearest, std::hypot(p.x - a.x - ex * t, p.y - a.y - ey * t));
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * ex) inside = !inside;
    }
    return inside ? -nearest : nearest;
}

template <typename Distance>
Sprite Shape(Distance distance, Rgb fill, Rgb outline, float outlineWidth) {
    Sprite sprite;
    for (int y = 0; y < Sprite::kSide; ++y)
        for (int x = 0; x < Sprite::kSide; ++x) {
            Rgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const float d = distance(Point{float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4});
                    if (d >= 0) continue;
                    const Rgb c = d < -outlineWidth ? fill : outline;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++covered;
                }
            uint8_t* p = &sprite.rgba[(size_t(y) * Sprite::kSide + size_t(x)) * 4];
            if (covered == 0) continue;  // transparent black
            const float channels[3] = {sum.r / float(covered), sum.g / float(covered), sum.b / float(covered)};
            for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::lround(std::fmin(std::fmax(channels[i], 0.0f), 1.0f) * 255));
            p[3] = uint8_t(std::lround(float(covered) * 255 / 16));
        }
    return sprite;
}

void WritePng(const std::string& name, const Sprite& sprite) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = uint32_t(Sprite::kSide);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, sprite.rgba.data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, sprite.rgba.data(), 0, nullptr)) bytes.clear();
    bytes.resize(size);
    Write(name, bytes);
}

// ---------------------------------------------------------------------------------------------------------
// Particle sprite sheets: square RGBA images of equal cells (the sprite source gives the grid), the cells
// counted left to right, top to bottom.

struct Sheet {
    int side;
    std::vector<uint8_t> rgba;
    explicit Sheet(int s) : side(s), rgba(size_t(s) * size_t(s) * 4) {}
    void Set(int x, int y, Rgb c, float alpha) {
        uint8_t* p = &rgba[(size_t(y) * size_t(side) + size_t(x)) * 4];
        const float channels[4] = {c.r, c.g, c.b, alpha};
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(std::lround(std::fmin(std::fmax(channels[i], 0.0f), 1.0f) * 255));
    }
};

void WritePng(const std::string& name, const Sheet& sheet) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = uint32_t(sheet.side);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, sheet.rgba.data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, sheet.rgba.data(), 0, nullptr)) bytes.clear();
    bytes.resize(size);
    Write(name, bytes);
}

// The lamp's flame: 2 x 2 cells of 32 x 32, a teardrop (round at the foot, pointed at the top) that sways and
// stretches a little from cell to cell, white-yellow in its core fading to orange and transparent at its
// edge. Premultiplied in effect: the colour goes dark where the alpha goes, so an added flame has no rim.
Sheet FlameSheet() {
    constexpr int kCell = 32;
    Sheet sheet(2 * kCell);
    const Rgb core{1.0f, 0.95f, 0.75f}, rim{1.0f, 0.45f, 0.08f};
    for (int cell = 0; cell < 4; ++cell) {
        const float sway = 0.06f * std::sin(float(cell) * 1.7f), stretch = 1.0f + 0.08f * std::cos(float(cell) * 2.3f);
        const int ox = (cell % 2) * kCell, oy = (cell / 2) * kCell;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                // u across (-1..1), v up (0 at the foot's centre, 1 at the tip).
                const float v = (0.78f - (float(y) + 0.5f) / kCell) / (0.62f * stretch);
                const float u = ((float(x) + 0.5f) / kCell - 0.5f) * 2 - sway * std::fmax(v, 0.0f);
                const float width = v < 0 ? std::sqrt(std::fmax(0.0f, 1 - v * v * 25)) * 0.42f
                                          : 0.42f * std::pow(std::fmax(0.0f, 1 - v), 0.8f);
                const float d = width > 0 ? std::fabs(u) / width : 2.0f;
                const float inside = std::fmax(0.0f, 1 - d) * (v < 0 ? 1.0f : std::fmin(1.0f, (1 - v) * 3));
                const float alpha = std::fmin(1.0f, inside * 1.6f);
                sheet.Set(ox + x, oy + y, Scale(Mix(rim, core, std::fmin(1.0f, inside * 1.4f)), alpha), alpha);
            }
    }
    return sheet;
}

// A mote of dust: one soft round cell of 16 x 16, pale, its alpha falling off from the middle.
Sheet DustSheet() {
    constexpr int kSide = 16;
    Sheet sheet(kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / kSide * 2 - 1, dy = (float(y) + 0.5f) / kSide * 2 - 1;
            const float falloff = std::fmax(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
            sheet.Set(x, y, {0.92f, 0.88f, 0.80f}, falloff * falloff);
        }
    return sheet;
}

const Rgb kCursorOutline{0.08f, 0.07f, 0.06f};

// The pointer: a white arrow, its tip (the hot spot) at texel (1, 1).
Sprite ArrowCursor() {
    const std::vector<Point> arrow = {{1, 1}, {1, 24}, {7, 18.5f}, {11, 27}, {14.5f, 25.5f}, {10.5f, 17}, {18, 17}};
    return Shape([&](Point p) { return PolygonDistance(arrow, p); }, {1, 1, 1}, kCursorOutline, 1.5f);
}

// Over something the player can use: a gold ring round a gold dot, the hot spot at the centre (16, 16).
Sprite SelectCursor() {
    return Shape([](Point p) {
        const float r = std::hypot(p.x - 16, p.y - 16);
        return std::fmin(std::fabs(r - 11) - 3, r - 4);
    }, {1.0f, 0.80f, 0.18f}, kCursorOutline, 1.25f);
}

// While the story is busy: a pale blue hourglass, the hot spot at the centre (16, 16).
Sprite WaitCursor() {
    const std::vector<Point> glass = {{7, 3}, {25, 3}, {25, 6}, {18, 16}, {25, 26}, {25, 29},
                                      {7, 29}, {7, 26}, {14, 16}, {7, 6}};
    return Shape([&](Point p) { return PolygonDistance(glass, p); }, {0.78f, 0.88f, 1.0f}, kCursorOutline, 1.5f);
}

// Two-tone floor checks, eight a side, each tile with a little grime.
Image Checks(Rgb light, Rgb dark, uint32_t seed) {
    Image image(128);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x) {
            const bool odd = ((x / 16) + (y / 16)) & 1;
            const float grime = 0.85f + 0.15f * Fractal(x, y, image.size, 8, seed);
            const bool grout = x % 16 == 0 || y % 16 == 0;
            image.Set(x, y, Scale(odd ? dark : light, grout ? 0.6f : grime));
        }
    return image;
}

// Rough plaster or stone: a base colour stirred by noise.
Image Plaster(Rgb base, float depth, uint32_t seed) {
    Image image(64);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x)
            image.Set(x, y, Scale(base, 1 - depth + depth * Fractal(x, y, image.size, 4, seed)));
    return image;
}

// The keeper's note: pale paper with rows of dark writing and a red seal in its lower right corner, so that
// it reads as a note across the hall.
Image WrittenNote() {
    Image image = Plaster({0.97f, 0.95f, 0.86f}, 0.06f, 12);
    const Rgb ink{0.12f, 0.10f, 0.16f}, seal{0.75f, 0.08f, 0.06f};
    for (int row = 0; row < 6; ++row) {
        const int y = 5 + row * 6, length = row == 5 ? 26 : 44 + (row * 7) % 9;
        for (int x = 8; x < 8 + length; ++x)
            for (int dy = 0; dy < 3; ++dy)
                if (Fractal(x, y + dy, image.size, 8, 21) > 0.25f) image.Set(x, y + dy, ink);
    }
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x) {
            const int dx = x - 51, dy = y - 38;
            if (dx * dx + dy * dy <= 36) image.Set(x, y, seal);
        }
    return image;
}

// Wood grain: rings along y, bent by noise, between a light and a dark tone.
Image Wood(Rgb light, Rgb dark, uint32_t seed) {
    Image image(128);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x) {
            const float bend = Fractal(x, y, image.size, 2, seed) * 6;
            const float rings = float(x) / float(image.size) * 8 + bend;
            const float t = 0.5f + 0.5f * std::sin(rings * 2 * kPi);
            image.Set(x, y,
                      Mix(light, dark, t * t * (0.8f + 0.2f * Fractal(x, y, image.size, 16, seed + 7))));
        }
    return image;
}

// Woven cloth: alternating over-under threads in one colour.
Image Cloth(Rgb base) {
    Image image(64);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x) {
            const bool warp = ((x / 2) + (y / 2)) & 1;
            const float thread = warp ? 0.5f + 0.5f * std::sin(float(y % 2) * kPi * 0.5f + 0.5f)
                                      : 0.5f + 0.5f * std::sin(float(x % 2) * kPi * 0.5f + 0.5f);
            image.Set(x, y, Scale(base, 0.8f + 0.2f * thread));
        }
    return image;
}

// Skin: a flat tone with faint blotches.
Image Skin(Rgb base, uint32_t seed) {
    Image image(64);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x)
            image.Set(x, y, Scale(base, 0.93f + 0.07f * Fractal(x, y, image.size, 4, seed)));
    return image;
}

// ---------------------------------------------------------------------------------------------------------
// Models

struct Vec3 {
    float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

struct Vertex {
    Vec3 position, normal;
    float u, v;
    uint8_t joint;
};

struct Primitive {
    std::string material, texture;  // texture: the PNG's file name beside the model
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    std::string extras;  // the material's glTF extras (its specular light, docs/shaders.md), or empty
};

struct Joint {
    std::string name;
    int parent;        // index into the joints, -1 for the root
    Vec3 translation;  // rest placement relative to the parent
};

struct Channel {
    int joint;
    bool rotation;  // else translation
    std::vector<float> times;
    std::vector<float> values;  // 4 (rotation) or 3 (translation) per time
};

struct Animation {
    std::string name;
    std::vector<Channel> channels;
};

struct Model {
    std::vector<Primitive> primitives;
    std::vector<Joint> joints;  // skinned when not empty (parents before children)
    std::vector<Animation> animations;

    Primitive& Material(const std::string& material, const std::string& texture) {
        for (Primitive& p : primitives)
            if (p.material == material) return p;
        primitives.push_back({material, texture, {}, {}, {}});
        return primitives.back();
    }

    // An axis-aligned box from `low` to `high`, each face mapped with `repeat` texture tiles per metre.
    void Box(Primitive& p, Vec3 low, Vec3 high, float repeat, uint8_t joint = 0) {
        struct Face {
            Vec3 normal, u, v;
        };
        const Face faces[6] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                               {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                               {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
        const Vec3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
        const Vec3 half{(high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2};
        auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        auto times = [](Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; };
        auto extent = [&](Vec3 axis) { return std::fabs(dot(axis, half)); };
        for (const Face& f : faces) {
            const Vec3 middle = centre + times(f.normal, extent(f.normal));
            const float eu = extent(f.u), ev = extent(f.v);
            const uint16_t first = uint16_t(p.vertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                const Vec3 at = middle + times(f.u, c[0] * eu) + times(f.v, c[1] * ev);
                p.vertices.push_back(
                    {at, f.normal, (c[0] + 1) * eu * repeat, (1 - c[1]) * ev * repeat, joint});
            }
            for (const int i : {0, 1, 2, 0, 2, 3}) p.indices.push_back(uint16_t(first + i));
        }
    }

    // A quad facing up at height y, for floors: one texture tile per `tile` metres.
    void Floor(Primitive& p, float x0, float z0, float x1, float z1, float y, float tile) {
        const uint16_t first = uint16_t(p.vertices.size());
        const Vec3 up{0, 1, 0};
        p.vertices.push_back({{x0, y, z1}, up, 0, 0, 0});
        p.vertices.push_back({{x1, y, z1}, up, (x1 - x0) / tile, 0, 0});
        p.vertices.push_back({{x1, y, z0}, up, (x1 - x0) / tile, (z1 - z0) / tile, 0});
        p.vertices.push_back({{x0, y, z0}, up, 0, (z1 - z0) / tile, 0});
        for (const int i : {0, 1, 2, 0, 2, 3}) p.indices.push_back(uint16_t(first + i));
    }
};

// The binary glTF of a model: one buffer holding, per primitive, positions, normals, texture coordinates,
// joints and weights when skinned, and indices; then inverse bind matrices and animation keys.
std::vector<uint8_t> Glb(const Model& model) {
    std::vector<uint8_t> bin;
    std::string views, accessors, meshes;
    int viewCount = 0;
    auto align = [&] {
        while (bin.size() % 4) bin.push_back(0);
    };
    // Adds a buffer view over the bytes appended by `fill` and an accessor over it; answers its index.
    auto accessor = [&](int componentType, int count, const char* type, auto fill,
                        const std::string& extra = "") {
        align();
        const size_t start = bin.size();
        fill();
        if (viewCount) views += ",\n ";
        views += "{\"buffer\": 0, \"byteOffset\": " + std::to_string(start) +
                 ", \"byteLength\": " + std::to_string(bin.size() - start) + "}";
        if (viewCount) accessors += ",\n ";
        accessors += "{\"bufferView\": " + std::to_string(viewCount) +
                     ", \"componentType\": " + std::to_string(componentType) +
                     ", \"count\": " + std::to_string(count) + ", \"type\": \"" + type + "\"" + extra + "}";
        return viewCount++;
    };
    const bool skinned = !model.joints.empty();
    std::string materials, images, textures, primitives;
    for (size_t m = 0; m < model.primitives.size(); ++m) {
        const Primitive& p = model.primitives[m];
        const int n = int(p.vertices.size());
        Vec3 low = p.vertices[0].position, high = low;
        for (const Vertex& v : p.vertices) {
            low = {std::fmin(low.x, v.position.x), std::fmin(low.y, v.position.y),
                   std::fmin(low.z, v.position.z)};
            high = {std::fmax(high.x, v.position.x), std::fmax(high.y, v.position.y),
                    std::fmax(high.z, v.position.z)};
        }
        const std::string bounds = ", \"min\": [" + Num(low.x) + ", " + Num(low.y) + ", " + Num(low.z) +
                                   "], \"max\": [" + Num(high.x) + ", " + Num(high.y) + ", " + Num(high.z) +
                                   "]";
        const int position = accessor(
            5126, n, "VEC3",
            [&] {
                for (const Vertex& v : p.vertices)
                    Put(bin, v.position.x), Put(bin, v.position.y), Put(bin, v.position.z);
            },
            bounds);
        const int normal = accessor(5126, n, "VEC3", [&] {
            for (const Vertex& v : p.vertices)
                Put(bin, v.normal.x), Put(bin, v.normal.y), Put(bin, v.normal.z);
        });
        const int uv = accessor(5126, n, "VEC2", [&] {
            for (const Vertex& v : p.vertices) Put(bin, v.u), Put(bin, v.v);
        });
        std::string attributes = "\"POSITION\": " + std::to_string(position) +
                                 ", \"NORMAL\": " + std::to_string(normal) +
                                 ", \"TEXCOORD_0\": " + std::to_string(uv);
        if (skinned) {
            const int joints = accessor(5121, n, "VEC4", [&] {
                for (const Vertex& v : p.vertices)
                    Put(bin, v.joint), Put<uint8_t>(bin, 0), Put<uint16_t>(bin, 0);
            });
            const int weights = accessor(5126, n, "VEC4", [&] {
                for (size_t i = 0; i < p.vertices.size(); ++i)
                    Put(bin, 1.0f), Put(bin, 0.0f), Put(bin, 0.0f), Put(bin, 0.0f);
            });
            attributes +=
                ", \"JOINTS_0\": " + std::to_string(joints) + ", \"WEIGHTS_0\": " + std::to_string(weights);
        }
        const int indices = accessor(5123, int(p.indices.size()), "SCALAR", [&] {
            for (const uint16_t i : p.indices) Put(bin, i);
        });
        const std::string index = std::to_string(m);
        if (m) materials += ", ", images += ", ", textures += ", ", primitives += ",\n  ";
        materials += "{\"name\": \"" + p.material +
                     "\", \"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": " + index +
                     "}, \"metallicFactor\": 0}" + (p.extras.empty() ? "" : ", \"extras\": " + p.extras) + "}";
        images += "{\"uri\": \"" + p.texture + "\"}";
        textures += "{\"source\": " + index + "}";
        primitives += "{\"attributes\": {" + attributes + "}, \"indices\": " + std::to_string(indices) +
                      ", \"material\": " + index + "}";
    }

    // Nodes: 0 holds the mesh (and its skin); the joints follow as nodes 1..N.
    std::string nodes =
        "{\"name\": \"body\", \"mesh\": 0" + std::string(skinned ? ", \"skin\": 0" : "") + "}";
    std::string skins, animations;
    if (skinned) {
        std::vector<Vec3> world(model.joints.size());
        std::string jointList, roots = "0";
        for (size_t j = 0; j < model.joints.size(); ++j) {
            const Joint& joint = model.joints[j];
            world[j] = joint.parent < 0 ? joint.translation : world[size_t(joint.parent)] + joint.translation;
            std::string children;
            for (size_t c = 0; c < model.joints.size(); ++c)
                if (model.joints[c].parent == int(j))
                    children += (children.empty() ? "" : ", ") + std::to_string(c + 1);
            nodes += ",\n  {\"name\": \"" + joint.name + "\", \"translation\": [" + Num(joint.translation.x) +
                     ", " + Num(joint.translation.y) + ", " + Num(joint.translation.z) + "]" +
                     (children.empty() ? "" : ", \"children\": [" + children + "]") + "}";
            jointList += (j ? ", " : "") + std::to_string(j + 1);
            if (joint.parent < 0) roots += ", " + std::to_string(j + 1);
        }
        const int inverseBind = accessor(5126, int(model.joints.size()), "MAT4", [&] {
            for (const Vec3& w : world) {
                const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w.x, -w.y, -w.z, 1};
                for (const float f : m) Put(bin, f);
            }
        });
        skins = ", \"skins\": [{\"joints\": [" + jointList +
                "], \"inverseBindMatrices\": " + std::to_string(inverseBind) + "}]";
        for (size_t a = 0; a < model.animations.size(); ++a) {
            const Animation& animation = model.animations[a];
            std::string samplers, channels;
            for (size_t c = 0; c < animation.channels.size(); ++c) {
                const Channel& ch = animation.channels[c];
                const float last = ch.times.back();
                const int input = accessor(
                    5126, int(ch.times.size()), "SCALAR",
                    [&] {
                        for (const float t : ch.times) Put(bin, t);
                    },
                    ", \"min\": [0], \"max\": [" + Num(last) + "]");
                const int output = accessor(5126, int(ch.times.size()), ch.rotation ? "VEC4" : "VEC3", [&] {
                    for (const float v : ch.values) Put(bin, v);
                });
                if (c) samplers += ", ", channels += ", ";
                samplers +=
                    "{\"input\": " + std::to_string(input) + ", \"output\": " + std::to_string(output) + "}";
                channels += "{\"sampler\": " + std::to_string(c) +
                            ", \"target\": {\"node\": " + std::to_string(ch.joint + 1) + ", \"path\": \"" +
                            (ch.rotation ? "rotation" : "translation") + "\"}}";
            }
            animations += std::string(a ? ",\n  " : "") + "{\"name\": \"" + animation.name +
                          "\", \"samplers\": [" + samplers + "],\n   \"channels\": [" + channels + "]}";
        }
        if (!animations.empty()) animations = ",\n \"animations\": [" + animations + "]";
        nodes = "[" + nodes + "],\n \"scenes\": [{\"nodes\": [" + roots + "]}]";
    } else {
        nodes = "[" + nodes + "],\n \"scenes\": [{\"nodes\": [0]}]";
    }
    align();
    std::string json =
        "{\"asset\": {\"version\": \"2.0\", \"generator\": \"vh_demo_assets\"},\n \"buffers\": "
        "[{\"byteLength\": " +
        std::to_string(bin.size()) + "}],\n \"bufferViews\": [" + views + "],\n \"accessors\": [" +
        accessors + "],\n \"materials\": [" + materials + "],\n \"images\": [" + images +
        "],\n \"textures\": [" + textures + "],\n \"meshes\": [{\"primitives\": [" + primitives + "]}]" +
        skins + ",\n \"nodes\": " + nodes + ", \"scene\": 0" + animations + "}\n";
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> glb;
    for (const uint32_t word : {0x46546C67u, 2u, uint32_t(12 + 8 + json.size() + 8 + bin.size()),
                                uint32_t(json.size()), 0x4E4F534Au})
        Put(glb, word);
    glb.insert(glb.end(), json.begin(), json.end());
    Put(glb, uint32_t(bin.size()));
    Put(glb, 0x004E4942u);
    glb.insert(glb.end(), bin.begin(), bin.end());
    return glb;
}

// A room of `width` x `depth` metres around the origin (x across, z towards the viewer), walls 2.8 m high
// on three sides, the back wall with a door opening 1 m wide and 2.1 m high at `doorX`.
Model Room(const std::string& name, float width, float depth, float doorX) {
    Model model;
    const float h = 2.8f, t = 0.1f, w = width / 2, d = depth / 2;
    model.Floor(model.Material(name + "_floor", name + "_floor.png"), -w, -d, w, d, 0, 1);
    Primitive& wall = model.Material(name + "_wall", name + "_wall.png");
    // The hall's plaster has a dull sheen. The room's walls take none: over that much of the frame the
    // specular light cost the frame benchmark its goal on the software rasterizer.
    if (name == "hall") wall.extras = "{\"specularColor\": [0.3, 0.28, 0.25], \"specularPower\": 10}";
    model.Box(wall, {-w - t, 0, -d - t}, {-w, h, d}, 0.5f);                      // left
    model.Box(wall, {w, 0, -d - t}, {w + t, h, d}, 0.5f);                        // right
    model.Box(wall, {-w, 0, -d - t}, {doorX - 0.5f, h, -d}, 0.5f);               // back, left of the door
    model.Box(wall, {doorX + 0.5f, 0, -d - t}, {w, h, -d}, 0.5f);                // back, right of the door
    model.Box(wall, {doorX - 0.5f, 2.1f, -d - t}, {doorX + 0.5f, h, -d}, 0.5f);  // above the door
    // Behind the opening a short passage (its floor, sides, ceiling and far wall), so that an open doorway
    // shows a dim way on and not the empty black beyond the model.
    const float far = -d - t - 1.2f;
    model.Floor(model.Material(name + "_floor", name + "_floor.png"), doorX - 0.5f, far, doorX + 0.5f, -d - t, 0, 1);
    model.Box(wall, {doorX - 0.6f, 0, far}, {doorX - 0.5f, 2.1f, -d - t}, 0.5f);   // left side
    model.Box(wall, {doorX + 0.5f, 0, far}, {doorX + 0.6f, 2.1f, -d - t}, 0.5f);   // right side
    model.Box(wall, {doorX - 0.6f, 2.1f, far}, {doorX + 0.6f, 2.2f, -d - t}, 0.5f); // ceiling
    model.Box(wall, {doorX - 0.6f, 0, far - t}, {doorX + 0.6f, 2.2f, far}, 0.5f);   // far wall
    return model;
}


// The hall's stairs: six stone steps against the back wall on the left, each 0.2 m higher and 0.3 m further
// back, 1.2 m wide (in the stairs' own place: the bottom step's front edge at z = 0, centred on x = 0).
Model Stairs() {
    Model model;
    // The wall's plaster, in a material of the stairs' own: the hall's wall material is the hall's (its specular
    // light), and a model never replaces another model's material file.
    Primitive& stone = model.Material("stairs_stone", "hall_wall.png");
    for (int step = 0; step < 6; ++step)
        model.Box(stone, {-0.6f, 0, -0.3f * float(step + 1)}, {0.6f, 0.2f * float(step + 1), -0.3f * float(step)}, 1);
    return model;
}

// The keeper's note: a folded card standing on the floor, its written face (36 x 26 cm, the whole of
// "note_paper.png" once across) to the front, its other half lying flat behind it. Its bounds: x -0.18..0.18,
// y 0..0.26, z -0.16..0.01 (the scene's pick box is a little larger).
Model Note() {
    Model model;
    Primitive& paper = model.Material("note_paper", "note_paper.png");
    model.Box(paper, {-0.18f, 0, -0.01f}, {0.18f, 0.26f, 0.01f}, 1 / 0.36f);  // the written face
    model.Box(paper, {-0.18f, 0, -0.16f}, {0.18f, 0.01f, -0.01f}, 1 / 0.36f); // the half lying behind
    return model;
}

Model Table() {
    Model model;
    Primitive& wood = model.Material("table_wood", "table_wood.png");
    model.Box(wood, {-0.7f, 0.72f, -0.45f}, {0.7f, 0.78f, 0.45f}, 1);
    for (const float x : {-0.62f, 0.56f})
        for (const float z : {-0.37f, 0.31f}) model.Box(wood, {x, 0, z}, {x + 0.06f, 0.72f, z + 0.06f}, 1);
    return model;
}

// The oil lamp on the table: a brass foot, a stem, the oil font and a short burner whose wick ends at
// y = 0.26 (the flame's emitter stands just above it), 10 x 10 cm, centred on x = 0, z = 0.
Model Lamp() {
    Model model;
    Primitive& brass = model.Material("lamp_brass", "lamp_brass.png");
    brass.extras = "{\"specularColor\": [1.0, 0.85, 0.5], \"specularPower\": 12}";
    model.Box(brass, {-0.05f, 0, -0.05f}, {0.05f, 0.02f, 0.05f}, 8);            // foot
    model.Box(brass, {-0.015f, 0.02f, -0.015f}, {0.015f, 0.12f, 0.015f}, 8);    // stem
    model.Box(brass, {-0.045f, 0.12f, -0.045f}, {0.045f, 0.22f, 0.045f}, 8);    // oil font
    model.Box(brass, {-0.025f, 0.22f, -0.025f}, {0.025f, 0.26f, 0.025f}, 8);    // burner
    return model;
}

Model Chair() {
    Model model;
    Primitive& wood = model.Material("chair_wood", "chair_wood.png");
    model.Box(wood, {-0.22f, 0.42f, -0.22f}, {0.22f, 0.46f, 0.22f}, 1);   // seat
    model.Box(wood, {-0.22f, 0.46f, -0.22f}, {0.22f, 0.95f, -0.18f}, 1);  // back
    for (const float x : {-0.22f, 0.18f})
        for (const float z : {-0.22f, 0.18f}) model.Box(wood, {x, 0, z}, {x + 0.04f, 0.42f, z + 0.04f}, 1);
    return model;
}

// A brass key standing on its foot, its flat side to the front (+z): a foot, a shaft, two teeth low on the
// shaft's right and a square bow on top, 26 cm high. It stands on the table top as a key in a holder, so the
// player sees its face and not its edge. Its bounds: x -0.045..0.045, y 0..0.26, z -0.03..0.03 (the scene's
// pick box for it is the same).
Model Key() {
    Model model;
    Primitive& brass = model.Material("key_brass", "key_brass.png");
    brass.extras = "{\"specularColor\": [1.0, 0.85, 0.5], \"specularPower\": 12}";  // polished brass
    model.Box(brass, {-0.045f, 0, -0.03f}, {0.045f, 0.015f, 0.03f}, 8);         // foot
    model.Box(brass, {-0.01f, 0.015f, -0.008f}, {0.01f, 0.19f, 0.008f}, 8);     // shaft
    model.Box(brass, {0.01f, 0.035f, -0.006f}, {0.04f, 0.055f, 0.006f}, 8);     // teeth
    model.Box(brass, {0.01f, 0.07f, -0.006f}, {0.032f, 0.088f, 0.006f}, 8);
    model.Box(brass, {-0.045f, 0.19f, -0.008f}, {0.045f, 0.26f, 0.008f}, 8);    // bow
    return model;
}

// Rotation about a unit axis as x, y, z, w.
void PutRotation(std::vector<float>& values, Vec3 axis, float degrees) {
    const float half = degrees * kPi / 360;
    const float s = std::sin(half);
    values.insert(values.end(), {axis.x * s, axis.y * s, axis.z * s, std::cos(half)});
}

// A rotation channel keyed at `times` with the angle `degrees(t)` about `axis`.
template <typename F>
Channel Turn(int joint, Vec3 axis, std::vector<float> times, F degrees) {
    Channel channel{joint, true, times, {}};
    for (const float t : times) PutRotation(channel.values, axis, degrees(t));
    return channel;
}

// The door: its leaf and handle bound to the hinge at its left edge. "open" swings it into the room by
// kDoorOpenDegrees over kDoorOpenSeconds, easing in and out (the creak of its sound plays meanwhile and the
// thud as it stops); "opened" holds it there.
constexpr float kDoorOpenDegrees = -100, kDoorOpenSeconds = 1.2f;
Model Door() {
    Model model;
    model.joints = {{"hinge", -1, {-0.5f, 0, 0}}};
    Primitive& wood = model.Material("door_wood", "door_wood.png");
    model.Box(wood, {-0.5f, 0, -0.04f}, {0.5f, 2.1f, 0.04f}, 1);
    Primitive& handle = model.Material("door_handle", "door_brass.png");
    model.Box(handle, {0.32f, 0.95f, 0.04f}, {0.42f, 1.0f, 0.08f}, 4);
    const Vec3 up{0, 1, 0};
    std::vector<float> times;
    for (int i = 0; i <= 12; ++i) times.push_back(kDoorOpenSeconds * float(i) / 12);
    Animation open{"open", {}};
    open.channels.push_back(Turn(0, up, times, [](float t) {
        return kDoorOpenDegrees * (1 - std::cos(kPi * t / kDoorOpenSeconds)) / 2;
    }));
    Animation opened{"opened", {}};
    opened.channels.push_back(Turn(0, up, {0, 1}, [](float) { return kDoorOpenDegrees; }));
    model.animations = {open, opened};
    return model;
}

enum Bone { kRoot, kSpine, kHead, kJaw, kArmL, kArmR, kLegL, kLegR };

// How far the jaw opens for each of the twelve lip-sync phonemes (degrees, the front of the jaw down): wide
// for open vowels, a little for the consonants made with the tongue, shut for the lips' own sounds.
struct MouthPose {
    const char* phoneme;
    float degrees;
};
constexpr MouthPose kMouthPoses[] = {{"AA", 28}, {"EE", 17}, {"I", 14}, {"O", 24},
                                     {"U", 12},  {"MM", 0},  {"FV", 6}, {"TH", 10},
                                     {"LL", 13}, {"NN", 10}, {"SH", 8}, {"Default", 3}};

// A stylized figure of `height` metres: boxes each bound to one bone, cloth on the body and limbs, skin on
// the head and jaw, and a face: two eyes and a mouth. The jaw is the chin under the head, hinged well behind
// the face so that its front drops far when it opens, uncovering the mouth's dark inside (bound to the
// head, hidden in the chin while the jaw is shut; a thin dark line shows the shut lips). `stride` is how far
// the legs swing when walking (degrees).
Model Character(const std::string& name, float height, float girth, float stride) {
    Model model;
    const float s = height / 1.75f, g = girth;
    const float hip = 0.92f * s, neck = 0.5f * s, shoulder = 0.45f * s;
    model.joints = {{"root", -1, {0, hip, 0}},
                    {"spine", kRoot, {0, 0.08f * s, 0}},
                    {"head", kSpine, {0, neck, 0}},
                    {"jaw", kHead, {0, 0.06f * s, -0.06f * s}},
                    {"arm_l", kSpine, {0.25f * g, shoulder, 0}},
                    {"arm_r", kSpine, {-0.25f * g, shoulder, 0}},
                    {"leg_l", kRoot, {0.1f * g, -0.02f * s, 0}},
                    {"leg_r", kRoot, {-0.1f * g, -0.02f * s, 0}}};
    std::vector<Vec3> at(model.joints.size());
    for (size_t j = 0; j < at.size(); ++j)
        at[j] = model.joints[j].parent < 0 ? model.joints[j].translation
                                           : at[size_t(model.joints[j].parent)] + model.joints[j].translation;
    Primitive& cloth = model.Material(name + "_cloth", name + "_cloth.png");
    model.Box(cloth, {-0.17f * g, hip - 0.08f * s, -0.1f * g}, {0.17f * g, hip + 0.08f * s, 0.1f * g}, 2,
              kRoot);
    model.Box(cloth, {-0.19f * g, at[kSpine].y, -0.11f * g}, {0.19f * g, at[kHead].y - 0.04f * s, 0.11f * g},
              2, kSpine);
    for (const Bone arm : {kArmL, kArmR}) {
        const Vec3 a = at[arm];
        const float out = arm == kArmL ? 0.02f : -0.02f;
        model.Box(cloth, {a.x + out - 0.05f * g, a.y - 0.6f * s, -0.05f * g},
                  {a.x + out + 0.05f * g, a.y + 0.02f, 0.05f * g}, 2, uint8_t(arm));
    }
    for (const Bone leg : {kLegL, kLegR}) {
        const Vec3 l = at[leg];
        model.Box(cloth, {l.x - 0.07f * g, 0, -0.07f * g}, {l.x + 0.07f * g, l.y, 0.07f * g}, 2,
                  uint8_t(leg));
    }
    Primitive& skin = model.Material(name + "_skin", name + "_skin.png");
    const Vec3 head = at[kHead], jaw = at[kJaw];
    model.Box(skin, {-0.11f * s, jaw.y, head.z - 0.11f * s},
              {0.11f * s, head.y + 0.26f * s, head.z + 0.11f * s}, 4, kHead);
    model.Box(skin, {-0.09f * s, jaw.y - 0.06f * s, head.z - 0.05f * s}, {0.09f * s, jaw.y, head.z + 0.11f * s},
              4, kJaw);
    // The face, on the head's front (z = 0.11 s): white eyes with dark pupils, the shut lips' line, and the
    // mouth's inside behind the chin's front. The eyes are large for the head: seen across the room an eye
    // is a few pixels wide, and smaller whites and pupils came and went between frames as the head turned
    // in its idle (the rasterizer's samples falling on one or the other; neither depth nor shadows).
    Primitive& eye = model.Material("face_eye", "face_eye.png");
    Primitive& dark = model.Material("face_mouth", "face_mouth.png");
    const float front = head.z + 0.11f * s, eyes = head.y + 0.18f * s;
    for (const float side : {-1.0f, 1.0f}) {
        const float cx = side * 0.05f * s;
        model.Box(eye, {cx - 0.035f * s, eyes - 0.025f * s, front - 0.005f * s},
                  {cx + 0.035f * s, eyes + 0.025f * s, front + 0.006f * s}, 8, kHead);
        model.Box(dark, {cx - 0.016f * s, eyes - 0.016f * s, front}, {cx + 0.016f * s, eyes + 0.016f * s,
                  front + 0.010f * s}, 8, kHead);
    }
    model.Box(dark, {-0.065f * s, jaw.y, front - 0.005f * s}, {0.065f * s, jaw.y + 0.01f * s, front + 0.004f * s},
              8, kHead);
    model.Box(dark, {-0.07f * s, jaw.y - 0.05f * s, head.z}, {0.07f * s, jaw.y + 0.005f * s, front - 0.006f * s},
              8, kHead);

    const Vec3 x{1, 0, 0}, y{0, 1, 0};
    // Walk: one stride a second, legs and arms swinging against each other, the body bobbing twice.
    const std::vector<float> quarters{0, 0.25f, 0.5f, 0.75f, 1};
    Animation walk{"walk", {}};
    auto swing = [](float amount) { return [amount](float t) { return amount * std::sin(2 * kPi * t); }; };
    walk.channels.push_back(Turn(kLegL, x, quarters, swing(stride)));
    walk.channels.push_back(Turn(kLegR, x, quarters, swing(-stride)));
    walk.channels.push_back(Turn(kArmL, x, quarters, swing(-stride * 0.7f)));
    walk.channels.push_back(Turn(kArmR, x, quarters, swing(stride * 0.7f)));
    Channel bob{kRoot, false, {0, 0.25f, 0.5f, 0.75f, 1}, {}};
    for (const float t : bob.times)
        bob.values.insert(bob.values.end(), {0, hip + 0.03f * s * std::fabs(std::sin(2 * kPi * t)), 0});
    walk.channels.push_back(bob);
    // Idle: two seconds of breathing and a glance to each side.
    const std::vector<float> halves{0, 0.5f, 1, 1.5f, 2};
    Animation idle{"idle", {}};
    idle.channels.push_back(Turn(kSpine, x, halves, [](float t) { return 2 * std::sin(kPi * t); }));
    idle.channels.push_back(Turn(kHead, y, halves, [](float t) { return 12 * std::sin(kPi * t); }));
    // Talk: the head nodding a little while a line plays; the jaw is left to the line's mouth poses.
    const std::vector<float> eighths{0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1};
    Animation talk{"talk", {}};
    talk.channels.push_back(Turn(kHead, x, eighths, [](float t) { return -4 * std::sin(2 * kPi * t); }));
    model.animations = {walk, idle, talk};
    // One mouth pose per lip-sync phoneme ("mouth_AA", ...): the jaw alone, held open by the phoneme's angle
    // for a second (lip sync loops it while the phoneme's weight rises and falls).
    for (const MouthPose& pose : kMouthPoses) {
        Animation mouth{std::string("mouth_") + pose.phoneme, {}};
        mouth.channels.push_back(Turn(kJaw, x, {0, 1}, [&](float) { return pose.degrees; }));
        model.animations.push_back(mouth);
    }
    return model;
}

// ---------------------------------------------------------------------------------------------------------
// Sounds

constexpr int kRate = 22050;

struct Noise {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 23) - 1;
    }
};

void WriteWav(const std::string& name, const std::vector<float>& samples) {
    std::vector<uint8_t> bytes;
    const uint32_t data = uint32_t(samples.size() * 2);
    for (const char c : std::string("RIFF")) bytes.push_back(uint8_t(c));
    Put(bytes, 36 + data);
    for (const char c : std::string("WAVEfmt ")) bytes.push_back(uint8_t(c));
    Put<uint32_t>(bytes, 16);
    Put<uint16_t>(bytes, 1);
    Put<uint16_t>(bytes, 1);
    Put<uint32_t>(bytes, kRate);
    Put<uint32_t>(bytes, kRate * 2);
    Put<uint16_t>(bytes, 2);
    Put<uint16_t>(bytes, 16);
    for (const char c : std::string("data")) bytes.push_back(uint8_t(c));
    Put(bytes, data);
    for (const float s : samples)
        Put(bytes, int16_t(std::lround(std::fmin(std::fmax(s, -1.0f), 1.0f) * 32767)));
    Write(name, bytes);
}

float Midi(int note) {
    return 440 * std::pow(2.0f, float(note - 69) / 12);
}

// Adds a plucked tone: a sine with a soft second harmonic, a 10 ms attack and an exponential decay, faded
// out over its last 30 ms so it ends inside its length.
void Tone(std::vector<float>& out, double start, double length, float frequency, float level, float decay) {
    const size_t first = size_t(start * kRate), count = size_t(length * kRate);
    const size_t fade = size_t(0.03 * kRate), attack = size_t(0.01 * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const float t = float(i) / kRate;
        float envelope = std::exp(-decay * t);
        if (i < attack) envelope *= float(i) / float(attack);
        if (i + fade > count) envelope *= float(count - i) / float(fade);
        const float phase = 2 * kPi * frequency * t;
        out[first + i] += level * envelope * (std::sin(phase) + 0.25f * std::sin(2 * phase));
    }
}

// Eight seconds at 120 beats a minute (four bars) in A minor: a melody over a walking bass, every note
// ending before the loop point so the loop joins without a click.
std::vector<float> Music() {
    std::vector<float> out(size_t(8 * kRate), 0.0f);
    const double beat = 0.5;
    struct Note {
        float start, beats;
        int midi;
    };
    const Note melody[] = {{0, 1, 69},  {1, 0.5f, 72}, {1.5f, 0.5f, 71}, {2, 1, 69},
                           {3, 1, 64},  {4, 1, 65},    {5, 1, 69},       {6, 2, 67},
                           {8, 1, 69},  {9, 0.5f, 72}, {9.5f, 0.5f, 74}, {10, 1, 76},
                           {11, 1, 72}, {12, 1, 71},   {13, 1, 67},      {14, 2, 69}};
    for (const Note& n : melody) Tone(out, n.start * beat, n.beats * beat, Midi(n.midi), 0.22f, 2.5f);
    const int bass[] = {45, 45, 41, 43, 45, 48, 40, 45};  // one every two beats
    for (int i = 0; i < 8; ++i) Tone(out, i * 2 * beat, 2 * beat, Midi(bass[i]), 0.3f, 1.2f);
    return out;
}

// A step on boards: a low thump and a short burst of softened noise, at most about a third of full scale:
// the steps play over the music at its full level (its peak a little above half of full scale), and the
// two together stay below full scale.
std::vector<float> Footstep() {
    std::vector<float> out(size_t(0.18 * kRate));
    Noise noise{17};
    float low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        low += 0.25f * (noise.Next() - low);
        const float attack = std::fmin(1.0f, t / 0.003f);
        out[i] = attack * std::exp(-30 * t) * (0.3f * low + 0.25f * std::sin(2 * kPi * 90 * t));
    }
    return out;
}

// The door: a creak of wavering pitch for a second, then the thud of it closing (peak about 0.5).
std::vector<float> DoorSound() {
    std::vector<float> out(size_t(1.3 * kRate));
    Noise noise{29};
    double phase = 0;
    float low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        if (t < 1) {
            const float pitch = 190 + 50 * std::sin(2 * kPi * 1.7f * t) + 20 * std::sin(2 * kPi * 7.3f * t);
            phase += pitch / kRate;
            const float saw = float(2 * (phase - std::floor(phase)) - 1);
            out[i] = 0.25f * saw * std::sin(kPi * t);
        } else {
            const float u = t - 1;
            low += 0.1f * (noise.Next() - low);
            // At most about half of full scale: it is heard under the keeper's farewell and the music.
            out[i] = std::exp(-18 * u) * (0.4f * std::sin(2 * kPi * 60 * u) + 0.85f * low);
        }
    }
    return out;
}

// Picking something up: two rising chimes.
std::vector<float> Pickup() {
    std::vector<float> out(size_t(0.4 * kRate), 0.0f);
    Tone(out, 0, 0.2, 880, 0.35f, 12);
    Tone(out, 0.09, 0.31, 1320, 0.35f, 10);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vh_demo_assets FOLDER\n");
        return 2;
    }
    gFolder = argv[1];

    const Rgb oak{0.62f, 0.44f, 0.26f}, oakDark{0.36f, 0.22f, 0.11f};
    WritePng("room_floor.png", Checks({0.78f, 0.74f, 0.66f}, {0.30f, 0.27f, 0.25f}, 1));
    WritePng("room_wall.png", Plaster({0.86f, 0.80f, 0.68f}, 0.15f, 2));
    WritePng("hall_floor.png", Checks({0.55f, 0.57f, 0.60f}, {0.40f, 0.42f, 0.46f}, 3));
    WritePng("hall_wall.png", Plaster({0.58f, 0.60f, 0.62f}, 0.35f, 4));
    WritePng("door_wood.png", Wood({0.48f, 0.30f, 0.16f}, {0.25f, 0.14f, 0.07f}, 5));
    WritePng("table_wood.png", Wood(oak, oakDark, 6));
    WritePng("chair_wood.png", Wood({0.70f, 0.52f, 0.32f}, {0.42f, 0.28f, 0.14f}, 7));
    WritePng("key_brass.png", Plaster({0.85f, 0.68f, 0.25f}, 0.3f, 8));
    WritePng("lamp_brass.png", Plaster({0.80f, 0.62f, 0.22f}, 0.3f, 13));
    WritePng("door_brass.png", Plaster({0.72f, 0.58f, 0.24f}, 0.3f, 11));
    WritePng("note_paper.png", WrittenNote());
    WritePng("hero_cloth.png", Cloth({0.20f, 0.32f, 0.62f}));
    WritePng("hero_skin.png", Skin({0.87f, 0.68f, 0.55f}, 9));
    WritePng("keeper_cloth.png", Cloth({0.55f, 0.20f, 0.18f}));
    WritePng("keeper_skin.png", Skin({0.62f, 0.44f, 0.32f}, 10));
    WritePng("face_eye.png", Skin({0.93f, 0.92f, 0.88f}, 14));
    WritePng("face_mouth.png", Skin({0.30f, 0.05f, 0.06f}, 15));
    WritePng("cursor_normal.png", ArrowCursor());
    WritePng("cursor_select.png", SelectCursor());
    WritePng("cursor_wait.png", WaitCursor());
    WritePng("lamp_flame.png", FlameSheet());
    WritePng("dust_mote.png", DustSheet());

    Write("room.glb", Glb(Room("room", 6, 6, 1.5f)));
    Write("hall.glb", Glb(Room("hall", 4, 8, 0)));
    Write("door.glb", Glb(Door()));
    Write("table.glb", Glb(Table()));
    Write("stairs.glb", Glb(Stairs()));
    Write("note.glb", Glb(Note()));
    Write("chair.glb", Glb(Chair()));
    Write("key.glb", Glb(Key()));
    Write("lamp.glb", Glb(Lamp()));
    Write("hero.glb", Glb(Character("hero", 1.78f, 1.0f, 30)));
    Write("keeper.glb", Glb(Character("keeper", 1.62f, 1.15f, 22)));

    WriteWav("music_loop.wav", Music());
    WriteWav("footstep.wav", Footstep());
    WriteWav("door.wav", DoorSound());
    WriteWav("pickup.wav", Pickup());

    const std::string dialog = KeeperDialogSource();
    Write("keeper.dlog.json", std::vector<uint8_t>(dialog.begin(), dialog.end()));
    return gFailed ? 1 : 0;
}
