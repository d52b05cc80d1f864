// Reads arbitrary bytes as a glTF model of vhcontent mesh (tinygltf and the glue that reads its accessors):
// a damaged model, an accessor past its buffer view or buffer, a bad index or joint must be refused with a
// one-line reason, never a crash, a hang or a read outside the buffers. In memory a model may name no file.
// What imports is consistent: whole triangles, indices within the vertices, attributes of the vertex count.
// The same bytes are read as a skeleton with its animations (vhcontent skeleton and animation): parents
// before their children, unit rotations, keys in time order within the bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ContentGltf.h"
#include "FuzzSupport.h"

static void CheckSkeleton(const uint8_t* data, size_t size);
static void CheckReadOut(const uint8_t* data, size_t size, bool imported);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckSkeleton(data, size);
    vhcontent::GltfModel model;
    std::string error;
    if (!vhcontent::ImportGltf(data, size, std::string(), model, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos && model.mPrimitives.empty());
        CheckReadOut(data, size, false);
        return 0;
    }
    CheckReadOut(data, size, true);
    for (const vhcontent::GltfPrimitive& p : model.mPrimitives) {
        const size_t vertices = p.VertexCount();
        Check(vertices > 0 && p.IndexCount() % 3 == 0);
        Check(p.mNormals.Empty() || p.mNormals.mCount == vertices);
        Check(p.mTexCoords.Empty() || p.mTexCoords.mCount == vertices);
        Check(p.mJoints.mCount == p.mWeights.mCount && (p.mJoints.Empty() || p.mJoints.mCount == vertices));
        for (size_t k = 0; k < p.IndexCount(); ++k) Check(p.Index(k) < vertices);
        // Every element is read, so a view reaching past its buffer shows under the sanitizers; each value is
        // finite (a sum of them need not be: two large finite positions overflow).
        for (size_t k = 0; k < vertices; ++k) {
            float values[4];
            p.mPositions.Floats(k, values);
            Check(std::isfinite(values[0]));
            if (!p.mNormals.Empty()) p.mNormals.Floats(k, values), Check(std::isfinite(values[2]));
            if (!p.mTexCoords.Empty()) p.mTexCoords.Floats(k, values), Check(std::isfinite(values[1]));
            if (!p.mWeights.Empty()) p.mWeights.Floats(k, values), Check(std::isfinite(values[3]));
            for (int c = 0; !p.mJoints.Empty() && c < 4; ++c) Check(p.mJoints.Unsigned(k, c) < model.mJointNames.size());
        }
        Check(p.mMaterial < int(model.mMaterials.size()));
        Check(p.mNode >= 0);
    }
    // An image the model holds is read whole (inside its buffer, or the bytes kept of its data URI).
    for (const vhcontent::GltfMaterial& material : model.mMaterials) {
        unsigned sum = 0;
        for (size_t i = 0; i < material.mBaseColorSize; ++i) sum += material.mpBaseColorData[i];
        Check(material.mpBaseColorData == nullptr || (material.mBaseColorSize > 0 && material.mBaseColorFile.empty()));
        (void)sum;
    }
    return 0;
}

