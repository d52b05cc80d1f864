#pragma once

// The content builder's model path: a glTF 2.0 file (.gltf with its buffers, or .glb) loaded through the
// distribution's tinygltf, and the triangles, materials and skins the mesh writer needs read out of its
// accessors. Every accessor is checked against its buffer view and buffer before a byte is read, counts
// are bounded, and files the model names must be bare names beside it (no folder, no "..").

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vhcontent {

// The most vertices or indices one primitive may have (and all the default scene's instances together).
constexpr size_t kMaxGltfElements = size_t(1) << 24;
// The most primitives the default scene may show, every instance of a mesh counted (each one batch).
constexpr size_t kMaxGltfInstances = 65536;

// One attribute or index list, read in place from the loaded model's buffers (checked to lie inside them):
// `mCount` elements of `mComponents` values of one glTF component type, `mStride` bytes apart. Normalized
// integers read as 0..1. Empty (count 0) when the source lacks it.
struct GltfAttribute {
    const uint8_t* mpData = nullptr;
    size_t mCount = 0;
    size_t mStride = 0;
    int mComponentType = 0;  // 5121 unsigned byte, 5123 unsigned short, 5125 unsigned int, 5126 float
    int mComponents = 0;
    int mAccessor = -1;              // the source's accessor, for messages
    const char* mpName = "";         // "POSITION", "NORMAL", ..., "indices", for messages

    bool Empty() const { return mCount == 0; }
    // Component `c` of element `i`.
    float Float(size_t i, int c) const {
        const uint8_t* at = mpData + i * mStride;
        switch (mComponentType) {
            case 5121: return float(at[c]) / 255.0f;
            case 5123: return float(Load<uint16_t>(at + c * 2)) / 65535.0f;
            default: return Load<float>(at + c * 4);
        }
    }
    uint32_t Unsigned(size_t i, int c) const {
        const uint8_t* at = mpData + i * mStride;
        switch (mComponentType) {
            case 5121: return at[c];
            case 5123: return Load<uint16_t>(at + c * 2);
            default: return Load<uint32_t>(at + c * 4);
        }
    }
    // Element `i`'s components as floats into `out` (`mComponents` of them).
    void Floats(size_t i, float* out) const {
        if (mComponentType == 5126) std::memcpy(out, mpData + i * mStride, size_t(mComponents) * 4);
        else for (int c = 0; c < mComponents; ++c) out[c] = Float(i, c);
    }

    // Every element's components as floats, element i at `out` + i x `outStride` bytes.
    void CopyFloats(uint8_t* out, size_t outStride) const {
        if (mComponentType != 5126) {
            for (size_t i = 0; i < mCount; ++i)
                for (int c = 0; c < mComponents; ++c) {
                    const float value = Float(i, c);
                    std::memcpy(out + i * outStride + size_t(c) * 4, &value, 4);
                }
            return;
        }
        switch (mComponents) {
            case 2: return CopyElements<8>(out, outStride);
            case 3: return CopyElements<12>(out, outStride);
            case 4: return CopyElements<16>(out, outStride);
            default: return CopyElements<4>(out, outStride);
        }
    }
    // Every element's components as bytes (values above 255 keep their low byte), element i at `out` + i x
    // `outStride` bytes.
    void CopyBytes(uint8_t* out, size_t outStride) const {
        if (mComponentType == 5121 && mComponents == 4) return CopyElements<4>(out, outStride);
        for (size_t i = 0; i < mCount; ++i)
            for (int c = 0; c < mComponents; ++c) out[i * outStride + size_t(c)] = uint8_t(Unsigned(i, c));
    }

private:
    template <size_t kBytes>
    void CopyElements(uint8_t* out, size_t outStride) const {
        for (size_t i = 0; i < mCount; ++i) std::memcpy(out + i * outStride, mpData + i * mStride, kBytes);
    }
    template <typename T>
    static T Load(const uint8_t* at) {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
};

// One triangle list of one mesh instance of the default scene: per vertex a position (x, y, z), a normal and
// texture coordinates 0 when the source has them, four joints and weights when it is skinned; indices into
// them (when the source has none, the vertices in order). Every index is below the vertex count, every joint
// below the skin's joint count, every float finite (once ReadGltfPrimitive has succeeded, when the import
// left the values to it). A mesh that several nodes show is one primitive per node, the views shared.
struct GltfPrimitive {
    GltfAttribute mPositions;
    GltfAttribute mNormals;
    GltfAttribute mTexCoords;
    GltfAttribute mJoints;
    GltfAttribute mWeights;
    GltfAttribute mIndices;
    int mMaterial = -1;
    std::string mPlace;           // "of mesh M, primitive P", for messages
    size_t mJointLimit = 0;       // the skin's joint count
    bool mbValuesChecked = true;  // false: the floats, indices and joints are ReadGltfPrimitive's to check
    int mNode = -1;               // the node that shows it
    bool mbSkinned = false;       // its node has the skin: the joints and weights are part of the vertex
    // Where the instance lies in the scene, applied as the vertices are read out: positions by the 3 x 4
    // matrix `mPlacement` (column major: three columns, then the translation), normals by `mNormalPlacement`
    // (the inverse transpose of its 3 x 3 part) and normalized. A static instance has its node's global
    // placement, a skinned one the placement its joints' rest poses and inverse bind matrices give (the
    // skeleton's space). `mbPlaced` false: the identity. `mbMirrored`: the placement turns faces inside out,
    // so each triangle's last two indices are swapped to keep its front.
    bool mbPlaced = false;
    bool mbMirrored = false;
    float mPlacement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float mNormalPlacement[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    size_t VertexCount() const { return mPositions.mCount; }
    size_t IndexCount() const { return mIndices.Empty() ? mPositions.mCount : mIndices.mCount; }
    uint32_t Index(size_t k) const { return mIndices.Empty() ? uint32_t(k) : mIndices.Unsigned(k, 0); }
};

// The primitive's vertices interleaved as the mesh writer stores them, vertex k at `out` + k x `stride`
// bytes: the position (3 floats), then, when asked, the normal (3 floats), texture coordinates 0 (2 floats),
// the four weights (4 floats) and the four joints (4 bytes), placed by the instance's placement. What is
// asked must be present. No value is checked.
void WriteGltfVertices(const GltfPrimitive& primitive, bool normals, bool texCoords, bool skinned, uint8_t* out,
                       size_t stride);

// The mesh writer's read-out of one primitive: its vertices as WriteGltfVertices writes them, and every index
// plus `base` into `indices` as 32-bit words (`wideIndices`) or 16-bit ones (the caller makes sure they fit);
// `low` and `high` get the smallest and largest index written. Values the import left unchecked are checked
// as they are copied, so the bytes are read once (float attributes in the registers the copy moves them
// through, other types a block at a time just before the block is copied, the indices by the largest the
// copy keeps), those of attributes the layout leaves out too; a bad one fails with the import's one-line
// reason in `error` (what was written is then to be thrown away). The instance's placement is applied to
// what was written (a position it takes past the float range fails), and a mirrored instance's triangles
// are turned back.
bool ReadGltfPrimitive(const GltfPrimitive& primitive, bool normals, bool texCoords, bool skinned, uint8_t* vertices,
                       size_t stride, void* indices, bool wideIndices, uint32_t base, uint32_t& low, uint32_t& high,
                       std::string& error);

struct GltfMaterial {
    std::string mName;           // the source's name, or "material<N>"
    bool mbNamed = false;        // the source gave the name
    // The base colour texture: a file beside the model (its URI percent-decoded, a bare name), or the
    // encoded image held in the model (a data URI or a buffer view; kept alive by the model's source), or
    // neither. `mImage` is the image's index in the source.
    std::string mBaseColorFile;
    const uint8_t* mpBaseColorData = nullptr;
    size_t mBaseColorSize = 0;
    int mImage = -1;
    // Specular light, from the material's extras "specularColor" (three numbers in [0, 16]) and
    // "specularPower" (a number in (0, 10000], 20 when left out); none without a colour.
    bool mbSpecular = false;
    float mSpecularColor[3] = {0.0f, 0.0f, 0.0f};
    float mSpecularPower = 20.0f;
};

struct GltfModel {
    std::shared_ptr<const void> mpSource;  // the loaded model whose buffers the primitives read
    std::vector<GltfPrimitive> mPrimitives;
    std::vector<GltfMaterial> mMaterials;
    std::vector<std::string> mJointNames;  // the first skin's joints, in its order
    // What the default scene's meshes hold that the mesh does not carry, for one note ("the morph targets of
    // mesh 0 (its base shape is kept)", ...), comma separated; empty when nothing is dropped.
    std::string mDropped;
};

// The most joints a skeleton may have (the engine's skeletons hold at most 512 bones).
constexpr size_t kMaxGltfJoints = 512;
// The most keys all bone tracks of one animation may hold together.
constexpr size_t kMaxGltfAnimationKeys = size_t(1) << 24;

// One joint of the first skin: its name (the node's, or "joint<NODE>" as the mesh's bone palette names
// it), its parent among the joints (-1 for a root; parents come before their children) and its rest
// placement relative to that parent (rotation x, y, z, w and translation; the placements of nodes between
// it and its parent joint, or above a root joint, are folded in).
struct GltfJoint {
    std::string mName;
    int mParent = -1;
    float mRotation[4] = {0, 0, 0, 1};
    float mTranslation[3] = {0, 0, 0};
    int mNode = -1;
};

// The keys of one joint in one animation: at every time a key of its rotation or translation channel has,
// both sampled (a channel that is not animated keeps the node's own value) and placed like the rest
// placement. Stepped when every channel of it steps.
struct GltfBoneTrack {
    size_t mJoint = 0;
    bool mbStepped = false;
    std::vector<float> mTimes;
    std::vector<float> mRotations;     // x, y, z, w per time, unit length
    std::vector<float> mTranslations;  // x, y, z per time
};

struct GltfAnimation {
    std::string mName;  // the source's name, or "animation<N>"
    float mLength = 0;  // the last key time of the channels read
    std::vector<GltfBoneTrack> mTracks;  // in joint order, only joints the animation moves
};

struct GltfSkeleton {
    std::vector<GltfJoint> mJoints;
    std::vector<GltfAnimation> mAnimations;
};

// When the values of the primitives (floats finite, indices within the vertices, joints within the skin) are
// checked: by ImportGltf itself, or by ReadGltfPrimitive as it copies them (the layout, counts and bounds of
// every accessor are checked by ImportGltf either way).
enum class GltfValueChecks { kOnImport, kOnReadOut };

// Loads the model in `data` (binary when it starts with the "glTF" magic); the files it names are read from
// `folder` (empty: it may name none, data URIs only). The primitives are those of the meshes its default
// scene shows (the "scene" named, else the first), one per node that shows a mesh, each with its node's
// placement. False with a one-line reason naming the place ("accessor 3 (POSITION of mesh 0, primitive 1):
// ...", "node 4: ...") in `error`; `out` is then empty. A model that requires an extension is refused
// naming it: none is read.
bool ImportGltf(const uint8_t* data, size_t size, const std::string& folder, GltfModel& out, std::string& error,
                GltfValueChecks checks = GltfValueChecks::kOnImport);

// Loads the first skin's joints and every animation's rotation and translation channels of those joints
// (scale and morph weights are not read; channels of other nodes are left out). The same rules and
// messages as ImportGltf; a model without a skin is refused.
bool ImportGltfSkeleton(const uint8_t* data, size_t size, const std::string& folder, GltfSkeleton& out,
                        std::string& error);

}  // namespace vhcontent
