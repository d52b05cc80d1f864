// glTF import through tinygltf and the checked reading of its accessors (ContentGltf.h).
#include "ContentGltf.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <type_traits>
#include <strings.h>

namespace vhcontent {

namespace {

bool IsBareName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// The file system tinygltf sees: only bare names inside the model's folder, nothing at all in memory.
struct Folder {
    std::string mBase;  // empty: no file may be read
    std::string mRefused;
};

bool Inside(const std::string& path, Folder* folder) {
    if (folder->mBase.empty() || path.compare(0, folder->mBase.size() + 1, folder->mBase + "/") != 0 ||
        !IsBareName(path.substr(folder->mBase.size() + 1))) {
        if (folder->mRefused.empty())
            folder->mRefused = "names the file '" + path.substr(std::min(path.size(), folder->mBase.size() + 1)) +
                               "', which is not a bare name beside it";
        return false;
    }
    return true;
}

bool FileExists(const std::string& path, void* user) {
    return Inside(path, static_cast<Folder*>(user)) && tinygltf::FileExists(path, nullptr);
}

std::string ExpandPath(const std::string& path, void*) { return path; }

bool ReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
    if (!Inside(path, static_cast<Folder*>(user))) return false;
    return tinygltf::ReadWholeFile(out, error, path, nullptr);
}

bool WriteFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Images are not decoded here: the texture is converted from its PNG. An image held in a data URI (no URI
// left, no buffer view) keeps its encoded bytes, which exist nowhere else; a file's bytes are read again by
// the texture step, a buffer view's are in its buffer.
bool KeepEmbeddedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                       int size, void*) {
    if (image->uri.empty() && image->bufferView < 0 && bytes != nullptr && size > 0) image->image.assign(bytes, bytes + size);
    return true;
}

// A URI reference's percent-encoding undone (RFC 3986: "%" and two hex digits is one byte, every other
// character is itself); false when a "%" is not followed by two hex digits.
bool PercentDecode(const std::string& uri, std::string& out) {
    out.clear();
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            out += uri[i];
            continue;
        }
        if (i + 2 >= uri.size() || hex(uri[i + 1]) < 0 || hex(uri[i + 2]) < 0) return false;
        out += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
        i += 2;
    }
    return true;
}

// A 4 x 4 placement, column major as glTF stores it.
struct Matrix {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            out.m[c * 4 + r] = sum;
        }
    return out;
}

bool IsIdentity(const Matrix& a) {
    static const Matrix kIdentity;
    return std::memcmp(a.m, kIdentity.m, sizeof a.m) == 0;
}

double Determinant3(const Matrix& a) {
    const double* m = a.m;
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// A node's own placement as a matrix: its matrix, or translation x rotation x scale; false when a value is
// not finite or the rotation has no length.
bool LocalMatrix(const tinygltf::Node& node, Matrix& out) {
    out = Matrix();
    if (node.matrix.size() == 16) {
        for (size_t i = 0; i < 16; ++i) out.m[i] = node.matrix[i];
    } else {
        double q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        if (node.rotation.size() == 4)
            for (size_t i = 0; i < 4; ++i) q[i] = node.rotation[i];
        if (node.scale.size() == 3)
            for (size_t i = 0; i < 3; ++i) s[i] = node.scale[i];
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (!(length > 1e-12) || !std::isfinite(length)) return false;
        const double x = q[0] / length, y = q[1] / length, z = q[2] / length, w = q[3] / length;
        const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
                             2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                             2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) out.m[c * 4 + row] = r[c * 3 + row] * s[c];
        if (node.translation.size() == 3)
            for (size_t i = 0; i < 3; ++i) out.m[12 + i] = node.translation[i];
    }
    for (const double v : out.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// The node's own scale when it is not 1 (a matrix's column lengths, a mirror as a negative first one), else
// empty.
std::string ScaleOf(const tinygltf::Node& node) {
    double s[3] = {1, 1, 1};
    if (node.matrix.size() == 16) {
        for (size_t c = 0; c < 3; ++c)
            s[c] = std::sqrt(node.matrix[c * 4] * node.matrix[c * 4] + node.matrix[c * 4 + 1] * node.matrix[c * 4 + 1] +
                             node.matrix[c * 4 + 2] * node.matrix[c * 4 + 2]);
        Matrix m;
        for (size_t i = 0; i < 16; ++i) m.m[i] = node.matrix[i];
        if (Determinant3(m) < 0) s[0] = -s[0];
    } else if (node.scale.size() == 3) {
        for (size_t i = 0; i < 3; ++i) s[i] = node.scale[i];
    }
    if (std::fabs(s[0] - 1) <= 1e-5 && std::fabs(s[1] - 1) <= 1e-5 && std::fabs(s[2] - 1) <= 1e-5) return {};
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", s[0], s[1], s[2]);
    return text;
}

// The primitive placed by `placement`; false when it has no inverse (a scale of 0).
bool Place(GltfPrimitive& p, const Matrix& placement) {
    p.mbPlaced = !IsIdentity(placement);
    if (!p.mbPlaced) return true;
    const double* m = placement.m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) p.mPlacement[c * 3 + r] = float(m[c * 4 + r]);
    const double det = Determinant3(placement);
    if (!(std::fabs(det) > 1e-18) || !std::isfinite(det)) return false;
    p.mbMirrored = det < 0;
    // The inverse transpose of the 3 x 3 part: the cofactors over the determinant.
    const auto at = [m](int r, int c) { return m[c * 4 + r]; };
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            p.mNormalPlacement[c * 3 + r] = float((at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) / det);
        }
    return true;
}

// Scans of packed words and bytes over the compiler's vector types (16 bytes a step), the rest one by one.
using WordVector = uint32_t __attribute__((vector_size(16)));
using ByteVector = uint8_t __attribute__((vector_size(16)));

// True when a word is `limit` or more.
bool AnyWordAtLeast(const uint8_t* words, size_t count, uint32_t limit) {
    const WordVector below = {limit - 1, limit - 1, limit - 1, limit - 1};
    WordVector lanes = {};
    size_t i = 0;
    if (limit == 0) return count > 0;
    for (; i + 4 <= count; i += 4) {
        WordVector value;
        std::memcpy(&value, words + i * 4, 16);
        lanes |= (WordVector)(value > below);
    }
    bool any = (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
    for (; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, words + i * 4, 4);
        any = any || value >= limit;
    }
    return any;
}

uint8_t LargestByte(const uint8_t* bytes, size_t count) {
    ByteVector lanes = {};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        ByteVector value;
        std::memcpy(&value, bytes + i, 16);
        lanes = lanes > value ? lanes : value;
    }
    uint8_t largest = 0;
    for (int l = 0; l < 16; ++l) largest = std::max(largest, uint8_t(lanes[l]));
    for (; i < count; ++i) largest = std::max(largest, bytes[i]);
    return largest;
}

// Functions built twice, the second for processors with AVX2, the choice made when the program loads. The
// thread sanitizer's run-time is not ready when load-time choosers run, so its builds keep one version.
// gcc says so by a macro, clang by a feature.
#if defined(__SANITIZE_THREAD__)
#define VH_CONTENT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VH_CONTENT_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VH_CONTENT_THREAD_SANITIZER)
#define VH_CONTENT_VECTOR_CLONES __attribute__((target_clones("default", "avx2")))
#else
#define VH_CONTENT_VECTOR_CLONES
#endif

// True when one of the floats is not finite (all exponent bits set). Each word's exponent field, masked in
// place, reads 0x7F80 as the word's upper 16-bit half exactly then (its lower half reads 0): the largest half
// is kept with a signed 16-bit maximum, which every vector width has, two vectors a step. Built twice, the
// second with eight lanes a vector, and chosen when the program loads.
VH_CONTENT_VECTOR_CLONES bool AnyNotFinite(const uint8_t* words, size_t count) {
    using WideWords = uint32_t __attribute__((vector_size(32)));
    using WideHalves = int16_t __attribute__((vector_size(32)));
    WideHalves a = {}, b = {};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        WideWords x, y;
        std::memcpy(&x, words + i * 4, 32);
        std::memcpy(&y, words + i * 4 + 32, 32);
        const WideHalves ex = (WideHalves)(x & 0x7F800000u), ey = (WideHalves)(y & 0x7F800000u);
        a = a > ex ? a : ex;
        b = b > ey ? b : ey;
    }
    a = a > b ? a : b;
    int16_t largest = 0;
    for (int l = 0; l < 16; ++l) largest = std::max(largest, int16_t(a[l]));
    bool any = largest == 0x7F80;
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, words + i * 4, 4);
        any = any || (bits & 0x7F800000u) == 0x7F800000u;
    }
    return any;
}

struct Reader {
    const tinygltf::Model& mModel;
    std::string& mError;
    bool mbDeferValues = false;  // the floats, indices and joints are left to ReadGltfPrimitive

    bool Fail(const std::string& place, const std::string& reason) {
        mError = place + ": " + reason;
        return false;
    }