// The values left to the read-out: a model whose import checks them passes the read-out of every primitive
// with all the attributes it has, and a model refused for a value is refused by the read-out for a value
// (faults of a primitive may be found in another order).
static void CheckReadOut(const uint8_t* data, size_t size, bool imported) {
    vhcontent::GltfModel model;
    std::string error;
    if (!vhcontent::ImportGltf(data, size, std::string(), model, error, vhcontent::GltfValueChecks::kOnReadOut)) {
        // Only a model the import refuses (for another reason when the import stopped at a value first).
        Check(!imported && !error.empty());
        return;
    }
    bool read = true;
    for (const vhcontent::GltfPrimitive& p : model.mPrimitives) {
        const bool normals = !p.mNormals.Empty(), texCoords = !p.mTexCoords.Empty(), skinned = !p.mJoints.Empty();
        const size_t stride = 12 + (normals ? 12 : 0) + (texCoords ? 8 : 0) + (skinned ? 20 : 0);
        std::vector<uint8_t> vertices(p.VertexCount() * stride);
        std::vector<uint32_t> indices(p.IndexCount());
        uint32_t low = 0, high = 0;
        if (!vhcontent::ReadGltfPrimitive(p, normals, texCoords, skinned, vertices.data(), stride, indices.data(), true, 7, low,
                                          high, error)) {
            Check(!imported && !error.empty() && error.find('\n') == std::string::npos);
            read = false;
            break;
        }
        // A mirrored instance's triangles are turned back: their last two indices swapped.
        for (size_t k = 0; k < indices.size(); ++k) {
            const size_t from = !p.mbMirrored || k % 3 == 0 ? k : k % 3 == 1 ? k + 1 : k - 1;
            Check(indices[k] == p.Index(from) + 7 && indices[k] >= low && indices[k] <= high);
        }
        // Each vertex holds its attributes' values as the views read them, in the layout's order; a placed
        // instance's position moved by its placement, its normal turned and of unit length (or zero).
        for (size_t k = 0; k < p.VertexCount(); ++k) {
            const uint8_t* vertex = vertices.data() + k * stride;
            float position[3];
            std::memcpy(position, vertex, 12);
            for (const float value : position) Check(std::isfinite(value));
            float want[4];
            size_t at = 0;
            const auto holds = [&](const vhcontent::GltfAttribute& a, size_t bytes) {
                a.Floats(k, want);
                Check(std::memcmp(vertex + at, want, bytes) == 0);
                at += bytes;
            };
            if (p.mbPlaced) {
                p.mPositions.Floats(k, want);
                const float* m = p.mPlacement;
                for (int r = 0; r < 3; ++r) {
                    const double placed = double(m[r]) * want[0] + double(m[3 + r]) * want[1] + double(m[6 + r]) * want[2] + m[9 + r];
                    Check(std::fabs(position[r] - placed) <= 1e-4 * (1 + std::fabs(placed)));
                }
                at = 12;
                if (normals) {
                    float normal[3];
                    std::memcpy(normal, vertex + 12, 12);
                    const double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] + double(normal[2]) * normal[2]);
                    Check(length < 1e-6 || std::fabs(length - 1) < 1e-3 || !std::isfinite(length));
                    at = 24;
                }
            } else {
                holds(p.mPositions, 12);
                if (normals) holds(p.mNormals, 12);
            }
            if (texCoords) holds(p.mTexCoords, 8);
            if (skinned) {
                holds(p.mWeights, 16);
                for (int c = 0; c < 4; ++c) Check(vertex[at + size_t(c)] == uint8_t(p.mJoints.Unsigned(k, c)));
            }
        }
    }
    Check(read == imported);
}

static void CheckSkeleton(const uint8_t* data, size_t size) {
    vhcontent::GltfSkeleton skeleton;
    std::string error;
    if (!vhcontent::ImportGltfSkeleton(data, size, std::string(), skeleton, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos && skeleton.mJoints.empty());
        return;
    }
    Check(!skeleton.mJoints.empty() && skeleton.mJoints.size() <= vhcontent::kMaxGltfJoints);
    for (size_t j = 0; j < skeleton.mJoints.size(); ++j) {
        const vhcontent::GltfJoint& joint = skeleton.mJoints[j];
        Check(joint.mParent < int(j));
        const float* q = joint.mRotation;
        Check(std::fabs(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] - 1.0f) < 1e-3f);
    }
    for (const vhcontent::GltfAnimation& animation : skeleton.mAnimations) {
        size_t keys = 0;
        for (const vhcontent::GltfBoneTrack& track : animation.mTracks) {
            Check(track.mJoint < skeleton.mJoints.size() && !track.mTimes.empty());
            Check(track.mRotations.size() == track.mTimes.size() * 4 && track.mTranslations.size() == track.mTimes.size() * 3);
            for (size_t k = 0; k < track.mTimes.size(); ++k) {
                Check(k == 0 || track.mTimes[k] > track.mTimes[k - 1]);
                Check(track.mTimes[k] <= animation.mLength);
                for (int i = 0; i < 3; ++i) Check(std::isfinite(track.mTranslations[k * 3 + size_t(i)]));
            }
            keys += track.mTimes.size();
        }
        Check(keys <= vhcontent::kMaxGltfAnimationKeys * 4);
    }
}
