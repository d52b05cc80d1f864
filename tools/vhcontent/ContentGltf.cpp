// glTF import through tinygltf and the checked reading of its accessors (ContentGltf.h).
#include "ContentGltf.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Images are not decoded here: the texture is converted from its own file.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

struct Reader {
    const tinygltf::Model& mModel;
    std::string& mError;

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

    template <typename T>
    bool Integers(int index, const std::string& place, int components, std::vector<T>& out) {
        const tinygltf::Accessor* a = nullptr;
        const uint8_t* bytes = nullptr;
        size_t stride = 0;
        if (!Locate(index, place, components,
                    {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                     sizeof(T) == 4 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                    a, bytes, stride))
            return false;
        out.resize(a->count * size_t(components));
        const size_t size = size_t(tinygltf::GetComponentSizeInBytes(uint32_t(a->componentType)));
        if (size == sizeof(T) && stride == size * size_t(components)) {
            std::memcpy(out.data(), bytes, out.size() * sizeof(T));
            return true;
        }
        for (size_t i = 0; i < a->count; ++i)
            for (int c = 0; c < components; ++c) {
                const uint8_t* at = bytes + i * stride;
                uint32_t v = 0;
                if (a->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) v = at[c];
                else if (a->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                    uint16_t s = 0;
                    std::memcpy(&s, at + c * 2, 2);
                    v = s;
                } else std::memcpy(&v, at + c * 4, 4);
                out[i * size_t(components) + size_t(c)] = T(v);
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
        if (attribute("POSITION") < 0)
            return Fail("mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex), "no POSITION");
        if (!Floats(attribute("POSITION"), "POSITION " + place, 3, false, out.mPositions)) return false;
        const size_t vertices = out.mPositions.size() / 3;
        const auto sameCount = [&](const std::vector<float>& values, size_t components, const char* name) {
            return values.empty() || values.size() == vertices * components ||
                   Fail(std::string(name) + " " + place, "count differs from POSITION's");
        };
        if (attribute("NORMAL") >= 0 && !Floats(attribute("NORMAL"), "NORMAL " + place, 3, false, out.mNormals)) return false;
        if (attribute("TEXCOORD_0") >= 0 && !Floats(attribute("TEXCOORD_0"), "TEXCOORD_0 " + place, 2, true, out.mTexCoords))
            return false;
        if ((attribute("JOINTS_0") >= 0) != (attribute("WEIGHTS_0") >= 0))
            return Fail("mesh " + std::to_string(meshIndex), "JOINTS_0 and WEIGHTS_0 come together");
        if (attribute("JOINTS_0") >= 0 && (!Integers(attribute("JOINTS_0"), "JOINTS_0 " + place, 4, out.mJoints) ||
                                           !Floats(attribute("WEIGHTS_0"), "WEIGHTS_0 " + place, 4, true, out.mWeights)))
            return false;
        if (!sameCount(out.mNormals, 3, "NORMAL") || !sameCount(out.mTexCoords, 2, "TEXCOORD_0") ||
            !sameCount(out.mWeights, 4, "WEIGHTS_0") || (!out.mJoints.empty() && out.mJoints.size() != vertices * 4 &&
                                                         !Fail("JOINTS_0 " + place, "count differs from POSITION's")))
            return false;
        if (p.indices >= 0) {
            if (!Integers(p.indices, "indices " + place, 1, out.mIndices)) return false;
        } else {
            out.mIndices.resize(vertices);
            for (size_t i = 0; i < vertices; ++i) out.mIndices[i] = uint32_t(i);
        }
        if (out.mIndices.size() % 3 != 0)
            return Fail("indices " + place, std::to_string(out.mIndices.size()) + " indices are not whole triangles");
        uint32_t largest = 0;
        for (const uint32_t index : out.mIndices) largest = std::max(largest, index);
        for (size_t i = 0; largest >= vertices && i < out.mIndices.size(); ++i)
            if (out.mIndices[i] >= vertices)
                return Fail("indices " + place, "index " + std::to_string(i) + " is " + std::to_string(out.mIndices[i]) +
                                                    ", past the " + std::to_string(vertices) + " vertices");
        if (p.material >= 0 && size_t(p.material) >= mModel.materials.size())
            return Fail("mesh " + std::to_string(meshIndex) + ", primitive " + std::to_string(primitiveIndex),
                        "no material " + std::to_string(p.material));
        out.mMaterial = p.material;
        return true;
    }

    bool Model(GltfModel& out) {
        for (size_t m = 0; m < mModel.meshes.size(); ++m)
            for (size_t p = 0; p < mModel.meshes[m].primitives.size(); ++p) {
                out.mPrimitives.emplace_back();
                if (!Primitive(m, p, out.mPrimitives.back())) return false;
            }
        if (out.mPrimitives.empty()) return Fail("the model", "has no mesh");
        for (size_t i = 0; i < mModel.materials.size(); ++i) {
            const tinygltf::Material& source = mModel.materials[i];
            GltfMaterial material;
            material.mName = source.name.empty() ? "material" + std::to_string(i) : source.name;
            if (!IsBareName(material.mName)) return Fail("material " + std::to_string(i), "its name is not a bare name");
            for (size_t k = 0; k < out.mMaterials.size(); ++k)
                if (strcasecmp(out.mMaterials[k].mName.c_str(), material.mName.c_str()) == 0)
                    return Fail("material " + std::to_string(i), "its name is material " + std::to_string(k) + "'s too");
            const int texture = source.pbrMetallicRoughness.baseColorTexture.index;
            if (texture >= 0) {
                if (size_t(texture) >= mModel.textures.size() || mModel.textures[size_t(texture)].source < 0 ||
                    size_t(mModel.textures[size_t(texture)].source) >= mModel.images.size())
                    return Fail("material " + std::to_string(i), "no texture " + std::to_string(texture));
                const std::string& uri = mModel.images[size_t(mModel.textures[size_t(texture)].source)].uri;
                if (!IsBareName(uri)) return Fail("material " + std::to_string(i), "its texture '" + uri + "' is not a bare file name beside the model");
                material.mBaseColorFile = uri;
            }
            out.mMaterials.push_back(std::move(material));
        }
        if (!mModel.skins.empty()) {
            for (const int joint : mModel.skins[0].joints) {
                if (joint < 0 || size_t(joint) >= mModel.nodes.size()) return Fail("skin 0", "no node " + std::to_string(joint));
                const std::string& name = mModel.nodes[size_t(joint)].name;
                out.mJointNames.push_back(name.empty() ? "joint" + std::to_string(joint) : name);
            }
        }
        for (const GltfPrimitive& p : out.mPrimitives)
            for (const uint16_t joint : p.mJoints)
                if (joint >= out.mJointNames.size()) [[unlikely]]
                    return Fail("JOINTS_0", "joint " + std::to_string(joint) + " is past the skin's " +
                                                std::to_string(out.mJointNames.size()) + " joints");
        return true;
    }
};

bool Import(const uint8_t* data, size_t size, const std::string& base, GltfModel& out, std::string& error) {
    out = GltfModel();
    if (size > 0x7FFFFFFFu) {
        error = "larger than 2 GiB";
        return false;
    }
    Folder folder{base, {}};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&FileExists, &ExpandPath, &ReadFile, &WriteFile, &folder});
    loader.SetImageLoader(&SkipImage, nullptr);
    tinygltf::Model model;
    std::string problem, warning;
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &problem, &warning, data, unsigned(size), base)
               : loader.LoadASCIIFromString(&model, &problem, &warning, reinterpret_cast<const char*>(data), unsigned(size), base);
    if (!loaded) {
        error = !folder.mRefused.empty() ? folder.mRefused : problem.empty() ? "not a glTF model" : problem;
        for (char& c : error)
            if (c == '\n') c = ' ';
        while (!error.empty() && error.back() == ' ') error.pop_back();
        return false;
    }
    Reader reader{model, error};
    if (!reader.Model(out)) {
        out = GltfModel();
        return false;
    }
    return true;
}

}  // namespace

bool ImportGltf(const uint8_t* data, size_t size, const std::string& folder, GltfModel& out, std::string& error) {
    return Import(data, size, folder, out, error);
}

}  // namespace vhcontent