    // The bytes of accessor `index` after every check: `components` values per element of one of the
    // `allowed` component types; `stride` and `bytes` (the first element) out.
    bool Locate(int index, const std::string& place, int components, std::initializer_list<int> allowed,
                const tinygltf::Accessor*& accessor, const uint8_t*& bytes, size_t& stride) {
        const std::string at = "accessor " + std::to_string(index) + " (" + place + ")";
        if (index < 0 || size_t(index) >= mModel.accessors.size()) return Fail(at, "no such accessor");
        accessor = &mModel.accessors[size_t(index)];
        if (accessor->sparse.isSparse) return Fail(at, "sparse accessors are not read");
        if (tinygltf::GetNumComponentsInType(uint32_t(accessor->type)) != components)
            return Fail(at, "has " + std::to_string(tinygltf::GetNumComponentsInType(uint32_t(accessor->type))) +
                                " components an element, not " + std::to_string(components));
        bool known = false;
        for (const int type : allowed) known = known || type == accessor->componentType;
        if (!known) return Fail(at, "component type " + std::to_string(accessor->componentType) + " is not read here");
        if (accessor->count == 0 || accessor->count > kMaxGltfElements)
            return Fail(at, "count " + std::to_string(accessor->count) + " is not between 1 and " +
                                std::to_string(kMaxGltfElements));
        if (accessor->bufferView < 0 || size_t(accessor->bufferView) >= mModel.bufferViews.size())
            return Fail(at, "no buffer view " + std::to_string(accessor->bufferView));
        const tinygltf::BufferView& view = mModel.bufferViews[size_t(accessor->bufferView)];
        const std::string viewAt = "buffer view " + std::to_string(accessor->bufferView);
        if (view.buffer < 0 || size_t(view.buffer) >= mModel.buffers.size()) return Fail(viewAt, "no such buffer");
        const std::vector<unsigned char>& buffer = mModel.buffers[size_t(view.buffer)].data;
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            return Fail(viewAt, "bytes " + std::to_string(view.byteOffset) + " + " + std::to_string(view.byteLength) +
                                    " pass the end of buffer " + std::to_string(view.buffer) + " (" +
                                    std::to_string(buffer.size()) + " bytes): truncated");
        const size_t element = size_t(components) * size_t(tinygltf::GetComponentSizeInBytes(uint32_t(accessor->componentType)));
        stride = view.byteStride ? view.byteStride : element;
        if (stride < element || stride > 252) return Fail(viewAt, "stride " + std::to_string(stride) + " is not usable");
        const uint64_t need = uint64_t(accessor->byteOffset) + uint64_t(stride) * (accessor->count - 1) + element;
        if (accessor->byteOffset > view.byteLength || need > view.byteLength)
            return Fail(at, std::to_string(accessor->count) + " elements need " + std::to_string(need) + " bytes of " +
                                viewAt + ", which holds " + std::to_string(view.byteLength) + ": truncated");
        bytes = buffer.data() + view.byteOffset + accessor->byteOffset;
        return true;
    }

    // Values as floats: float components as they are, normalized integers scaled to 0..1.
    bool Floats(int index, const std::string& place, int components, bool integers, std::vector<float>& out) {
        const tinygltf::Accessor* a = nullptr;
        const uint8_t* bytes = nullptr;
        size_t stride = 0;
        const std::initializer_list<int> floatOnly = {TINYGLTF_COMPONENT_TYPE_FLOAT};
        const std::initializer_list<int> any = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
        if (!Locate(index, place, components, integers ? any : floatOnly, a, bytes, stride)) return false;
        if (a->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !a->normalized)
            return Fail("accessor " + std::to_string(index) + " (" + place + ")", "integer values must be normalized");
        out.resize(a->count * size_t(components));
        if (a->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == size_t(components) * 4) {
            // Packed floats: one copy, then one pass for values that are not finite (all exponent bits set).
            std::memcpy(out.data(), bytes, out.size() * 4);
            uint32_t bad = 0;
            for (const float value : out) {
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                bad |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
            }
            if (bad)
                return Fail("accessor " + std::to_string(index) + " (" + place + ")", "holds a value that is not a finite number");
            return true;
        }
        for (size_t i = 0; i < a->count; ++i)
            for (int c = 0; c < components; ++c) {
                const uint8_t* at = bytes + i * stride;
                float value = 0;
                if (a->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) std::memcpy(&value, at + c * 4, 4);
                else if (a->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) value = float(at[c]) / 255.0f;
                else {
                    uint16_t v = 0;
                    std::memcpy(&v, at + c * 2, 2);
                    value = float(v) / 65535.0f;
                }
                if (!std::isfinite(value))
                    return Fail("accessor " + std::to_string(index) + " (" + place + ")",
                                "element " + std::to_string(i) + " is not a finite number");
                out[i * size_t(components) + size_t(c)] = value;
            }
        return true;
    }

