#pragma once

// The content builder's model path: a glTF 2.0 file (.gltf with its buffers, or .glb) loaded through the
// distribution's tinygltf, and the triangles, materials and skins the mesh writer needs read out of its
// accessors. Every accessor is checked against its buffer view and buffer before a byte is read, counts
// are bounded, and files the model names must be bare names beside it (no folder, no "..").

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vhcontent {

// The most vertices or indices one primitive may have.
constexpr size_t kMaxGltfElements = size_t(1) << 24;

// One triangle list: per vertex a position (x, y, z), a normal and texture coordinates 0 when the source
// has them (else empty), four joints and weights when it is skinned (else empty); indices into them.
struct GltfPrimitive {
    std::vector<float> mPositions;
    std::vector<float> mNormals;
    std::vector<float> mTexCoords;
    std::vector<uint16_t> mJoints;
    std::vector<float> mWeights;
    std::vector<uint32_t> mIndices;
    int mMaterial = -1;
};

struct GltfMaterial {
    std::string mName;           // the source's name, or "material<N>"
    std::string mBaseColorFile;  // the base colour texture's file (a bare name beside the model), or empty
};

struct GltfModel {
    std::vector<GltfPrimitive> mPrimitives;
    std::vector<GltfMaterial> mMaterials;
    std::vector<std::string> mJointNames;  // the first skin's joints, in its order
};

// Loads the model in `data` (binary when it starts with the "glTF" magic); the files it names are read from
// `folder` (empty: it may name none, data URIs only). False with a one-line reason naming the place
// ("accessor 3 (POSITION of mesh 0, primitive 1): ...") in `error`; `out` is then empty.
bool ImportGltf(const uint8_t* data, size_t size, const std::string& folder, GltfModel& out, std::string& error);

}  // namespace vhcontent