    // Accessor `index` as a view in place: floats (finite) or, with `integers`, normalized unsigned bytes and
    // shorts too; with `indices`, unsigned integers of any width, not normalized.
    bool View(int index, const std::string& place, int components, bool integers, bool indices, GltfAttribute& out) {
        const tinygltf::Accessor* a = nullptr;
        const uint8_t* bytes = nullptr;
        size_t stride = 0;
        const std::string at = "accessor " + std::to_string(index) + " (" + place + ")";
        if (indices) {
            if (!Locate(index, place, components,
                        {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                        a, bytes, stride))
                return false;
        } else {
            const std::initializer_list<int> floatOnly = {TINYGLTF_COMPONENT_TYPE_FLOAT};
            const std::initializer_list<int> any = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
            if (!Locate(index, place, components, integers ? any : floatOnly, a, bytes, stride)) return false;
            if (a->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !a->normalized)
                return Fail(at, "integer values must be normalized");
        }
        out.mpData = bytes;
        out.mCount = a->count;
        out.mStride = stride;
        out.mComponentType = a->componentType;
        out.mComponents = components;
        out.mAccessor = index;
        if (!mbDeferValues && a->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            // Packed values are one flat run of words.
            bool bad = false;
            if (stride == size_t(components) * 4) bad = AnyNotFinite(bytes, a->count * size_t(components));
            else
                for (size_t i = 0; i < a->count; ++i) bad = AnyNotFinite(bytes + i * stride, size_t(components)) || bad;
            if (bad) return Fail(at, "holds a value that is not a finite number");
        }
        return true;
    }

    bool Primitive(size_t meshIndex, size_t primitiveIndex, GltfPrimitive& out) {
        const tinygltf::Primitive& p = mModel.meshes[meshIndex].primitives[primitiveIndex];
        const std::string place = "of mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex);
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1)
            return Fail("mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex),
                        "mode " + std::to_string(p.mode) + " is not a triangle list");
        const auto attribute = [&](const char* name) {
            const auto it = p.attributes.find(name);
            return it == p.attributes.end() ? -1 : it->second;
        };
        out.mPlace = place;
        out.mbValuesChecked = !mbDeferValues;
        out.mPositions.mpName = "POSITION", out.mNormals.mpName = "NORMAL", out.mTexCoords.mpName = "TEXCOORD_0";
        out.mJoints.mpName = "JOINTS_0", out.mWeights.mpName = "WEIGHTS_0", out.mIndices.mpName = "indices";
        if (attribute("POSITION") < 0)
            return Fail("mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex), "no POSITION");
        if (!View(attribute("POSITION"), "POSITION " + place, 3, false, false, out.mPositions)) return false;
        const size_t vertices = out.mPositions.mCount;
        const auto sameCount = [&](const GltfAttribute& values, const char* name) {
            return values.Empty() || values.mCount == vertices || Fail(std::string(name) + " " + place, "count differs from POSITION's");
        };
        if (attribute("NORMAL") >= 0 && !View(attribute("NORMAL"), "NORMAL " + place, 3, false, false, out.mNormals)) return false;
        if (attribute("TEXCOORD_0") >= 0 && !View(attribute("TEXCOORD_0"), "TEXCOORD_0 " + place, 2, true, false, out.mTexCoords))
            return false;
        if ((attribute("JOINTS_0") >= 0) != (attribute("WEIGHTS_0") >= 0))
            return Fail("mesh " + std::to_string(meshIndex), "JOINTS_0 and WEIGHTS_0 come together");
        if (attribute("JOINTS_0") >= 0) {
            if (!View(attribute("JOINTS_0"), "JOINTS_0 " + place, 4, false, true, out.mJoints) ||
                !View(attribute("WEIGHTS_0"), "WEIGHTS_0 " + place, 4, true, false, out.mWeights))
                return false;
            if (out.mJoints.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
                return Fail("accessor " + std::to_string(attribute("JOINTS_0")) + " (JOINTS_0 " + place + ")",
                            "component type 5125 is not read here");
        }
        if (!sameCount(out.mNormals, "NORMAL") || !sameCount(out.mTexCoords, "TEXCOORD_0") || !sameCount(out.mWeights, "WEIGHTS_0") ||
            !sameCount(out.mJoints, "JOINTS_0"))
            return false;
        if (p.indices >= 0 && !View(p.indices, "indices " + place, 1, false, true, out.mIndices)) return false;
        const size_t indices = out.IndexCount();
        if (indices % 3 != 0) return Fail("indices " + place, std::to_string(indices) + " indices are not whole triangles");
        if (!mbDeferValues && !out.mIndices.Empty()) {
            bool past = false;
            if (out.mIndices.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && out.mIndices.mStride == 4) {
                past = vertices > UINT32_MAX ? false : AnyWordAtLeast(out.mIndices.mpData, indices, uint32_t(vertices));
            } else {
                uint32_t largest = 0;
                for (size_t i = 0; i < indices; ++i) largest = std::max(largest, out.mIndices.Unsigned(i, 0));
                past = largest >= vertices;
            }
            for (size_t i = 0; past && i < indices; ++i)
                if (out.mIndices.Unsigned(i, 0) >= vertices)
                    return Fail("indices " + place, "index " + std::to_string(i) + " is " + std::to_string(out.mIndices.Unsigned(i, 0)) +
                                                        ", past the " + std::to_string(vertices) + " vertices");
        }
        if (p.material >= 0 && size_t(p.material) >= mModel.materials.size())
            return Fail("mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex),
                        "no material " + std::to_string(p.material));
        out.mMaterial = p.material;
        return true;
    }

    // The specular light of a material's extras; what is wrong with it, or empty.
    static std::string Specular(const tinygltf::Value& extras, GltfMaterial& material) {
        if (!extras.IsObject()) return {};
        auto number = [](const tinygltf::Value& v, double low, double high, bool openLow, float& out) {
            if (!v.IsNumber()) return false;
            const double d = v.GetNumberAsDouble();
            if (!std::isfinite(d) || d > high || d < low || (openLow && d == low)) return false;
            out = float(d);
            return true;
        };
        if (extras.Has("specularPower") &&
            !number(extras.Get("specularPower"), 0.0, 10000.0, true, material.mSpecularPower)) {
            return "its specularPower is not a number in (0, 10000]";
        }
        if (!extras.Has("specularColor")) return {};
        const tinygltf::Value& colour = extras.Get("specularColor");
        bool ok = colour.IsArray() && colour.ArrayLen() == 3;
        for (int c = 0; ok && c < 3; ++c) ok = number(colour.Get(c), 0.0, 16.0, false, material.mSpecularColor[c]);
        if (!ok) return "its specularColor is not three numbers in [0, 16]";
        material.mbSpecular = true;
        return {};
    }

    // Text of the source in a one-line message: control characters as "?".
    static std::string Shown(std::string text) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        return text;
    }

    std::string NodeName(size_t node) const {
        const std::string& name = mModel.nodes[node].name;
        return "node " + std::to_string(node) + (name.empty() ? std::string() : " ('" + Shown(name) + "')");
    }

    // Each node's parent (-1 for a root) and global placement; false when a node has two parents or is its
    // own ancestor, names a child that does not exist, or has a placement that is not finite.
    bool Graph(std::vector<int>& parent, std::vector<Matrix>& global) {
        const size_t count = mModel.nodes.size();
        parent.assign(count, -1);
        std::vector<Matrix> local(count);
        for (size_t n = 0; n < count; ++n) {
            if (!LocalMatrix(mModel.nodes[n], local[n])) return Fail(NodeName(n), "its placement is not finite");
            for (const int child : mModel.nodes[n].children) {
                if (child < 0 || size_t(child) >= count) return Fail(NodeName(n), "no child node " + std::to_string(child));
                if (parent[size_t(child)] >= 0 || size_t(child) == n) return Fail(NodeName(size_t(child)), "has more than one parent");
                parent[size_t(child)] = int(n);
            }
        }
        // Parents first: each node placed once the chain above it is (a cycle never reaches a root).
        global.assign(count, Matrix());
        std::vector<char> done(count, 0);
        std::vector<size_t> chain;
        for (size_t n = 0; n < count; ++n) {
            chain.clear();
            for (int at = int(n); at >= 0 && !done[size_t(at)]; at = parent[size_t(at)]) {
                chain.push_back(size_t(at));
                if (chain.size() > count) return Fail(NodeName(n), "is its own ancestor");
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const int up = parent[*it];
                global[*it] = up >= 0 ? Multiply(global[size_t(up)], local[*it]) : local[*it];
                done[*it] = 1;
            }
        }
        return true;
    }

    // Where skin 0's mesh lies at rest, in the skeleton's space: each joint's global rest placement times its
    // inverse bind matrix, which must be one placement for every joint (the nodes are in the pose the mesh was
    // bound in), with no scale on a joint or a node above one (the engine's bones have none). A skin without
    // inverse bind matrices is taken as bound at rest: the vertices are already in the skeleton's space.
    bool SkinPlacement(const std::vector<int>& parent, const std::vector<Matrix>& global, Matrix& out) {
        if (mModel.skins.empty()) return Fail("skin 0", "does not exist");
        const tinygltf::Skin& skin = mModel.skins[0];
        out = Matrix();
        if (skin.joints.empty()) return Fail("skin 0", "has no joint");
        std::vector<float> inverse;
        if (skin.inverseBindMatrices >= 0) {
            if (!Floats(skin.inverseBindMatrices, "inverseBindMatrices of skin 0", 16, false, inverse)) return false;
            if (inverse.size() < skin.joints.size() * 16)
                return Fail("accessor " + std::to_string(skin.inverseBindMatrices) + " (inverseBindMatrices of skin 0)",
                            std::to_string(inverse.size() / 16) + " matrices for " + std::to_string(skin.joints.size()) + " joints");
        }
        std::vector<char> checked(mModel.nodes.size(), 0);
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            const int joint = skin.joints[j];
            if (joint < 0 || size_t(joint) >= mModel.nodes.size()) return Fail("skin 0", "no node " + std::to_string(joint));
            for (int at = joint; at >= 0 && !checked[size_t(at)]; at = parent[size_t(at)]) {
                checked[size_t(at)] = 1;
                const std::string scale = ScaleOf(mModel.nodes[size_t(at)]);
                if (!scale.empty())
                    return Fail(NodeName(size_t(at)), "its scale " + scale + " places skin 0's joints, and the engine's bones have no scale");
            }
            // Without inverse bind matrices the mesh is taken as bound at rest, in the skeleton's space.
            if (inverse.empty()) continue;
            Matrix bind;
            for (size_t i = 0; i < 16; ++i) bind.m[i] = inverse[j * 16 + i];
            const Matrix rest = Multiply(global[size_t(joint)], bind);
            if (j == 0) {
                out = rest;
                continue;
            }
            double largest = 1, differs = 0;
            for (size_t i = 0; i < 16; ++i) {
                largest = std::max(largest, std::fabs(out.m[i]));
                differs = std::max(differs, std::fabs(out.m[i] - rest.m[i]));
            }
            if (!(differs <= 1e-4 * largest))
                return Fail("skin 0", "the inverse bind matrix of joint " + NodeName(size_t(joint)) +
                                          " does not fit its rest placement as the first joint's does: the nodes are not in the pose the mesh was bound in");
        }
        return true;
    }

    // The default scene's mesh instances, depth first in the order of the scene's and nodes' lists.
    bool Instances(GltfModel& out) {
        std::vector<int> parent;
        std::vector<Matrix> global;
        if (!Graph(parent, global)) return false;
        if (mModel.scenes.empty()) return Fail("the model", "has no scene, so it shows no mesh");
        const int scene = mModel.defaultScene < 0 ? 0 : mModel.defaultScene;
        if (size_t(scene) >= mModel.scenes.size()) return Fail("the model", "its scene " + std::to_string(scene) + " does not exist");
        const std::string sceneName = "scene " + std::to_string(scene);
        std::vector<std::vector<GltfPrimitive>> meshes(mModel.meshes.size());
        std::vector<char> read(mModel.meshes.size(), 0), seen(mModel.nodes.size(), 0);
        std::vector<int> stack;
        const std::vector<int>& roots = mModel.scenes[size_t(scene)].nodes;
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
            if (*it < 0 || size_t(*it) >= mModel.nodes.size()) return Fail(sceneName, "no node " + std::to_string(*it));
            if (parent[size_t(*it)] >= 0)
                return Fail(sceneName, "lists " + NodeName(size_t(*it)) + ", which is not a root (node " +
                                           std::to_string(parent[size_t(*it)]) + " is its parent)");
            stack.push_back(*it);
        }
        Matrix skinned;
        int skinnedNode = -1, staticNode = -1;
        size_t vertices = 0;
        while (!stack.empty()) {
            const size_t n = size_t(stack.back());
            stack.pop_back();
            if (seen[n]) return Fail(sceneName, "lists " + NodeName(n) + " twice");
            seen[n] = 1;
            const tinygltf::Node& node = mModel.nodes[n];
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
            if (node.mesh < 0) continue;
            if (size_t(node.mesh) >= mModel.meshes.size()) return Fail(NodeName(n), "no mesh " + std::to_string(node.mesh));
            const size_t m = size_t(node.mesh);
            if (!read[m]) {
                read[m] = 1;
                const tinygltf::Mesh& mesh = mModel.meshes[m];
                meshes[m].resize(mesh.primitives.size());
                bool morphs = false, colours = false;
                for (size_t p = 0; p < mesh.primitives.size(); ++p) {
                    if (!Primitive(m, p, meshes[m][p])) return false;
                    morphs = morphs || !mesh.primitives[p].targets.empty();
                    colours = colours || mesh.primitives[p].attributes.count("COLOR_0") > 0;
                }
                const auto drop = [&](const std::string& what) { out.mDropped += (out.mDropped.empty() ? "" : ", ") + what; };
                if (morphs) drop("the morph targets of mesh " + std::to_string(m) + " (its base shape is stored, not a weighted one)");
                if (colours) drop("the vertex colours of mesh " + std::to_string(m));
            }
            Matrix placement = global[n];
            if (node.skin >= 0) {
                if (node.skin != 0)
                    return Fail(NodeName(n), "its skin " + std::to_string(node.skin) + " is not skin 0, the one skin a mesh is converted with");
                if (skinnedNode < 0 && !SkinPlacement(parent, global, skinned)) return false;
                placement = skinned;
                skinnedNode = int(n);
            } else {
                staticNode = int(n);
            }
            if (skinnedNode >= 0 && staticNode >= 0)
                return Fail(NodeName(size_t(staticNode)), "shows a mesh without a skin, and " + NodeName(size_t(skinnedNode)) +
                                                             " a skinned one: one mesh is either, so convert them apart");
            for (const GltfPrimitive& source : meshes[m]) {
                GltfPrimitive instance = source;
                instance.mNode = int(n);
                instance.mbSkinned = node.skin >= 0;
                if (instance.mbSkinned && instance.mJoints.Empty())
                    return Fail(NodeName(n), "has a skin, but its mesh's primitive " + source.mPlace + " has no JOINTS_0 and WEIGHTS_0");
                if (!Place(instance, placement)) return Fail(NodeName(n), "its placement has a scale of 0");
                vertices += instance.VertexCount();
                if (vertices > kMaxGltfElements)
                    return Fail(sceneName, "its meshes hold more than " + std::to_string(kMaxGltfElements) + " vertices");
                if (out.mPrimitives.size() >= kMaxGltfInstances)
                    return Fail(sceneName, "shows more than " + std::to_string(kMaxGltfInstances) + " primitives");
                out.mPrimitives.push_back(std::move(instance));
            }
        }
        if (out.mPrimitives.empty()) return Fail("the model", "its scene " + std::to_string(scene) + " shows no mesh");
        return true;
    }

    // The material's base-colour image: a file beside the model, or bytes the model holds.
    bool BaseColor(size_t i, int texture, GltfMaterial& material) {
        const std::string at = "material " + std::to_string(i);
        if (size_t(texture) >= mModel.textures.size() || mModel.textures[size_t(texture)].source < 0 ||
            size_t(mModel.textures[size_t(texture)].source) >= mModel.images.size())
            return Fail(at, "no texture " + std::to_string(texture));
        material.mImage = mModel.textures[size_t(texture)].source;
        const tinygltf::Image& image = mModel.images[size_t(material.mImage)];
        const std::string imageAt = "image " + std::to_string(material.mImage) + " (the base colour of " + at + ")";
        if (!image.uri.empty()) {
            std::string name;
            if (!PercentDecode(image.uri, name)) return Fail(imageAt, "its uri '" + Shown(image.uri) + "' has a '%' without two hex digits");
            if (!IsBareName(name)) return Fail(imageAt, "its uri '" + Shown(image.uri) + "' is not a bare file name beside the model");
            material.mBaseColorFile = name;
            return true;
        }
        if (image.bufferView >= 0) {
            if (size_t(image.bufferView) >= mModel.bufferViews.size()) return Fail(imageAt, "no buffer view " + std::to_string(image.bufferView));
            const tinygltf::BufferView& view = mModel.bufferViews[size_t(image.bufferView)];
            if (view.buffer < 0 || size_t(view.buffer) >= mModel.buffers.size())
                return Fail("buffer view " + std::to_string(image.bufferView), "no such buffer");
            const std::vector<unsigned char>& buffer = mModel.buffers[size_t(view.buffer)].data;
            if (view.byteLength == 0 || view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
                return Fail("buffer view " + std::to_string(image.bufferView),
                            "bytes " + std::to_string(view.byteOffset) + " + " + std::to_string(view.byteLength) +
                                " are not inside buffer " + std::to_string(view.buffer) + " (" + std::to_string(buffer.size()) + " bytes)");
            material.mpBaseColorData = buffer.data() + view.byteOffset;
            material.mBaseColorSize = view.byteLength;
            return true;
        }
        if (image.image.empty()) return Fail(imageAt, "has neither a uri nor a buffer view");
        material.mpBaseColorData = image.image.data();
        material.mBaseColorSize = image.image.size();
        return true;
    }

    bool Model(GltfModel& out) {
        if (!Instances(out)) return false;
        for (size_t i = 0; i < mModel.materials.size(); ++i) {
            const tinygltf::Material& source = mModel.materials[i];
            GltfMaterial material;
            material.mName = source.name.empty() ? "material" + std::to_string(i) : source.name;
            material.mbNamed = !source.name.empty();
            if (!IsBareName(material.mName)) return Fail("material " + std::to_string(i), "its name is not a bare name");
            for (size_t k = 0; k < out.mMaterials.size(); ++k)
                if (strcasecmp(out.mMaterials[k].mName.c_str(), material.mName.c_str()) == 0)
                    return Fail("material " + std::to_string(i), "its name is material " + std::to_string(k) + "'s too");
            const int texture = source.pbrMetallicRoughness.baseColorTexture.index;
            if (texture >= 0 && !BaseColor(i, texture, material)) return false;
            const std::string specular = Specular(source.extras, material);
            if (!specular.empty()) return Fail("material " + std::to_string(i), specular);
            out.mMaterials.push_back(std::move(material));
        }
        if (!mModel.skins.empty()) {
            for (const int joint : mModel.skins[0].joints) {
                if (joint < 0 || size_t(joint) >= mModel.nodes.size()) return Fail("skin 0", "no node " + std::to_string(joint));
                const std::string& name = mModel.nodes[size_t(joint)].name;
                out.mJointNames.push_back(name.empty() ? "joint" + std::to_string(joint) : name);
            }
        }
        for (GltfPrimitive& p : out.mPrimitives) {
            p.mJointLimit = out.mJointNames.size();
            if (mbDeferValues) continue;
            // The largest joint first (one pass), the place of a bad one only when there is one.
            uint32_t largest = 0;
            if (p.mJoints.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && p.mJoints.mStride == 4)
                largest = LargestByte(p.mJoints.mpData, p.mJoints.mCount * 4);
            else
                for (size_t i = 0; i < p.mJoints.mCount; ++i)
                    for (int c = 0; c < 4; ++c) largest = std::max(largest, p.mJoints.Unsigned(i, c));
            if (p.mJoints.mCount == 0 || largest < out.mJointNames.size()) continue;
            for (size_t i = 0; i < p.mJoints.mCount; ++i)
                for (int c = 0; c < 4; ++c)
                    if (p.mJoints.Unsigned(i, c) >= out.mJointNames.size()) [[unlikely]]
                        return Fail("JOINTS_0", "joint " + std::to_string(p.mJoints.Unsigned(i, c)) + " is past the skin's " +
                                                    std::to_string(out.mJointNames.size()) + " joints");
        }
        return true;
    }
};

// Rigid placements in double precision: a rotation (x, y, z, w) and a translation, applied rotation first.
struct Placement {
    double mRot[4] = {0, 0, 0, 1};
    double mTrans[3] = {0, 0, 0};
};

void Rotate(const double q[4], const double v[3], double out[3]) {
    const double uv[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]};
    const double uuv[3] = {q[1] * uv[2] - q[2] * uv[1], q[2] * uv[0] - q[0] * uv[2], q[0] * uv[1] - q[1] * uv[0]};
    for (int i = 0; i < 3; ++i) out[i] = v[i] + 2 * (q[3] * uv[i] + uuv[i]);
}

// The child's placement under `parent`.
Placement Compose(const Placement& parent, const Placement& child) {
    const double* a = parent.mRot;
    const double* b = child.mRot;
    Placement out;
    out.mRot[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out.mRot[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out.mRot[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out.mRot[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    double moved[3];
    Rotate(a, child.mTrans, moved);
    for (int i = 0; i < 3; ++i) out.mTrans[i] = parent.mTrans[i] + moved[i];
    return out;
}

bool Normalize(double q[4]) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > 1e-12) || !std::isfinite(length)) return false;
    for (int i = 0; i < 4; ++i) q[i] /= length;
    return true;
}

// A node's own placement: its matrix (scale taken out of the columns) or its rotation and translation.
bool NodePlacement(const tinygltf::Node& node, Placement& out) {
    out = Placement();
    if (node.matrix.size() == 16) {
        const std::vector<double>& m = node.matrix;  // column major
        double c[3][3];
        for (int col = 0; col < 3; ++col) {
            const double length = std::sqrt(m[size_t(col) * 4] * m[size_t(col) * 4] + m[size_t(col) * 4 + 1] * m[size_t(col) * 4 + 1] +
                                            m[size_t(col) * 4 + 2] * m[size_t(col) * 4 + 2]);
            if (!(length > 1e-12) || !std::isfinite(length)) return false;
            for (int row = 0; row < 3; ++row) c[col][row] = m[size_t(col) * 4 + size_t(row)] / length;
        }
        // Rotation matrix element (row r, column k) is c[k][r].
        const double trace = c[0][0] + c[1][1] + c[2][2];
        double* q = out.mRot;
        if (trace > 0) {
            const double s = std::sqrt(trace + 1.0) * 2;
            q[3] = 0.25 * s, q[0] = (c[1][2] - c[2][1]) / s, q[1] = (c[2][0] - c[0][2]) / s, q[2] = (c[0][1] - c[1][0]) / s;
        } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
            const double s = std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]) * 2;
            q[3] = (c[1][2] - c[2][1]) / s, q[0] = 0.25 * s, q[1] = (c[1][0] + c[0][1]) / s, q[2] = (c[2][0] + c[0][2]) / s;
        } else if (c[1][1] > c[2][2]) {
            const double s = std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]) * 2;
            q[3] = (c[2][0] - c[0][2]) / s, q[0] = (c[1][0] + c[0][1]) / s, q[1] = 0.25 * s, q[2] = (c[2][1] + c[1][2]) / s;
        } else {
            const double s = std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]) * 2;
            q[3] = (c[0][1] - c[1][0]) / s, q[0] = (c[2][0] + c[0][2]) / s, q[1] = (c[2][1] + c[1][2]) / s, q[2] = 0.25 * s;
        }
        for (int i = 0; i < 3; ++i) out.mTrans[i] = m[12 + size_t(i)];
        return Normalize(out.mRot) && std::isfinite(out.mTrans[0] + out.mTrans[1] + out.mTrans[2]);
    }
    if (node.rotation.size() == 4)
        for (int i = 0; i < 4; ++i) out.mRot[i] = node.rotation[size_t(i)];
    if (node.translation.size() == 3)
        for (int i = 0; i < 3; ++i) out.mTrans[i] = node.translation[size_t(i)];
    return Normalize(out.mRot) && std::isfinite(out.mTrans[0] + out.mTrans[1] + out.mTrans[2]);
}

// One channel of one joint: key times, values (`width` floats a key; three a key for cubic splines: in
// tangent, value, out tangent) and how it interpolates.
struct Channel {
    enum Kind { eLinear, eStep, eCubic } mKind = eLinear;
    std::vector<float> mTimes;
    std::vector<float> mValues;
    int mWidth = 0;
    bool mbPresent = false;

    // The value at `time` into `out` (`mWidth` doubles); rotations come out normalized by the caller.
    void Sample(double time, double* out) const {
        const size_t count = mTimes.size();
        const size_t element = mKind == eCubic ? size_t(mWidth) * 3 : size_t(mWidth);
        const size_t at = mKind == eCubic ? size_t(mWidth) : 0;  // the value within an element
        const size_t after = size_t(std::upper_bound(mTimes.begin(), mTimes.end(), float(time)) - mTimes.begin());
        if (after == 0 || after == count) {
            const size_t key = after == 0 ? 0 : count - 1;
            for (int i = 0; i < mWidth; ++i) out[i] = mValues[key * element + at + size_t(i)];
            return;
        }
        const size_t k0 = after - 1, k1 = after;
        const double span = double(mTimes[k1]) - double(mTimes[k0]);
        const double s = span > 0 ? (time - mTimes[k0]) / span : 0.0;
        const float* v0 = &mValues[k0 * element + at];
        const float* v1 = &mValues[k1 * element + at];
        if (mKind == eStep || s <= 0) {
            for (int i = 0; i < mWidth; ++i) out[i] = v0[i];
        } else if (mKind == eCubic) {
            const float* leaving = &mValues[k0 * element + 2 * size_t(mWidth)];
            const float* arriving = &mValues[k1 * element];
            const double s2 = s * s, s3 = s2 * s;
            for (int i = 0; i < mWidth; ++i)
                out[i] = (2 * s3 - 3 * s2 + 1) * v0[i] + (s3 - 2 * s2 + s) * span * leaving[i] + (-2 * s3 + 3 * s2) * v1[i] +
                         (s3 - s2) * span * arriving[i];
        } else if (mWidth == 4) {
            // Spherical along the shorter arc.
            double dot = 0;
            for (int i = 0; i < 4; ++i) dot += double(v0[i]) * v1[i];
            const double sign = dot < 0 ? -1.0 : 1.0;
            dot = std::min(1.0, std::fabs(dot));
            double a = 1 - s, b = s;
            if (dot < 0.9999) {
                const double angle = std::acos(dot), sine = std::sin(angle);
                a = std::sin((1 - s) * angle) / sine, b = std::sin(s * angle) / sine;
            }
            for (int i = 0; i < 4; ++i) out[i] = a * v0[i] + b * sign * v1[i];
        } else {
            for (int i = 0; i < mWidth; ++i) out[i] = v0[i] + s * (double(v1[i]) - v0[i]);
        }
    }
};

struct SkeletonReader : Reader {
    std::vector<int> mParentNode;  // per node, -1 for a scene root
    std::vector<int> mJointOf;     // per node, its index among the joints or -1
    std::vector<Placement> mNodePlacement;

    // Parents from the nodes' children, each node at most one parent, no cycle.
    bool Nodes() {
        const size_t count = mModel.nodes.size();
        mParentNode.assign(count, -1);
        mNodePlacement.resize(count);
        for (size_t n = 0; n < count; ++n) {
            if (!NodePlacement(mModel.nodes[n], mNodePlacement[n]))
                return Fail("node " + std::to_string(n), "its placement is not a finite rotation and translation");
            for (const int child : mModel.nodes[n].children) {
                if (child < 0 || size_t(child) >= count) return Fail("node " + std::to_string(n), "no child node " + std::to_string(child));
                if (mParentNode[size_t(child)] >= 0 || size_t(child) == n)
                    return Fail("node " + std::to_string(child), "has more than one parent");
                mParentNode[size_t(child)] = int(n);
            }
        }
        for (size_t n = 0; n < count; ++n) {
            size_t steps = 0;
            for (int at = mParentNode[n]; at >= 0; at = mParentNode[size_t(at)])
                if (++steps > count) return Fail("node " + std::to_string(n), "is its own ancestor");
        }
        return true;
    }

    // The placement of the nodes from below `joint`'s parent joint (or the scene root) down to `node`'s
    // parent; identity when there are none.
    Placement Between(int node) const {
        Placement prefix;
        for (int at = mParentNode[size_t(node)]; at >= 0 && mJointOf[size_t(at)] < 0; at = mParentNode[size_t(at)])
            prefix = Compose(mNodePlacement[size_t(at)], prefix);
        return prefix;
    }

    int ParentJoint(int node) const {
        for (int at = mParentNode[size_t(node)]; at >= 0; at = mParentNode[size_t(at)])
            if (mJointOf[size_t(at)] >= 0) return mJointOf[size_t(at)];
        return -1;
    }

    bool Joints(GltfSkeleton& out) {
        if (mModel.skins.empty()) return Fail("the model", "has no skin");
        const std::vector<int>& joints = mModel.skins[0].joints;
        if (joints.empty() || joints.size() > kMaxGltfJoints)
            return Fail("skin 0", std::to_string(joints.size()) + " joints, not between 1 and " + std::to_string(kMaxGltfJoints));
        mJointOf.assign(mModel.nodes.size(), -1);
        for (size_t j = 0; j < joints.size(); ++j) {
            const int node = joints[j];
            if (node < 0 || size_t(node) >= mModel.nodes.size()) return Fail("skin 0", "no node " + std::to_string(node));
            if (mJointOf[size_t(node)] != -1) return Fail("skin 0", "node " + std::to_string(node) + " is listed twice");
            mJointOf[size_t(node)] = -2;  // a joint not placed yet
        }
        // Parents first: each joint after the joints above it, otherwise in the skin's order.
        std::vector<int> order;
        std::vector<int> chain;
        for (const int node : joints) {
            chain.clear();
            for (int at = node; at >= 0; at = mParentNode[size_t(at)])
                if (mJointOf[size_t(at)] == -2) chain.push_back(at);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                mJointOf[size_t(*it)] = int(order.size());
                order.push_back(*it);
            }
        }
        for (const int node : order) {
            GltfJoint joint;
            joint.mNode = node;
            joint.mName = mModel.nodes[size_t(node)].name.empty() ? "joint" + std::to_string(node) : mModel.nodes[size_t(node)].name;
            for (const GltfJoint& other : out.mJoints)
                if (other.mName == joint.mName) return Fail("skin 0", "two joints are named '" + Shown(joint.mName) + "'");
            joint.mParent = ParentJoint(node);
            const Placement rest = Compose(Between(node), mNodePlacement[size_t(node)]);
            for (int i = 0; i < 4; ++i) joint.mRotation[i] = float(rest.mRot[i]);
            for (int i = 0; i < 3; ++i) joint.mTranslation[i] = float(rest.mTrans[i]);
            out.mJoints.push_back(std::move(joint));
        }
        return true;
    }

    bool ReadChannel(size_t a, size_t c, const tinygltf::AnimationChannel& channel, int width, Channel& out) {
        const tinygltf::Animation& animation = mModel.animations[a];
        const std::string place = "animation " + std::to_string(a) + ", channel " + std::to_string(c);
        if (channel.sampler < 0 || size_t(channel.sampler) >= animation.samplers.size())
            return Fail(place, "no sampler " + std::to_string(channel.sampler));
        const tinygltf::AnimationSampler& sampler = animation.samplers[size_t(channel.sampler)];
        if (sampler.interpolation == "STEP") out.mKind = Channel::eStep;
        else if (sampler.interpolation == "CUBICSPLINE") out.mKind = Channel::eCubic;
        else if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR") out.mKind = Channel::eLinear;
        else return Fail(place, "interpolation '" + sampler.interpolation + "' is not known");
        if (!Floats(sampler.input, "input of " + place, 1, false, out.mTimes) ||
            !Floats(sampler.output, "output of " + place, width, false, out.mValues))
            return false;
        for (size_t k = 1; k < out.mTimes.size(); ++k)
            if (out.mTimes[k] < out.mTimes[k - 1])
                return Fail("accessor " + std::to_string(sampler.input) + " (input of " + place + ")",
                            "time " + std::to_string(k) + " comes before the one above it");
        const size_t per = out.mKind == Channel::eCubic ? 3 : 1;
        if (out.mValues.size() != out.mTimes.size() * per * size_t(width))
            return Fail("accessor " + std::to_string(sampler.output) + " (output of " + place + ")",
                        std::to_string(out.mValues.size() / size_t(width)) + " values for " + std::to_string(out.mTimes.size()) +
                            " times");
        out.mWidth = width;
        out.mbPresent = true;
        return true;
    }

    bool Animations(GltfSkeleton& out) {
        for (size_t a = 0; a < mModel.animations.size(); ++a) {
            const tinygltf::Animation& source = mModel.animations[a];
            GltfAnimation animation;
            animation.mName = source.name.empty() ? "animation" + std::to_string(a) : source.name;
            for (const GltfAnimation& other : out.mAnimations)
                if (other.mName == animation.mName)
                    return Fail("animation " + std::to_string(a), "its name is another animation's too");
            // Per joint: its rotation and translation channels.
            std::vector<Channel> rotations(out.mJoints.size()), translations(out.mJoints.size());
            for (size_t c = 0; c < source.channels.size(); ++c) {
                const tinygltf::AnimationChannel& channel = source.channels[c];
                if (channel.target_node < 0 || size_t(channel.target_node) >= mModel.nodes.size())
                    return Fail("animation " + std::to_string(a) + ", channel " + std::to_string(c),
                                "no node " + std::to_string(channel.target_node));
                const int joint = mJointOf[size_t(channel.target_node)];
                const bool rotation = channel.target_path == "rotation";
                if (joint < 0 || (!rotation && channel.target_path != "translation")) continue;
                Channel& into = rotation ? rotations[size_t(joint)] : translations[size_t(joint)];
                if (into.mbPresent)
                    return Fail("animation " + std::to_string(a) + ", channel " + std::to_string(c),
                                "a second " + channel.target_path + " channel of node " + std::to_string(channel.target_node));
                if (!ReadChannel(a, c, channel, rotation ? 4 : 3, into)) return false;
            }
            size_t keys = 0;
            for (size_t j = 0; j < out.mJoints.size(); ++j) {
                const Channel& r = rotations[j];
                const Channel& t = translations[j];
                if (!r.mbPresent && !t.mbPresent) continue;
                GltfBoneTrack track;
                track.mJoint = j;
                track.mbStepped = (!r.mbPresent || r.mKind == Channel::eStep) && (!t.mbPresent || t.mKind == Channel::eStep);
                std::merge(r.mTimes.begin(), r.mTimes.end(), t.mTimes.begin(), t.mTimes.end(), std::back_inserter(track.mTimes));
                track.mTimes.erase(std::unique(track.mTimes.begin(), track.mTimes.end()), track.mTimes.end());
                // A cubic channel is kept by sampling each span at quarters too: the keys interpolate linearly.
                if (r.mKind == Channel::eCubic || t.mKind == Channel::eCubic) {
                    std::vector<float> finer;
                    for (size_t k = 0; k < track.mTimes.size(); ++k) {
                        finer.push_back(track.mTimes[k]);
                        if (k + 1 < track.mTimes.size())
                            for (int q = 1; q < 4; ++q)
                                finer.push_back(float(double(track.mTimes[k]) +
                                                      (double(track.mTimes[k + 1]) - double(track.mTimes[k])) * q / 4));
                    }
                    std::sort(finer.begin(), finer.end());
                    finer.erase(std::unique(finer.begin(), finer.end()), finer.end());
                    track.mTimes = std::move(finer);
                }
                keys += track.mTimes.size();
                if (keys > kMaxGltfAnimationKeys)
                    return Fail("animation " + std::to_string(a), "more than " + std::to_string(kMaxGltfAnimationKeys) + " keys");
                const int node = out.mJoints[j].mNode;
                const Placement prefix = Between(node);
                const Placement& own = mNodePlacement[size_t(node)];
                track.mRotations.resize(track.mTimes.size() * 4);
                track.mTranslations.resize(track.mTimes.size() * 3);
                for (size_t k = 0; k < track.mTimes.size(); ++k) {
                    Placement local = own;
                    if (r.mbPresent) {
                        r.Sample(track.mTimes[k], local.mRot);
                        if (!Normalize(local.mRot))
                            return Fail("animation " + std::to_string(a) + ", joint '" + Shown(out.mJoints[j].mName) + "'",
                                        "a rotation of zero length");
                    }
                    if (t.mbPresent) t.Sample(track.mTimes[k], local.mTrans);
                    const Placement placed = Compose(prefix, local);
                    for (int i = 0; i < 4; ++i) track.mRotations[k * 4 + size_t(i)] = float(placed.mRot[i]);
                    for (int i = 0; i < 3; ++i) track.mTranslations[k * 3 + size_t(i)] = float(placed.mTrans[i]);
                }
                animation.mLength = std::max(animation.mLength, track.mTimes.back());
                animation.mTracks.push_back(std::move(track));
            }
            out.mAnimations.push_back(std::move(animation));
        }
        return true;
    }
};

// Loads `data` through tinygltf into `model`; false with the one-line reason.
bool Load(const uint8_t* data, size_t size, const std::string& base, tinygltf::Model& model, std::string& error) {
    if (size > 0x7FFFFFFFu) {
        error = "larger than 2 GiB";
        return false;
    }
    Folder folder{base, {}};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&FileExists, &ExpandPath, &ReadFile, &WriteFile, &folder});
    loader.SetImageLoader(&KeepEmbeddedImage, nullptr);
    std::string problem, warning;
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &problem, &warning, data, unsigned(size), base)
               : loader.LoadASCIIFromString(&model, &problem, &warning, reinterpret_cast<const char*>(data), unsigned(size), base);
    // A required extension changes what the model's fields mean (compressed geometry has no buffer view to
    // read, ...), and none is read here: said before what tinygltf made of the fields.
    if (!model.extensionsRequired.empty()) {
        error = "it requires the extension '" + model.extensionsRequired[0] + "' (extensionsRequired), which is not read here";
        for (char& c : error)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        return false;
    }
    if (!loaded) {
        error = !folder.mRefused.empty() ? folder.mRefused : problem.empty() ? "not a glTF model" : problem;
        for (char& c : error)
            if (c == '\n') c = ' ';
        while (!error.empty() && error.back() == ' ') error.pop_back();
        return false;
    }
    return true;
}

bool Import(const uint8_t* data, size_t size, const std::string& base, GltfModel& out, std::string& error,
            GltfValueChecks checks) {
    out = GltfModel();
    auto model = std::make_shared<tinygltf::Model>();
    if (!Load(data, size, base, *model, error)) return false;
    Reader reader{*model, error, checks == GltfValueChecks::kOnReadOut};
    if (!reader.Model(out)) {
        out = GltfModel();
        return false;
    }
    out.mpSource = std::move(model);
    return true;
}

}  // namespace

namespace {

// The float attributes (and the joint bytes) one interleaving pass reads.
struct VertexStreams {
    const uint8_t* mpPositions;
    const uint8_t* mpNormals;
    const uint8_t* mpTexCoords;
    const uint8_t* mpWeights;
    const uint8_t* mpJoints;
    size_t mPositionStride, mNormalStride, mTexCoordStride, mWeightStride, mJointStride;
};

// What a checked copy of vertices found, one bit an attribute, in the order their faults are reported.
enum VertexFault : unsigned {
    kPositionFault = 1,
    kNormalFault = 2,
    kTexCoordFault = 4,
    kWeightFault = 8,
    kJointFault = 16,
};

using HalfVector = int16_t __attribute__((vector_size(16)));
using QuadVector = uint64_t __attribute__((vector_size(16)));

// The exponent fields of the first three or of all four words a vertex copy loaded (the fourth word of a
// 12-byte attribute loaded as 16 bytes belongs to the element after it, which need not be a float).
constexpr WordVector kThreeExponents = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0};
constexpr WordVector kFourExponents = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u};

// Keeps the largest masked exponent field: masked in place, a word's upper 16-bit half reads 0x7F80 exactly
// when the word is not finite, its lower half 0, and every half is then non-negative, so a signed 16-bit
// maximum (which every vector width has) keeps what matters.
inline HalfVector WidestExponent(HalfVector kept, WordVector words, WordVector mask) {
    const HalfVector halves = (HalfVector)(words & mask);
    return kept > halves ? kept : halves;
}

bool HoldsNotFinite(HalfVector kept) {
    int16_t largest = 0;
    for (int l = 0; l < 8; ++l) largest = std::max(largest, int16_t(kept[l]));
    return largest == 0x7F80;
}

// Vertices [0, count), the first `wide` of them with a 12-byte attribute that another follows in the vertex
// copied as one 16-byte word: its last four bytes are overwritten by the next attribute, and the four read past
// it belong to the element after it (so `wide` stops short of the attribute's last element). Each value is
// checked in the register it is copied through (floats finite, joints below `jointLimit`) and the faults
// found are returned (VertexFault bits); the vertices are written either way. `kPacked`: every stream's
// elements follow each other (the strides are the element sizes, known to the compiler, which frees their
// registers).
template <bool kNormals, bool kTexCoords, bool kSkinned, bool kPacked>
unsigned InterleaveVertices(const VertexStreams& s, size_t count, size_t wide, uint8_t* __restrict out, size_t stride,
                            size_t jointLimit) {
    const uint8_t* __restrict positions = s.mpPositions;
    const uint8_t* __restrict normals = s.mpNormals;
    const uint8_t* __restrict texCoords = s.mpTexCoords;
    const uint8_t* __restrict weights = s.mpWeights;
    const uint8_t* __restrict joints = s.mpJoints;
    const size_t positionStride = kPacked ? 12 : s.mPositionStride, normalStride = kPacked ? 12 : s.mNormalStride;
    const size_t texCoordStride = kPacked ? 8 : s.mTexCoordStride, weightStride = kPacked ? 16 : s.mWeightStride;
    const size_t jointStride = kPacked ? 4 : s.mJointStride;
    constexpr size_t kPositionBytes = kNormals || kTexCoords || kSkinned ? 16 : 12;
    constexpr size_t kNormalBytes = kTexCoords || kSkinned ? 16 : 12;
    HalfVector positionExponents = {}, normalExponents = {}, texCoordExponents = {}, weightExponents = {};
    ByteVector jointBytes = {};
    // One attribute's bytes through a vector register (the lanes not loaded read 0). Short ones are loaded
    // as a scalar and moved into the register: bytes put into a vector in memory piece by piece would be read
    // back before the pieces could be forwarded, a stall each vertex.
    const auto copy = [](uint8_t* to, const uint8_t* from, auto bytes) {
        constexpr size_t kBytes = decltype(bytes)::value;
        WordVector words;
        if constexpr (kBytes == 16) {
            std::memcpy(&words, from, 16);
        } else {
            uint64_t low = 0;
            uint32_t high = 0;
            std::memcpy(&low, from, kBytes < 8 ? kBytes : 8);
            if constexpr (kBytes == 12) std::memcpy(&high, from + 8, 4);
            words = (WordVector)QuadVector{low, high};
        }
        std::memcpy(to, &words, kBytes);
        return words;
    };
    using Bytes8 = std::integral_constant<size_t, 8>;
    using Bytes12 = std::integral_constant<size_t, 12>;
    using Bytes16 = std::integral_constant<size_t, 16>;
    const auto vertex = [&](auto positionBytes, auto normalBytes) {
        uint8_t* at = out;
        const WordVector p = copy(at, positions, positionBytes);
        at += 12, positions += positionStride;
        positionExponents = WidestExponent(positionExponents, p, kThreeExponents);
        if constexpr (kNormals) {
            const WordVector n = copy(at, normals, normalBytes);
            at += 12, normals += normalStride;
            normalExponents = WidestExponent(normalExponents, n, kThreeExponents);
        }
        if constexpr (kTexCoords) {
            const WordVector t = copy(at, texCoords, Bytes8());
            at += 8, texCoords += texCoordStride;
            texCoordExponents = WidestExponent(texCoordExponents, t, kFourExponents);
        }
        if constexpr (kSkinned) {
            const WordVector w = copy(at, weights, Bytes16());
            weights += weightStride;
            uint32_t jointWord;
            std::memcpy(&jointWord, joints, 4);
            std::memcpy(at + 16, &jointWord, 4);
            const ByteVector j = (ByteVector)WordVector{jointWord, 0, 0, 0};
            joints += jointStride;
            weightExponents = WidestExponent(weightExponents, w, kFourExponents);
            jointBytes = jointBytes > j ? jointBytes : j;
        }
        out += stride;
    };
    size_t k = 0;
    for (; k < wide; ++k) vertex(std::integral_constant<size_t, kPositionBytes>(), std::integral_constant<size_t, kNormalBytes>());
    for (; k < count; ++k) vertex(Bytes12(), Bytes12());
    unsigned faults = 0;
    if (HoldsNotFinite(positionExponents)) faults |= kPositionFault;
    if (HoldsNotFinite(normalExponents)) faults |= kNormalFault;
    if (HoldsNotFinite(texCoordExponents)) faults |= kTexCoordFault;
    if (HoldsNotFinite(weightExponents)) faults |= kWeightFault;
    uint8_t largestJoint = 0;
    for (int l = 0; l < 4; ++l) largestJoint = std::max(largestJoint, uint8_t(jointBytes[l]));
    if (kSkinned && count > 0 && largestJoint >= jointLimit) faults |= kJointFault;
    return faults;
}

}  // namespace

bool ImportGltf(const uint8_t* data, size_t size, const std::string& folder, GltfModel& out, std::string& error,
                GltfValueChecks checks) {
    return Import(data, size, folder, out, error, checks);
}

namespace {

// Elements [first, first + count) of `a` as a view of their own.
GltfAttribute Slice(const GltfAttribute& a, size_t first, size_t count) {
    GltfAttribute slice = a;
    if (a.Empty()) return slice;
    slice.mpData = a.mpData + first * a.mStride;
    slice.mCount = count;
    return slice;
}

// True when every float of elements [first, first + count) of `a` is finite (integers always are).
bool AllFinite(const GltfAttribute& a, size_t first, size_t count) {
    if (a.Empty() || a.mComponentType != TINYGLTF_COMPONENT_TYPE_FLOAT) return true;
    const uint8_t* bytes = a.mpData + first * a.mStride;
    const size_t components = size_t(a.mComponents);
    if (a.mStride == components * 4) return !AnyNotFinite(bytes, count * components);
    bool bad = false;
    for (size_t i = 0; i < count; ++i) bad = AnyNotFinite(bytes + i * a.mStride, components) || bad;
    return !bad;
}

// The largest joint of elements [first, first + count).
uint32_t LargestJoint(const GltfAttribute& a, size_t first, size_t count) {
    if (a.Empty()) return 0;
    if (a.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && a.mStride == 4)
        return LargestByte(a.mpData + first * 4, count * 4);
    uint32_t largest = 0;
    for (size_t i = first; i < first + count; ++i)
        for (int c = 0; c < 4; ++c) largest = std::max(largest, a.Unsigned(i, c));
    return largest;
}

// Vertices [first, first + count) of the primitive, the first of them at `out`; with `check`, the values
// copied are checked too and the faults found returned (VertexFault bits; the vertices are written either way).
unsigned WriteVertexRange(const GltfPrimitive& p, bool normals, bool texCoords, bool skinned, size_t first, size_t count,
                          uint8_t* out, size_t stride, bool check) {
    const auto packedFloats = [](const GltfAttribute& a) { return a.mComponentType == TINYGLTF_COMPONENT_TYPE_FLOAT; };
    const bool fast = packedFloats(p.mPositions) && (!normals || packedFloats(p.mNormals)) &&
                      (!texCoords || packedFloats(p.mTexCoords)) &&
                      (!skinned || (packedFloats(p.mWeights) && p.mJoints.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE));
    if (!fast) {
        // Any component types: attribute by attribute, each checked before it is copied.
        unsigned faults = 0;
        if (check) {
            const GltfAttribute* floats[4] = {&p.mPositions, normals ? &p.mNormals : nullptr,
                                              texCoords ? &p.mTexCoords : nullptr, skinned ? &p.mWeights : nullptr};
            for (unsigned a = 0; a < 4; ++a)
                if (floats[a] != nullptr && !AllFinite(*floats[a], first, count)) faults |= 1u << a;
            if (skinned && LargestJoint(p.mJoints, first, count) >= p.mJointLimit) faults |= kJointFault;
        }
        size_t offset = 0;
        Slice(p.mPositions, first, count).CopyFloats(out, stride), offset += 12;
        if (normals) Slice(p.mNormals, first, count).CopyFloats(out + offset, stride), offset += 12;
        if (texCoords) Slice(p.mTexCoords, first, count).CopyFloats(out + offset, stride), offset += 8;
        if (skinned) {
            Slice(p.mWeights, first, count).CopyFloats(out + offset, stride), offset += 16;
            Slice(p.mJoints, first, count).CopyBytes(out + offset, stride);
        }
        return faults;
    }
    // One loop per layout, so that the loop holds no test per vertex and its pointers stay in registers.
    const auto at = [first](const GltfAttribute& a, bool used) { return used ? a.mpData + first * a.mStride : nullptr; };
    const VertexStreams streams{at(p.mPositions, true), at(p.mNormals, normals), at(p.mTexCoords, texCoords),
                                at(p.mWeights, skinned), at(p.mJoints, skinned), p.mPositions.mStride, p.mNormals.mStride,
                                p.mTexCoords.mStride, p.mWeights.mStride, p.mJoints.mStride};
    const bool packed = p.mPositions.mStride == 12 && (!normals || p.mNormals.mStride == 12) &&
                        (!texCoords || p.mTexCoords.mStride == 8) &&
                        (!skinned || (p.mWeights.mStride == 16 && p.mJoints.mStride == 4));
    const int layout = (normals ? 1 : 0) | (texCoords ? 2 : 0) | (skinned ? 4 : 0) | (packed ? 8 : 0);
    const size_t wide = first + count < p.VertexCount() || count == 0 ? count : count - 1;
    const size_t limit = p.mJointLimit;
    unsigned faults = 0;
    switch (layout) {
        case 0: faults = InterleaveVertices<false, false, false, false>(streams, count, wide, out, stride, limit); break;
        case 1: faults = InterleaveVertices<true, false, false, false>(streams, count, wide, out, stride, limit); break;
        case 2: faults = InterleaveVertices<false, true, false, false>(streams, count, wide, out, stride, limit); break;
        case 3: faults = InterleaveVertices<true, true, false, false>(streams, count, wide, out, stride, limit); break;
        case 4: faults = InterleaveVertices<false, false, true, false>(streams, count, wide, out, stride, limit); break;
        case 5: faults = InterleaveVertices<true, false, true, false>(streams, count, wide, out, stride, limit); break;
        case 6: faults = InterleaveVertices<false, true, true, false>(streams, count, wide, out, stride, limit); break;
        case 7: faults = InterleaveVertices<true, true, true, false>(streams, count, wide, out, stride, limit); break;
        case 8: faults = InterleaveVertices<false, false, false, true>(streams, count, wide, out, stride, limit); break;
        case 9: faults = InterleaveVertices<true, false, false, true>(streams, count, wide, out, stride, limit); break;
        case 10: faults = InterleaveVertices<false, true, false, true>(streams, count, wide, out, stride, limit); break;
        case 11: faults = InterleaveVertices<true, true, false, true>(streams, count, wide, out, stride, limit); break;
        case 12: faults = InterleaveVertices<false, false, true, true>(streams, count, wide, out, stride, limit); break;
        case 13: faults = InterleaveVertices<true, false, true, true>(streams, count, wide, out, stride, limit); break;
        case 14: faults = InterleaveVertices<false, true, true, true>(streams, count, wide, out, stride, limit); break;
        default: faults = InterleaveVertices<true, true, true, true>(streams, count, wide, out, stride, limit); break;
    }
    return check ? faults : 0;
}

// The import's reasons for a bad value.
bool NotFinite(const GltfPrimitive& p, const GltfAttribute& a, std::string& error) {
    error = "accessor " + std::to_string(a.mAccessor) + " (" + a.mpName + " " + p.mPlace + "): holds a value that is not a finite number";
    return false;
}

bool JointPast(const GltfPrimitive& p, std::string& error) {
    for (size_t i = 0; i < p.mJoints.mCount; ++i)
        for (int c = 0; c < 4; ++c)
            if (p.mJoints.Unsigned(i, c) >= p.mJointLimit) {
                error = "JOINTS_0: joint " + std::to_string(p.mJoints.Unsigned(i, c)) + " is past the skin's " +
                        std::to_string(p.mJointLimit) + " joints";
                return false;
            }
    return false;
}

// Indices [first, first + count) plus `base` into `out` (of `Out` words); the smallest and largest index
// read (without `base`) widen `low` and `high`.
template <typename In, typename Out>
void CopyIndexRange(const uint8_t* from, size_t stride, size_t count, uint32_t base, Out* __restrict out, uint32_t& low,
                    uint32_t& high) {
    uint32_t lo = low, hi = high;
    for (size_t k = 0; k < count; ++k) {
        In value;
        std::memcpy(&value, from + k * stride, sizeof value);
        const uint32_t index = value;
        lo = std::min(lo, index), hi = std::max(hi, index);
        out[k] = Out(index + base);
    }
    low = lo, high = hi;
}

// Packed 32-bit indices plus `base` into `out`, widening `low` and `high` by the values read. Built twice, the
// second for processors with unsigned vector minimum and maximum, and chosen when the program loads.
VH_CONTENT_VECTOR_CLONES void CopyPackedWords(const uint8_t* from, size_t count, uint32_t base, uint32_t* __restrict out,
                                              uint32_t& low, uint32_t& high) {
    uint32_t lo = low, hi = high;
    for (size_t k = 0; k < count; ++k) {
        uint32_t value;
        std::memcpy(&value, from + k * 4, 4);
        lo = std::min(lo, value), hi = std::max(hi, value);
        out[k] = value + base;
    }
    low = lo, high = hi;
}

template <typename Out>
void CopyIndices(const GltfAttribute& a, size_t first, size_t count, uint32_t base, Out* out, uint32_t& low, uint32_t& high) {
    if (a.Empty()) {
        for (size_t k = 0; k < count; ++k) out[k] = Out(uint32_t(first + k) + base);
        low = std::min(low, uint32_t(first)), high = std::max(high, uint32_t(first + count - 1));
        return;
    }
    const uint8_t* from = a.mpData + first * a.mStride;
    if constexpr (sizeof(Out) == 4)
        if (a.mComponentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && a.mStride == 4)
            return CopyPackedWords(from, count, base, out, low, high);
    switch (a.mComponentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return CopyIndexRange<uint8_t>(from, a.mStride, count, base, out, low, high);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return CopyIndexRange<uint16_t>(from, a.mStride, count, base, out, low, high);
        default: return CopyIndexRange<uint32_t>(from, a.mStride, count, base, out, low, high);
    }
}

// Vertices go a block at a time, checked as they are copied, so that a fault stops the copy soon.
constexpr size_t kReadOutBlock = 256;

// The instance's placement applied to its `count` vertices written at `out`: each position (the vertex's first
// 12 bytes) and, with `normals`, each normal (the next 12), renormalized. False when a placed position is not
// finite.
bool PlaceVertices(const GltfPrimitive& p, bool normals, uint8_t* out, size_t count, size_t stride) {
    if (!p.mbPlaced) return true;
    const float* m = p.mPlacement;
    const float* n = p.mNormalPlacement;
    bool finite = true;
    for (size_t k = 0; k < count; ++k) {
        uint8_t* at = out + k * stride;
        float v[3];
        std::memcpy(v, at, 12);
        const float placed[3] = {m[0] * v[0] + m[3] * v[1] + m[6] * v[2] + m[9], m[1] * v[0] + m[4] * v[1] + m[7] * v[2] + m[10],
                                 m[2] * v[0] + m[5] * v[1] + m[8] * v[2] + m[11]};
        finite = finite && std::isfinite(placed[0]) && std::isfinite(placed[1]) && std::isfinite(placed[2]);
        std::memcpy(at, placed, 12);
        if (!normals) continue;
        std::memcpy(v, at + 12, 12);
        float turned[3] = {n[0] * v[0] + n[3] * v[1] + n[6] * v[2], n[1] * v[0] + n[4] * v[1] + n[7] * v[2],
                           n[2] * v[0] + n[5] * v[1] + n[8] * v[2]};
        const float length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
        if (length > 0 && std::isfinite(length))
            for (float& c : turned) c /= length;
        std::memcpy(at + 12, turned, 12);
    }
    return finite;
}

// A mirrored instance's triangles turned back: the last two indices of each swapped.
template <typename Out>
void TurnTriangles(Out* indices, size_t count) {
    for (size_t k = 0; k + 2 < count; k += 3) std::swap(indices[k + 1], indices[k + 2]);
}

}  // namespace

void WriteGltfVertices(const GltfPrimitive& p, bool normals, bool texCoords, bool skinned, uint8_t* out, size_t stride) {
    WriteVertexRange(p, normals, texCoords, skinned, 0, p.VertexCount(), out, stride, false);
    PlaceVertices(p, normals, out, p.VertexCount(), stride);
}

bool ReadGltfPrimitive(const GltfPrimitive& p, bool normals, bool texCoords, bool skinned, uint8_t* vertices,
                       size_t stride, void* indices, bool wideIndices, uint32_t base, uint32_t& low, uint32_t& high,
                       std::string& error) {
    const bool check = !p.mbValuesChecked;
    const size_t vertexCount = p.VertexCount();
    if (check) {
        // What the layout leaves out is checked too: the import would have refused it.
        if (!normals && !AllFinite(p.mNormals, 0, p.mNormals.mCount)) return NotFinite(p, p.mNormals, error);
        if (!texCoords && !AllFinite(p.mTexCoords, 0, p.mTexCoords.mCount)) return NotFinite(p, p.mTexCoords, error);
        if (!skinned && !AllFinite(p.mWeights, 0, p.mWeights.mCount)) return NotFinite(p, p.mWeights, error);
        if (!skinned && !p.mJoints.Empty() && LargestJoint(p.mJoints, 0, p.mJoints.mCount) >= p.mJointLimit)
            return JointPast(p, error);
    }
    for (size_t first = 0; first < vertexCount; first += kReadOutBlock) {
        const size_t count = std::min(kReadOutBlock, vertexCount - first);
        const unsigned faults = WriteVertexRange(p, normals, texCoords, skinned, first, count, vertices + first * stride, stride, check);
        if (faults == 0) [[likely]]
            continue;
        const GltfAttribute* floats[4] = {&p.mPositions, &p.mNormals, &p.mTexCoords, &p.mWeights};
        for (unsigned a = 0; a < 4; ++a)
            if (faults & (1u << a)) return NotFinite(p, *floats[a], error);
        return JointPast(p, error);
    }
    // The indices in one pass, their largest kept as they are copied; where one is past the vertices is
    // looked for only when one is.
    const size_t indexCount = p.IndexCount();
    uint32_t lo = UINT32_MAX, hi = 0;
    if (wideIndices) CopyIndices(p.mIndices, 0, indexCount, base, static_cast<uint32_t*>(indices), lo, hi);
    else CopyIndices(p.mIndices, 0, indexCount, base, static_cast<uint16_t*>(indices), lo, hi);
    if (check && hi >= vertexCount) {
        for (size_t i = 0; i < indexCount; ++i)
            if (p.Index(i) >= vertexCount) {
                error = "indices " + p.mPlace + ": index " + std::to_string(i) + " is " + std::to_string(p.Index(i)) +
                        ", past the " + std::to_string(vertexCount) + " vertices";
                return false;
            }
    }
    if (p.mbMirrored) {
        if (wideIndices) TurnTriangles(static_cast<uint32_t*>(indices), indexCount);
        else TurnTriangles(static_cast<uint16_t*>(indices), indexCount);
    }
    if (!PlaceVertices(p, normals, vertices, vertexCount, stride)) {
        error = "node " + std::to_string(p.mNode) + ": its placement takes a vertex " + p.mPlace + " past the range of a float";
        return false;
    }
    low = lo + base, high = hi + base;
    return true;
}

bool ImportGltfSkeleton(const uint8_t* data, size_t size, const std::string& folder, GltfSkeleton& out,
                        std::string& error) {
    out = GltfSkeleton();
    tinygltf::Model model;
    if (!Load(data, size, folder, model, error)) return false;
    SkeletonReader reader{{model, error, false}, {}, {}, {}};
    if (!reader.Nodes() || !reader.Joints(out) || !reader.Animations(out)) {
        out = GltfSkeleton();
        return false;
    }
    return true;
}

}  // namespace vhcontent
